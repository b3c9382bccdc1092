#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# A host on any free port (--port 0) that serves the page finds a number
# free on UDP and on TCP alike. In a network namespace of its own the test
# narrows the system's free ports to two and holds the first on TCP, so
# that the system's choice for the game's UDP is often a number the page
# cannot have.
#
#   tests/any_port_test.sh WORM
set -euo pipefail
worm=$1

narrow='echo "40000 40001" >/proc/sys/net/ipv4/ip_local_port_range'
if ! unshare --net sh -c "$narrow" 2>/dev/null; then
  echo "no network namespace of our own with its own free ports here: skipped"
  exit 77
fi

here=$(mktemp -d)
trap 'rm -rf "$here"' EXIT
mkdir "$here/page"
echo '<title>worm</title>' >"$here/page/index.html"

# Several hosts in turn, each in the same narrowed namespace: a host that
# took the system's first choice whatever it was would fail about half of
# them.
unshare --net bash -s "$worm" "$here" "$narrow" <<'INNER'
set -euo pipefail
worm=$1 here=$2
eval "$3"
python3 -c '
import socket, sys, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("0.0.0.0", 40000)); s.listen(); print("held", flush=True); time.sleep(600)' \
  >"$here/holder.out" &
holder=$!
trap 'kill "$holder" 2>/dev/null || true' EXIT
for _ in $(seq 50); do grep -q held "$here/holder.out" 2>/dev/null && break; sleep 0.1; done
for run in 1 2 3 4 5 6 7 8; do
  "$worm" --no-settings --host --headless --port 0 --page "$here/page" 2>"$here/host.err" &
  host=$!
  # Up to 30 s: under the sanitizers on a busy machine a host takes seconds
  # to say its first line.
  for _ in $(seq 600); do [ -s "$here/host.err" ] && break; sleep 0.05; done
  sleep 0.2
  kill -TERM "$host" 2>/dev/null || true
  wait "$host" || true
  said=$(head -n 1 "$here/host.err")
  case "$said" in
    "worm: hosting on UDP port 40001 and TCP port 40001; the page: "*) ;;
    *) echo "host $run said: $said"; exit 1 ;;
  esac
done
echo "every host found the port free on both"
INNER
