#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Makes the Debian package: installs the packaging tools if they are missing,
# builds the program for release in BUILD_DIR/deb with Debian's build flags,
# and leaves exactly one BUILD_DIR/worm_<version>_<arch>.deb. The package
# always carries the web page in /usr/share/worm/web, where `worm --host`
# finds the page it serves to browsers: the one built now by
# scripts/build-web.sh (into build-web/site), or SITE, a page built before.
#
#   scripts/package.sh [BUILD_DIR [SITE]]      (default: build, the page built now)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$top/build}" && cd "${1:-$top/build}" && pwd)
tree=$out/deb
if [ $# -ge 2 ]; then
  page=$(cd "$2" && pwd)
else
  "$top/scripts/build-web.sh"
  page=$top/build-web/site
fi

"$top/scripts/install-deps.sh" --package

# Debian's optimisation and hardening flags, all of them; CMake reads no
# CPPFLAGS, so they go in with the compiler's.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CFLAGS="$CFLAGS $CPPFLAGS" CXXFLAGS="$CXXFLAGS $CPPFLAGS"
cmake -S "$top" -B "$tree" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DWORM_BENCHMARKS=OFF -DWORM_DEBIAN_LAYOUT=ON -DWORM_INSTALL_PAGE="$page" >/dev/null
cmake --build "$tree" -j"${WORM_BUILD_JOBS:-$(nproc)}"

rm -f "$out"/worm_*.deb "$tree"/worm_*.deb
(cd "$tree" && cpack --config CPackConfig.cmake >/dev/null)
debs=("$tree"/worm_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "package.sh: cpack made ${#debs[@]} packages, not one" >&2
  exit 1
fi
mv "${debs[0]}" "$out/"
echo "$out/$(basename "${debs[0]}")"
