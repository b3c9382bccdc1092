#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# A systemd unit of the package's (the dedicated host's, for an instance of
# it; the lobby's) is one systemd takes without a word, with its program
# at PROGRAM (the one just built, as the installed one is not there yet).
#
#   check_unit.sh UNIT PROGRAM
set -euo pipefail
unit=$1
program=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A template (worm-host@.service) is checked as an instance of it.
name=$(basename "$unit")
sed "s|^ExecStart=[^ ]*|ExecStart=$program|" "$unit" >"$scratch/$name"
checked=$name
if [[ $name == *@.service ]]; then
  checked=${name%@.service}@7744.service
  ln -s "$name" "$scratch/$checked"
fi
said=$(cd "$scratch" && SYSTEMD_LOG_LEVEL=warning systemd-analyze verify --man=no \
  "$scratch/$checked" 2>&1 || echo "(systemd-analyze failed)")
if [ -n "$said" ]; then
  echo "systemd-analyze verify on $unit says:" >&2
  echo "$said" >&2
  exit 1
fi
