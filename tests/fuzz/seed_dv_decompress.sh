#!/usr/bin/env bash
# Seeds the DV decompress harness with one FFmpeg DV frame of each geometry (when ffmpeg is there). The
# first byte of each seed picks the harness's codec (its low three bits) and the UYVY host.
set -euo pipefail
corpus="$1"
command -v ffmpeg >/dev/null || exit 0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# selector | size | rate | pixel format
for row in "0|1280x1080|30000/1001|yuv422p" "1|1440x1080|25|yuv422p" "2|960x720|60000/1001|yuv422p" \
           "3|960x720|50|yuv422p" "4|720x480|30000/1001|yuv422p" "5|720x576|25|yuv422p" \
           "6|720x480|30000/1001|yuv411p" "7|720x576|25|yuv420p"; do
  IFS='|' read -r sel size rate fmt <<<"$row"
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=$size:rate=$rate" -frames:v 1 \
    -pix_fmt "$fmt" -c:v dvvideo -f rawvideo "$tmp/$sel.dv" || continue
  { printf "\\x0$sel"; cat "$tmp/$sel.dv"; } >"$corpus/seed-$sel"
done
