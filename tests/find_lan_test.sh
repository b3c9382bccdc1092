#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# worm --find with no address finds the hosts on the local network: two
# network namespaces of the test's own joined by a veth pair stand for two
# machines on one network (the probes never reach this machine's own
# interfaces). A host answers unless its findable setting is off; the
# finder lists without a terminal and ends with status 0, and --quick
# joins what it found.
#
#   tests/find_lan_test.sh WORM
set -euo pipefail
worm=$1

a=wormfind-a-$$
b=wormfind-b-$$
if ! ip netns add "$a" 2>/dev/null; then
  echo "no network namespaces to be had here: skipped"
  exit 77
fi
here=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  ip netns del "$a" 2>/dev/null || true
  ip netns del "$b" 2>/dev/null || true
  rm -rf "$here"
}
trap cleanup EXIT
ip netns add "$b"
ip link add "va$$" netns "$a" type veth peer name "vb$$" netns "$b"
ip -n "$a" addr add 10.77.0.1/24 broadcast 10.77.0.255 dev "va$$"
ip -n "$b" addr add 10.77.0.2/24 broadcast 10.77.0.255 dev "vb$$"
for ns in "$a" "$b"; do
  ip -n "$ns" link set lo up
done
ip -n "$a" link set "va$$" up
ip -n "$b" link set "vb$$" up

# A host in one namespace, on the port the finder probes.
host() {  # NAME OUTPUT [SETTINGS...]
  local name=$1 out=$2
  shift 2
  ip netns exec "$a" "$worm" --no-settings --host --headless --host-name "$name" "$@" \
    >"$out" 2>&1 &
  pids+=($!)
  for _ in $(seq 200); do grep -q "hosting on UDP port" "$out" && return 0; sleep 0.05; done
  echo "the host did not start:"; cat "$out"; exit 1
}

host "den by the sea" "$here/host.out"
status=0
ip netns exec "$b" "$worm" --no-settings --find </dev/null >"$here/found.out" 2>&1 || status=$?
cat "$here/found.out"
[ "$status" = 0 ] || { echo "--find ended with status $status"; exit 1; }
grep -q "den by the sea  *10.77.0.1:7744 *0/4" "$here/found.out" ||
  { echo "the host was not listed at its address"; exit 1; }

# --quick joins it.
ip netns exec "$b" "$worm" --no-settings --headless --find --quick </dev/null \
  >"$here/quick.out" 2>&1 &
pids+=($!)
joined=no
for _ in $(seq 200); do
  if grep -q "10.77.0.2:[0-9]* joined (plays)" "$here/host.out"; then joined=yes; break; fi
  sleep 0.05
done
[ "$joined" = yes ] || { echo "--quick did not join:"; cat "$here/quick.out" "$here/host.out"; exit 1; }
for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
pids=()

# A host that is not findable stays silent.
host "hidden" "$here/hidden.out" --findable off
status=0
ip netns exec "$b" "$worm" --no-settings --find </dev/null >"$here/none.out" 2>&1 || status=$?
cat "$here/none.out"
[ "$status" = 0 ] || { echo "--find ended with status $status"; exit 1; }
grep -q "no match on the local network" "$here/none.out" || { echo "a silent host was found"; exit 1; }
echo "the host on the network was found, joined, and a silent one not"
