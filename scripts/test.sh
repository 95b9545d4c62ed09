#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#
#   scripts/test.sh          release build and tests
#   scripts/test.sh --ci     also: warnings as errors, a second build and test run under
#                            AddressSanitizer + UndefinedBehaviorSanitizer, and the bounded fuzz runs
set -euo pipefail
cd "$(dirname "$0")/.."

ci=0
for arg in "$@"; do
  case "$arg" in
    --ci) ci=1 ;;
    *) echo "unknown option: $arg" >&2; exit 2 ;;
  esac
done

scripts/install-deps.sh
jobs=$(nproc)
werror=OFF
[ "$ci" = 1 ] && werror=ON

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIROVANE_WERROR=$werror
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure

if [ "$ci" = 1 ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIROVANE_WERROR=ON \
        -DMIROVANE_SANITIZE=ON -DMIROVANE_BENCH=OFF
  cmake --build build-asan -j"$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    MIROVANE_SANITIZED=1 ctest --test-dir build-asan -j"$jobs" --output-on-failure -LE no-sanitize
  if [ -x scripts/fuzz.sh ]; then
    scripts/fuzz.sh --seconds 60
  fi
fi
echo "all tests passed"
