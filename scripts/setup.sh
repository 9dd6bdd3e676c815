#!/usr/bin/env bash
# Installs the Debian packages that building and testing the player need.
# Does nothing when they are all present. Uses apt-get as root, sudo otherwise.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev python3
  # libraries the player links
  zlib1g-dev libjpeg62-turbo-dev libpng-dev libfreetype-dev libopencv-dev libcairo2-dev
  # headers of libraries bound at run time
  libx11-dev libxext-dev libasound2-dev
  # independent tools that cross-check our output
  imagemagick libpixman-1-dev xvfb xauth xdotool x11-apps
  # the X back-end: headers of the extensions and GTK 2 bound at run time,
  # a window manager and X tools for the tests
  libxfixes-dev libxcursor-dev libxxf86vm-dev libgtk2.0-dev x11-utils openbox
  # a virtual screen with XF86VidMode for the screen-mode tests
  xserver-xorg-core xserver-xorg-video-dummy
  # network test peers and the download benchmark's reference
  python3-pyftpdlib tinyproxy curl
  # Tib's and the picture files' cross-checks and benchmark references
  netpbm pngcheck giflib-tools libgif-dev libjpeg-turbo-progs libmagickcore-6.q16-dev
  # the dos library's date tests in a second time zone
  tzdata
  # peers of the image-operation benchmarks (YUV conversion, colour quantiser)
  libswscale-dev libimagequant-dev
  # whole-process memory checks, and a compiler cache for the test builds
  valgrind ccache
  # the brush tests' root-window colour (xsetroot)
  x11-xserver-utils
  # plug-in host tests: a clock in 2100, a font's family name
  faketime fontconfig fonts-dejavu-core
  # the anim tests' and benchmark's IFF ANIM cross-check
  ffmpeg
  # the built-in faces, and the font tests' peers (fontTools, PangoCairo, fc-query)
  ttf-bitstream-vera python3-fonttools python3-gi-cairo gir1.2-pango-1.0 fonts-dejavu-extra
  # audio output's cross-check and paced device, the GTK requesters' pastes
  sox pulseaudio libasound2-plugins xclip
  # game sounds (WAVE) and modules that the sound tests read, and libxmp,
  # the module player's cross-check and benchmark reference
  tecnoballz-data libxmp-dev
  # the event pump's and the clipboard's peers: drag sources, grabs, messages
  python3-xlib
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
else
  SUDO=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
