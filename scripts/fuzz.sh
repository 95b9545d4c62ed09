#!/usr/bin/env bash
# Builds each libFuzzer harness with clang (outside the CMake build) and runs it for a bounded time.
#
#   scripts/fuzz.sh [--seconds N] [--jobs N] [name ...]
#
# --seconds N   run time of each harness (default 60; 0 runs until stopped)
# --jobs N      libFuzzer processes per harness (default 1)
# name ...      only these harnesses (default: every one)
# Work folder: build-fuzz/ (each harness's corpus, <name>-corpus/, is kept between runs; a crash leaves
# its input there as crash-*). A harness's seeds come from tests/fuzz/seed_<name>.sh when it exists.
set -euo pipefail
cd "$(dirname "$0")/.."

# One entry per harness: name | harness source | library sources (files, globs or folders of .cpp files)
# | extra link flags.
harnesses=(
  "rle|tests/fuzz/rle_fuzz.cpp|platform/pixconv/*.cpp platform/cpu.cpp|"
  "png|tests/fuzz/png_fuzz.cpp|codecs/intra/png/png_decode.cpp codecs/intra/uncompressed/frame_util.cpp platform/pixconv/*.cpp platform/*.cpp|-llodepng"
  "prores_decode|tests/fuzz/prores_decode_fuzzer.cpp|prores/engine prores/pixel platform/*.cpp platform/pixconv/*.cpp|"
  "prores_trailer|tests/fuzz/prores_trailer_fuzz.cpp|prores/codec/user_data_trailer.cpp prores/engine/frame_format.cpp|"
  "jpeg_decode|tests/fuzz/jpeg_decode_fuzz.cpp|platform/jpeg platform/omf platform/pixconv/*.cpp platform/*.cpp|-lturbojpeg -ljpeg"
)

seconds=60
jobs=1
only=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    *) only+=("$1"); shift ;;
  esac
done

out=build-fuzz
mkdir -p "$out"
common=(-std=c++20 -O1 -g -fno-omit-frame-pointer -ffp-contract=off -fno-sanitize-recover=undefined -I. -Iinclude)
# Library objects are instrumented for coverage (fuzzer-no-link); the harness links the fuzzer's main.
lib_flags=("${common[@]}" -fsanitize=fuzzer-no-link,address,undefined)
link_flags=("${common[@]}" -fsanitize=fuzzer,address,undefined)

# Compiles one source unless its object is newer than it and than every header; files named for a wider
# instruction set get it, as in the CMake build.
compile() {  # source, object
  local s=$1 o=$2 extra=()
  if [ -f "$o" ] && [ ! "$s" -nt "$o" ] && [ -z "$(find include platform prores codecs -name '*.h' -newer "$o" -print -quit)" ]; then
    return 0
  fi
  case "$s" in
    *_avx2.cpp) extra=(-mavx2) ;;
    *_sse41.cpp) extra=(-msse4.1) ;;
    *_ssse3.cpp) extra=(-mssse3) ;;
  esac
  clang++ "${lib_flags[@]}" "${extra[@]}" -c "$s" -o "$o"
}

for entry in "${harnesses[@]}"; do
  IFS='|' read -r name harness sources libs <<<"$entry"
  if [ ${#only[@]} -gt 0 ] && [[ ! " ${only[*]} " == *" $name "* ]]; then continue; fi
  # shellcheck disable=SC2086
  srcs=$(for s in $sources; do if [ -d "$s" ]; then find "$s" -name '*.cpp'; else ls $s; fi; done | sort -u)
  objs=()
  pids=()
  for s in $srcs; do
    o="$out/$name-$(echo "$s" | tr '/' '_').o"
    compile "$s" "$o" &
    pids+=($!)
    objs+=("$o")
    if [ ${#pids[@]} -ge 8 ]; then wait "${pids[0]}"; pids=("${pids[@]:1}"); fi
  done
  for p in "${pids[@]}"; do wait "$p"; done
  # shellcheck disable=SC2086
  clang++ "${link_flags[@]}" "$harness" "${objs[@]}" $libs -lpthread -ldl -o "$out/$name"
  mkdir -p "$out/$name-corpus"
  seed="tests/fuzz/seed_${name}.sh"
  if [ -x "$seed" ] && [ -z "$(ls -A "$out/$name-corpus")" ]; then "$seed" "$out/$name-corpus"; fi
  echo "fuzz $name for ${seconds}s"
  if [ "$jobs" -gt 1 ]; then
    (cd "$out" && "./$name" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -jobs="$jobs" -workers="$jobs" \
       -print_final_stats=0 "$name-corpus" 2>&1 | tail -3)
  else
    "$out/$name" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=0 "$out/$name-corpus" 2>&1 | tail -3
  fi
done
