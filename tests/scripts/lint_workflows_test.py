"""The workflow lint fails on each planted fault in a copy of the real workflows, and passes
them as they are. Needs tools/lint's npm packages (`make lint-deps`)."""

import pathlib
import shutil
import subprocess
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "lint-workflows"
WORKFLOWS = ROOT / ".github" / "workflows"

# (name, workflow, text in it, the fault put in its place, what the lint must say)
FAULTS = [
    ("an unknown runner label", "macos.yml", "runs-on: macos-14\n    timeout-minutes: 60\n    steps:\n"
     "      - uses: actions/checkout@v4\n      - name: Build tools from Homebrew\n"
     "        # Brotli", "runs-on: macos-99\n    timeout-minutes: 60\n    steps:\n"
     "      - uses: actions/checkout@v4\n      - name: Build tools from Homebrew\n"
     "        # Brotli", "macos-99"),
    ("an unquoted variable in a run step", "macos.yml", 'test -z "$outside"',
     "test -z $outside", "SC2086"),
    ("untrusted input pasted into a script", "linux.yml", "run: make test",
     "run: echo ${{ github.event.head_commit.message }}", "untrusted"),
    ("an unknown key in a job", "linux.yml", "    timeout-minutes: 90\n",
     "    timeout-minutes: 90\n    run-on: ubuntu-latest\n", "run-on"),
]


def lint(folder):
    run = subprocess.run([str(SCRIPT), str(folder)], capture_output=True, text=True, timeout=120)
    return run.returncode, run.stdout + run.stderr


class LintWorkflows(unittest.TestCase):
    def test_the_real_workflows_pass(self):
        status, output = lint(WORKFLOWS)
        self.assertEqual(status, 0, output)

    def test_each_fault_fails(self):
        for name, workflow, old, new, said in FAULTS:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                for path in WORKFLOWS.glob("*.yml"):
                    shutil.copy(path, folder)
                target = pathlib.Path(folder, workflow)
                text = target.read_text()
                self.assertEqual(text.count(old), 1, f"{workflow} changed: plant anew")
                target.write_text(text.replace(old, new))
                status, output = lint(folder)
                self.assertEqual(status, 1, output)
                self.assertIn(said, output)


if __name__ == "__main__":
    unittest.main()
