#!/usr/bin/env python3
"""Builds the tool archive: each given file under its folder in a 7z archive.

usage: make_tool_archive.py [--strip STRIP] 7Z_PROGRAM OUT_7Z STAGE_DIR [FILE=FOLDER ...]

FOLDER is relative to the archive's root ("." for the root). With --strip,
copied programs and DLLs lose their debug information and symbols. An archive with no
files is still a valid, empty 7z archive.
"""
import os
import shutil
import subprocess
import sys


def main(argv):
    strip = None
    if len(argv) > 2 and argv[1] == "--strip":
        strip = argv[2]
        argv = argv[:1] + argv[3:]
    if len(argv) < 4:
        sys.exit(__doc__)
    seven_zip, out_archive, stage = argv[1], os.path.abspath(argv[2]), argv[3]
    shutil.rmtree(stage, ignore_errors=True)
    os.makedirs(stage)
    for item in argv[4:]:
        source, _, folder = item.rpartition("=")
        if not source:
            sys.exit(f"make_tool_archive: '{item}' is not FILE=FOLDER")
        folder = os.path.normpath(folder)
        if os.path.isabs(folder) or folder.split(os.sep)[0] == "..":
            sys.exit(f"make_tool_archive: folder '{folder}' leaves the archive")
        target = os.path.join(stage, folder)
        os.makedirs(target, exist_ok=True)
        shutil.copy2(source, target)
        copied = os.path.join(target, os.path.basename(source))
        if strip and copied.lower().endswith((".dll", ".exe")):
            subprocess.run([strip, "--strip-unneeded", copied], check=True)
    temp = out_archive + ".tmp.7z"
    if os.path.exists(temp):
        os.remove(temp)
    # The program's plug-in reads LZMA2 with the x86 BCJ filter; 7z would
    # otherwise pick the multi-stream BCJ2 for executables.
    subprocess.run([seven_zip, "a", "-t7z", "-mx=9", "-m0=LZMA2", "-mf=BCJ", "-bd", "-y", temp, "."],
                   cwd=stage, check=True, stdout=subprocess.DEVNULL)
    os.replace(temp, out_archive)


if __name__ == "__main__":
    main(sys.argv)
