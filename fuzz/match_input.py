#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""fuzz_match's input format, both ways, and its seed corpus.

An input is read two bytes at a time: a key code, then how much later than
the key before it the key is stamped, in units of 5 ms; the stamps count from
16 400 ms, the first tick of the first round. See fuzz_match.cpp.

  match_input.py encode FILE.keys OUT     a recording as a fuzz_match input
  match_input.py decode INPUT             a fuzz_match input as a recording
  match_input.py seeds EXAMPLES_DIR OUT   writes the seed corpus: every example
                                          recording, and matches of 1 to 4 worms
                                          in both modes
  match_input.py verify FUZZ_MATCH EXAMPLES_DIR CORPUS
                                          checks that fuzz_match reads each
                                          example's seed back as its keys
"""

import os
import pathlib
import subprocess
import sys
import tempfile

FIRST_STAMP = 16_400
UNIT = 5
MAX_STEP = 255


def parse_recording(text):
    keys = []
    for line in text.splitlines():
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        stamp, code = line.split()
        keys.append((int(stamp), int(code)))
    return keys


def encode(keys):
    """The input that gives these keys; a stamp that falls between two units,
    or more than 1275 ms after the one before it, is taken as early as the
    format allows, and reported."""
    out = bytearray()
    stamp = FIRST_STAMP
    inexact = 0
    for want, code in keys:
        step = max(0, min(MAX_STEP, round((want - stamp) / UNIT)))
        stamp += step * UNIT
        # Keys before the first tick are read by the setup questions, whose
        # reads do not look at stamps.
        if stamp != want and want > FIRST_STAMP:
            inexact += 1
        out += bytes([code, step])
    return bytes(out), inexact


def decode(data):
    keys = []
    stamp = FIRST_STAMP
    for i in range(0, len(data) - 1, 2):
        stamp += UNIT * data[i + 1]
        keys.append((stamp, data[i]))
    return keys


def format_recording(keys):
    return "".join(f"{stamp} {code}\n" for stamp, code in keys)


# The keys of players 1 to 4: clockwise, counterclockwise, firing.
PLAYER_KEYS = [("k", "j", "l"), ("s", "a", "d"), ("m", "n", "b"), ("6", "4", "5")]
TICK_MS = {1: 20, 2: 30, 3: 30, 4: 20}


def setup(worms, attack, winscore, reenter=False):
    """The setup questions. With `reenter`, player 1 first picks other keys,
    then presses "v" and picks its own."""
    keys = [" ", str(worms), "\r", "a" if attack else "x"]
    keys += list(str(winscore)) + ["\r"]
    for player in range(1, worms + 1):
        keys += list(f"P{player}") + ["\r"]
        clockwise, counterclockwise, firing = PLAYER_KEYS[player - 1]
        if reenter and player == 1:
            keys += ["w", "e"] + (["r"] if attack else []) + ["v"]
        keys += [clockwise, counterclockwise] + ([firing] if attack else [])
        keys.append("y")  # anything but "v": keep the keys
    return [(0, ord(k)) for k in keys]


def short_rounds(worms, attack, rounds):
    """Rounds that end within a few ticks: each worm in turn fires (in attack
    mode) and turns clockwise three ticks running, which runs it into its own
    trail. Stamped at the first tick, the keys are read one a tick as soon as
    a round is under way; the prompts between rounds take theirs whatever the
    stamp."""
    keys = []
    for _ in range(rounds):
        keys += [(FIRST_STAMP, ord(" ")), (FIRST_STAMP, ord(" "))]  # prompt, standings
        for player in range(1, worms + 1):
            clockwise, _, firing = PLAYER_KEYS[player - 1]
            if attack:
                keys.append((FIRST_STAMP, ord(firing)))
            keys += [(FIRST_STAMP, ord(clockwise))] * 3
    keys += [(FIRST_STAMP, ord(" "))] * 3  # closing screen
    return keys


def spiral(worms, attack):
    """One long round: every worm winds outwards in a square spiral, a
    clockwise turn after 8, 8, 16, 16, 24, ... steps, the players' keys
    interleaved a tick apart, and fires on every fourth turn."""
    tick = TICK_MS[worms]
    keys = [(FIRST_STAMP, ord(" ")), (FIRST_STAMP, ord(" "))]
    events = []
    for player in range(1, worms + 1):
        clockwise, _, firing = PLAYER_KEYS[player - 1]
        at = FIRST_STAMP + (player - 1) * tick
        for turn in range(40):
            at += (8 * (turn // 2 + 1)) * tick
            events.append((at, ord(clockwise)))
            if attack and turn % 4 == 3:
                events.append((at + tick * worms, ord(firing)))
    events.sort()
    # A step of the format reaches 1275 ms at most: longer gaps get a space,
    # which no player has bound.
    filled = []
    last = FIRST_STAMP
    for at, code in events:
        while at - last > MAX_STEP * UNIT:
            last += MAX_STEP * UNIT
            filled.append((last, ord(" ")))
        filled.append((at, code))
        last = at
    return keys + filled + [(last, ord(" "))] * 3


def quit_question(worms):
    """Standard mode: "q" declined with "n", later "q" confirmed with "y"."""
    keys = [(FIRST_STAMP, ord(" ")), (FIRST_STAMP, ord(" "))]
    keys += [(FIRST_STAMP + 300, ord("q")), (FIRST_STAMP + 300, ord("n"))]
    keys += [(FIRST_STAMP + 900, ord("q")), (FIRST_STAMP + 900, ord("y"))]
    return keys + [(FIRST_STAMP + 900, ord(" "))]


def seeds(examples_dir, out_dir):
    out_dir.mkdir(parents=True, exist_ok=True)
    written = {}
    for path in sorted(examples_dir.glob("*.keys")):
        data, inexact = encode(parse_recording(path.read_text()))
        if inexact:
            print(f"{path.name}: {inexact} stamps moved to the 5 ms grid", file=sys.stderr)
        written[f"example_{path.stem}"] = data
    for worms in range(1, 5):
        for attack in (False, True):
            mode = "attack" if attack else "standard"
            base = setup(worms, attack, 2 * worms + 1)
            written[f"rounds_{worms}_{mode}"] = encode(base + short_rounds(worms, attack, 4))[0]
            written[f"spiral_{worms}_{mode}"] = encode(base + spiral(worms, attack))[0]
    written["quit_2_standard"] = encode(setup(2, False, 5) + quit_question(2))[0]
    for attack in (False, True):
        mode = "attack" if attack else "standard"
        base = setup(2, attack, 5, reenter=True)
        written[f"reenter_keys_2_{mode}"] = encode(base + short_rounds(2, attack, 2))[0]
    for name, data in written.items():
        (out_dir / name).write_bytes(data)
    print(f"{len(written)} seeds in {out_dir}")


def verify(fuzz_match, examples_dir, corpus_dir):
    """Each example's seed, read by fuzz_match itself, gives the example's keys
    again (stamps before the first tick aside, which no read looks at)."""
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        dump = pathlib.Path(tmp) / "dump.keys"
        for path in sorted(examples_dir.glob("*.keys")):
            seed = corpus_dir / f"example_{path.stem}"
            env = dict(os.environ, WORM_FUZZ_MATCH_DUMP=str(dump))
            subprocess.run([fuzz_match, str(seed)], env=env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            want = parse_recording(path.read_text())
            got = parse_recording(dump.read_text())
            same = len(want) == len(got) and all(
                wc == gc and (ws == gs or ws < FIRST_STAMP)
                for (ws, wc), (gs, gc) in zip(want, got))
            if not same:
                print(f"{seed}: does not give the keys of {path}", file=sys.stderr)
                failures += 1
    return 1 if failures else 0


def main(argv):
    if len(argv) == 4 and argv[1] == "encode":
        data, inexact = encode(parse_recording(pathlib.Path(argv[2]).read_text()))
        pathlib.Path(argv[3]).write_bytes(data)
        if inexact:
            print(f"{inexact} stamps moved to the 5 ms grid", file=sys.stderr)
        return 0
    if len(argv) == 3 and argv[1] == "decode":
        sys.stdout.write(format_recording(decode(pathlib.Path(argv[2]).read_bytes())))
        return 0
    if len(argv) == 4 and argv[1] == "seeds":
        seeds(pathlib.Path(argv[2]), pathlib.Path(argv[3]))
        return 0
    if len(argv) == 5 and argv[1] == "verify":
        return verify(argv[2], pathlib.Path(argv[3]), pathlib.Path(argv[4]))
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
