#!/usr/bin/env bash
# Seeds for the AVC-Intra decoder harness: 1280x720 frames of libx264's AVC-Intra classes 100 and 200
# through ffmpeg (when it is installed), whole and without their 512-byte header, each preceded by the
# harness's host byte.
#   tests/fuzz/seed_avci_decode.sh OUTPUT_FOLDER
set -euo pipefail
out=$1
mkdir -p "$out"
command -v ffmpeg >/dev/null || exit 0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
n=0
seed() {  # name, host byte, class, strip header (0/1)
  local name=$1 byte=$2 class=$3 strip=$4
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc2=s=1280x720:r=50,format=yuv422p10le" \
    -frames:v 1 -c:v libx264 -avcintra-class "$class" -f h264 "$tmp/$name.bin" || return 0
  { printf "\\$(printf '%03o' "$byte")"; if [ "$strip" = 1 ]; then tail -c +513 "$tmp/$name.bin"; else cat "$tmp/$name.bin"; fi; } > "$out/$name"
  n=$((n + 1))
}
seed c100_v210 0 100 0
seed c100_2vuy_bare 1 100 1
seed c200_rgb 3 200 0
seed c200_b64_skip 132 200 1
echo "$n seeds in $out"
