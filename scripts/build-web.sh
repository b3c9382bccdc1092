#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Builds the game as a web page into build-web/site/: index.html, worm.js and
# worm.wasm, libsodium-sumo.js and libsodium-wrappers.js for a guest's
# sealed connection, answer.js for a host's password, touch.js for touch
# screens, and manifest.webmanifest, icon.svg and sw.js for an app that
# loads offline: everything the page needs and nothing else. Serve it with any
# static file server:
#
#   scripts/build-web.sh && python3 -m http.server -d build-web/site
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-web-deps.sh
cmake --preset web >/dev/null
# Anything else that a build left there (from an older layout, say) goes,
# before the build names the site's files in its service worker.
mkdir -p build-web/site
find build-web/site -mindepth 1 -maxdepth 1 \
  ! -name index.html ! -name worm.js ! -name worm.wasm ! -name share.js \
  ! -name answer.js ! -name libsodium-sumo.js ! -name libsodium-wrappers.js \
  ! -name touch.js ! -name sw.js ! -name manifest.webmanifest ! -name icon.svg -exec rm -rf {} +
cmake --build build-web -j"${WORM_BUILD_JOBS:-$(nproc)}"
echo "The page is in build-web/site/"
