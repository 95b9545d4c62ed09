#!/usr/bin/env bash
# Seeds the Canon frame harness's corpus: test-double frames (big-endian block lengths, a "CRTF" header with
# width and height, a second block, the 16-bit RGBA picture) for several outputs, and a damaged one.
# Head bytes: output index (bit 7: width x 40), width, height, destination size / 512.
set -euo pipefail
corpus="$1"
frame() {  # width height picture-bytes
  printf '\x00\x00\x00\x0c'; printf 'CRTF'
  printf "\\x$(printf %02x "$1")\\x00\\x00\\x00\\x$(printf %02x "$2")\\x00\\x00\\x00"
  printf '\x00\x00\x00\x04SCND'; head -c "$3" /dev/urandom
}
{ printf '\x03\x08\x04\x01'; frame 8 4 256; } >"$corpus/seed-bg64"
{ printf '\x06\x08\x04\x01'; frame 8 4 256; } >"$corpus/seed-v210"
{ printf '\x05\x08\x04\x01'; frame 8 4 256; } >"$corpus/seed-yuv2"
{ printf '\x01\x08\x04\x01'; frame 8 4 256; } >"$corpus/seed-rg48"
{ printf '\x00\x08\x04\x01'; frame 8 4 256; } >"$corpus/seed-rgb24"
{ printf '\x04\x08\x04\x01'; frame 8 4 256; } >"$corpus/seed-acs2"
{ printf '\x03\x08\x04\x01'; printf '\xff\x4f\xff\x51\x00\x06\x00\x10\xff\x93'; frame 8 4 100; } >"$corpus/seed-header"
