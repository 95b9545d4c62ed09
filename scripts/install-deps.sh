#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need; does nothing when all are present.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config make
  libgtest-dev libdv4-dev
  libx264-dev libx265-dev libffmpeg-nvenc-dev
  ffmpeg libavcodec-dev libavutil-dev libswscale-dev libavformat-dev
  liblodepng-dev
  libturbojpeg0-dev libjpeg62-turbo-dev
  ocl-icd-opencl-dev opencl-headers pocl-opencl-icd
  clang libclang-rt-14-dev
  libraw-dev libopencv-imgproc-dev
  libtsan2
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "packages are missing and this is not root: run as root, or install them first" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
