#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Measures the game in its real window under an X server of its own (Xvfb).

For rounds of 1, 2, 3 and 4 worms, at each scale asked for, it runs
window_timing (bench/window_timing.cpp) on a recording that sets up the worms
in attack mode and lets them play a round of a few hundred ticks, winding
outwards in square spirals; the keyboard takes over when the recording runs
out, partway through the round, and the game ends the round and waits for a
key. Nobody types: after a few seconds of that wait the run is ended.

From the log of every backend call it reports the tick period against its
nominal 20, 30, 30 and 20 ms (median, 99th percentile, worst), the opening's
waits against their 15 400 ms, the processor share of the game during play and
during the key wait (the process's own processor clock, and /proc as a check),
the X server's share beside it, the time from launch to the first frame, and
the peak resident size.

  window_bench.py --timing BUILD/bench/window_timing [--scales 1,2]
                  [--worms 1,2,3,4] [--key-wait 5] [--pads N] [--json OUT.json]
                  [--guests N --worm BUILD/worm]

--pads N attaches N virtual gamepads inside the game's process, which it
reads all along as it would real ones (nobody presses them). With --guests
the game hosts the match (--host) and N headless watchers (worm --headless
--watch) follow it on 127.0.0.1 throughout.

Nothing here asserts: the figures are printed against their targets.
"""

import argparse
import json
import os
import pathlib
import select
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

FIRST_TICK_MS = 16_400  # the 15.4 s opening, then the 1 s banner
OPENING_MS = 15_400
STEP_MS = {1: 20, 2: 15, 3: 10, 4: 5}
PLAYER_KEYS = [("k", "j", "l"), ("s", "a", "d"), ("m", "n", "b"), ("6", "4", "5")]
KIND_START, KIND_WAIT, KIND_POLL, KIND_WAIT_FOR_KEY, KIND_FLUSH, KIND_END = range(6)
EVENT = struct.Struct("<iiqqqqq")
CLK_TCK = os.sysconf("SC_CLK_TCK")


# ---------------------------------------------------------------------------
# The recording.

def recording(worms, turns):
    """Attack mode, winning score 99, then one round: every worm fires at the
    start and turns clockwise after 8, 8, 16, 16, 24, ... steps, `turns`
    times, firing on every fourth turn."""
    typed = [" ", str(worms), "\r", "a", "9", "9", "\r"]
    for player in range(1, worms + 1):
        clockwise, counterclockwise, firing = PLAYER_KEYS[player - 1]
        typed += ["P", str(player), "\r", clockwise, counterclockwise, firing, "y"]
    typed += [" ", " "]  # press any key to continue; the standings
    keys = [(0, ord(c)) for c in typed]
    tick = STEP_MS[worms] * worms
    play = []
    for player in range(1, worms + 1):
        clockwise, _, firing = PLAYER_KEYS[player - 1]
        play.append((FIRST_TICK_MS, ord(firing)))
        at = FIRST_TICK_MS + (player - 1) * tick
        for turn in range(turns):
            at += 8 * (turn // 2 + 1) * tick
            play.append((at, ord(clockwise)))
            if turn % 4 == 3:
                play.append((at + tick * worms, ord(firing)))
    play.sort()
    lines = [f"{stamp} {code}" for stamp, code in keys + play]
    return "# made by bench/window_bench.py\n" + "\n".join(lines) + "\n"


# ---------------------------------------------------------------------------
# Running.

def cpu_seconds(pid):
    """utime + stime of a process from /proc, or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / CLK_TCK
    except (OSError, IndexError, ValueError):
        return None


def vm_hwm_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


class Sampler(threading.Thread):
    """Samples the processor time of the game and the X server every 50 ms."""

    def __init__(self, pids):
        super().__init__(daemon=True)
        self.pids = pids
        self.samples = []  # (monotonic ns, [cpu seconds per pid])
        self.stop = threading.Event()

    def run(self):
        while not self.stop.is_set():
            self.samples.append((time.monotonic_ns(), [cpu_seconds(p) for p in self.pids]))
            self.stop.wait(0.05)

    def share(self, index, begin_ns, end_ns):
        """Processor seconds per second of process `index` between two
        instants, from the samples nearest inside them."""
        inside = [(t, c[index]) for t, c in self.samples
                  if begin_ns <= t <= end_ns and c[index] is not None]
        if len(inside) < 2 or inside[-1][0] == inside[0][0]:
            return None
        return (inside[-1][1] - inside[0][1]) / ((inside[-1][0] - inside[0][0]) / 1e9)


def start_xvfb(screen):
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen, "-nolisten", "tcp",
         "-noreset"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    # -displayfd: the server picks a free display and writes its number once
    # it accepts connections.
    ready, _, _ = select.select([read_fd], [], [], 20)
    display = os.read(read_fd, 64).decode().strip() if ready else ""
    os.close(read_fd)
    if not display:
        xvfb.kill()
        sys.exit("window_bench: Xvfb did not start")
    return xvfb, ":" + display


def host_port(game):
    """The port a host says it listens on, from its standard error."""
    said = b"worm: hosting on UDP port "
    for _ in range(50):
        ready, _, _ = select.select([game.stderr], [], [], 10)
        if not ready:
            break
        line = game.stderr.readline()
        if line.startswith(said):
            return int(line[len(said):])
    game.kill()
    sys.exit("window_bench: the host did not say its port")


def start_guests(worm, port, count):
    return [subprocess.Popen([worm, "--no-settings", "--headless", "--watch", f"127.0.0.1:{port}"],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL) for _ in range(count)]


def run_once(timing, display, xvfb_pid, worms, scale, key_wait, turns, workdir, pads, guests=0,
             worm=None):
    keys = workdir / f"worms{worms}_scale{scale}.keys"
    keys.write_text(recording(worms, turns))
    log = workdir / f"worms{worms}_scale{scale}.log"
    env = dict(os.environ, DISPLAY=display)
    env.pop("WAYLAND_DISPLAY", None)
    launched = time.monotonic_ns()
    hosting = ["--host", "--port", "0"] if guests else []
    game = subprocess.Popen([timing, str(log), f"--virtual-pads={pads}", "--no-settings",
                             "--scale", str(scale), "--replay", str(keys)] + hosting,
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            stdin=subprocess.DEVNULL)
    watchers = start_guests(worm, host_port(game), guests) if guests else []
    sampler = Sampler([game.pid, xvfb_pid])
    sampler.start()
    # The opening, the setup and a round: well under two minutes.
    ready, _, _ = select.select([game.stdout], [], [], 120)
    line = game.stdout.readline().decode().strip() if ready else ""
    if line != "waiting-for-key":
        game.kill()
        _, status, _ = os.wait4(game.pid, 0)
        err = game.stderr.read().decode()
        sys.exit(f"window_bench: the game ended before waiting for a key (status {status}):\n{err}")
    wait_began = time.monotonic_ns()
    time.sleep(key_wait)
    hwm = vm_hwm_kb(game.pid)
    wait_ended = time.monotonic_ns()
    game.send_signal(signal.SIGTERM)
    _, status, rusage = os.wait4(game.pid, 0)
    for watcher in watchers:
        watcher.kill()
        watcher.wait()
    sampler.stop.set()
    sampler.join()
    if status != 0:
        sys.exit(f"window_bench: window_timing ended with status {status}")
    events = read_log(log)
    result = analyse(events, worms, launched)
    result.update(
        scale=scale,
        peak_rss_kb=rusage.ru_maxrss,
        vm_hwm_kb=hwm,
        proc_key_wait_cpu=sampler.share(0, wait_began, wait_ended),
        xvfb_key_wait_cpu=sampler.share(1, wait_began, wait_ended),
        proc_play_cpu=sampler.share(0, *result["play_span_ns"]),
        xvfb_play_cpu=sampler.share(1, *result["play_span_ns"]),
    )
    return result


# ---------------------------------------------------------------------------
# The log.

def read_log(path):
    data = path.read_bytes()
    if data[:8] != b"WORMTIME":
        sys.exit(f"window_bench: {path} is not a timing log")
    version, count = struct.unpack_from("<II", data, 8)
    if version != 1:
        sys.exit(f"window_bench: {path}: log format {version}")
    events = []
    for i in range(count):
        kind, ms, clock, begin, end, cpu_begin, cpu_end = EVENT.unpack_from(data, 16 + i * 48)
        events.append(dict(kind=kind, ms=ms, clock=clock, begin=begin, end=end,
                           cpu_begin=cpu_begin, cpu_end=cpu_end))
    return events


def percentile(values, p):
    ordered = sorted(values)
    if not ordered:
        return None
    k = (len(ordered) - 1) * p / 100
    lo = int(k)
    hi = min(lo + 1, len(ordered) - 1)
    return ordered[lo] + (ordered[hi] - ordered[lo]) * (k - lo)


def analyse(events, worms, launched):
    start = next(e for e in events if e["kind"] == KIND_START)
    waits = [i for i, e in enumerate(events) if e["kind"] == KIND_WAIT]
    banner = next(i for i in waits if events[i]["ms"] == 1000)
    opening = [events[i] for i in waits if i < banner]
    first_frame = opening[0]["begin"]

    # The round's steps: the waits after the banner, up to the key wait that
    # follows the round, in ticks of one wait a worm.
    step = STEP_MS[worms]
    key_wait = next(i for i, e in enumerate(events) if e["kind"] == KIND_WAIT_FOR_KEY)
    steps = [i for i in waits if banner < i < key_wait]
    if any(events[i]["ms"] != step for i in steps):
        sys.exit("window_bench: a wait in the round that is not a step")
    if len(steps) % worms:
        sys.exit("window_bench: the round's steps do not make whole ticks")
    tick_ends = [events[steps[k + worms - 1]]["end"] for k in range(0, len(steps), worms)]
    tick_first = [steps[k] for k in range(0, len(steps), worms)]
    polled = []  # whether the keyboard was read during the tick (replay over)
    for k, first in enumerate(tick_first):
        before = tick_first[k - 1] if k else banner
        polled.append(any(events[j]["kind"] == KIND_POLL for j in range(before + 1, first)))
    periods = [(tick_ends[k] - tick_ends[k - 1]) / 1e6 for k in range(1, len(tick_ends))]
    periods_replay = [p for p, kb in zip(periods, polled[1:]) if not kb]
    periods_keyboard = [p for p, kb in zip(periods, polled[1:]) if kb]

    # How late each step's wait ends after its deadline. The deadlines follow
    # on from the banner's, `step` ms apart; the banner's own is not in the
    # log, and no wait ends before its deadline, so the chain is put where the
    # earliest step ends exactly on time.
    offsets = [events[i]["end"] - events[banner]["end"] - (k + 1) * step * 1_000_000
               for k, i in enumerate(steps)]
    late = [(o - min(offsets)) / 1e6 for o in offsets]

    play_begin = events[steps[0]]["begin"]
    play_end = events[steps[-1]]["end"]
    play_cpu = (events[steps[-1]]["cpu_end"] - events[steps[0]]["cpu_begin"]) / (
        play_end - play_begin)
    wait_begin = events[key_wait]
    end = next(e for e in reversed(events) if e["kind"] == KIND_END)
    wait_cpu = (end["cpu_end"] - wait_begin["cpu_begin"]) / (end["end"] - wait_begin["begin"])

    def stats(values):
        if not values:
            return None
        return dict(n=len(values), median=statistics.median(values),
                    p99=percentile(values, 99), max=max(values), min=min(values),
                    mean=statistics.fmean(values))

    return dict(
        worms=worms,
        nominal_tick_ms=step * worms,
        ticks=len(tick_ends),
        tick=stats(periods),
        tick_replay=stats(periods_replay),
        tick_keyboard=stats(periods_keyboard),
        step_late_ms=stats(late),
        opening_waits=len(opening),
        opening_nominal_ms=sum(e["ms"] for e in opening),
        opening_ms=(opening[-1]["end"] - opening[0]["begin"]) / 1e6,
        after_opening_ms=(events[banner]["begin"] - opening[-1]["end"]) / 1e6,
        launch_to_main_ms=(start["begin"] - launched) / 1e6,
        launch_to_first_frame_ms=(first_frame - launched) / 1e6,
        play_cpu=play_cpu,
        key_wait_cpu=wait_cpu,
        key_wait_s=(end["end"] - wait_begin["begin"]) / 1e9,
        play_span_ns=(play_begin, play_end),
    )


# ---------------------------------------------------------------------------
# The report.

def fmt(value, form):
    return "-" if value is None else format(value, form)


def report(results):
    print("\nTick period (ms): nominal, median, 99th percentile, worst; ticks measured")
    print("  worms scale  nominal  median    p99    worst   ticks  | median off  p99-nominal")
    for r in results:
        t = r["tick"]
        nominal = r["nominal_tick_ms"]
        print(f"  {r['worms']:5} {r['scale']:5}  {nominal:7}  {t['median']:6.2f} {t['p99']:6.2f} "
              f"{t['max']:8.2f} {t['n']:7}  | {100 * (t['median'] - nominal) / nominal:+8.2f}%"
              f"  {t['p99'] - nominal:+8.2f} ms")
    print("  (targets: median within 1% of nominal; 99th percentile within 2 ms of it)")
    print("\nStep waits, how late each ended after its deadline (ms): median, p99, worst")
    for r in results:
        s = r["step_late_ms"]
        print(f"  {r['worms']} worms, scale {r['scale']}: {s['median']:.3f} {s['p99']:.3f} "
              f"{s['max']:.3f}")
    print("\nOpening: its waits from the first to the end of the last, against 15 400 ms")
    for r in results:
        off = 100 * (r["opening_ms"] - OPENING_MS) / OPENING_MS
        print(f"  {r['worms']} worms, scale {r['scale']}: {r['opening_ms']:.1f} ms ({off:+.2f}%; "
              f"{r['opening_waits']} waits of {r['opening_nominal_ms']} ms); then "
              f"{r['after_opening_ms']:.1f} ms of drawing and setup to the banner")
    print("  (target: within 2%)")
    print("\nProcessor share of one core: the game (own clock; /proc), the X server (/proc)")
    for r in results:
        print(f"  {r['worms']} worms, scale {r['scale']}: play {100 * r['play_cpu']:.1f}% "
              f"({fmt(r['proc_play_cpu'] and 100 * r['proc_play_cpu'], '.1f')}%), X "
              f"{fmt(r['xvfb_play_cpu'] and 100 * r['xvfb_play_cpu'], '.1f')}%; key wait "
              f"{100 * r['key_wait_cpu']:.2f}% "
              f"({fmt(r['proc_key_wait_cpu'] and 100 * r['proc_key_wait_cpu'], '.2f')}%), X "
              f"{fmt(r['xvfb_key_wait_cpu'] and 100 * r['xvfb_key_wait_cpu'], '.2f')}%")
    print("  (targets: below 15% during play, below 1% while waiting for a key)")
    print("\nStart-up and memory")
    for r in results:
        print(f"  {r['worms']} worms, scale {r['scale']}: launch to main "
              f"{r['launch_to_main_ms']:.1f} ms, to the first frame "
              f"{r['launch_to_first_frame_ms']:.1f} ms; peak resident "
              f"{r['peak_rss_kb'] / 1024:.1f} MiB")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--timing", required=True, help="the window_timing program")
    parser.add_argument("--scales", default="1,2")
    parser.add_argument("--worms", default="1,2,3,4")
    parser.add_argument("--key-wait", type=float, default=5.0,
                        help="seconds of the key wait to measure")
    parser.add_argument("--turns", type=int, default=14,
                        help="spiral turns per worm in the recording")
    parser.add_argument("--screen", default="1600x1200x24")
    parser.add_argument("--pads", type=int, default=0, choices=range(5),
                        help="virtual gamepads attached in the game's process")
    parser.add_argument("--json", help="write every figure to this file")
    parser.add_argument("--keep", help="keep the recordings and logs in this directory")
    parser.add_argument("--guests", type=int, default=0,
                        help="host the match, followed by this many headless watchers")
    parser.add_argument("--worm", help="the worm program, for the watchers")
    args = parser.parse_args()

    xvfb, display = start_xvfb(args.screen)
    results = []
    try:
        with tempfile.TemporaryDirectory() as tmp:
            workdir = pathlib.Path(args.keep or tmp)
            workdir.mkdir(parents=True, exist_ok=True)
            for scale in [int(s) for s in args.scales.split(",")]:
                for worms in [int(w) for w in args.worms.split(",")]:
                    print(f"== {worms} worms, scale {scale}, {args.pads} pads", flush=True)
                    results.append(run_once(args.timing, display, xvfb.pid, worms, scale,
                                            args.key_wait, args.turns, workdir, args.pads,
                                            args.guests, args.worm))
    finally:
        xvfb.terminate()
        xvfb.wait()
    report(results)
    if args.json:
        for r in results:
            r.pop("play_span_ns", None)
        pathlib.Path(args.json).write_text(json.dumps(results, indent=2) + "\n")


if __name__ == "__main__":
    main()
