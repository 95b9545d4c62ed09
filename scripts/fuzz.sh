#!/usr/bin/env bash
# Builds every libFuzzer harness with clang (outside the CMake build) and runs each for a bounded time.
#
#   scripts/fuzz.sh [--seconds N] [--only NAME] [--jobs N]
#
# --seconds N   run time of each harness (default 60; 0 runs until stopped)
# --only NAME   build and run one harness
# --jobs N      libFuzzer processes per harness (default 1)
# Work folders: fuzz-out/<harness>/ (corpus/ is kept between runs; crashes stay there as crash-*).
set -euo pipefail
cd "$(dirname "$0")/.."

# One entry per harness: name | harness source | library sources (folders: every .cpp below them) | seed script
HARNESSES=(
  "prores_decode|tests/fuzz/prores_decode_fuzzer.cpp|prores/engine prores/pixel platform|tests/fuzz/prores_decode_seeds.sh"
)

seconds=60
only=""
jobs=1
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
done

cxx=${CXX_FUZZ:-clang++}
if ! command -v "$cxx" >/dev/null; then
  echo "fuzz.sh: $cxx is needed" >&2
  exit 1
fi
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -ffp-contract=off -I. -Iinclude
       -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)

# Per-file instruction sets, as the CMake build gives them.
simd_flags() {
  case "$1" in
    *_avx2.cpp) echo -mavx2 ;;
    *_sse41.cpp) echo -msse4.1 ;;
    *_ssse3.cpp) echo -mssse3 ;;
  esac
}

build_harness() {  # name, harness source, sources
  local name=$1 harness=$2 sources=$3 objdir="fuzz-out/$1/obj" objects=()
  mkdir -p "$objdir"
  local files
  files=$(for s in $sources; do if [ -d "$s" ]; then find "$s" -name '*.cpp'; else echo "$s"; fi; done | sort -u)
  local pids=()
  for f in $harness $files; do
    local o="$objdir/$(echo "$f" | tr '/' '_').o"
    objects+=("$o")
    if [ ! -f "$o" ] || [ "$f" -nt "$o" ] || [ -n "$(find include prores platform -name '*.h' -newer "$o" -print -quit)" ]; then
      # shellcheck disable=SC2046
      "$cxx" "${flags[@]}" $(simd_flags "$f") -c "$f" -o "$o" &
      pids+=($!)
      if [ ${#pids[@]} -ge 8 ]; then wait "${pids[0]}"; pids=("${pids[@]:1}"); fi
    fi
  done
  for p in "${pids[@]}"; do wait "$p"; done
  "$cxx" -fsanitize=fuzzer,address,undefined "${objects[@]}" -lpthread -ldl -o "fuzz-out/$name/$name"
}

for entry in "${HARNESSES[@]}"; do
  IFS='|' read -r name harness sources seeds <<<"$entry"
  [ -n "$only" ] && [ "$only" != "$name" ] && continue
  echo "fuzz: building $name"
  build_harness "$name" "$harness" "$sources"
  corpus="fuzz-out/$name/corpus"
  mkdir -p "$corpus"
  if [ -n "$seeds" ] && [ -z "$(ls -A "$corpus")" ]; then "$seeds" "$corpus"; fi
  echo "fuzz: running $name for ${seconds}s"
  (cd "fuzz-out/$name" &&
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
      "./$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
        -jobs="$jobs" -workers="$jobs" -print_final_stats=1 corpus)
done
echo "fuzz: done"
