#!/bin/sh
# Checks that the tracked C++ sources are formatted as .clang-format says; lists every
# file that is not and exits with 1. It changes no file. Usage: scripts/check_format.sh
set -eu
cd "$(dirname "$0")/.."
report=$(git ls-files -z '*.cpp' '*.h' '*.hpp' '*.cc' |
         xargs -0 clang-format --dry-run -Werror --style=file 2>&1 || true)
files=$(printf '%s\n' "$report" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u)
if [ -n "$files" ]; then
    printf 'not formatted: %s\n' $files
    exit 1
fi
if [ -n "$report" ]; then  # clang-format failed for another reason
    printf '%s\n' "$report"
    exit 1
fi
echo "all C++ sources are formatted"
