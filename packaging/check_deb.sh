#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Checks of the Debian package that scripts/package.sh left in BUILD_DIR:
#
#   check_deb.sh contents BUILD_DIR LIST
#       there is exactly one worm_*.deb, and it holds exactly the entries of
#       LIST (folders end in /), each owned by root
#   check_deb.sh runs BUILD_DIR VERSION EXAMPLES_DIR PNG_EQUAL
#       its program, unpacked and started from another folder, says VERSION
#       and replays every example recording to its screen, drawing its text
#       with the system's font
#   check_deb.sh lintian BUILD_DIR
#       lintian finds no error in it; its warnings are shown
set -euo pipefail
export LC_ALL=C
mode=$1
build=$2

debs=("$build"/worm_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "want exactly one $build/worm_*.deb, found: ${debs[*]}" >&2
  exit 1
fi
deb=${debs[0]}

case $mode in
  contents)
    list=$3
    listing=$(dpkg-deb -c "$deb")
    if ! diff -u "$list" <(awk '{ print $6 }' <<<"$listing" | sed 's|^\./||' | grep -v '^$' | sort); then
      echo "$deb holds other entries than $list (- expected, + in the package)" >&2
      exit 1
    fi
    if awk '$2 != "root/root"' <<<"$listing" | grep -q .; then
      echo "entries of $deb not owned by root:" >&2
      awk '$2 != "root/root"' <<<"$listing" >&2
      exit 1
    fi
    ;;
  runs)
    version=$3
    examples=$4
    png_equal=$5
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    dpkg-deb -x "$deb" "$scratch/root"
    worm=$scratch/root/usr/games/worm
    mkdir "$scratch/elsewhere"
    cd "$scratch/elsewhere"
    said=$("$worm" --version)
    if [ "$said" != "worm $version" ]; then
      echo "the packaged worm --version says '$said', not 'worm $version'" >&2
      exit 1
    fi
    failed=0
    for keys in "$examples"/*.keys; do
      name=$(basename "$keys" .keys)
      if ! "$worm" --headless --replay "$keys" --screenshot "$name.png" ||
        ! "$png_equal" "$name.png" "$examples/$name.png"; then
        echo "the packaged worm replays $name.keys to another screen" >&2
        failed=1
      fi
    done
    # Nothing of the folder it was started from was read or left behind but
    # the screenshots it was told to write.
    stray=$(find . -type f ! -name '*.png')
    if [ -n "$stray" ]; then
      echo "the packaged worm left files behind: $stray" >&2
      failed=1
    fi
    exit $failed
    ;;
  lintian)
    # Tags of every level are shown; only an error fails.
    lintian --info --pedantic --fail-on error "$deb"
    ;;
  *)
    echo "check_deb.sh: unknown mode '$mode'" >&2
    exit 2
    ;;
esac
