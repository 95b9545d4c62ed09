#!/usr/bin/env bash
# Seeds for the transcode-step harness: small ProRes-format and JPEG frames of FFmpeg's encoders (when
# ffmpeg is installed), each preceded by the harness's three bytes (route, width / 2 - 1, height - 1).
#   tests/fuzz/seed_xcode_convert.sh OUTPUT_FOLDER
set -euo pipefail
out=$1
mkdir -p "$out"
command -v ffmpeg >/dev/null || exit 0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=48x32 -frames:v 1 -c:v prores_ks -profile:v 3 \
  -pix_fmt yuv422p10le "$tmp/p.mov" &&
  ffmpeg -nostdin -hide_banner -loglevel error -y -i "$tmp/p.mov" -map 0:v -c copy -f data "$tmp/p.bin" &&
  { printf '\x00\x17\x1f'; cat "$tmp/p.bin"; } >"$out/seed-apch-2vuy" &&
  { printf '\x04\x17\x1f'; cat "$tmp/p.bin"; } >"$out/seed-apch-v210"
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=48x32 -frames:v 1 -pix_fmt yuvj422p \
  -c:v mjpeg -f mjpeg "$tmp/j.jpg" &&
  { printf '\x01\x17\x1f'; cat "$tmp/j.jpg"; } >"$out/seed-jpeg-2vuy" &&
  { printf '\x09\x17\x1f'; cat "$tmp/j.jpg"; } >"$out/seed-jpeg-rgb"
echo "seeds in $out"
