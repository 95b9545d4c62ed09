#!/usr/bin/env bash
# Seeds for the ProRes decoder harness: small frames of FFmpeg's ProRes encoders (when ffmpeg is
# installed), each preceded by the harness's choice byte: decode mode - 1 + 11 x the destination's index in
# the harness's format table.
#   tests/fuzz/seed_prores_decode.sh OUTPUT_FOLDER
set -euo pipefail
out=$1
mkdir -p "$out"
command -v ffmpeg >/dev/null || exit 0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
n=0
seed() {  # name, destination byte, ffmpeg output options
  local name=$1 byte=$2
  shift 2
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc2=s=${SIZE}:r=25,format=yuva444p10le" \
    -frames:v 1 "$@" "$tmp/$name.mov" || return 0
  ffmpeg -nostdin -hide_banner -loglevel error -y -i "$tmp/$name.mov" -map 0:v -c copy -f data "$tmp/$name.bin"
  { printf "\\$(printf '%03o' "$byte")"; cat "$tmp/$name.bin"; } > "$out/$name"
  n=$((n + 1))
}
SIZE=48x32 seed hq 0 -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le                     # full, v210
SIZE=50x34 seed proxy_2vuy 22 -c:v prores_ks -profile:v 0 -mbs_per_slice 2 -pix_fmt yuv422p10le  # full, 2vuy
SIZE=40x33 seed interlaced 11 -vf setfield=tff -flags +ildct -c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le
SIZE=40x33 seed bff_field 14 -vf setfield=bff -flags +ildct -c:v prores_aw -profile:v 3 -pix_fmt yuv422p10le
SIZE=36x20 seed alpha16_y416 77 -c:v prores_ks -profile:v 4 -alpha_bits 16 -pix_fmt yuva444p10le
SIZE=36x20 seed alpha8_bgra 110 -c:v prores_ks -profile:v 4 -alpha_bits 8 -mbs_per_slice 1 -pix_fmt yuva444p10le
SIZE=32x16 seed aw4444_r4fl 93 -c:v prores_aw -profile:v 4 -pix_fmt yuva444p10le          # half size, r4fl
SIZE=64x48 seed hq_quarter_b64a 162 -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le      # quarter size, b64a
echo "$n seeds in $out"
