#!/usr/bin/env bash
# Seeds the Sony frame harness's corpus: test-double frames ("SRTF", width, height, the 16-bit RGBA picture)
# for several outputs. Head bytes: output (bits 0-2; bit 3 "SLogLut", bits 4-5 "HD1080Mode", bit 7 width
# x 48), width, height, described width (bit 7 set), described height, destination size / 1024.
set -euo pipefail
corpus="$1"
frame() {  # width height picture-bytes
  printf 'SRTF'
  printf "\\x$(printf %02x "$1")\\x00\\x00\\x00\\x$(printf %02x "$2")\\x00\\x00\\x00"
  printf '\x00\x00\x00\x00'; head -c "$3" /dev/urandom
}
{ printf '\x03\x08\x04\x00\x00\x01'; frame 8 4 256; } >"$corpus/seed-bg64"
{ printf '\x06\x08\x04\x00\x00\x01'; frame 8 4 256; } >"$corpus/seed-v210"
{ printf '\x05\x08\x04\x00\x00\x01'; frame 8 4 256; } >"$corpus/seed-yuv2"
{ printf '\x00\x08\x04\x00\x00\x01'; frame 8 4 256; } >"$corpus/seed-bgra"
{ printf '\x02\x08\x04\x00\x00\x01'; frame 8 4 256; } >"$corpus/seed-fl16"
{ printf '\x0f\x08\x04\x00\x00\x10'; frame 8 4 256; } >"$corpus/seed-hd"
