#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Installs what the web page's build and its tests need and playing does
# not: Debian's emscripten, Go and its x/crypto (the page's password answer),
# chromium (and node and npm for the test driver),
# and playwright-core from the npm registry into web/node_modules, driving
# Debian's chromium (no browser is downloaded). Does nothing when all of it
# is there already.
set -euo pipefail
cd "$(dirname "$0")/.."

# util-linux: setpriv, with which the browser tests tie the programs they
# start to their own lives; openssl: the certificate of the TLS front the
# https test puts before a host.
scripts/install-deps.sh emscripten golang-go golang-golang-x-crypto-dev chromium nodejs python3 \
  util-linux openssl
# npm comes with some builds of node (NodeSource's); Debian's own is a
# package of its own.
if ! command -v npm >/dev/null; then scripts/install-deps.sh npm; fi

playwright_version=1.66.1
if [ ! -f web/node_modules/playwright-core/package.json ] ||
   ! grep -q "\"version\": \"$playwright_version\"" web/node_modules/playwright-core/package.json; then
  echo "Installing playwright-core $playwright_version into web/node_modules"
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm install --prefix web --no-save --no-audit --no-fund \
    "playwright-core@$playwright_version"
fi
