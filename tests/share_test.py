# SPDX-License-Identifier: GPL-2.0-or-later
"""`worm --share FILE` prints a link whose payload, inflated by zlib here as
anyone's script would, holds the recording's keys and seed; and what it
refuses.

    python3 tests/share_test.py WORM EXAMPLES_DIR
"""
import base64
import os
import random
import subprocess
import sys
import tempfile
import unittest
import zlib

WORM = sys.argv[1] if len(sys.argv) > 1 else "build/worm"
EXAMPLES = sys.argv[2] if len(sys.argv) > 2 else "tests/data/examples"


def keys_of(text):
    """(seed, [(stamp, code)]) of a recording's text, as its format says."""
    seed, keys = 1, []
    for line in text.splitlines():
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        if line.startswith("seed "):
            seed = int(line.split()[1])
            continue
        stamp, code = line.split()
        keys.append((int(stamp), int(code)))
    return seed, keys


def share(*args):
    return subprocess.run([WORM, "--no-settings", *args], capture_output=True, text=True,
                          timeout=60)


def payload_text(link):
    base, payload = link.split("#keys=", 1)
    assert "=" not in payload and "+" not in payload and "/" not in payload, payload[:40]
    packed = base64.urlsafe_b64decode(payload + "=" * (-len(payload) % 4))
    return base, zlib.decompress(packed, wbits=-15).decode("ascii")


class ShareTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="worm_share_test_")

    def tearDown(self):
        self.dir.cleanup()

    def path(self, name, text=None):
        path = os.path.join(self.dir.name, name)
        if text is not None:
            with open(path, "w") as f:
                f.write(text)
        return path

    def test_the_link_holds_the_recordings_keys(self):
        seeded = self.path("seeded.keys", "# a comment\nseed 4242\n\n0 32\n0 50 # two\n1500 13\n")
        files = [os.path.join(EXAMPLES, n) for n in sorted(os.listdir(EXAMPLES))
                 if n.endswith(".keys")] + [seeded]
        for file in files:
            with self.subTest(file=os.path.basename(file)):
                ran = share("--share", file)
                self.assertEqual(ran.returncode, 0, ran.stderr)
                lines = ran.stdout.splitlines()
                self.assertEqual(len(lines), 1)
                base, text = payload_text(lines[0])
                self.assertEqual(base, "http://localhost:7744/")
                with open(file) as f:
                    self.assertEqual(keys_of(text), keys_of(f.read()))

    def test_the_page_url_setting_is_the_links_start(self):
        keys = os.path.join(EXAMPLES, "headon_duel.keys")
        for url, ok in [("https://example.org/worm/", True),
                        ("http://10.0.0.2:7744/index.html?opening=skip", True),
                        ("https://example.org/#x", False), ("ftp://example.org/", False),
                        ("https://", False), ("https://a b/", False)]:
            with self.subTest(url=url):
                ran = share("--share", keys, "--page-url", url)
                self.assertEqual(ran.returncode, 0 if ok else 2, ran.stderr)
                if ok:
                    self.assertEqual(payload_text(ran.stdout.strip())[0], url)
                else:
                    self.assertIn("--page-url", ran.stderr)
        conf = self.path("worm.conf", "page-url = https://worm.example/play/\n")
        ran = subprocess.run([WORM, "--settings", conf, "--share", keys], capture_output=True,
                             text=True, timeout=60)
        self.assertEqual(payload_text(ran.stdout.strip())[0], "https://worm.example/play/")

    def test_what_cannot_be_shared_is_refused(self):
        bad = self.path("bad.keys", "0 32\n5 300\n")
        # A recording whose link would be longer than browsers open: keys
        # that deflate hardly at all.
        rng = random.Random(7)
        stamp, lines = 0, []
        while len(lines) < 420_000:
            stamp += rng.randrange(1, 100_000)
            lines.append(f"{stamp} {rng.randrange(256)}\n")
        huge = self.path("huge.keys", "".join(lines))
        # One that deflates to a short link but inflates past what the page
        # takes from one.
        long = self.path("long.keys", "0 32\n" * (4 << 20))
        for args, says in [(["--share", bad], "bad.keys:2"),
                           (["--share", self.path("none.keys")], "none.keys: cannot read"),
                           (["--share", huge], "more than browsers open"),
                           (["--share", long], "more than the page takes"),
                           (["--share", bad, "--headless"], "'--share' prints a link"),
                           (["--share", bad, "--replay", bad], "'--share' prints a link")]:
            with self.subTest(args=args[1:]):
                ran = share(*args)
                self.assertEqual(ran.returncode, 2)
                self.assertEqual(ran.stdout, "")
                self.assertIn(says, ran.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
