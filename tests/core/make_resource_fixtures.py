#!/usr/bin/env python3
"""Fixtures of the resource tests, built into the build tree.

usage: make_resource_fixtures.py OUT_DIR PASSWORD
"""
import io
import os
import random
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import xtea_encipher  # noqa: E402

STAMP = (2021, 6, 15, 10, 30, 0)


def sample_entries():
    rng = random.Random(7)
    noisy = bytes(rng.randrange(256) for _ in range(3000)) + b"ABCD" * 20000
    # Order matters: the tests rely on which of two matching names comes first.
    return [
        ("pictures/", None),
        ("pictures/btn_ok.png", b"first btn_ok"),
        ("other/btn_ok.png", b"second btn_ok"),
        ("logo_big.png", b"logo"),
        ("Docs/Readme.TXT", b"read me"),
        ("stored.bin", bytes(range(256)) * 4),
        ("deflated.bin", noisy),
        ("empty.txt", b""),
        ("ok/", None),
    ]


def zip_bytes(comment=b""):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name, data in sample_entries():
            info = zipfile.ZipInfo(name, STAMP)
            if data is None:
                info.external_attr = 0x10
                archive.writestr(info, b"")
                continue
            info.compress_type = zipfile.ZIP_STORED if name == "stored.bin" else zipfile.ZIP_DEFLATED
            info.external_attr = 0x20
            archive.writestr(info, data)
        archive.comment = comment
    return buffer.getvalue()


def whole_blocks_zip():
    data = zip_bytes()
    pad = -len(data) % 8
    return zip_bytes(b"#" * pad) if pad else data


def damaged_crc(data):
    """The deflated entry's data with one byte changed; the directory intact."""
    with zipfile.ZipFile(io.BytesIO(data)) as archive:
        info = archive.getinfo("deflated.bin")
    start = info.header_offset + 30 + len(info.filename.encode()) + len(info.extra)
    spoiled = bytearray(data)
    spoiled[start + info.compress_size // 2] ^= 0x5A
    return bytes(spoiled)


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    out, password = argv[1], argv[2]
    os.makedirs(out, exist_ok=True)
    sample = whole_blocks_zip()
    files = {
        "blob.bin": b"0123456789",
        "sample.zip": sample,
        "sample.zip.xtea": xtea_encipher.encipher(sample, password),
        "damaged-crc.zip": damaged_crc(sample),
        "truncated.zip": sample[: len(sample) // 2],
        "garbage.bin": bytes(random.Random(3).randrange(256) for _ in range(4096)),
        "cipher16.bin": xtea_encipher.encipher(b"Thirteen bytes!!", password),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv)
