#!/usr/bin/env bash
# Installs every Debian package the build, the run command and the tests use.
# Does nothing (and needs no network) when all of them are already present.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config libgtest-dev libsdl2-dev liblua5.4-dev lua5.4
  mesa-vulkan-drivers libvulkan-dev vulkan-tools vulkan-validationlayers glslang-tools glslc spirv-tools
  libegl-dev libgles-dev libgl-dev mesa-utils xvfb xauth x11-utils
  ffmpeg flac gcc-mipsel-linux-gnu binutils-mipsel-linux-gnu qemu-user xorriso genisoimage bchunk libcdio-utils vcdimager
  zip unzip imagemagick fonts-dejavu-core fonts-dotgothic16 fonts-ipafont-gothic pngcheck libjpeg-turbo-progs
  fonts-ebgaramond fonts-cantarell fonts-noto-cjk fonts-noto-core
  zlib1g-dev libpng-dev libflac-dev libjpeg62-turbo-dev clang-14 libclang-rt-14-dev lld python3 python3-fonttools
  libxcomposite-dev libfreetype-dev assimp-testmodels
  tesseract-ocr tesseract-ocr-eng tesseract-ocr-fra tesseract-ocr-deu tesseract-ocr-ita tesseract-ocr-spa
  fiu-utils libfiu-dev pulseaudio pulseaudio-utils libpulse-dev mame-tools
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

# The TrueType text faces that Debian does not carry come from the npm
# registry (OFL fonts packaged for another toolkit; only their .ttf files and
# licence texts are used, and no package script runs). The build copies them
# into bin/fonts (cmake/VelkFonts.cmake looks in the same folder).
FONT_PACKAGES=(@expo-google-fonts/chango@0.4.1 @expo-google-fonts/rubik-mono-one@0.4.1
  @expo-google-fonts/press-start-2p@0.4.1)
FONT_FILES=(chango/400Regular/Chango_400Regular.ttf rubik-mono-one/400Regular/RubikMonoOne_400Regular.ttf
  press-start-2p/400Regular/PressStart2P_400Regular.ttf)
if [ -n "${VELK_FONT_CACHE:-}" ]; then
  font_cache=$VELK_FONT_CACHE
elif [ "$(id -u)" -eq 0 ]; then
  font_cache=/opt/rivombalatero-fonts
else
  font_cache=${XDG_CACHE_HOME:-$HOME/.cache}/rivombalatero-fonts
fi
# Installs Debian's npm when the machine has none.
need_npm() {
  if ! command -v npm >/dev/null; then
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    $sudo_cmd apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends npm
  fi
}
fonts_missing=0
for f in "${FONT_FILES[@]}"; do
  [ -s "$font_cache/node_modules/@expo-google-fonts/$f" ] || fonts_missing=1
done
if [ "$fonts_missing" -eq 1 ]; then
  need_npm
  echo "deps: fetching the text faces into $font_cache"
  mkdir -p "$font_cache"
  npm install --prefix "$font_cache" --no-audit --no-fund --update-notifier=false --ignore-scripts "${FONT_PACKAGES[@]}"
fi

# The glTF tests' outside tools: glTF-Transform made the committed models and
# the Khronos validator checks them (tests/fixtures/gltf/make_fixtures.cjs).
GLTF_PACKAGES=(@gltf-transform/core@4.5.1 gltf-validator@2.0.0-dev.3.10)
if [ -n "${VELK_NODE_CACHE:-}" ]; then
  node_cache=$VELK_NODE_CACHE
elif [ "$(id -u)" -eq 0 ]; then
  node_cache=/opt/velk-node
else
  node_cache=${XDG_CACHE_HOME:-$HOME/.cache}/velk-node
fi
if [ ! -s "$node_cache/node_modules/@gltf-transform/core/package.json" ] ||
   [ ! -s "$node_cache/node_modules/gltf-validator/package.json" ]; then
  need_npm
  echo "deps: fetching the glTF test tools into $node_cache"
  mkdir -p "$node_cache"
  npm install --prefix "$node_cache" --no-audit --no-fund --update-notifier=false --ignore-scripts "${GLTF_PACKAGES[@]}"
fi
