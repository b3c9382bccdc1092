#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Key-to-screen latency of the game's real window, under an X server of its
own (Xvfb).

For rounds of 1 to 4 worms it runs window_timing (bench/window_timing.cpp)
with its probe (bench/window_probe.h): a recording sets the worms up, the
opening skipped, and the keyboard takes over as the round begins. This
program then steers every worm in an outward square spiral with real key
presses through XTEST, each one at a random moment within a tick, and
reads the probe's log as it grows: when each step the game drew began to
wait, and when the window's pixels in the X server showed it.

For every key it finds the step that drew the turn (the first step of that
worm after the key whose direction differs from the one before) and splits
the time from the key to the pixels in two:

  game      from the key to the wait after the step that draws the turn
            (the key waits for the tick that reads it; the head is drawn
            one step later: the game's rhythm)
  platform  from that wait's beginning to the window showing the step

and prints the median, 95th and 99th percentile and worst of each, with the
platform's part over every step of the round beside it.

  window_latency.py --timing BUILD/bench/window_timing [--worms 1,2,3,4]
                    [--turns 24] [--runs 2] [--scale 1] [--json OUT.json]

Nothing here asserts: the figures are printed against their targets.
"""

import argparse
import ctypes
import json
import os
import pathlib
import random
import select
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import window_bench  # noqa: E402  the recording, Xvfb, percentiles

FIRST_ARM = 8  # steps before the first turn; then every second arm 4 longer
ARM_GROWTH = 4


class Keyboard:
    """Key presses through XTEST on a connection of our own."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                                ctypes.c_ulong]
        for _ in range(50):  # a server just started may not take clients yet
            self.display = self.x11.XOpenDisplay(display.encode())
            if self.display:
                break
            time.sleep(0.1)
        if not self.display:
            sys.exit("window_latency: cannot open the display " + display)

    def code(self, name):
        return self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(name.encode()))

    def tap(self, code):
        """Presses and releases a key; when the press left for the server."""
        self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        sent = time.monotonic_ns()
        self.x11.XFlush(self.display)
        return sent

    def close(self):
        self.x11.XCloseDisplay(self.display)


def setup_recording(worms):
    """The setup of window_bench.py's recording, without its round: the
    keyboard takes over as the round begins."""
    text = window_bench.recording(worms, 0)
    lines = [line for line in text.splitlines()
             if line.startswith("#") or int(line.split()[0]) < window_bench.FIRST_TICK_MS]
    return "\n".join(lines) + "\n"


class ProbeLog:
    """The probe's log, read as it grows."""

    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.pending = b""

    def new_steps(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self.offset)
                data = f.read()
        except OSError:
            return []
        self.offset += len(data)
        data = self.pending + data
        *lines, self.pending = data.split(b"\n")
        steps = []
        for line in lines:
            began, shown, x, y, colour, changed = (int(v) for v in line.split())
            steps.append((began, shown, x, y, colour, changed))
        return steps


def run_once(timing, display, worms, turns, scale, workdir, keyboard):
    keys = workdir / f"latency{worms}.keys"
    keys.write_text(setup_recording(worms))
    log = workdir / f"latency{worms}.log"
    probe = workdir / f"latency{worms}.probe"
    env = dict(os.environ, DISPLAY=display)
    env.pop("WAYLAND_DISPLAY", None)
    game = subprocess.Popen([timing, str(log), f"--probe={probe}", "--no-settings",
                             "--opening", "skip", "--scale", str(scale), "--replay", str(keys)],
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            stdin=subprocess.DEVNULL)
    reader = ProbeLog(probe)
    tick_ns = window_bench.STEP_MS[worms] * worms * 1_000_000
    colours = []      # the worms' colours, in the order they first stepped
    heads = {}        # colour -> [(began, shown, x, y)]
    since_turn = {}   # colour -> steps since the last turn
    turns_made = {}   # colour -> turns so far
    due = {}          # colour -> when its next key is pressed (monotonic ns)
    taps = []         # (colour, sent)
    steering = [window_bench.PLAYER_KEYS[p][0] for p in range(worms)]
    codes = [keyboard.code(name) for name in steering]
    in_round = 0
    give_up = time.monotonic() + 120
    while time.monotonic() < give_up and game.poll() is None:
        for began, shown, x, y, colour, changed in reader.new_steps():
            # The round's steps are a pixel or two each (a head, a cross of
            # the bullet's); anything larger is a screen being drawn.
            if changed > 2:
                in_round = 0
                continue
            in_round += 1
            if colour not in heads:
                if len(colours) == worms:
                    continue
                colours.append(colour)
                heads[colour], since_turn[colour], turns_made[colour] = [], 0, 0
            heads[colour].append((began, shown, x, y))
            since_turn[colour] += 1
            arm = FIRST_ARM + ARM_GROWTH * (turns_made[colour] // 2)
            if (colour not in due and since_turn[colour] >= arm
                    and turns_made[colour] < turns and len(colours) == worms):
                # At a random moment within the next tick.
                due[colour] = time.monotonic_ns() + random.randrange(tick_ns)
        now = time.monotonic_ns()
        for colour, when in list(due.items()):
            if now >= when:
                taps.append((colour, keyboard.tap(codes[colours.index(colour)])))
                del due[colour]
                since_turn[colour] = 0
                turns_made[colour] += 1
        if colours and all(turns_made[c] >= turns for c in colours) and not due:
            break
        if select.select([game.stdout], [], [], 0.0005)[0]:
            break  # waiting for a key: the round is over
    time.sleep(0.5)
    for began, shown, x, y, colour, changed in reader.new_steps():
        if changed <= 2 and colour in heads:
            heads[colour].append((began, shown, x, y))
    if game.poll() is None:
        game.send_signal(signal.SIGTERM)
    game.wait()
    return heads, taps


def split(heads, taps):
    """For each key the game's part and the platform's part (ns), or None
    when no turn of its worm followed it."""
    results = []
    for colour, sent in taps:
        steps = heads.get(colour, [])
        found = None
        for i in range(2, len(steps)):
            began, shown, x, y = steps[i]
            if began <= sent:
                continue
            if began - sent > 400_000_000:
                break
            _, _, x1, y1 = steps[i - 1]
            _, _, x0, y0 = steps[i - 2]
            if (x - x1, y - y1) != (x1 - x0, y1 - y0):
                found = (began - sent, shown - began if shown >= 0 else None)
                break
        results.append(found)
    return results


def stats(values_ns):
    if not values_ns:
        return None
    ms = sorted(v / 1e6 for v in values_ns)
    return {"median": window_bench.percentile(ms, 50), "p95": window_bench.percentile(ms, 95),
            "p99": window_bench.percentile(ms, 99), "max": ms[-1], "count": len(ms)}


def fmt(s):
    if s is None:
        return "—"
    return f"{s['median']:6.2f} / {s['p95']:6.2f} / {s['p99']:6.2f} / {s['max']:6.2f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--timing", required=True, help="the window_timing program")
    parser.add_argument("--worms", default="1,2,3,4")
    parser.add_argument("--turns", type=int, default=24, help="turns a worm makes in a run")
    parser.add_argument("--runs", type=int, default=2, help="rounds for each number of worms")
    parser.add_argument("--scale", type=int, default=1)
    parser.add_argument("--screen", default="1600x1200x24")
    parser.add_argument("--json", help="also write the figures here")
    args = parser.parse_args()

    xvfb, display = window_bench.start_xvfb(args.screen)
    keyboard = Keyboard(display)
    results = {}
    try:
        with tempfile.TemporaryDirectory(prefix="worm_latency_") as tmp:
            for worms in (int(w) for w in args.worms.split(",")):
                game, platform, total, every_step, missed = [], [], [], [], 0
                for _ in range(args.runs):
                    heads, taps = run_once(args.timing, display, worms, args.turns, args.scale,
                                           pathlib.Path(tmp), keyboard)
                    for found in split(heads, taps):
                        if found is None or found[1] is None:
                            missed += 1
                            continue
                        game.append(found[0])
                        platform.append(found[1])
                        total.append(found[0] + found[1])
                    for steps in heads.values():
                        every_step += [shown - began for began, shown, _, _ in steps if shown >= 0]
                results[worms] = {"keys": len(total), "missed": missed, "game": stats(game),
                                  "platform": stats(platform), "total": stats(total),
                                  "every_step_platform": stats(every_step)}
    finally:
        keyboard.close()
        xvfb.terminate()
        xvfb.wait()

    print(f"key to screen, ms (median / p95 / p99 / max), scale {args.scale}, under Xvfb")
    print("worms  keys  game                            platform                        "
          "total                           platform, every step")
    for worms, r in results.items():
        print(f"{worms:5}  {r['keys']:4}  {fmt(r['game'])}  {fmt(r['platform'])}  "
              f"{fmt(r['total'])}  {fmt(r['every_step_platform'])}"
              + (f"  ({r['missed']} keys without a turn found)" if r["missed"] else ""))
    print("target: the platform's part under 1 ms at the median, under 3 ms at p99")
    if args.json:
        pathlib.Path(args.json).write_text(json.dumps(results, indent=2))


if __name__ == "__main__":
    main()
