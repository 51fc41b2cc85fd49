"""The icon writer: the app's icon file from the hicolor sources, read back element by element,
and the PNG reading and pixel doubling it relies on, against images made here."""

import importlib.machinery
import importlib.util
import pathlib
import struct
import subprocess
import tempfile
import unittest
import zlib

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "packaging" / "macos" / "make-icns"
SOURCES = sorted((ROOT / "packaging" / "linux" / "icons").glob("*.png"))
_loader = importlib.machinery.SourceFileLoader("make_icns", str(SCRIPT))
make_icns = importlib.util.module_from_spec(importlib.util.spec_from_loader("make_icns", _loader))
_loader.exec_module(make_icns)

# What macOS reads from an icns file: each type and the pixel size of its PNG.
EXPECTED = [("icp4", 16), ("icp5", 32), ("icp6", 64), ("ic07", 128), ("ic08", 256),
            ("ic09", 512), ("ic10", 1024), ("ic11", 32), ("ic12", 64), ("ic13", 256),
            ("ic14", 512)]


def elements(data):
    """[(type, payload)] of an icns file, checking its header and every length on the way."""
    assert data[:4] == b"icns", data[:4]
    assert struct.unpack(">I", data[4:8])[0] == len(data)
    found, offset = [], 8
    while offset < len(data):
        kind, length = data[offset:offset + 4].decode("ascii"), struct.unpack(
            ">I", data[offset + 4:offset + 8])[0]
        assert length >= 8 and offset + length <= len(data), (kind, length)
        found.append((kind, data[offset + 8:offset + length]))
        offset += length
    return found


def ihdr(png):
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    length, kind = struct.unpack(">I4s", png[8:16])
    assert kind == b"IHDR" and length == 13
    return struct.unpack(">IIBB", png[16:26])  # width, height, depth, colour type


def filtered(rows, kind, channels):
    """The rows as a PNG encoder would write them with one filter type (the forward direction,
    which the reader under test undoes)."""
    out, previous = b"", bytes(len(rows[0]))
    for row in rows:
        line = bytearray()
        for x, value in enumerate(row):
            left = row[x - channels] if x >= channels else 0
            up = previous[x]
            corner = previous[x - channels] if x >= channels else 0
            if kind == 0:
                guess = 0
            elif kind == 1:
                guess = left
            elif kind == 2:
                guess = up
            elif kind == 3:
                guess = (left + up) // 2
            else:
                p = left + up - corner
                guess = min((abs(p - left), 0, left), (abs(p - up), 1, up),
                            (abs(p - corner), 2, corner))[2]
            line.append((value - guess) & 0xFF)
        out += bytes([kind]) + bytes(line)
        previous = row
    return out


def png_of(width, rows, kind=0, channels=4):
    def chunk(tag, body):
        return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body))
    colour = {3: 2, 4: 6}[channels]
    header = struct.pack(">IIBBBBB", width, len(rows), 8, colour, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(filtered(rows, kind, channels))) + chunk(b"IEND", b""))


# A 3x3 RGBA image whose neighbours all differ, so every filter's prediction matters.
PIXELS = [bytes((17 * (y * 3 + x) + c * 40) % 256 for x in range(3) for c in range(4))
          for y in range(3)]


class IcnsFromHicolorSources(unittest.TestCase):
    def test_every_size_from_16_to_1024_with_the_2x_ones(self):
        with tempfile.TemporaryDirectory() as out:
            target = pathlib.Path(out, "AppIcon.icns")
            run = subprocess.run([str(SCRIPT), str(target), *map(str, SOURCES)],
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stderr)
            found = elements(target.read_bytes())
        self.assertEqual([kind for kind, _ in found], [kind for kind, _ in EXPECTED])
        for (kind, png), (_, pixels) in zip(found, EXPECTED):
            with self.subTest(kind):
                width, height, depth, colour = ihdr(png)
                self.assertEqual((width, height, depth, colour), (pixels, pixels, 8, 6))
        by_kind = dict(found)
        # Sizes the sources have are copied as they are.
        self.assertEqual(by_kind["icp4"], (ROOT / "packaging/linux/icons/16.png").read_bytes())
        self.assertEqual(by_kind["ic14"], (ROOT / "packaging/linux/icons/512.png").read_bytes())

    def test_a_size_without_its_half_is_an_error(self):
        with tempfile.TemporaryDirectory() as out:
            small = [s for s in SOURCES if s.stem != "512"]
            run = subprocess.run([str(SCRIPT), str(pathlib.Path(out, "x.icns")), *map(str, small)],
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 1)
            # 512 px is doubled from 256 px, but 1024 px would be a double of a double.
            self.assertIn("no source of 1024 or 512 px for ic10", run.stderr)
            self.assertFalse(pathlib.Path(out, "x.icns").exists())

    def test_a_source_that_is_not_square_is_an_error(self):
        with self.assertRaisesRegex(make_icns.IconError, "not square"):
            make_icns.icns([png_of(3, PIXELS[:2])])


class PngReading(unittest.TestCase):
    def test_every_row_filter_is_undone(self):
        for kind in range(5):
            with self.subTest(filter=kind):
                width, height, channels, rows = make_icns.decode(png_of(3, PIXELS, kind))
                self.assertEqual((width, height, channels), (3, 3, 4))
                self.assertEqual(rows, PIXELS)

    def test_rgb_without_alpha_is_read(self):
        rgb = [bytes(row[i] for i in range(len(row)) if i % 4 != 3) for row in PIXELS]
        self.assertEqual(make_icns.decode(png_of(3, rgb, 4, channels=3))[3], rgb)

    def test_doubling_draws_each_pixel_as_a_2x2_block(self):
        big = make_icns.doubled(png_of(3, PIXELS, 4))
        width, height, _, colour = ihdr(big)
        self.assertEqual((width, height, colour), (6, 6, 6))
        # Read back with zlib alone: the writer uses no row filter.
        raw = zlib.decompress(b"".join(data for kind, data in make_icns.chunks(big)
                                       if kind == "IDAT"))
        rows = [raw[y * 25:(y + 1) * 25] for y in range(6)]
        for y in range(6):
            self.assertEqual(rows[y][0], 0)
            for x in range(6):
                pixel = rows[y][1 + 4 * x:5 + 4 * x]
                self.assertEqual(pixel, PIXELS[y // 2][4 * (x // 2):4 * (x // 2) + 4], (x, y))


if __name__ == "__main__":
    unittest.main()
