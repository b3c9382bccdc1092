#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Checks of the manual page:
#   check_manual.sh warnings PAGE        man renders it without one warning
#   check_manual.sh options PAGE WORM    every long option of `WORM --help` is
#                                        described in it
set -euo pipefail
mode=$1
page=$2
export LC_ALL=C.UTF-8 MANWIDTH=80

case $mode in
  warnings)
    # man's own check, then groff's with every warning on; either says
    # nothing on a sound page.
    warnings=$( { man --warnings -l "$page" >/dev/null; groff -man -t -ww -z "$page"; } 2>&1)
    if [ -n "$warnings" ]; then
      printf '%s\n' "$warnings" >&2
      exit 1
    fi
    ;;
  options)
    worm=$3
    # In plain ASCII the page's hyphens are ones a reader can search for.
    text=$(groff -man -t -Tascii -P-cbou "$page")
    options=$("$worm" --help | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u)
    [ -n "$options" ] || { echo "no options in '$worm --help'" >&2; exit 1; }
    # Taken out once: a `sed | grep -q` pipeline would fail now and then under
    # pipefail, when grep has found its line and sed is still writing.
    section=$(sed -n '/^OPTIONS/,/^[A-Z]/p' <<<"$text")
    missing=0
    for option in $options; do
      # An option is described where it heads an entry of OPTIONS, after its
      # short form if it has one.
      if ! grep -qE -- "^ +(-[A-Za-z], )?$option( |=|\$)" <<<"$section"; then
        echo "the manual page does not describe $option" >&2
        missing=1
      fi
    done
    exit $missing
    ;;
  *)
    echo "check_manual.sh: unknown mode '$mode'" >&2
    exit 2
    ;;
esac
