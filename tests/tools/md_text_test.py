#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""tools/package/md_text.py, which makes README.txt for the Windows zip: each
Markdown construct our pages use comes out as plain text, and --crlf gives CR LF
line ends only.

Usage: md_text_test.py MD_TEXT_SCRIPT"""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = None

# (what is checked, Markdown, plain text)
CASES = [
    ("a top heading is underlined with =", "# Setting up\n", "Setting up\n==========\n"),
    ("a lower heading is underlined with -", "## Synchronet\n", "Synchronet\n----------\n"),
    ("code marks go", "Run `tolvane.exe %f` there.\n", "Run tolvane.exe %f there.\n"),
    ("bold marks go, also over a line end", "**None of\nthe setups** was tried.\n",
     "None of\nthe setups was tried.\n"),
    ("a link keeps its address", "See the [guide](https://example.org/g).\n",
     "See the guide (https://example.org/g).\n"),
    ("marks inside code stay", "Type `**x**` and `[a](b)`.\n", "Type **x** and [a](b).\n"),
    ("a fenced block is indented, its fences gone", "Run:\n\n```sh\ncd /x\n./tolvane\n```\nDone.\n",
     "Run:\n\n    cd /x\n    ./tolvane\nDone.\n"),
    ("a fenced block in a list keeps its place", "- Mode:\n  ```sh\n  exec ./tolvane\n  ```\n",
     "- Mode:\n      exec ./tolvane\n"),
    ("a table becomes aligned columns under a dashed line",
     "| Setting | Windows |\n|---|---|\n| Command Line | `tolvane.exe %f` |\n| I/O | Socket |\n",
     "Setting       Windows\n------------  --------------\nCommand Line  tolvane.exe %f\nI/O           Socket\n"),
    ("a short table row is padded", "| a | b |\n|---|---|\n| c |\n", "a  b\n-  -\nc\n"),
]


def convert(markdown, *options):
    with tempfile.TemporaryDirectory() as d:
        page = os.path.join(d, "page.md")
        with open(page, "w", encoding="utf-8", newline="") as f:
            f.write(markdown)
        done = subprocess.run([sys.executable, SCRIPT, *options, page], capture_output=True, check=True)
        return done.stdout.decode("utf-8")


class MarkdownToText(unittest.TestCase):
    def test_each_construct(self):
        for what, markdown, text in CASES:
            with self.subTest(what):
                self.assertEqual(convert(markdown), text)

    def test_crlf_gives_cr_lf_line_ends_only(self):
        out = convert("# Title\n\nA line.\n\n```\ncode\n```\n", "--crlf")
        self.assertEqual(out, "Title\r\n=====\r\n\r\nA line.\r\n\r\n    code\r\n")
        self.assertEqual(out.count("\n"), out.count("\r\n"))


if __name__ == "__main__":
    SCRIPT = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
