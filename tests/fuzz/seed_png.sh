#!/usr/bin/env bash
# Seeds the PNG harness's corpus with small files of each kind FFmpeg's png encoder writes (when ffmpeg is
# there). The first byte of each seed is the harness's destination-size byte.
set -euo pipefail
corpus="$1"
command -v ffmpeg >/dev/null || exit 0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for fmt in rgb24 rgba rgb48be gray pal8 ya8; do
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=13x7 -frames:v 1 -pix_fmt "$fmt" \
    -f image2 -c:v png "$tmp/$fmt.png" || continue
  { printf '\x08'; cat "$tmp/$fmt.png"; } >"$corpus/seed-$fmt"
done
