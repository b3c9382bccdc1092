#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# A host behind a firewall that drops whatever it did not ask for, as a
# home router does, plays a whole match through its lobby. Two network
# namespaces of the test's own joined by a veth pair: "home" with the host
# and an nftables input chain that takes only what is established, and the
# network outside with the lobby and the guests. A watcher straight to the
# host finds none; through the lobby a guest plays the match to its end and
# a watcher follows it, its recording the host's own.
#
# With SITE (the built page), the lobby serves it and a page watches
# through the lobby too (?join=NAME@LOBBY:PORT&watch), its recording the
# host's as well; then a second host's whole match is played through the
# relay by two: this guest for the first worm and a page for the second.
#
#   tests/relay_firewall_test.sh WORM RELAY_GUEST [SITE]
set -euo pipefail
worm=$1
relay_guest=$2
site=${3:-}

home=wormhome-$$
out=wormnet-$$
if ! ip netns add "$home" 2>/dev/null; then
  echo "no network namespaces to be had here: skipped"
  exit 77
fi
here=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  ip netns del "$home" 2>/dev/null || true
  ip netns del "$out" 2>/dev/null || true
  rm -rf "$here"
}
trap cleanup EXIT
ip netns add "$out"
ip link add "vh$$" netns "$home" type veth peer name "vo$$" netns "$out"
ip -n "$home" addr add 10.78.0.1/24 dev "vh$$"
ip -n "$out" addr add 10.78.0.2/24 dev "vo$$"
for ns in "$home" "$out"; do ip -n "$ns" link set lo up; done
ip -n "$home" link set "vh$$" up
ip -n "$out" link set "vo$$" up
ip netns exec "$home" nft -f - <<'NFT'
table inet home {
  chain input {
    type filter hook input priority 0; policy drop;
    ct state established,related accept
    iif lo accept
  }
}
NFT

wait_for() {  # FILE TEXT
  for _ in $(seq 200); do grep -q -- "$2" "$1" 2>/dev/null && return 0; sleep 0.05; done
  echo "never said '$2':"; cat "$1"; exit 1
}

page=()
[ -n "$site" ] && page=(--page "$site")
ip netns exec "$out" "$worm" --no-settings --lobby-server "${page[@]}" >"$here/lobby.out" 2>&1 &
pids+=($!)
wait_for "$here/lobby.out" "lobby on UDP and TCP port 7743"
ip netns exec "$home" "$worm" --no-settings --host --headless --skip-opening --seed 1 \
  --host-name den --lobby 10.78.0.2 --record "$here/host.keys" >"$here/host.out" 2>&1 &
host=$!
pids+=($host)
wait_for "$here/host.out" "listed in the lobby at 10.78.0.2:7743 as den"
grep -q -- "--join den@10.78.0.2:7743" "$here/host.out" || { cat "$here/host.out"; exit 1; }

# Straight to the host: nobody answers through its firewall.
status=0
ip netns exec "$out" "$worm" --no-settings --headless --watch 10.78.0.1 >"$here/direct.out" 2>&1 ||
  status=$?
[ "$status" = 5 ] || { echo "a direct watcher ended with $status:"; cat "$here/direct.out"; exit 1; }

# Through the lobby: a watcher, then a guest who plays the match.
ip netns exec "$out" "$worm" --no-settings --headless --watch den@10.78.0.2 \
  --record "$here/watcher.keys" >"$here/watcher.out" 2>&1 &
watcher=$!
pids+=($watcher)
wait_for "$here/host.out" "joined (watches)"
if [ -n "$site" ]; then
  # From the lobby's front page, by its link to watch den through the lobby
  # (the page's ?join=den@10.78.0.2:7743&watch).
  ip netns exec "$out" env WORM_CLICK=den node "$(dirname "$0")/web/relay_page.mjs" \
    "http://10.78.0.2:7743/" "$here/page.keys" >"$here/page.out" 2>&1 &
  browser=$!
  pids+=($browser)
  for _ in $(seq 600); do
    [ "$(grep -c "joined (watches)" "$here/host.out")" -ge 2 ] && break
    kill -0 "$browser" 2>/dev/null || break
    sleep 0.05
  done
  [ "$(grep -c "joined (watches)" "$here/host.out")" -ge 2 ] ||
    { echo "the page did not join:"; cat "$here/page.out" "$here/host.out"; exit 1; }
fi
status=0
ip netns exec "$out" "$relay_guest" den@10.78.0.2 7743 >"$here/guest.out" 2>&1 || status=$?
[ "$status" = 0 ] || { echo "the guest ended with $status:"; cat "$here/guest.out" "$here/host.out"; exit 1; }
for pid in $host $watcher; do
  status=0
  wait "$pid" || status=$?
  [ "$status" = 0 ] || { echo "a program ended with $status:"; cat "$here/host.out" "$here/watcher.out"; exit 1; }
done
cmp "$here/host.keys" "$here/watcher.keys" || { echo "the watcher's recording is not the host's"; exit 1; }
if [ -n "$site" ]; then
  status=0
  wait "$browser" || status=$?
  cat "$here/page.out"
  [ "$status" = 0 ] || { echo "the page ended with $status"; exit 1; }
  cmp "$here/host.keys" "$here/page.keys" || { echo "the page's recording is not the host's"; exit 1; }
fi
[ "$(wc -l <"$here/host.keys")" -ge 16 ] || { echo "a short match:"; cat "$here/host.keys"; exit 1; }
echo "through the lobby: the match played to its end, each watcher's recording the host's"

# With the page: a whole match of two through the relay, the program playing
# the first worm and a page the second, the page's recording the host's.
if [ -n "$site" ]; then
  ip netns exec "$home" "$worm" --no-settings --host --headless --skip-opening --seed 2 \
    --host-name duo --lobby 10.78.0.2 --record "$here/duo.keys" >"$here/duo.out" 2>&1 &
  duo=$!
  pids+=($duo)
  wait_for "$here/duo.out" "listed in the lobby at 10.78.0.2:7743 as duo"
  ip netns exec "$out" node "$(dirname "$0")/web/relay_page.mjs" \
    "http://10.78.0.2:7743/index.html?join=duo@10.78.0.2:7743" "$here/duo-page.keys" \
    'Bo\rsdn ' "$here/go" >"$here/duo-page.out" 2>&1 &
  player=$!
  pids+=($player)
  for _ in $(seq 600); do
    grep -q "joined (plays)" "$here/duo.out" && break
    kill -0 "$player" 2>/dev/null || break
    sleep 0.05
  done
  grep -q "joined (plays)" "$here/duo.out" || { cat "$here/duo-page.out" "$here/duo.out"; exit 1; }
  ip netns exec "$out" "$relay_guest" duo@10.78.0.2 7743 ' 2\rx1\rAl\rkjn' 19 \
    >"$here/duo-guest.out" 2>&1 &
  native=$!
  pids+=($native)
  # The program's twelve keys taken, the page answers for the second worm.
  for _ in $(seq 400); do
    [ "$(grep -cE '^[0-9]+ [0-9]+' "$here/duo.keys" 2>/dev/null || true)" -ge 12 ] && break
    sleep 0.05
  done
  touch "$here/go"
  for pid in $native $duo $player; do
    status=0
    wait "$pid" || status=$?
    [ "$status" = 0 ] || {
      echo "a player of the two ended with $status:"
      cat "$here/duo.out" "$here/duo-guest.out" "$here/duo-page.out"
      exit 1
    }
  done
  cat "$here/duo-page.out"
  [ "$(grep -c "joined (plays)" "$here/duo.out")" = 2 ] || { cat "$here/duo.out"; exit 1; }
  cmp "$here/duo.keys" "$here/duo-page.keys" || { echo "the page's recording is not the host's"; exit 1; }
  echo "two players through the relay, the program and a page, played the match to its end"
fi
pids=("${pids[0]}")
