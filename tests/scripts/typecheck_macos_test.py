"""The macOS type-check catches what it is there for: each planted mistake, made in a copy of a
real source file, fails scripts/typecheck-macos with the diagnostic that names it."""

import concurrent.futures
import os
import pathlib
import subprocess
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "typecheck-macos"

# (name, file below src/, text in it, the mistake put in its place, what the check must say)
MISTAKES = [
    ("misspelled selector on a protocol receiver", "shell/cocoa/cocoa_scheme.mm",
     "[task didFinish];", "[task didFinnish];", "didFinnish"),
    ("misspelled selector on a typed receiver", "shell/cocoa/cocoa_shell.mm",
     "[window_ makeKeyAndOrderFront:nil];", "[window_ makeKeyAndOrderFont:nil];",
     "makeKeyAndOrderFont"),
    ("undeclared @selector", "shell/cocoa/cocoa_menu.mm",
     "@selector(selectAll:)", "@selector(selectEverything:)", "undeclared selector"),
    ("NSString where an NSURL goes", "shell/cocoa/cocoa_shell.mm",
     "[NSWorkspace.sharedWorkspace openURL:address]",
     "[NSWorkspace.sharedWorkspace openURL:ns_string(url)]", "parameter of type 'NSURL * _Nonnull' with an rvalue of type 'NSString *'"),
    ("required protocol method missing", "shell/cocoa/cocoa_scheme.mm",
     "- (void)webView:(WKWebView*)webView stopURLSchemeTask:(id<WKURLSchemeTask>)urlSchemeTask {\n"
     "  (void)webView;\n"
     "  [_open removeObject:urlSchemeTask];\n"
     "}\n", "", "stopURLSchemeTask"),
    ("picker API deprecated in macOS 12", "shell/cocoa/cocoa_dialogs.mm",
     "panel.allowedContentTypes = types;", 'panel.allowedFileTypes = @[ @"whl", @"gz" ];',
     "allowedFileTypes"),
    ("wrong call into the bridge's wire header", "shell/cocoa/cocoa_bridge.mm",
     "route_bridge_request(BridgeRequest{method, path, content_type})",
     "route_bridge_request(method, path)", "route_bridge_request"),
    ("wrong call into the link policy", "shell/cocoa/cocoa_navigation.mm",
     "corvane::decide_navigation(request)", "corvane::decide_navigation(request.uri)",
     "decide_navigation"),
    ("BOOL for the navigation policy enum", "shell/cocoa/cocoa_navigation.mm",
     "decisionHandler(WKNavigationActionPolicyAllow);", "decisionHandler(YES);",
     "WKNavigationActionPolicy"),
    ("wrong block signature", "shell/cocoa/cocoa_dialogs.mm",
     "completionHandler:^(NSModalResponse returnCode) {\n"
     "                  completionHandler(returnCode == NSAlertFirstButtonReturn);",
     "completionHandler:^(BOOL returnCode) {\n"
     "                  completionHandler(returnCode == NSAlertFirstButtonReturn);",
     "void (^ _Nullable)(NSModalResponse)"),
    ("nil for a non-null argument", "shell/cocoa/cocoa_menu.mm",
     "[menu addItem:[NSMenuItem separatorItem]];", "[menu addItem:nil];", "null passed"),
    ("wrong call into a Darwin function", "support/platform_macos.cpp",
     "posix_spawn_file_actions_addinherit_np(actions, fd);",
     "posix_spawn_file_actions_addinherit_np(actions);", "posix_spawn_file_actions_addinherit_np"),
]


def typecheck(path):
    run = subprocess.run([str(SCRIPT), str(path)], capture_output=True, text=True, timeout=120,
                         env={**os.environ, "TYPECHECK_JOBS": "1"})
    return run.returncode, run.stdout + run.stderr


def plant(folder, relative, old, new):
    source = (ROOT / "src" / relative).read_text()
    count = source.count(old)
    if count != 1:
        raise AssertionError(f"{relative} holds the text to replace {count} times, not once")
    # Same name in another folder: its own includes still resolve through -I src.
    copy = pathlib.Path(folder, pathlib.PurePosixPath(relative).name)
    copy.write_text(source.replace(old, new))
    return copy


class PlantedMistakes(unittest.TestCase):
    def test_each_mistake_fails_the_check(self):
        with tempfile.TemporaryDirectory() as root:
            jobs = {}
            with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
                for index, (name, relative, old, new, said) in enumerate(MISTAKES):
                    folder = pathlib.Path(root, str(index))
                    folder.mkdir()
                    copy = plant(folder, relative, old, new)
                    jobs[name] = (said, pool.submit(typecheck, copy))
                # The untouched file passes, so a failure above is the mistake's.
                clean = {relative for _, relative, *_ in MISTAKES}
                baseline = {r: pool.submit(typecheck, ROOT / "src" / r) for r in sorted(clean)}
            for relative, job in baseline.items():
                status, output = job.result()
                self.assertEqual(status, 0, f"{relative} fails without a mistake:\n{output}")
            for name, (said, job) in jobs.items():
                with self.subTest(name):
                    status, output = job.result()
                    self.assertEqual(status, 1, output)
                    self.assertIn(said, output)


if __name__ == "__main__":
    unittest.main()
