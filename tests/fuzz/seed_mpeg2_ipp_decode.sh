#!/usr/bin/env bash
# Seeds the MPEG-2 decode harness with short FFmpeg streams (when ffmpeg is there): 4:2:2 and 4:2:0, long
# GOP and I pictures only, with the first byte choosing host format and height as the harness reads it.
set -euo pipefail
corpus="$1"
command -v ffmpeg >/dev/null || exit 0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# first byte | size | pixel format | GOP | B pictures | extra flags
for row in "\\x00|352x288|yuv422p|6|2|-flags +ildct+ilme" "\\x25|720x512|yuv422p|1|0|-flags +ildct+ilme -top 0" \
           "\\x16|720x608|yuv422p|1|0|" "\\x1b|1280x720|yuv420p|4|1|" "\\x03|720x480|yuv420p|6|2|"; do
  IFS='|' read -r first size fmt gop bf extra <<<"$row"
  # shellcheck disable=SC2086
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=$size:rate=25" -frames:v 4 \
    -pix_fmt "$fmt" -c:v mpeg2video -g "$gop" -bf "$bf" -b:v 2M $extra -f mpeg2video "$tmp/s.m2v" || continue
  { printf "$first"; cat "$tmp/s.m2v"; } >"$corpus/seed-${size}-${fmt}-${gop}"
done
