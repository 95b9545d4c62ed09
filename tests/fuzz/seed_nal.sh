#!/usr/bin/env bash
# Seeds for the NAL harness: short libx264 and libx265 streams (HRD, pic_struct, fields) with a "GA94"
# caption SEI in front, each behind the harness's first byte. Needs ffmpeg; without it the corpus starts
# with the caption units alone.
set -euo pipefail
out=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# A caption SEI (payload type 4: T.35 US, provider 0x0031, "GA94", cc_data with three triplets).
cc='\xb5\x00\x31\x47\x41\x39\x34\x03\xc3\xff\xfc\x94\x2c\xfd\x80\x80\xff\x02\x21\xff'
printf "\\x00\\x00\\x00\\x00\\x01\\x06\\x04\\x14${cc}\\x80" >"$out/seed_cc264"
printf "\\x01\\x00\\x00\\x00\\x01\\x4e\\x01\\x04\\x14${cc}\\x80" >"$out/seed_cc265"
command -v ffmpeg >/dev/null || exit 0
src="-f lavfi -i testsrc2=size=64x64:rate=25 -frames:v 2"
i=0
make() {  # first byte, ffmpeg output options, format
  if ffmpeg -nostdin -hide_banner -loglevel error -y $src $2 -f "$3" "$tmp/s" 2>/dev/null; then
    { printf "\\x$1"; cat "$tmp/s"; } >"$out/seed$i"
    i=$((i + 1))
  fi
}
make 00 "-c:v libx264 -x264-params nal-hrd=vbr:vbv-maxrate=500:vbv-bufsize=500:pic-struct=1" h264
make 0c "-c:v libx264 -flags +ildct+ilme -x264-params interlaced=1" h264
make 01 "-c:v libx265 -x265-params log-level=error:hrd=1:vbv-maxrate=500:vbv-bufsize=500" hevc
make 83 "-c:v libx265 -x265-params log-level=error:interlace=tff" hevc
