#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Checks of the Debian package that scripts/package.sh left in BUILD_DIR:
#
#   check_deb.sh contents BUILD_DIR LIST [PAGE_LIST]
#       there is exactly one worm_*.deb, and it holds exactly the entries of
#       LIST (folders end in /), and given PAGE_LIST, the web page's files it
#       names in usr/share/worm/web/, each owned by root
#   check_deb.sh runs BUILD_DIR VERSION EXAMPLES_DIR PNG_EQUAL [PAGE_LIST]
#       its program, unpacked and started from another folder, says VERSION
#       and replays every example recording to its screen, drawing its text
#       with the system's font; given PAGE_LIST, it looks for the page where
#       the package puts it, and as a host serves every file of the
#       packaged page, as it is, on 127.0.0.1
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
    page_list=${4:-}
    expected=$({
      cat "$list"
      if [ -n "$page_list" ]; then
        printf '%s\n' usr/share/worm/ usr/share/worm/web/
        sed 's|^|usr/share/worm/web/|' "$page_list"
      fi
    } | sort)
    listing=$(dpkg-deb -c "$deb")
    if ! diff -u <(echo "$expected") <(awk '{ print $6 }' <<<"$listing" | sed 's|^\./||' | grep -v '^$' | sort); then
      echo "$deb holds other entries than $list ${page_list:+and $page_list }(- expected, + in the package)" >&2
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
    host=
    trap 'if [ -n "$host" ]; then kill -TERM "$host" 2>/dev/null || true; fi; rm -rf "$scratch"' EXIT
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
    page_list=${6:-}
    if [ -n "$page_list" ]; then
      page=$scratch/root/usr/share/worm/web
      # The program's own idea of where the installed page is.
      if ! strings -a "$worm" | grep -x /usr/share/worm/web >/dev/null; then
        echo "the packaged worm does not look for its page in /usr/share/worm/web" >&2
        failed=1
      fi
      # A dedicated host serving the packaged page on a free port; its first
      # line gives the port.
      "$worm" --host --headless --port 0 --page "$page" >"$scratch/host.out" 2>&1 &
      host=$!
      port=
      for _ in $(seq 100); do
        port=$(sed -n 's|.*the page: http://[^/]*:\([0-9]*\)/.*|\1|p' "$scratch/host.out")
        [ -n "$port" ] && break
        sleep 0.1
      done
      if [ -z "$port" ]; then
        echo "the packaged worm, hosting, gave no page link: $(cat "$scratch/host.out")" >&2
        failed=1
      else
        while read -r file; do
          python3 - "http://127.0.0.1:$port/$file" "$page/$file" <<'PY' || failed=1
import sys, urllib.error, urllib.request
url, path = sys.argv[1:]
try:
    with urllib.request.urlopen(url, timeout=10) as response:
        served = response.read()
except (OSError, urllib.error.URLError) as error:
    sys.exit(f"the packaged host does not serve {url}: {error}")
with open(path, "rb") as packaged:
    if served != packaged.read():
        sys.exit(f"the packaged host serves {url} otherwise than the package has it")
PY
        done <"$page_list"
      fi
      kill -TERM "$host" 2>/dev/null || true
      wait "$host" 2>/dev/null || true
      host=
    fi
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
