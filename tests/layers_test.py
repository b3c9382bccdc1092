# SPDX-License-Identifier: GPL-2.0-or-later
"""The include check of layers.py on small trees, each with one fault."""
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import layers  # noqa: E402

# A tree that passes: each layer including one below it, the game the seams.
CLEAN = {
    "platform/text/lines.h": "#include <string>\n",
    "platform/screen/framebuffer.h": '#include "platform/text/lines.h"\n',
    "platform/session/session_state.h": '#include "platform/screen/framebuffer.h"\n',
    "platform/graphics.h": "#include <string>\n",
    "platform/session/graphics.cpp":
        '#include "platform/graphics.h"\n#include "platform/session/session_state.h"\n',
    "match/game.h": "#include <vector>\n",
    "match/game.cpp": '#include "match/game.h"\n#include "platform/graphics.h"\n#include <cstdint>\n',
    "match/main.cpp": '#include "platform/session/session.h"\n',
    "platform/session/session.h": '#include "platform/screen/framebuffer.h"\n',
}

CASES = [
    ("an include up a layer", {"platform/screen/raster.h": '#include "platform/session/session_state.h"\n'},
     'platform/screen/raster.h (screen, keys, settings): includes "platform/session/session_state.h" '
     "(session), a layer above it"),
    ("a game file seeing SDL", {"match/round.cpp": "#include <SDL2/SDL.h>\n"},
     "match/round.cpp: includes <SDL2/SDL.h>: the game sees only"),
    ("a game file seeing the session",
     {"arena/worm.cpp": '#include "platform/session/session_state.h"\n'},
     'arena/worm.cpp: includes "platform/session/session_state.h": the game sees only'),
    ("an include loop in one layer",
     {"platform/keys/a.h": '#include "platform/keys/b.h"\n',
      "platform/keys/b.h": '#include "platform/keys/a.h"\n'},
     "include loop: platform/keys/a.h -> platform/keys/b.h -> platform/keys/a.h"),
    ("an include of no file", {"platform/keys/a.h": '#include "platform/keys/gone.h"\n'},
     'platform/keys/a.h: includes "platform/keys/gone.h", which is not a file of the project'),
    ("a folder in no layer", {"platform/extras/extra.h": "#include <vector>\n"},
     "platform/extras/extra.h: in no layer"),
]


def faults_of(files):
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            path = Path(root) / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        return layers.check(root)


class Layers(unittest.TestCase):
    def test_clean_tree_passes(self):
        self.assertEqual(faults_of(CLEAN), [])

    def test_each_fault_is_named(self):
        for what, extra, fault in CASES:
            with self.subTest(what):
                found = faults_of({**CLEAN, **extra})
                self.assertEqual(len(found), 1, found)
                self.assertIn(fault, found[0])


if __name__ == "__main__":
    unittest.main()
