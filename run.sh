#!/usr/bin/env bash
# ./run.sh [FILE]: installs what is missing (Debian 12), builds the start-up program and
# the workbench (its main executable), lays out its home directory (programs, factory and
# sample files) and starts it there with FILE.
# VELT_HOME chooses the home directory (default ./home), VELT_RUN_BUILD_DIR the build
# directory (default ./build-run), VELT_JOBS the parallel build jobs.
set -euo pipefail
caller_dir=$PWD
cd "$(dirname "$0")"
source scripts/deps.sh
velt_need_packages "${VELT_BUILD_PACKAGES[@]}"

velt_use_ccache
build=${VELT_RUN_BUILD_DIR:-build-run}
home=${VELT_HOME:-$PWD/home}
cmake -S . -B "$build" -G Ninja "${VELT_CACHE_ARGS[@]}" -DCMAKE_BUILD_TYPE=Release -DVELT_TESTS=OFF >/dev/null
cmake --build "$build" -j "${VELT_JOBS:-$(nproc)}" --target startvelt velt_workbench velthome
scripts/layout_home.sh "$build" "$home"
# The file argument is passed on as it is: no shell ever sees it again.
# The program runs in its home directory, where it looks for "libs_spdc.txt"; a relative
# file name given here is made absolute first so that it still names the same file.
args=()
for a in "$@"; do
    case "$a" in
        /*) ;;
        *) [ -e "$caller_dir/$a" ] && a="$caller_dir/$a" ;;
    esac
    args+=("$a")
done
cd "$home"
exec "$home/startvelt" "${args[@]}"
