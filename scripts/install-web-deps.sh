#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Installs what the web page's build and its tests need and playing does
# not: Debian's emscripten, chromium (and node and npm for the test driver),
# and from the npm registry, as web/package-lock.json pins them with their
# integrity, libsodium's own JavaScript build (libsodium-wrappers-sumo: the
# page's sealing and password key) and playwright-core (driving Debian's
# chromium; no browser is downloaded) into web/node_modules. Does nothing
# when all of it is there already.
set -euo pipefail
cd "$(dirname "$0")/.."

# util-linux: setpriv, with which the browser tests tie the programs they
# start to their own lives; openssl: the certificate of the TLS front the
# https test puts before a host.
scripts/install-deps.sh emscripten chromium nodejs python3 util-linux openssl
# npm comes with some builds of node (NodeSource's); Debian's own is a
# package of its own.
if ! command -v npm >/dev/null; then scripts/install-deps.sh npm; fi

# What the lock file pins, installed unless it is there as pinned: npm
# keeps its own copy of the lock in node_modules after an install.
if ! cmp -s web/package-lock.json web/node_modules/.package-lock.json 2>/dev/null &&
   ! node -e '
     const want = require("./web/package-lock.json").packages;
     for (const [path, what] of Object.entries(want)) {
       if (!path) continue;
       const got = require("./web/" + path + "/package.json");
       if (got.version !== what.version) process.exit(1);
     }' 2>/dev/null; then
  echo "Installing web/package-lock.json into web/node_modules"
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --prefix web --no-audit --no-fund
fi
