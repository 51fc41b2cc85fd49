"""The bundle's Info.plist as the macOS build renders it, read back with plistlib: the keys
macOS and Sparkle need, the updater keys only with both the feed and its key, and the settings
the rendering refuses.

Arguments: the cmake program, the project's version and the application id.
"""

import pathlib
import plistlib
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
RENDER = ROOT / "packaging" / "macos" / "render-info-plist.cmake"
CMAKE, VERSION, APP_ID = (sys.argv[1:4] + ["cmake", "0.1.5", "dev.corvane.Setup"][len(sys.argv[1:4]):])
KEY = "pZ2pHGR3Lbf1sQqgB0mJ8ThTqk2A/yzRFfPTFlJ0Wxs="


def render(**settings):
    """(exit status, the plist read back or None, cmake's messages)."""
    values = {"CORVANE_PRODUCT_NAME": "Corvane", "CORVANE_EXECUTABLE": "Corvane",
              "CORVANE_APP_ID": APP_ID, "CORVANE_VERSION": VERSION, "CORVANE_BUNDLE_VERSION": "",
              "CORVANE_MINIMUM_MACOS": "12.0", "CORVANE_SPARKLE_FEED_URL": "",
              "CORVANE_SPARKLE_PUBLIC_KEY": ""}
    values.update(settings)
    with tempfile.TemporaryDirectory() as out:
        target = pathlib.Path(out, "Info.plist")
        run = subprocess.run([CMAKE, f"-DOUTPUT={target}",
                              *(f"-D{name}={value}" for name, value in values.items()),
                              "-P", str(RENDER)], capture_output=True, text=True)
        plist = plistlib.loads(target.read_bytes()) if target.exists() else None
    return run.returncode, plist, run.stdout + run.stderr


class InfoPlist(unittest.TestCase):
    def test_the_keys_macos_needs(self):
        status, plist, said = render()
        self.assertEqual(status, 0, said)
        self.assertEqual(plist["CFBundleIdentifier"], APP_ID)
        self.assertEqual(plist["CFBundleShortVersionString"], VERSION)
        major, minor, patch = map(int, VERSION.split("."))
        self.assertEqual(plist["CFBundleVersion"], str(major * 10000 + minor * 100 + patch))
        self.assertEqual(plist["CFBundleExecutable"], "Corvane")
        self.assertEqual(plist["CFBundlePackageType"], "APPL")
        self.assertEqual(plist["CFBundleIconFile"], "AppIcon")
        self.assertEqual(plist["LSMinimumSystemVersion"], "12.0")
        self.assertIs(plist["NSHighResolutionCapable"], True)
        self.assertEqual(plist["NSPrincipalClass"], "NSApplication")
        self.assertTrue(plist["LSApplicationCategoryType"].startswith("public.app-category."))

    def test_no_feed_no_updater_keys(self):
        status, plist, said = render()
        self.assertEqual(status, 0, said)
        self.assertNotIn("SUFeedURL", plist)
        self.assertNotIn("SUPublicEDKey", plist)

    def test_feed_and_key_together(self):
        feed = "https://updates.example.com/corvane/appcast.xml"
        status, plist, said = render(CORVANE_SPARKLE_FEED_URL=feed, CORVANE_SPARKLE_PUBLIC_KEY=KEY)
        self.assertEqual(status, 0, said)
        self.assertEqual(plist["SUFeedURL"], feed)
        self.assertEqual(plist["SUPublicEDKey"], KEY)

    def test_a_given_bundle_version_is_kept(self):
        status, plist, said = render(CORVANE_BUNDLE_VERSION="20261214")
        self.assertEqual(status, 0, said)
        self.assertEqual(plist["CFBundleVersion"], "20261214")

    def test_settings_it_refuses(self):
        feed = "https://updates.example.com/appcast.xml"
        cases = [
            ("a feed without its key", {"CORVANE_SPARKLE_FEED_URL": feed}, "go together"),
            ("a key without a feed", {"CORVANE_SPARKLE_PUBLIC_KEY": KEY}, "go together"),
            ("a plain http feed", {"CORVANE_SPARKLE_FEED_URL": "http://updates.example.com/a.xml",
                                   "CORVANE_SPARKLE_PUBLIC_KEY": KEY}, "https"),
            ("markup in the feed", {"CORVANE_SPARKLE_FEED_URL": feed + "?a=1&b=2",
                                    "CORVANE_SPARKLE_PUBLIC_KEY": KEY}, "cannot carry"),
            ("a key that is not base64", {"CORVANE_SPARKLE_FEED_URL": feed,
                                          "CORVANE_SPARKLE_PUBLIC_KEY": "not a key"}, "base64"),
            ("a dotted bundle version", {"CORVANE_BUNDLE_VERSION": "1.2"}, "positive integer"),
        ]
        for name, settings, said in cases:
            with self.subTest(name):
                status, plist, output = render(**settings)
                self.assertNotEqual(status, 0)
                self.assertIsNone(plist)
                self.assertIn(said, output)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
