#!/usr/bin/env bash
# Installs every Debian package the build, the run command and the tests use.
# Does nothing (and needs no network) when all of them are already present.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config libgtest-dev libsdl2-dev liblua5.4-dev lua5.4
  mesa-vulkan-drivers libvulkan-dev vulkan-tools vulkan-validationlayers glslang-tools glslc spirv-tools
  libegl-dev libgles-dev libgl-dev mesa-utils xvfb xauth
  ffmpeg flac gcc-mipsel-linux-gnu binutils-mipsel-linux-gnu qemu-user xorriso genisoimage bchunk libcdio-utils vcdimager
  zip unzip imagemagick fonts-dejavu-core fonts-dotgothic16 fonts-ipafont-gothic pngcheck libjpeg-turbo-progs
  zlib1g-dev libpng-dev libflac-dev libjpeg62-turbo-dev clang-14 libclang-rt-14-dev python3 python3-fonttools
  libxcomposite-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  echo "deps: installing ${missing[*]}"
  $sudo_cmd apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
fi
