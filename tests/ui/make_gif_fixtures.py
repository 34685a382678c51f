#!/usr/bin/env python3
"""Builds the animated-picture tests' own skin pack: flat-colour GIFs with
known frame delays, two flat stills and one entry that is no picture.

usage: make_gif_fixtures.py CONVERT WORK_DIR OUT_ZIP
"""
import os
import subprocess
import sys
import zipfile

# Frames in this order: red, green, blue, yellow (16 x 16 each).
FRAMES = ["#FF0000", "#00FF00", "#0000FF", "#FFFF00"]
ANIMATIONS = {
    "fx_zero_delay.gif": [0, 0, 0, 0],
    "fx_slow.gif": [15, 15, 15, 15],
    "fx_mixed.gif": [5, 25, 5, 25],
}
STILLS = {"fx_still_pass.png": "#00FFFF", "fx_still_fail.png": "#FF00FF"}


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    convert, work, out_zip = argv[1:]
    os.makedirs(work, exist_ok=True)
    files = {}
    for name, delays in ANIMATIONS.items():
        args = [convert, "-loop", "0", "-dispose", "none"]
        for colour, delay in zip(FRAMES, delays):
            args += ["-delay", str(delay), "-size", "16x16", "xc:" + colour]
        path = os.path.join(work, name)
        subprocess.run(args + [path], check=True)
        files[name] = path
    for name, colour in STILLS.items():
        path = os.path.join(work, name)
        subprocess.run([convert, "-size", "16x16", "xc:" + colour, path], check=True)
        files[name] = path
    with zipfile.ZipFile(out_zip, "w", zipfile.ZIP_STORED) as archive:
        for name, path in sorted(files.items()):
            archive.write(path, name)
        archive.writestr("fx_not_image.gif", b"this is not a picture\n")


if __name__ == "__main__":
    main(sys.argv)
