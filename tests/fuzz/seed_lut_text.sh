#!/usr/bin/env bash
# Seeds the LUT text harness's corpus: a headed one-column table, a three-column table and a parameter file.
# The first byte picks the format (bit 0: parameters) and the LUT flags word (bits 1-3).
set -euo pipefail
corpus="$1"
{ printf '\x00#\n#   LUT to convert 10-bit log to 8-bit linear.\n#\n\n\nLUT: 3 4\n\n'; for i in 1 2 3 4 5 6 7 8 9 10 11 12; do printf '        %d\n' "$((i * 80))"; done; } >"$corpus/seed-headed"
{ printf '\x00'; for i in 0 1 2 3 4 5 6 7; do printf '\t%d\t%d\t%d\n' "$i" "$((i * 2))" "$((i * 3))"; done; printf '1 2 3 4\n12 34\n'; } >"$corpus/seed-columns"
printf '\x05[Cineon]\nGammaDisplay=1.0\nGammaLog=1.7\nReferenceBlack=95\nReferenceWhite=685\nSoftClip=0\nHighLight=1023\nShadow=0\nBypassLUT=0\n' >"$corpus/seed-fccp"
