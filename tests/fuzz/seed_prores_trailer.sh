#!/usr/bin/env bash
# Seeds for the trailer harness: the decoder harness's frames (a leading byte, then a frame).
#   tests/fuzz/seed_prores_trailer.sh OUTPUT_FOLDER
set -euo pipefail
exec "$(dirname "$0")/seed_prores_decode.sh" "$1"
