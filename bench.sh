#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them all, side by side with their peers.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
velt_need_packages "${VELT_BUILD_PACKAGES[@]}" "${VELT_BENCH_PACKAGES[@]}"
build=build-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELT_TESTS=OFF -DVELT_BENCH=ON
cmake --build "$build" -j "$(nproc)"
for b in "$build"/bench/bench_*; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" "$@"
done
