#!/usr/bin/env bash
# Seeds for the DNxHR decoder harness: small frames of FFmpeg's dnxhd encoder (when ffmpeg is installed),
# each preceded by the harness's host byte.
#   tests/fuzz/seed_dnxhr_decode.sh OUTPUT_FOLDER
set -euo pipefail
out=$1
mkdir -p "$out"
command -v ffmpeg >/dev/null || exit 0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
n=0
seed() {  # name, host byte, pixel format, ffmpeg output options
  local name=$1 byte=$2 fmt=$3
  shift 3
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc2=s=${SIZE}:r=25,format=$fmt" \
    -frames:v 1 -c:v dnxhd "$@" -f rawvideo "$tmp/$name.bin" || return 0
  { printf "\\$(printf '%03o' "$byte")"; cat "$tmp/$name.bin"; } > "$out/$name"
  n=$((n + 1))
}
SIZE=256x120 seed lb_2vuy 0 yuv422p -profile:v dnxhr_lb
SIZE=258x122 seed hq_v210 1 yuv422p -profile:v dnxhr_hq
SIZE=256x128 seed hqx_rgb 2 yuv422p10le -profile:v dnxhr_hqx
SIZE=256x120 seed 444_2vuy 16 yuv444p10le -profile:v dnxhr_444
SIZE=256x120 seed 444rgb_rgb 2 gbrp10le -profile:v dnxhr_444
echo "$n seeds in $out"
