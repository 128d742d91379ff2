#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs all tests with ctest.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
velt_need_packages "${VELT_BUILD_PACKAGES[@]}" "${VELT_TEST_PACKAGES[@]}"
velt_need_german_locale
# Sources must be laid out as .clang-format says before anything is built.
scripts/check_format.sh

velt_use_ccache
build=${VELT_TEST_BUILD_DIR:-build-test}
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
cmake -S . -B "$build" -G Ninja "${VELT_CACHE_ARGS[@]}" -DCMAKE_BUILD_TYPE=Debug -DVELT_SANITIZE=ON \
      -DVELT_WERROR=$werror -DVELT_TESTS=ON
cmake --build "$build" -j "$(nproc)"
# A module built with the sanitizers cannot be loaded into a plain python3, so the Python
# module is built and its tests run in a plain build directory of their own; the install
# test installs that build (programs, Python package, Debian package) and runs it.
pybuild=${VELT_TEST_PY_BUILD_DIR:-build-test-py}
cmake -S . -B "$pybuild" -G Ninja "${VELT_CACHE_ARGS[@]}" -DCMAKE_BUILD_TYPE=Debug \
      -DVELT_WERROR=$werror -DVELT_TESTS=OFF
cmake --build "$pybuild" -j "$(nproc)"
(cd "$build" && ctest --output-on-failure -j "$(nproc)" "$@")
ctest --test-dir "$pybuild" --output-on-failure "$@"
