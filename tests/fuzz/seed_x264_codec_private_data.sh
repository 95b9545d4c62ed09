#!/usr/bin/env bash
# Seeds for the 8-bit x264 private-data harness: the records of the 10-bit harness's seeds (libx264 avcC
# atoms behind the harness's first byte) serve it as they are.
set -euo pipefail
exec "$(dirname "$0")/seed_x264_private_data.sh" "$@"
