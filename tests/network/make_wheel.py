#!/usr/bin/python3
"""make_wheel.py OUT_DIR NAME VERSION [--package DIR] [--module FILE] [--script NAME=ENTRY]
                 [--requires REQ]...

Writes NAME-VERSION-py3-none-any.whl into OUT_DIR in milliseconds, without a build backend: the
files of the package DIR (as a package of DIR's name) or the module FILE, a dist-info with its
METADATA, WHEEL, entry points and a RECORD of every file's sha256. Prints the wheel's path.
"""

import argparse
import base64
import hashlib
import os
import zipfile


def digest(data):
    return "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out_dir")
    parser.add_argument("name")
    parser.add_argument("version")
    parser.add_argument("--package")
    parser.add_argument("--module")
    parser.add_argument("--script", action="append", default=[])
    parser.add_argument("--requires", action="append", default=[])
    args = parser.parse_args()

    files = {}
    if args.package:
        top = os.path.basename(os.path.normpath(args.package))
        for name in sorted(os.listdir(args.package)):
            if name.endswith(".py"):
                with open(os.path.join(args.package, name), "rb") as f:
                    files[f"{top}/{name}"] = f.read()
    if args.module:
        with open(args.module, "rb") as f:
            files[os.path.basename(args.module)] = f.read()

    project = args.name.replace("-", "_")
    info = f"{project}-{args.version}.dist-info"
    metadata = [f"Metadata-Version: 2.1", f"Name: {args.name}", f"Version: {args.version}",
                "Requires-Python: >=3.11"] + [f"Requires-Dist: {r}" for r in args.requires]
    files[f"{info}/METADATA"] = ("\n".join(metadata) + "\n").encode()
    files[f"{info}/WHEEL"] = (b"Wheel-Version: 1.0\nGenerator: make_wheel\n"
                              b"Root-Is-Purelib: true\nTag: py3-none-any\n")
    if args.script:
        files[f"{info}/entry_points.txt"] = ("[console_scripts]\n" + "".join(
            s.replace("=", " = ", 1) + "\n" for s in args.script)).encode()
    record = "".join(f"{path},{digest(data)},{len(data)}\n" for path, data in files.items())
    files[f"{info}/RECORD"] = (record + f"{info}/RECORD,,\n").encode()

    os.makedirs(args.out_dir, exist_ok=True)
    wheel = os.path.join(args.out_dir, f"{project}-{args.version}-py3-none-any.whl")
    with zipfile.ZipFile(wheel, "w", zipfile.ZIP_DEFLATED) as out:
        for path, data in files.items():
            out.writestr(path, data)
    print(wheel)


if __name__ == "__main__":
    main()
