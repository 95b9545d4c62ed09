#!/usr/bin/env bash
# Seeds for the NVDEC stream harness: the avcC and hvcC records of short libx264 and libx265 streams and
# their first samples (length-prefixed), each behind the harness's two head bytes. Needs ffmpeg.
set -euo pipefail
out=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
command -v ffmpeg >/dev/null || exit 0
src="-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 2"
ffmpeg -nostdin -hide_banner -loglevel error -y $src -c:v libx264 "$tmp/a.mp4" || exit 0
ffmpeg -nostdin -hide_banner -loglevel error -y $src -c:v libx265 -x265-params log-level=error:info=0 "$tmp/h.mp4" || exit 0
i=0
box() {  # file, box type, first head byte: the box payload
  python3 - "$1" "$2" "$3" "$out/seed$i" <<'PY'
import sys
d = open(sys.argv[1], 'rb').read()
at = d.find(sys.argv[2].encode())
size = int.from_bytes(d[at - 4:at], 'big')
open(sys.argv[4], 'wb').write(bytes([int(sys.argv[3], 16), 0x20]) + d[at + 4:at - 4 + size])
PY
  i=$((i + 1))
}
box "$tmp/a.mp4" avcC 06
box "$tmp/h.mp4" hvcC 07
# Samples: the first bytes of the media data box (length-prefixed NAL units).
for f in a h; do
  python3 - "$tmp/$f.mp4" "$out/seed$i" <<'PY'
import sys
d = open(sys.argv[1], 'rb').read()
at = d.find(b'mdat')
open(sys.argv[2], 'wb').write(bytes([0x06 if 'a.' in sys.argv[1] else 0x07, 0x10]) + d[at + 4:at + 4 + 3000])
PY
  i=$((i + 1))
done
# A small NV12 picture's bytes.
python3 -c "import sys; sys.stdout.buffer.write(bytes([0x48, 0x5f]) + bytes((i * 37) % 256 for i in range(3000)))" >"$out/seed_picture"
