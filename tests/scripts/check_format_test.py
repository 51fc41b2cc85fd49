"""The C++ format check on small git checkouts: which files it looks at, that a misformatted one
fails it by name, and that --fix rewrites what it would refuse."""

import pathlib
import shutil
import subprocess
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "check-format"

CLEAN = "int answer() {\n  return 42;\n}\n"
MESSY = "int  answer( ) { return 42 ; }\n"


def checkout(root, tracked, untracked=None):
    """A git checkout at `root` with the project's .clang-format and scripts/check-format;
    `tracked` and `untracked` map paths to text."""
    (root / "scripts").mkdir()
    shutil.copy(SCRIPT, root / "scripts" / "check-format")
    shutil.copy(ROOT / ".clang-format", root / ".clang-format")
    for name, text in {**tracked, **(untracked or {})}.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    subprocess.run(["git", "init", "-q"], cwd=root, check=True)
    subprocess.run(["git", "add", "--", *tracked], cwd=root, check=True)


def check(root, *args):
    run = subprocess.run([str(root / "scripts" / "check-format"), *args], cwd=root,
                         capture_output=True, text=True)
    return run.returncode, run.stdout + run.stderr


class CheckFormatTest(unittest.TestCase):
    def test_which_files_fail(self):
        # (case, tracked files, untracked files, fails, the file the report names)
        cases = [
            ("every source formatted", {"src/a.cpp": CLEAN, "tests/unit/b.h": CLEAN}, {}, False, None),
            ("a program source", {"src/core/a.cpp": MESSY}, {}, True, "src/core/a.cpp"),
            ("a test header", {"src/a.cpp": CLEAN, "tests/unit/b.h": MESSY}, {}, True, "tests/unit/b.h"),
            ("an Objective-C++ source", {"src/shell/cocoa/c.mm": MESSY}, {}, True, "src/shell/cocoa/c.mm"),
            ("a benchmark", {"bench/d.cpp": MESSY}, {}, True, "bench/d.cpp"),
            ("a tool", {"tools/e.cpp": MESSY}, {}, True, "tools/e.cpp"),
            ("an untracked file (a build's output)", {"src/a.cpp": CLEAN}, {"build/gen.cpp": MESSY, "src/new.cpp": MESSY}, False, None),
            ("a file outside the source folders", {"src/a.cpp": CLEAN, "third_party/f.cpp": MESSY}, {}, False, None),
        ]
        for name, tracked, untracked, fails, named in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                root = pathlib.Path(tmp)
                checkout(root, tracked, untracked)
                status, report = check(root)
                self.assertEqual(status != 0, fails, report)
                if named:
                    self.assertIn(named, report)

    def test_fix_rewrites_what_the_check_refuses(self):
        with tempfile.TemporaryDirectory() as tmp:
            root = pathlib.Path(tmp)
            checkout(root, {"src/a.cpp": MESSY})
            self.assertNotEqual(check(root)[0], 0)
            self.assertEqual(check(root, "--fix")[0], 0)
            self.assertEqual((root / "src" / "a.cpp").read_text(), CLEAN)
            self.assertEqual(check(root), (0, ""))

    def test_no_sources_is_an_error(self):
        with tempfile.TemporaryDirectory() as tmp:
            root = pathlib.Path(tmp)
            checkout(root, {"README.md": "text\n"})
            status, report = check(root)
            self.assertNotEqual(status, 0)
            self.assertIn("no C++ sources", report)


if __name__ == "__main__":
    unittest.main()
