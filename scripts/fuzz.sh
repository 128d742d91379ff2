#!/bin/bash
# Builds the libFuzzer targets of fuzz/ with clang (in build-fuzz/, apart from the other
# builds) and runs each for SECONDS (default 60) on its corpus, one target at a time.
# A run stops at the first crash, leak, input that takes over 2 s or memory over 512 MB.
# New inputs that add coverage are kept in build-fuzz/corpus/<name>/ (fuzz/corpus/<name>/
# is read as well, never written); a finding is left in build-fuzz/findings/<name>/ and
# becomes a regression input once copied to fuzz/corpus/<name>/, which ctest replays.
# Prints per target the seconds, executions and findings; exits with 1 when any target
# found something.
# Several runs may go at once for different targets: each has its own corpus, findings and
# log, and the build is done by one run at a time.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]   (targets by name, e.g. particles; default all)
set -u
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift $(( $# > 0 ? 1 : 0 ))
jobs=${VELT_JOBS:-2}

source scripts/deps.sh
velt_use_ccache 2>/dev/null || VELT_CACHE_ARGS=()
mkdir -p build-fuzz
exec 9>build-fuzz/.build.lock
flock 9
cmake -S . -B build-fuzz -G Ninja "${VELT_CACHE_ARGS[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELT_LIBFUZZER=ON \
      -DVELT_SANITIZE=ON -DVELT_TESTS=ON >/dev/null || exit 2

if [ $# -gt 0 ]; then
    names=("$@")
else
    names=()
    for src in fuzz/fuzz_*.cpp; do
        n=$(basename "$src" .cpp)
        names+=("${n#fuzz_}")
    done
fi
targets=()
for n in "${names[@]}"; do targets+=("fuzz_$n"); done
cmake --build build-fuzz -j"$jobs" --target "${targets[@]}" || exit 2
flock -u 9

status=0
summary=$(printf '%-14s %8s %12s %9s' target seconds executions findings)
for n in "${names[@]}"; do
    corpus=build-fuzz/corpus/$n findings=build-fuzz/findings/$n
    mkdir -p "$corpus" "$findings" fuzz/corpus/"$n"
    log=build-fuzz/fuzz_$n.log stamp=build-fuzz/fuzz_$n.start
    touch "$stamp"  # findings of earlier runs stay but are not counted again
    echo "== fuzz_$n: $seconds s"
    ASAN_OPTIONS=detect_leaks=1 build-fuzz/fuzz/fuzz_"$n" -max_total_time="$seconds" -timeout=2 \
        -rss_limit_mb=512 -malloc_limit_mb=512 -print_final_stats=1 \
        -artifact_prefix="$findings/" "$corpus" fuzz/corpus/"$n" >"$log" 2>&1
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
    found=$(find "$findings" -type f -newer "$stamp" | wc -l)
    if [ "$found" -gt 0 ]; then
        status=1
        grep -m1 -E 'ERROR|SUMMARY|deadly signal|out-of-memory|timeout' "$log"
        echo "   finding in $findings/ (copy it to fuzz/corpus/$n/ once fixed)"
    fi
    summary+=$(printf '\n%-14s %8s %12s %9s' "$n" "${secs:-$seconds}" "${runs:-?}" "$found")
done
echo
echo "$summary"
exit $status
