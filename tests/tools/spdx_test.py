#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""tools/spdx.sh on a git repository of its own: each kind of source file gets the
licence tag in its own comment style after the lines that must stay first, files
that are no source or not tracked are left alone, a second run changes nothing,
and --check lists exactly the files still without a tag.

Usage: spdx_test.py SPDX_SCRIPT"""

import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

SCRIPT = None
TAG = "SPDX-License-Identifier: GPL-2.0-or-later"

# (path, content before, content after: None when the file must stay as it is)
CASES = [
    ("src/a.cpp", "// What a.cpp does.\nint a;\n", f"// {TAG}\n// What a.cpp does.\nint a;\n"),
    ("src/a.h", "#pragma once\n", f"// {TAG}\n#pragma once\n"),
    ("CMakeLists.txt", "project(x)\n", f"# {TAG}\nproject(x)\n"),
    ("tests/CMakeLists.txt", "add_test()\n", f"# {TAG}\nadd_test()\n"),
    ("cmake/t.cmake", "set(A 1)\n", f"# {TAG}\nset(A 1)\n"),
    ("tools/t.sh", "#!/usr/bin/env bash\necho hi\n", f"#!/usr/bin/env bash\n# {TAG}\necho hi\n"),
    ("tools/test.d/10-x.sh", "# sourced\nx=1\n", f"# {TAG}\n# sourced\nx=1\n"),
    ("tools/run", "#!/bin/sh\nexit 0\n", f"#!/bin/sh\n# {TAG}\nexit 0\n"),
    (".ci/run", "#!/usr/bin/env bash\nexec true\n", f"#!/usr/bin/env bash\n# {TAG}\nexec true\n"),
    ("tools/p.py", '#!/usr/bin/env python3\n"""Doc."""\n', f'#!/usr/bin/env python3\n# {TAG}\n"""Doc."""\n'),
    ("tools/q.py", "#!/usr/bin/python3\n# -*- coding: utf-8 -*-\nx = 1\n",
     f"#!/usr/bin/python3\n# -*- coding: utf-8 -*-\n# {TAG}\nx = 1\n"),
    ("tools/r.py", "import os\n", f"# {TAG}\nimport os\n"),
    ("rom/rom.s", ".segment \"CODE\"\n", f"; {TAG}\n.segment \"CODE\"\n"),
    ("rom/rom.cfg", "MEMORY {}\n", f"# {TAG}\nMEMORY {{}}\n"),
    ("src/crlf.cpp", "int b;\r\nint c;\r\n", f"// {TAG}\r\nint b;\r\nint c;\r\n"),
    ("tools/bare.sh", "#!/bin/sh", f"#!/bin/sh\n# {TAG}\n"),
    ("src/empty.h", "", f"// {TAG}\n"),
    # Already tagged (after a shebang, or with another licence): left alone.
    ("tools/tagged.sh", f"#!/bin/sh\n# {TAG}\nexit 0\n", None),
    ("src/other.cpp", "// SPDX-License-Identifier: MIT\nint d;\n", None),
    # No source files.
    ("README.md", "# Readme\n", None),
    ("tools/deps/build.txt", "cmake\n", None),
    ("notes", "plain words\n", None),
    ("docs/tolvane.ini", "[video]\n", None),
]
UNTRACKED = ("src/untracked.cpp", "int e;\n")


class Spdx(unittest.TestCase):
    def setUp(self):
        self.repo = tempfile.mkdtemp(prefix="tolvane-spdx-")
        self.git("init", "-q")
        os.makedirs(os.path.join(self.repo, "tools"))
        shutil.copy(SCRIPT, os.path.join(self.repo, "tools", "spdx.sh"))
        for path, before, _ in CASES:
            self.write(path, before)
        os.chmod(os.path.join(self.repo, "tools", "t.sh"), 0o755)
        self.git("add", ".")
        self.write(*UNTRACKED)

    def tearDown(self):
        shutil.rmtree(self.repo, ignore_errors=True)

    def git(self, *args):
        subprocess.run(["git", "-C", self.repo] + list(args), check=True)

    def write(self, path, text):
        full = os.path.join(self.repo, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", newline="") as f:
            f.write(text)

    def read(self, path):
        with open(os.path.join(self.repo, path), newline="") as f:
            return f.read()

    def run_script(self, *args):
        return subprocess.run([os.path.join(self.repo, "tools", "spdx.sh")] + list(args),
                              capture_output=True, text=True, cwd="/")

    def lacking(self):
        """--check: its exit code and the files it lists."""
        done = self.run_script("--check")
        return done.returncode, sorted(done.stdout.split())

    def test_check_lists_exactly_the_source_files_without_a_tag(self):
        code, listed = self.lacking()
        self.assertEqual(code, 1)
        self.assertEqual(listed, sorted(path for path, _, after in CASES if after is not None))

    def test_each_kind_of_file_gets_the_tag_in_its_own_comment_style(self):
        self.assertEqual(self.run_script().returncode, 0)
        for path, before, after in CASES:
            with self.subTest(path=path):
                self.assertEqual(self.read(path), before if after is None else after)
        with self.subTest(path=UNTRACKED[0]):
            self.assertEqual(self.read(UNTRACKED[0]), UNTRACKED[1])
        mode = os.stat(os.path.join(self.repo, "tools", "t.sh")).st_mode
        self.assertTrue(mode & stat.S_IXUSR, "a script stays executable")
        self.assertEqual(self.lacking(), (0, []))

    def test_a_second_run_changes_nothing(self):
        self.run_script()
        once = {path: self.read(path) for path, _, _ in CASES}
        self.assertEqual(self.run_script().returncode, 0)
        self.assertEqual({path: self.read(path) for path, _, _ in CASES}, once)

    def test_named_files_only(self):
        self.assertEqual(self.run_script("src/a.cpp").returncode, 0)
        self.assertTrue(self.read("src/a.cpp").startswith("// " + TAG))
        self.assertEqual(self.read("src/a.h"), "#pragma once\n")
        code, listed = self.lacking()
        self.assertEqual(code, 1)
        self.assertNotIn("src/a.cpp", listed)
        self.assertIn("src/a.h", listed)


if __name__ == "__main__":
    SCRIPT = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
