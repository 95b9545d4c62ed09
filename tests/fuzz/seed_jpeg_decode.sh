#!/usr/bin/env bash
# Seeds the JPEG harness's corpus with small frames of FFmpeg's mjpeg encoder (when ffmpeg is there): one
# image of each chroma sampling, and two 8-line images one after the other as a two-field frame. The first
# three bytes are the harness's layout byte and destination size.
set -euo pipefail
corpus="$1"
command -v ffmpeg >/dev/null || exit 0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for fmt in yuvj420p yuvj422p yuvj444p gray; do
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=24x16 -frames:v 1 -pix_fmt "$fmt" \
    -c:v mjpeg -f mjpeg "$tmp/$fmt.jpg" || continue
  { printf '\x04\x17\x07'; cat "$tmp/$fmt.jpg"; } >"$corpus/seed-$fmt"
done
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=24x8 -frames:v 1 -pix_fmt yuvj422p \
  -c:v mjpeg -f mjpeg "$tmp/field.jpg" && { printf '\x05\x17\x07'; cat "$tmp/field.jpg" "$tmp/field.jpg"; } >"$corpus/seed-fields"
