#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Makes docs/browser.png, the web page as a player sees it, in headless
# chromium: the page plays docs/round-in-play.keys headless to the end of
# its round. Builds the page first (scripts/build-web.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build-web.sh >/dev/null
node tests/web/screenshot.mjs "$PWD/build-web/site" "$PWD/docs" "$PWD/docs/browser.png"
echo "wrote docs/browser.png"
