#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang (outside the CMake build) and runs them side by side within
# one time budget.
#
#   scripts/fuzz.sh [--budget SECONDS] [--seconds N] [--jobs N] [name ...]
#
# --budget S    wall-clock seconds for all the runs together (default 600). Up to nproc harnesses run at
#               once, fewer when memory is short (each may use -rss_limit_mb=2048); each run lasts the
#               budget divided by the number of rounds that takes.
# --seconds N   run each harness for N seconds instead (0: until stopped), for longer runs of one harness
# --jobs N      libFuzzer processes per harness (default 1), for long runs
# name ...      only these harnesses (default: every one)
#
# Work folder: build-fuzz/. Every library source is compiled once into build-fuzz/obj/ and each harness
# links the objects it lists. Each harness keeps its corpus in <name>-corpus/ between runs, logs to
# <name>.log, and leaves an input that crashed, leaked or hung in <name>-artifacts/; any of those fails
# the step, which then prints that harness's log and input. A harness's first corpus comes from
# tests/fuzz/seed_<name>.sh when it exists.
set -euo pipefail
cd "$(dirname "$0")/.."

# One entry per harness: name | harness source | library sources (files, globs or folders of .cpp files)
# | extra link flags.
harnesses=(
  "rle|tests/fuzz/rle_fuzz.cpp|platform/pixconv/*.cpp platform/cpu.cpp|"
  "png|tests/fuzz/png_fuzz.cpp|codecs/intra/png/png_decode.cpp codecs/intra/uncompressed/frame_util.cpp platform/pixconv/*.cpp platform/*.cpp|-llodepng"
  "prores_decode|tests/fuzz/prores_decode_fuzzer.cpp|prores/engine prores/pixel platform/*.cpp platform/pixconv/*.cpp|"
  "prores_trailer|tests/fuzz/prores_trailer_fuzz.cpp|prores/codec/user_data_trailer.cpp prores/engine/frame_format.cpp|"
  "lut_text|tests/fuzz/lut_text_fuzz.cpp|colour/lut platform/*.cpp|"
  "log_codec|tests/fuzz/log_codec_fuzz.cpp|colour/log_codec colour/lut framework/codec.cpp framework/colour_metadata.cpp platform/*.cpp platform/draw/*.cpp platform/pixconv/*.cpp|"
  "paramsets|tests/fuzz/paramsets_fuzz.cpp|platform/paramsets platform/captions codecs/intra/avcintra/avci_header_table.cpp codecs/intra/avcintra/avci_header_colour.cpp platform/*.cpp|"
  "dv_vaux|tests/fuzz/dv_vaux_fuzz.cpp|codecs/intra/dv/dif.cpp platform/log.cpp|"
  "dv_decompress|tests/fuzz/dv_decompress_fuzz.cpp|codecs/intra/dv framework/codec.cpp framework/colour_metadata.cpp framework/parameter_set_hooks.cpp codecs/intra/uncompressed/frame_util.cpp platform/*.cpp platform/draw/draw.cpp platform/pixconv/*.cpp platform/pixconv/swscale platform/umc codecs/mpeg2/engine platform/timecode|-lavcodec -lavutil -lswscale"
  "dnxhr_decode|tests/fuzz/dnxhr_decode_fuzz.cpp|codecs/intra/dnxhr platform/dnxhr framework/detach_releases.cpp framework/codec.cpp framework/colour_metadata.cpp framework/parameter_set_hooks.cpp platform/*.cpp platform/pixconv/*.cpp platform/draw/*.cpp|-rdynamic -lavcodec -lavutil"
  "jpeg_decode|tests/fuzz/jpeg_decode_fuzz.cpp|platform/jpeg platform/omf platform/pixconv/*.cpp platform/*.cpp|-lturbojpeg -ljpeg"
  "x264_private_data|tests/fuzz/x264_private_data_fuzz.cpp|codecs/h264/x264 platform/paramsets platform/captions framework/codec.cpp framework/colour_metadata.cpp framework/parameter_set_hooks.cpp platform/*.cpp platform/draw/*.cpp platform/pixconv/*.cpp|-lx264"
  "x264_captions10|tests/fuzz/x264_captions10_fuzz.cpp|codecs/h264/x264 platform/paramsets platform/captions framework/codec.cpp framework/colour_metadata.cpp framework/parameter_set_hooks.cpp platform/*.cpp platform/draw/*.cpp platform/pixconv/*.cpp|-lx264"
  "x264_codec_private_data|tests/fuzz/x264_codec_private_data_fuzz.cpp|codecs/h264/x264 platform/paramsets platform/captions framework/codec.cpp framework/colour_metadata.cpp framework/parameter_set_hooks.cpp platform/*.cpp platform/draw/*.cpp platform/pixconv/*.cpp|-lx264"
  "nal|tests/fuzz/nal_fuzz.cpp|codecs/h264/h264codecff/nal_walker.cpp codecs/h264/h264codecff/captions_extract.cpp platform/captions platform/paramsets platform/*.cpp|"
  "avci_decode|tests/fuzz/avci_decode_fuzz.cpp|codecs/intra/avcintra platform/avcultra/avcu_dec.cpp framework/codec.cpp framework/threaded_convert.cpp framework/colour_metadata.cpp framework/parameter_set_hooks.cpp platform/*.cpp platform/pixconv/*.cpp platform/paramsets platform/captions platform/timecode platform/draw/*.cpp|-rdynamic -lavcodec -lavutil"
  "jpegxs_decode|tests/fuzz/jpegxs_decode_fuzz.cpp|codecs/intra/jpegxs platform/jpegxs tests/support/jpegxs_test_engine.cpp framework/codec.cpp framework/colour_metadata.cpp framework/parameter_set_hooks.cpp codecs/intra/uncompressed/frame_util.cpp platform/*.cpp platform/draw/*.cpp platform/pixconv/*.cpp|"
  "mpeg2_ipp_decode|tests/fuzz/mpeg2_ipp_decode_fuzz.cpp|codecs/mpeg2/ipp framework/codec.cpp framework/colour_metadata.cpp framework/parameter_set_hooks.cpp platform/*.cpp platform/draw/draw.cpp platform/pixconv/*.cpp platform/pixconv/swscale platform/umc platform/captions platform/timecode codecs/mpeg2/engine xcode/frame_fill.cpp|-lavcodec -lavutil -lswscale"
  "h264ff_decode|tests/fuzz/h264ff_decode_fuzz.cpp|codecs/h264/h264codecff framework/codec.cpp framework/colour_metadata.cpp framework/parameter_set_hooks.cpp framework/process_lock.cpp framework/threaded_convert.cpp codecs/intra/uncompressed/frame_util.cpp platform/*.cpp platform/pixconv/*.cpp platform/paramsets platform/captions platform/draw/*.cpp|-rdynamic -lavcodec -lavutil"
  "ffmpeg_codec_decode|tests/fuzz/ffmpeg_codec_decode_fuzz.cpp|codecs/h264/h264codecff/ffmpeg_codec*.cpp codecs/h264/h264codecff/ffmpeg_loader.cpp framework/codec.cpp framework/colour_metadata.cpp framework/parameter_set_hooks.cpp framework/process_lock.cpp codecs/intra/uncompressed/frame_util.cpp platform/*.cpp platform/pixconv/*.cpp platform/draw/*.cpp|-rdynamic -lavcodec -lavutil"
  "bayer_convert|tests/fuzz/bayer_convert_fuzz.cpp|colour/bayer colour/tone platform/ipp platform/arri framework/codec.cpp framework/colour_metadata.cpp framework/opencl.cpp platform/*.cpp platform/draw/*.cpp platform/pixconv/*.cpp|-lraw_r -lgomp -lOpenCL"
  "canon_frame|tests/fuzz/canon_frame_fuzz.cpp|colour/canonraw colour/sonyraw/raw_outputs.cpp platform/crmsdk tests/canonraw/canon_double.cpp framework/codec.cpp framework/colour_metadata.cpp platform/*.cpp platform/draw/*.cpp platform/pixconv/*.cpp|"
  "xcode_convert|tests/fuzz/xcode_convert_fuzz.cpp|xcode framework/codec.cpp framework/factory.cpp framework/colour_metadata.cpp framework/parameter_set_hooks.cpp prores/codec prores/engine prores/pixel platform/*.cpp platform/pixconv/*.cpp platform/pixconv/swscale platform/jpeg platform/omf platform/draw/*.cpp|-lswscale -lavutil -lturbojpeg -ljpeg"
  "nvdec_stream|tests/fuzz/nvdec_stream_fuzz.cpp|codecs/h264/nvdec/nvdec_stream.cpp platform/pixconv/*.cpp platform/cpu.cpp|"
  "sony_frame|tests/fuzz/sony_frame_fuzz.cpp|colour/sonyraw platform/sonyraw tests/sonyraw/sony_double.cpp colour/lut framework/codec.cpp framework/colour_metadata.cpp platform/*.cpp platform/draw/*.cpp platform/pixconv/*.cpp platform/pixconv/swscale|-lOpenCL -lswscale -lavutil"
)

budget=600
seconds=
jobs=1
only=()
while [ $# -gt 0 ]; do
  case "$1" in
    --budget) budget="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    -*) echo "unknown option: $1" >&2; exit 2 ;;
    *) only+=("$1"); shift ;;
  esac
done

out=build-fuzz
obj=$out/obj
mkdir -p "$obj"
common=(-std=c++20 -O1 -g -fno-omit-frame-pointer -ffp-contract=off -fno-sanitize-recover=undefined -I. -Iinclude)
# Library objects are instrumented for coverage (fuzzer-no-link); each harness links the fuzzer's main.
lib_flags=("${common[@]}" -fsanitize=fuzzer-no-link,address,undefined)
link_flags=("${common[@]}" -fsanitize=fuzzer,address,undefined)
cpus=$(nproc)

# The harnesses asked for, and the library sources each lists.
selected=()
declare -A sources_of
for entry in "${harnesses[@]}"; do
  IFS='|' read -r name harness sources libs <<<"$entry"
  if [ ${#only[@]} -gt 0 ] && [[ ! " ${only[*]} " == *" $name "* ]]; then continue; fi
  selected+=("$entry")
  # shellcheck disable=SC2086
  sources_of[$name]=$(for s in $sources; do if [ -d "$s" ]; then find "$s" -name '*.cpp'; else ls $s; fi; done | sort -u)
done
if [ ${#selected[@]} -eq 0 ]; then
  echo "no harness of that name" >&2
  exit 2
fi

object_of() { echo "$obj/$(echo "${1%.cpp}" | tr '/' '_').o"; }

# Compiles one source unless its object is newer than it and than every header; files named for a wider
# instruction set get it, as in the CMake build.
compile() {  # source
  local s=$1 o extra=()
  o=$(object_of "$s")
  if [ -f "$o" ] && [ ! "$s" -nt "$o" ] &&
     [ -z "$(find . \( -path './build*' -o -path ./.git \) -prune -o -name '*.h' -newer "$o" -print -quit)" ]; then
    return 0
  fi
  case "$s" in
    *_avx2.cpp) extra=(-mavx2) ;;
    *_sse41.cpp) extra=(-msse4.1) ;;
    *_ssse3.cpp) extra=(-mssse3) ;;
  esac
  clang++ "${lib_flags[@]}" "${extra[@]}" -c "$s" -o "$o.tmp" && mv "$o.tmp" "$o"
}

# Waits until fewer than $1 background jobs run.
throttle() {
  while [ "$(jobs -rp | wc -l)" -ge "$1" ]; do wait -n || true; done
}
failed_flag=$out/.failed
rm -f "$failed_flag"

# 1. Every distinct library source once, on all processors.
all_sources=$(for entry in "${selected[@]}"; do IFS='|' read -r name _ <<<"$entry"; echo "${sources_of[$name]}"; done | sort -u)
echo "fuzz: compiling $(echo "$all_sources" | wc -l) library sources"
for s in $all_sources; do
  throttle "$cpus"
  { compile "$s" || touch "$failed_flag"; } &
done
wait
if [ -f "$failed_flag" ]; then
  echo "fuzz: a library source did not compile" >&2
  exit 1
fi

# 2. Each harness linked from the objects of its sources (side by side).
for entry in "${selected[@]}"; do
  IFS='|' read -r name harness _ libs <<<"$entry"
  objs=()
  for s in ${sources_of[$name]}; do objs+=("$(object_of "$s")"); done
  throttle "$cpus"
  # shellcheck disable=SC2086
  { clang++ "${link_flags[@]}" "$harness" "${objs[@]}" $libs -lpthread -ldl -o "$out/$name" || touch "$failed_flag"; } &
done
wait
if [ -f "$failed_flag" ]; then
  echo "fuzz: a harness did not link" >&2
  exit 1
fi

# 3. First corpora.
for entry in "${selected[@]}"; do
  IFS='|' read -r name _ <<<"$entry"
  mkdir -p "$out/$name-corpus" "$out/$name-artifacts"
  seed="tests/fuzz/seed_${name}.sh"
  if [ -x "$seed" ] && [ -z "$(ls -A "$out/$name-corpus")" ]; then "$seed" "$out/$name-corpus" >"$out/$name-seed.log" 2>&1; fi
done

# 4. The runs: as many at once as processors and memory allow, each for its share of the budget.
count=${#selected[@]}
avail_mb=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo)
by_memory=$(( avail_mb / (2048 * jobs) ))
[ "$by_memory" -lt 1 ] && by_memory=1
width=$(( cpus / jobs ))
[ "$width" -lt 1 ] && width=1
[ "$width" -gt "$by_memory" ] && width=$by_memory
[ "$width" -gt "$count" ] && width=$count
rounds=$(( (count + width - 1) / width ))
if [ -z "$seconds" ]; then
  seconds=$(( budget / rounds ))
  [ "$seconds" -lt 10 ] && seconds=10
fi
echo "fuzz: $count harnesses, $width at a time, ${seconds}s each"

# Runs one harness; its verdict goes to <name>.report, printed once every run has ended.
run_one() {  # name
  local name=$1 log="$out/$1.log" limit rc=0
  rm -f "$out/$name-artifacts/"* 2>/dev/null || true
  local args=(-rss_limit_mb=2048 -timeout=10 -print_final_stats=1 -artifact_prefix="$name-artifacts/")
  if [ "$seconds" -gt 0 ]; then
    args+=(-max_total_time="$seconds")
    limit=$(( seconds + 120 ))  # libFuzzer stops itself; this only catches a run that never returns
  else
    limit=0
  fi
  if [ "$jobs" -gt 1 ]; then args+=(-jobs="$jobs" -workers="$jobs"); fi
  if [ "$limit" -gt 0 ]; then
    (cd "$out" && timeout --kill-after=10 "$limit" "./$name" "${args[@]}" "$name-corpus") >"$log" 2>&1 || rc=$?
  else
    (cd "$out" && "./$name" "${args[@]}" "$name-corpus") >"$log" 2>&1 || rc=$?
  fi
  if [ "$rc" -ne 0 ] || [ -n "$(ls -A "$out/$name-artifacts")" ]; then
    {
      echo "fuzz $name FAILED (exit $rc$([ "$rc" = 124 ] && echo ': the run did not end'))"
      echo "---- $log (last 80 lines) ----"
      tail -n 80 "$log"
      for f in "$out/$name-artifacts"/*; do
        [ -f "$f" ] || continue
        echo "---- input $f ($(stat -c %s "$f") bytes) ----"
        od -A d -t x1 -v "$f" | head -n 64
      done
    } >"$out/$name.report"
    return 1
  fi
  echo "fuzz $name: $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -n 1) runs in ${seconds}s, no failure" >"$out/$name.report"
}

for entry in "${selected[@]}"; do
  IFS='|' read -r name _ <<<"$entry"
  rm -f "$out/$name.report"
  throttle "$width"
  { run_one "$name" || touch "$failed_flag"; } &
done
wait
for entry in "${selected[@]}"; do
  IFS='|' read -r name _ <<<"$entry"
  cat "$out/$name.report" 2>/dev/null || echo "fuzz $name: no report"
done
if [ -f "$failed_flag" ]; then
  echo "fuzz: a harness failed (logs and inputs in $out/)" >&2
  exit 1
fi
echo "fuzz: all harnesses ran clean"
