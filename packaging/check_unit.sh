#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# The dedicated host's systemd unit is one systemd takes without a word, for
# an instance of it, with its program at PROGRAM (the one just built, as the
# installed one is not there yet).
#
#   check_unit.sh UNIT PROGRAM
set -euo pipefail
unit=$1
program=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
sed "s|^ExecStart=[^ ]*|ExecStart=$program|" "$unit" >"$scratch/worm-host@.service"
ln -s "worm-host@.service" "$scratch/worm-host@7744.service"
said=$(cd "$scratch" && SYSTEMD_LOG_LEVEL=warning systemd-analyze verify --man=no \
  "$scratch/worm-host@7744.service" 2>&1 || echo "(systemd-analyze failed)")
if [ -n "$said" ]; then
  echo "systemd-analyze verify on $unit says:" >&2
  echo "$said" >&2
  exit 1
fi
