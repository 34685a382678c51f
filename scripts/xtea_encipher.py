#!/usr/bin/env python3
"""XTEA encipherment that the program's blob decipherer reverses.

Each 8-byte block is enciphered on its own (32 cycles, two little-endian
words), under the four little-endian words of the raw MD5 of the password.
"""
import hashlib
import struct
import sys

DELTA = 0x9E3779B9
MASK = 0xFFFFFFFF


def key_from_password(password):
    # The program digests the password in its ANSI code page; the build keeps
    # passwords to ASCII, which every code page spells the same.
    return struct.unpack("<4I", hashlib.md5(password.encode("ascii")).digest())


def encipher_block(v0, v1, key):
    total = 0
    for _ in range(32):
        v0 = (v0 + ((((v1 << 4) ^ (v1 >> 5)) + v1) ^ (total + key[total & 3]))) & MASK
        total = (total + DELTA) & MASK
        v1 = (v1 + ((((v0 << 4) ^ (v0 >> 5)) + v0) ^ (total + key[(total >> 11) & 3]))) & MASK
    return v0, v1


def encipher(data, password):
    """Enciphers data zero-padded to whole blocks."""
    key = key_from_password(password)
    padded = data + b"\0" * (-len(data) % 8)
    out = bytearray()
    for offset in range(0, len(padded), 8):
        v0, v1 = struct.unpack_from("<2I", padded, offset)
        out += struct.pack("<2I", *encipher_block(v0, v1, key))
    return bytes(out)


def read_password(path):
    with open(path, "r", encoding="ascii") as f:
        return f.read().rstrip("\r\n")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit("usage: xtea_encipher.py PASSWORD_FILE INPUT OUTPUT")
    with open(sys.argv[2], "rb") as f:
        plain = f.read()
    with open(sys.argv[3], "wb") as f:
        f.write(encipher(plain, read_password(sys.argv[1])))
