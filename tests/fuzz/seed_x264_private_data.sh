#!/usr/bin/env bash
# Seeds for the x264 private-data harness: records carrying the avcC atom of a short 10-bit 4:2:2 stream
# of libx264, progressive and interlaced, behind the harness's first byte. Needs ffmpeg; without it the
# corpus starts empty.
set -euo pipefail
out=$1
command -v ffmpeg >/dev/null || exit 0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
i=0
for flags in "" "-flags +ildct+ilme -x264-params interlaced=1"; do
  # shellcheck disable=SC2086
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 1 \
    -c:v libx264 -pix_fmt yuv422p10le $flags -f mp4 "$tmp/s.mp4" 2>/dev/null || continue
  python3 - "$tmp/s.mp4" "$out/seed$i" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
at = data.find(b'avcC') - 4
size = struct.unpack('>I', data[at:at + 4])[0]
record = bytearray(1428)
struct.pack_into('<IiiHHI', record, 0, 1428, 320, 240, 1, 24, 0x61323634)
record[40:40 + size] = data[at:at + size]
struct.pack_into('<II', record, 1084, 1, 25)
struct.pack_into('<I', record, 1400, 0x0A000000 | (0x100 if b'interlaced' in sys.argv[1].encode() else 0))
open(sys.argv[2], 'wb').write(b'\x01' + bytes(record))
PY
  i=$((i + 1))
done
