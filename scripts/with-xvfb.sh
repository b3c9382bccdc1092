#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
#
# Runs a command against an X server of its own (Xvfb), for the tests that
# drive the real game window: it works where there is no display at all, and
# the keys the tests type can never land in a person's own desktop.
#
#   scripts/with-xvfb.sh [--screen WIDTHxHEIGHTxDEPTH] [--window-manager]
#                        [--] COMMAND [ARG...]
#
# --window-manager also runs a small window manager (evilwm), for what only
# one does: full screen, which a bare X server never grants.
#
# The server gets a display number nobody uses, is up and answering before
# COMMAND starts, and is stopped when COMMAND ends, however it ends. The
# command sees DISPLAY, and WORM_XVFB_DISPLAY set to the same value: the
# window tests run only on a display that this script started.
set -euo pipefail

screen=1024x768x24
window_manager=
while [ $# -gt 0 ]; do
  case "$1" in
    --screen)
      [ $# -ge 2 ] || { echo "with-xvfb.sh: --screen needs WIDTHxHEIGHTxDEPTH" >&2; exit 2; }
      screen=$2
      shift 2
      ;;
    --window-manager) window_manager=1; shift ;;
    --) shift; break ;;
    -*) echo "with-xvfb.sh: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: with-xvfb.sh [--screen WxHxD] [--] COMMAND [ARG...]" >&2; exit 2; }
tools=(Xvfb xdotool)
[ -z "$window_manager" ] || tools+=(evilwm)
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || { echo "with-xvfb.sh: $tool is not installed" >&2; exit 2; }
done

workdir=$(mktemp -d "${TMPDIR:-/tmp}/with-xvfb.XXXXXX")
xvfb_pid=
wm_pid=
command_pid=
# shellcheck disable=SC2317  # reached through the traps
stop() {
  if [ -n "$command_pid" ]; then
    kill "$command_pid" 2>/dev/null || true
    wait "$command_pid" 2>/dev/null || true
  fi
  if [ -n "$wm_pid" ]; then
    kill "$wm_pid" 2>/dev/null || true
    wait "$wm_pid" 2>/dev/null || true
  fi
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$workdir"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# -displayfd: the server itself picks the first free display number and
# writes it once it accepts connections, so two runs at once never collide.
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset \
  3>"$workdir/display" >"$workdir/xvfb.log" 2>&1 &
xvfb_pid=$!

display=
for _ in $(seq 1 200); do
  if ! kill -0 "$xvfb_pid" 2>/dev/null; then
    echo "with-xvfb.sh: Xvfb did not start:" >&2
    cat "$workdir/xvfb.log" >&2
    exit 2
  fi
  display=$(tr -d '[:space:]' <"$workdir/display")
  if [ -n "$display" ] && DISPLAY=":$display" xdotool getdisplaygeometry >/dev/null 2>&1; then
    break
  fi
  display=
  sleep 0.05
done
if [ -z "$display" ]; then
  echo "with-xvfb.sh: Xvfb did not answer within 10 seconds" >&2
  cat "$workdir/xvfb.log" >&2
  exit 2
fi

if [ -n "$window_manager" ]; then
  DISPLAY=":$display" evilwm -fn fixed >"$workdir/wm.log" 2>&1 &
  wm_pid=$!
  # Up once it has named itself on the root window, as managers that do
  # full screen do.
  for _ in $(seq 1 100); do
    if ! kill -0 "$wm_pid" 2>/dev/null; then
      echo "with-xvfb.sh: the window manager did not start:" >&2
      cat "$workdir/wm.log" >&2
      exit 2
    fi
    DISPLAY=":$display" xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
fi

# In the background, so that a signal to this script (a CI time limit, say)
# is acted on at once and stops the command and the server with it.
env -u WAYLAND_DISPLAY DISPLAY=":$display" WORM_XVFB_DISPLAY=":$display" "$@" 0<&0 &
command_pid=$!
status=0
wait "$command_pid" || status=$?
command_pid=
exit "$status"
