#!/usr/bin/env bash
# Seeds for the FFmpeg H.264 / HEVC decode harness: a few small x264 and x265 frames in Annex B form, cut into
# access units at their delimiters, each behind the harness's 16-bit length (when ffmpeg and python3 are there).
#   tests/fuzz/seed_h264ff_decode.sh OUTPUT_FOLDER
set -euo pipefail
out=$1
mkdir -p "$out"
command -v ffmpeg >/dev/null || exit 0
command -v python3 >/dev/null || exit 0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
n=0
seed() {  # name, selector byte, delimiter NAL header bytes, ffmpeg output options
  local name=$1 byte=$2 aud=$3
  shift 3
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc2=s=176x144:r=25" -frames:v 3 "$@" \
    "$tmp/$name.es" || return 0
  python3 - "$tmp/$name.es" "$out/$name" "$byte" "$aud" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
mark = b'\x00\x00\x00\x01' + bytes.fromhex(sys.argv[4])
units, start = [], 0
while True:
    nxt = data.find(mark, start + 1)
    if nxt < 0:
        units.append(data[start:]); break
    units.append(data[start:nxt]); start = nxt
body = bytes([int(sys.argv[3]), 0, 0, 0, 0])
for u in units:
    u = u[:65535]
    body += len(u).to_bytes(2, 'big') + u
open(sys.argv[2], 'wb').write(body)
PY
  n=$((n + 1))
}
seed x264_2vuy 1 09 -c:v libx264 -x264-params aud=1 -bf 1 -f h264
seed x264_rgb 9 09 -c:v libx264 -x264-params aud=1 -pix_fmt yuv422p10le -f h264
seed x265_v210 7 4601 -c:v libx265 -x265-params aud=1:log-level=none -f hevc
echo "$n seeds in $out"
