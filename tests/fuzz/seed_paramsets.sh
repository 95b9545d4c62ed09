#!/usr/bin/env bash
# Seeds for the parameter-set harness: short H.264 and HEVC streams of libx264 and libx265 (HRD, colour,
# HDR SEI, scaling lists, AVC-Intra), each behind the harness's first byte. Needs ffmpeg; without it the
# corpus starts empty.
set -euo pipefail
out=$1
command -v ffmpeg >/dev/null || exit 0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
src="-f lavfi -i testsrc2=size=128x96:rate=25 -frames:v 2"
i=0
make() {  # ffmpeg output options, format
  if ffmpeg -nostdin -hide_banner -loglevel error -y $src $1 -f "$2" "$tmp/s" 2>/dev/null; then
    { printf "\\x$(printf %02x $((i * 37 % 256)))"; cat "$tmp/s"; } >"$out/seed$i"
    i=$((i + 1))
  fi
}
make "-c:v libx264 -pix_fmt yuv420p" h264
make "-c:v libx264 -pix_fmt yuv422p10le -x264-params nal-hrd=vbr:vbv-maxrate=500:vbv-bufsize=500:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc" h264
make "-c:v libx264 -pix_fmt yuv420p -flags +ildct+ilme -x264-params interlaced=1:cqm=jvt" h264
make "-c:v libx265 -pix_fmt yuv420p -x265-params log-level=error" hevc
make "-c:v libx265 -pix_fmt yuv420p10le -x265-params log-level=error:hdr10=1:colorprim=bt2020:transfer=smpte2084:colormatrix=bt2020nc:max-cll=1000,400:hrd=1:vbv-maxrate=500:vbv-bufsize=500:scaling-list=default" hevc
make "-c:v libx265 -pix_fmt yuv422p10le -x265-params log-level=error:interlace=tff" hevc
