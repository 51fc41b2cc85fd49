"""The include check on small source trees: which includes pass, which fail, and what it says."""

import importlib.machinery
import importlib.util
import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-includes"
_loader = importlib.machinery.SourceFileLoader("check_includes", str(SCRIPT))
check_includes = importlib.util.module_from_spec(importlib.util.spec_from_loader("check_includes", _loader))
_loader.exec_module(check_includes)


def write_tree(root, files):
    for name, text in files.items():
        path = pathlib.Path(root, name)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    pathlib.Path(root, "src").mkdir(exist_ok=True)


def run_on(files):
    """Writes `files` (path below the root -> text) into a fresh tree and checks it: the exit
    status the script would give and its report."""
    with tempfile.TemporaryDirectory() as root:
        write_tree(root, files)
        problems = check_includes.check(pathlib.Path(root).resolve())
        return (1 if problems else 0), "\n".join(problems)


class CheckIncludesTest(unittest.TestCase):
    def test_directions(self):
        # (file, its include, passes)
        cases = [
            ("src/environment/tool_env.h", "core/records.h", True),
            ("src/environment/tool_env.h", "commands/records.h", False),
            ("src/installer/streamed_run.h", "environment/tool_env.h", True),
            ("src/installer/streamed_run.h", "commands/dispatcher.h", False),
            ("src/core/records.h", "support/text.h", True),
            ("src/core/records.h", "environment/python.h", False),
            ("src/support/process.cpp", "core/records.h", False),
            ("src/support/settings.cpp", "build_settings.h", True),
            ("src/commands/dispatcher.cpp", "installer/install_command.h", True),
            ("src/commands/dispatcher.cpp", "shell/bridge.h", False),
            ("src/shell/bridge.h", "core/command_handler.h", True),
            ("src/shell/bridge.h", "commands/dispatcher.h", False),
            ("src/shell/bridge.h", "core/call_binding.h", True),
            ("src/shell/url_opener.cpp", "environment/tool_env.h", False),
            ("src/shell/gtk/gtk_shell.cpp", "environment/tool_env.h", False),
            ("src/shell/bridge.h", "shell/gtk/gtk_bridge.h", False),
            ("src/shell/gtk/gtk_shell.cpp", "shell/bridge.h", True),
            ("src/shell/gtk/gtk_shell.cpp", "lib/app.h", False),
            ("src/lib/app.cpp", "commands/dispatcher.h", True),
            ("src/lib/app.cpp", "shell/gtk/gtk_bridge.h", False),
            ("src/main.cpp", "lib/app.h", True),
            ("src/main.cpp", "shell/shell.h", False),
            ("tools/corvane_dispatch.cpp", "commands/dispatcher.h", True),
            ("tools/corvane_dispatch.cpp", "shell/bridge.h", False),
            ("src/installer/progress.cpp", "nowhere/thing.h", False),
        ]
        for name, header, passes in cases:
            with self.subTest(file=name, include=header):
                status, errors = run_on({name: f'#include "{header}"\n'})
                self.assertEqual(status, 0 if passes else 1, errors)
                if not passes:
                    self.assertIn(name + ":1:", errors)
                    self.assertIn(header, errors)

    def test_names_the_line_and_both_layers(self):
        status, errors = run_on({
            "src/installer/download.h": '#pragma once\n\n#include <string>\n'
                                        '#include "core/records.h"\n#include "commands/x.h"\n',
        })
        self.assertEqual(status, 1)
        self.assertEqual(errors.strip(),
                         'src/installer/download.h:5: installer must not include commands '
                         '("commands/x.h")')

    def test_system_headers_are_not_layers(self):
        status, errors = run_on({"src/support/text.cpp": "#include <unicode/uchar.h>\n"
                                                         "#include <nlohmann/json.hpp>\n"})
        self.assertEqual((status, errors), (0, ""))

    def test_file_outside_every_layer_fails(self):
        status, errors = run_on({"src/extras/thing.cpp": '#include "support/text.h"\n'})
        self.assertEqual(status, 1)
        self.assertIn("src/extras/thing.cpp: not in a known layer", errors)

    def test_script_exit_status(self):
        # The script as the build runs it: 1 and the report on stderr for an upward include.
        for include, status in [("core/records.h", 0), ("commands/records.h", 1)]:
            with self.subTest(include=include), tempfile.TemporaryDirectory() as root:
                write_tree(root, {"src/environment/tool_env.h": f'#include "{include}"\n'})
                done = subprocess.run([sys.executable, str(SCRIPT), root], capture_output=True,
                                      text=True)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertEqual(bool(done.stderr), status == 1, done.stderr)

    def test_every_offence_is_reported(self):
        status, errors = run_on({
            "src/environment/a.h": '#include "installer/x.h"\n',
            "src/core/b.h": '#include "lib/y.h"\n',
        })
        self.assertEqual(status, 1)
        self.assertEqual(len(errors.strip().splitlines()), 2, errors)


if __name__ == "__main__":
    unittest.main()
