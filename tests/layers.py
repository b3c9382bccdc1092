# SPDX-License-Identifier: GPL-2.0-or-later
"""Checks that every include of the game and the platform points down the
layers, that none loops, and that the game sees nothing of the machine.

    python3 tests/layers.py SOURCE_DIR

Prints each offending file and include and exits 1; exits 0 when all hold.
"""
import re
import sys
from pathlib import Path

# From the bottom up. A file's layer is that of the longest entry its path
# starts with; it may include files of its own layer or of those below.
LAYERS = [
    ("text", ["platform/text/"]),
    ("screen, keys, settings", ["platform/screen/", "platform/keys/", "platform/settings/"]),
    ("backends", ["platform/backend.h", "platform/backends/"]),
    ("net", ["platform/net/"]),
    ("robots", ["platform/robots/"]),
    # The two headers the game calls the machine through: below the session
    # that answers them, and seen by the game.
    ("seams", ["platform/graphics.h", "platform/console.h"]),
    ("session", ["platform/session/"]),
    ("game", ["match/", "arena/", "players/", "presentation/"]),
    ("program", ["match/main.cpp"]),
]
GAME = "game"
SEAMS = {"platform/graphics.h", "platform/console.h"}
ROOTS = ["platform", "match", "arena", "players", "presentation"]

# The C++ standard library's headers (and the C ones it carries): all that a
# game file may take from outside the project.
STANDARD = set("""
algorithm any array atomic bit bitset cassert cctype cerrno cfloat charconv chrono cinttypes
climits clocale cmath compare complex concepts condition_variable coroutine csetjmp csignal
cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype deque exception
execution filesystem format forward_list fstream functional future initializer_list iomanip
ios iosfwd iostream istream iterator latch limits list locale map memory memory_resource
mutex new numbers numeric optional ostream queue random ranges ratio regex scoped_allocator
semaphore set shared_mutex source_location span sstream stack stdexcept stop_token streambuf
string string_view syncstream system_error thread tuple type_traits typeindex typeinfo
unordered_map unordered_set utility valarray variant vector version
""".split())

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)


def layer_of(path):
    best = None
    for rank, (_, prefixes) in enumerate(LAYERS):
        for prefix in prefixes:
            if path.startswith(prefix) and (best is None or len(prefix) > best[0]):
                best = (len(prefix), rank)
    return None if best is None else best[1]


def sources(root):
    for top in ROOTS:
        for path in sorted((root / top).rglob("*")):
            if path.suffix in (".h", ".cpp"):
                yield path.relative_to(root).as_posix()


def check(root):
    """The faults found under `root`, one line each."""
    root = Path(root)
    faults = []
    graph = {}
    for name in sources(root):
        rank = layer_of(name)
        if rank is None:
            faults.append(f"{name}: in no layer")
            continue
        game = LAYERS[rank][0] == GAME
        graph[name] = []
        for kind, target in INCLUDE.findall((root / name).read_text()):
            if kind == "<":
                if game and target not in STANDARD:
                    faults.append(f"{name}: includes <{target}>: the game sees only the "
                                  "standard library, its own headers and the seams")
                continue
            graph[name].append(target)
            if not (root / target).is_file():
                faults.append(f'{name}: includes "{target}", which is not a file of the project')
                continue
            target_rank = layer_of(target)
            if game and not (layer_of(target) == rank or target in SEAMS):
                faults.append(f'{name}: includes "{target}": the game sees only its own '
                              "headers and the seams")
            elif target_rank is None or target_rank > rank:
                above = "no layer" if target_rank is None else LAYERS[target_rank][0]
                faults.append(f'{name} ({LAYERS[rank][0]}): includes "{target}" ({above}), '
                              "a layer above it")
    faults.extend(loops(graph))
    return faults


def loops(graph):
    """Each include loop, once, as the files that make it."""
    found = []
    state = {}

    def visit(name, trail):
        state[name] = "open"
        trail.append(name)
        for target in graph.get(name, []):
            if state.get(target) == "open":
                cycle = trail[trail.index(target):] + [target]
                found.append("include loop: " + " -> ".join(cycle))
            elif target not in state:
                visit(target, trail)
        trail.pop()
        state[name] = "done"

    for name in graph:
        if name not in state:
            visit(name, [])
    return found


def main():
    if len(sys.argv) != 2:
        print("usage: layers.py SOURCE_DIR", file=sys.stderr)
        return 2
    faults = check(sys.argv[1])
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
