#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Measures network play on this machine's loopback (127.0.0.1 only).

A host plays a long solo round in real time (headless, --host --headless
--replay); guests follow it in real windows under an X server of its own
(Xvfb): one straight on the loopback, one through a relay that holds every
datagram 50 +/- 20 ms and loses 5 % of them. Two more join 30 s into the
match, one in a window and one headless, to catch up. Every guest reports
at its end how far behind the host it ran (median and 99th percentile, from
its own clock against the host's news), the bytes a second it received, and
a late joiner how fast it caught up (game seconds per real second).

  net_bench.py --worm BUILD/worm [--turns 24] [--late 30]

Nothing here asserts: the figures are printed.
"""

import argparse
import heapq
import os
import pathlib
import random
import re
import select
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from window_bench import start_xvfb  # noqa: E402


def spiral(turns):
    """One worm in standard mode winding outwards in a square spiral."""
    lines = [f"0 {ord(c)}" for c in " 1\rx99\rP1\rkjy  "]
    at = 16400
    for turn in range(turns):
        at += 8 * (turn // 2 + 1) * 20
        lines.append(f"{at} {ord('k')}")
    return "\n".join(lines) + "\n"


class Relay(threading.Thread):
    """UDP between one client and 127.0.0.1:`port`, each datagram held
    `delay` +/- `jitter` seconds, a share `loss` of them lost."""

    def __init__(self, port, delay=0.050, jitter=0.020, loss=0.05):
        super().__init__(daemon=True)
        self.server = ("127.0.0.1", port)
        self.front = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.front.bind(("127.0.0.1", 0))
        self.back = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.back.bind(("127.0.0.1", 0))
        self.port = self.front.getsockname()[1]
        self.delay, self.jitter, self.loss = delay, jitter, loss
        self.client = None
        self.held = []
        self.serial = 0
        self.stop = threading.Event()
        self.random = random.Random(7)

    def run(self):
        while not self.stop.is_set():
            ready, _, _ = select.select([self.front, self.back], [], [], 0.001)
            for sock in ready:
                data, sender = sock.recvfrom(65536)
                to_server = sock is self.front
                if to_server:
                    self.client = sender
                if self.random.random() < self.loss or len(self.held) > 4096:
                    continue
                due = time.monotonic() + self.delay + self.random.uniform(-self.jitter,
                                                                          self.jitter)
                self.serial += 1
                heapq.heappush(self.held, (due, self.serial, to_server, data))
            now = time.monotonic()
            while self.held and self.held[0][0] <= now:
                _, _, to_server, data = heapq.heappop(self.held)
                if to_server:
                    self.back.sendto(data, self.server)
                elif self.client:
                    self.front.sendto(data, self.client)


FOLLOWED = re.compile(r"ran (\d+) ms behind the host, seldom more than (\d+) ms; "
                      r"([\d.]+) kB a second")
CAUGHT = re.compile(r"caught up with the host: ([\d.]+) s of play in ([\d.]+) ms")


def guest(worm, env, port, headless, log):
    argv = [worm, "--no-settings", "--watch", f"127.0.0.1:{port}"]
    argv += ["--headless"] if headless else ["--scale", "1"]
    return subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=log)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--worm", required=True)
    parser.add_argument("--turns", type=int, default=24)
    parser.add_argument("--late", type=float, default=30.0)
    parser.add_argument("--screen", default="1600x1200x24")
    args = parser.parse_args()

    xvfb, display = start_xvfb(args.screen)
    env = dict(os.environ, DISPLAY=display)
    env.pop("WAYLAND_DISPLAY", None)
    processes = []
    try:
        with tempfile.TemporaryDirectory() as tmp:
            work = pathlib.Path(tmp)
            keys = work / "spiral.keys"
            keys.write_text(spiral(args.turns))
            host = subprocess.Popen([args.worm, "--no-settings", "--host", "--port", "0", "--headless",
                                     "--replay", str(keys)],
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE)
            processes.append(host)
            said = host.stderr.readline().decode()
            port = int(said.rsplit(" ", 1)[1])
            relay = Relay(port)
            relay.start()
            logs = {name: open(work / f"{name}.log", "w") for name in
                    ("loopback window", "relay window", "late window", "late headless")}
            started = time.monotonic()
            runs = {"loopback window": guest(args.worm, env, port, False, logs["loopback window"]),
                    "relay window": guest(args.worm, env, relay.port, False, logs["relay window"])}
            time.sleep(max(0.0, args.late - (time.monotonic() - started)))
            runs["late window"] = guest(args.worm, env, port, False, logs["late window"])
            runs["late headless"] = guest(args.worm, env, port, True, logs["late headless"])
            processes += runs.values()
            host.wait(timeout=300)
            for name, run in runs.items():
                run.wait(timeout=30)
                logs[name].close()
            relay.stop.set()
            print(f"machine: {os.cpu_count()} processors; the host's match "
                  f"{time.monotonic() - started:.1f} s")
            for name in runs:
                text = (work / f"{name}.log").read_text()
                followed = FOLLOWED.search(text)
                caught = CAUGHT.search(text)
                line = f"  {name:16}"
                if followed:
                    line += (f" behind the host {followed[1]} ms median, {followed[2]} ms p99; "
                             f"{followed[3]} kB/s")
                if caught:
                    game, real = float(caught[1]), float(caught[2]) / 1000
                    line += f"; caught up {game:.1f} s of play in {real:.3f} s ({game / real:.0f} x)"
                print(line)
    finally:
        for p in processes:
            if p.poll() is None:
                p.kill()
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    main()
