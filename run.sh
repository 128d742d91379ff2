#!/usr/bin/env bash
# Installs what is missing, builds the start-up program, lays out its home directory
# (program and factory files) and starts it there: ./run.sh [FILE]
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
velt_need_packages "${VELT_BUILD_PACKAGES[@]}"

build=${VELT_RUN_BUILD_DIR:-build-run}
home=${VELT_HOME:-$PWD/home}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELT_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target startvelt
scripts/layout_home.sh "$build" "$home"
exec "$home/startvelt" "$@"
