#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Installs the Debian packages that worm needs to build, run and test; does
# nothing when they are all there already. Given package names, installs
# those instead (scripts/install-web-deps.sh does, for the web page).
#
#   scripts/install-deps.sh [--package | PACKAGE...]
#
# --package adds the tools that make and check the Debian package, the menu
# entry, the AppStream file and the manual page (scripts/package.sh and the
# test command); playing needs none of them.
set -euo pipefail

packages=(
  build-essential cmake pkg-config clang
  libsdl2-dev libsdl2-gfx-dev hershey-fonts-data libpng-dev libgif-dev zlib1g-dev libenet-dev
  libsodium-dev libwebsockets-dev
  libgtest-dev libbenchmark-dev libx11-dev libxtst6
  xvfb xdotool x11-apps x11-utils evilwm python3 time
  iproute2 nftables
)
if [ "${1:-}" = --package ]; then
  [ $# -eq 1 ] || { echo "install-deps.sh: --package takes nothing more" >&2; exit 2; }
  packages+=(dpkg-dev lintian desktop-file-utils appstream man-db groff-base)
elif [ $# -gt 0 ]; then
  packages=("$@")
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
