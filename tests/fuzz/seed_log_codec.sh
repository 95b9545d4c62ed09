#!/usr/bin/env bash
# Seeds the LOG codec harness's corpus: a small decode of each packing family and a table-file command.
# Head bytes: FOURCC index (bit 7 compress), width-1, height-1 (bit 7 negative), depth pick, destination
# size / 64, private-data length / 16.
set -euo pipefail
corpus="$1"
frame() { head -c "$1" /dev/urandom; }
{ printf '\x0c\x07\x03\x00\x10\x00'; frame 256; } >"$corpus/seed-R10g"
{ printf '\x01\x07\x83\x00\x10\x00'; frame 256; } >"$corpus/seed-L1FR"
{ printf '\x05\x06\x03\x01\x10\x00'; frame 256; } >"$corpus/seed-L4FR"
{ printf '\x10\x07\x03\x00\x10\x00'; frame 2048; } >"$corpus/seed-r210"
{ printf '\x8f\x07\x03\x00\x10\x00'; frame 256; } >"$corpus/seed-r10k-compress"
{ printf '\x0c\x01\x01\x00\x01\x02::FileNameFor_LUT=/nonexistent.lut\0'; frame 32; } >"$corpus/seed-command"
