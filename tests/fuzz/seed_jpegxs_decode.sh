#!/usr/bin/env bash
# Seeds the JPEG XS harness's corpus with small streams of the stand-in engine's format: a 16 x 8 4:2:2
# picture at 8 and 10 bits a sample, each behind the harness's first byte.
set -euo pipefail
corpus="$1"
for host in 00 01 0c 14; do
  { printf "\x$host"; printf 'JXST\x10\x00\x08\x00\x08\x03\x08\x00\x01\x02\x02\x01\x01\x01\x01\x01\x00\x01\x00\x00';
    head -c 256 /dev/urandom; } >"$corpus/seed-8bit-$host"
done
{ printf '\x01'; printf 'JXST\x10\x00\x08\x00\x0a\x03\x0a\x00\x01\x02\x02\x01\x01\x01\x01\x01\x40\x01\x00\x00';
  head -c 320 /dev/urandom; } >"$corpus/seed-10bit"
