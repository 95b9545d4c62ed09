#!/usr/bin/env bash
# Seeds the Bayer conversion harness's corpus: small frames of the main packings and outputs.
# Head bytes: source index (bit 7 compress), bits pick, width (bit 7: x 48), height (bit 7 negative), colour
# space index, mode and source flags, destination size / 256.
set -euo pipefail
corpus="$1"
frame() { head -c "$1" /dev/urandom; }
{ printf '\x03\x00\x10\x08\x00\x04\x02'; frame 128; } >"$corpus/seed-RGGB8"
{ printf '\x07\x02\x10\x08\x01\x02\x03'; frame 192; } >"$corpus/seed-grbg12-rg48"
{ printf '\x01\x01\x81\x88\x06\x01\x08'; frame 1024; } >"$corpus/seed-GRBG10-rgbf"
{ printf '\x04\x04\x10\x08\x03\x07\x04'; frame 256; } >"$corpus/seed-bggr16-bg64"
{ printf '\x14\x02\x10\x08\x09\x04\x04'; frame 192; } >"$corpus/seed-RYBP-2sca"
{ printf '\x09\x04\x81\x04\x0e\x00\x04'; frame 512; } >"$corpus/seed-WH10"
{ printf '\x83\x02\x10\x08\x00\x00\x02'; frame 512; } >"$corpus/seed-compress"
