#!/usr/bin/env bash
# Builds when needed and runs the example host program's demonstration.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build build -j"$(nproc)" --target mvhost
exec build/tools/mvhost/mvhost demo "$@"
