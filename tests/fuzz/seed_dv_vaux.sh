#!/usr/bin/env bash
# Seeds the VAUX harness with FFmpeg DV frames (when ffmpeg is there), whole and cut to their video
# blocks. The first byte picks the layout, the second the reader's maximum.
set -euo pipefail
corpus="$1"
command -v ffmpeg >/dev/null || exit 0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for row in "1|1280x1080|30000/1001|yuv422p" "0|1440x1080|25|yuv422p" "2|960x720|60000/1001|yuv422p" \
           "3|960x720|50|yuv422p" "4|720x480|30000/1001|yuv422p" "6|720x480|30000/1001|yuv411p"; do
  IFS='|' read -r sel size rate fmt <<<"$row"
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc2=size=$size:rate=$rate" -frames:v 1 \
    -pix_fmt "$fmt" -c:v dvvideo -f rawvideo "$tmp/$sel.dv" || continue
  { printf "\\x0$sel\\x40"; cat "$tmp/$sel.dv"; } >"$corpus/seed-$sel"
  # The video blocks alone (section type 4 in the top bits of each block's first byte).
  python3 - "$tmp/$sel.dv" "$tmp/$sel.video" <<'PY' || continue
import sys
d = open(sys.argv[1], 'rb').read()
open(sys.argv[2], 'wb').write(b''.join(d[i:i + 80] for i in range(0, len(d), 80) if d[i] >> 5 == 4))
PY
  { printf "\\x0$sel\\x40"; cat "$tmp/$sel.video"; } >"$corpus/seed-$sel-video"
done
