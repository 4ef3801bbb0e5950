#!/usr/bin/env bash
# Installs the Debian packages the engine builds against; does nothing when all are present.
#   tools/install-deps.sh         what `make test`, `make run`, `make bench`, `make tsan` and `make fuzz` need
#                                 (clang, the compiler of the sanitized test build, with its sanitizer and
#                                 libFuzzer runtimes and llvm-symbolizer for the sanitizers' reports; SDL2 for the
#                                 game window; Xvfb and xdotool for the test that drives a real window; libepoxy,
#                                 EGL and Mesa's drivers for OpenGL in the window and without a screen, libpng
#                                 for the frames written as pictures, stb_dxt for block-compressed textures, FreeType
#                                 and the DejaVu fonts for the fonts the sample bakes)
#   tools/install-deps.sh fuzz    the same, for `make fuzz`
#   tools/install-deps.sh desktop also zenity, the entry dialog the game shows when a script asks for text
#                                 (without it the request answers cancelled with a console message)
set -euo pipefail

packages=(
  g++ clang libclang-rt-14-dev llvm cmake ninja-build pkg-config ccache lld
  liblua5.2-dev lua5.2
  libcurl4-openssl-dev libssl-dev zlib1g-dev libyajl-dev libspeex-dev libboost-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  libsdl2-dev
  libepoxy-dev libegl-dev libgl1-mesa-dri libegl-mesa0 libpng-dev libstb-dev
  libopenal-dev libopenal-data libvorbis-dev libogg-dev libsndfile1-dev libspeexdsp-dev espeak-ng
  xvfb xdotool
  libtinyobjloader-dev
  libfreetype-dev fonts-dejavu-core
)

desktop_packages=(zenity)

if [ "${1:-}" = "desktop" ]; then
  packages+=("${desktop_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
