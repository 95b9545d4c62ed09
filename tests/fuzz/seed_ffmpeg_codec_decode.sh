#!/usr/bin/env bash
# Seeds for the generic FFmpeg codec's decode harness: one or two small pictures of a few formats made by
# ffmpeg, each behind the harness's head and 16-bit packet lengths (when ffmpeg and python3 are there).
#   tests/fuzz/seed_ffmpeg_codec_decode.sh OUTPUT_FOLDER
set -euo pipefail
out=$1
mkdir -p "$out"
command -v ffmpeg >/dev/null || exit 0
command -v python3 >/dev/null || exit 0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
n=0
seed() {  # name, code index (the harness's table), split marker (hex, or - for one packet), ffmpeg options
  local name=$1 code=$2 mark=$3
  shift 3
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc2=s=64x48:r=25" -frames:v 2 "$@" \
    "$tmp/$name.bin" || return 0
  python3 - "$tmp/$name.bin" "$out/$name" "$code" "$mark" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
code, mark = int(sys.argv[3]), sys.argv[4]
units = [data]
if mark != '-':
    m = bytes.fromhex(mark)
    units, start = [], 0
    while True:
        nxt = data.find(m, start + 1)
        if nxt < 0:
            units.append(data[start:]); break
        units.append(data[start:nxt]); start = nxt
# head: code and host 2vuy, size 64x48 with no configuration, bit count 24, no configuration bytes
body = bytes([code, 1 | (3 << 2), 24, 0, 0, 0, 0])
for u in units[:6]:
    u = u[:32767]
    body += len(u).to_bytes(2, 'big') + u
open(sys.argv[2], 'wb').write(body)
PY
  n=$((n + 1))
}
seed mpeg4 0 000001b6 -c:v mpeg4 -f m4v
seed jpeg 1 ffd8ff -c:v mjpeg -f mjpeg
seed png 2 - -c:v png -frames:v 1 -f image2
seed gif 8 - -c:v gif -frames:v 1 -f gif
seed tiff 9 - -c:v tiff -frames:v 1 -f image2
seed tga 10 - -c:v targa -frames:v 1 -f image2
seed webp 13 - -c:v libwebp -frames:v 1 -f webp
echo "$n seeds in $out"
