#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
#
#   scripts/test.sh          release build and tests
#   scripts/test.sh --ci     also: warnings as errors, a second build and test run under
#                            AddressSanitizer + UndefinedBehaviorSanitizer, a ThreadSanitizer build whose
#                            threaded tests run, and the fuzz harnesses side by side for about ten minutes
#                            (scripts/fuzz.sh)
# The tests of threads, worker pools, the threaded conversion service and codecs opened on many threads carry
# the CTest label "threads": CI runs those under ThreadSanitizer (the codec suites that drive libavcodec's and
# libswscale's own threads take too long there for CI's time); `ctest --test-dir build-tsan` runs them all.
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

step() { echo "== $1 ($(date -u +%H:%M:%S))"; }
# On CI (a clean clone, CI=true) a stage's build tree goes once its tests have passed: nothing later reads
# it, and the sanitizer trees with debug information are several gigabytes each.
drop_tree() { if [ "${CI:-}" = true ]; then rm -rf "$1"; fi; }

step "release build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIROVANE_WERROR=$werror
cmake --build build -j"$jobs"
step "tests"
ctest --test-dir build -j"$jobs" --output-on-failure
[ "$ci" = 1 ] && drop_tree build

if [ "$ci" = 1 ]; then
  step "AddressSanitizer + UndefinedBehaviorSanitizer build"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIROVANE_WERROR=ON \
        -DMIROVANE_SANITIZE=ON -DMIROVANE_BENCH=OFF
  cmake --build build-asan -j"$jobs"
  step "tests under AddressSanitizer + UndefinedBehaviorSanitizer"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS=suppressions=$PWD/tests/lsan_suppressions.txt \
    MIROVANE_SANITIZED=1 ctest --test-dir build-asan -j"$jobs" --output-on-failure -LE no-sanitize
  drop_tree build-asan

  step "ThreadSanitizer build"
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIROVANE_WERROR=ON \
        -DMIROVANE_TSAN=ON -DMIROVANE_BENCH=OFF
  cmake --build build-tsan -j"$jobs"
  step "tests under ThreadSanitizer"
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/tsan_suppressions.txt MIROVANE_SANITIZED=1 \
    ctest --test-dir build-tsan -j"$jobs" --output-on-failure -L threads -LE no-sanitize
  drop_tree build-tsan

  step "fuzz harnesses"
  scripts/fuzz.sh --budget 600
fi
step "all tests passed"
