#!/usr/bin/env bash
# Builds each libFuzzer harness with clang (outside the CMake build) and runs it for a bounded time.
#
#   scripts/fuzz.sh [--seconds N] [name ...]     (default 60 seconds each, every harness)
#
# One entry per harness: name, harness source, the library sources it needs (globs), extra link flags.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
only=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    *) only+=("$1"); shift ;;
  esac
done

harnesses=(
  "rle|tests/fuzz/rle_fuzz.cpp|platform/pixconv/*.cpp platform/cpu.cpp|"
  "png|tests/fuzz/png_fuzz.cpp|codecs/intra/png/png_decode.cpp codecs/intra/uncompressed/frame_util.cpp platform/pixconv/*.cpp platform/*.cpp|-llodepng"
)

out=build-fuzz
mkdir -p "$out"
common=(-std=c++20 -O1 -g -fno-sanitize-recover=undefined -I. -Iinclude)
# Library objects are instrumented for coverage (fuzzer-no-link); the harness links the fuzzer's main.
lib_flags=("${common[@]}" -fsanitize=fuzzer-no-link,address,undefined)
link_flags=("${common[@]}" -fsanitize=fuzzer,address,undefined)
for entry in "${harnesses[@]}"; do
  IFS='|' read -r name harness sources libs <<<"$entry"
  if [ ${#only[@]} -gt 0 ] && [[ ! " ${only[*]} " == *" $name "* ]]; then continue; fi
  # shellcheck disable=SC2086
  srcs=$(ls $sources)
  # Files named for a wider instruction set get it, as in the CMake build.
  objs=()
  for s in $srcs; do
    o="$out/$name-$(echo "$s" | tr '/' '_').o"
    extra=()
    case "$s" in
      *_avx2.cpp) extra=(-mavx2) ;;
      *_sse41.cpp) extra=(-msse4.1) ;;
      *_ssse3.cpp) extra=(-mssse3) ;;
    esac
    clang++ "${lib_flags[@]}" "${extra[@]}" -c "$s" -o "$o"
    objs+=("$o")
  done
  # shellcheck disable=SC2086
  clang++ "${link_flags[@]}" "$harness" "${objs[@]}" $libs -lpthread -ldl -o "$out/$name"
  mkdir -p "$out/$name-corpus"
  seed="tests/fuzz/seed_${name}.sh"
  if [ -x "$seed" ]; then "$seed" "$out/$name-corpus"; fi
  echo "fuzz $name for ${seconds}s"
  "$out/$name" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=0 "$out/$name-corpus" 2>&1 | tail -3
done
