#!/usr/bin/env python3
"""Host-side tools for the catalogue: its enciphered form, the sample files
that the sample catalogue names, and a check of the digests it lists.

    catalog_tools.py encipher PLAIN_INI OUT_INI [--codepage CP] [--base-url URL]
        Writes the enciphered form of a catalogue INI: every section name, key
        and value as the program's hex-RC4 text (RC4 under the raw MD5 of the
        password's ANSI bytes, upper-case hex), after a first line holding the
        enciphered marker. The password is QUORVAN_INI_KEY, else the program's
        default. CP is the ANSI code page the program will read the texts in
        (cp936 for a Chinese Windows).
    catalog_tools.py samples DIR
        Writes the sample files under DIR/files.
    catalog_tools.py check-digests PLAIN_INI
        Checks that every entry whose links name a sample file lists its MD5.
"""
import argparse
import hashlib
import os
import re
import sys

# Must equal the defaults of ConfiguredIniKey() and m_strCatalogMarker; the
# program reads QUORVAN_INI_KEY too, so both sides change together.
DEFAULT_KEY = "qv#ini@7Rk2"
MARKER = "QuorvanCatalog"
# The address the committed sample catalogue is written for; a mirror on
# another port rewrites it.
SAMPLE_BASE_URL = "http://127.0.0.1:28731"

MIB = 1024 * 1024
# Every record needs at least 5 MiB (its minimum size); a few KiB more keep
# the files distinct in size as well.
SAMPLE_FILES = {
    "os-win10.img": 5 * MIB + 12288,
    "os-win11.img": 5 * MIB + 8192,
    "os-win7.img": 5 * MIB + 4096,
    "pe.wim": 5 * MIB + 16384,
    "pack.zip": 5 * MIB + 2048,
}


def ini_key():
    return os.environ.get("QUORVAN_INI_KEY") or DEFAULT_KEY


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 0xFF
        s[i], s[j] = s[j], s[i]
    out = bytearray()
    i = j = 0
    for byte in data:
        i = (i + 1) & 0xFF
        j = (j + s[i]) & 0xFF
        s[i], s[j] = s[j], s[i]
        out.append(byte ^ s[(s[i] + s[j]) & 0xFF])
    return bytes(out)


def encrypt_string_hex(text, password, codepage):
    """The program's EncryptStringHex: ANSI bytes, RC4, upper-case hex."""
    if not text:
        return ""
    key = hashlib.md5(password.encode(codepage)).digest()
    return rc4(key, text.encode(codepage)).hex().upper()


def profile_value(value):
    """A value as the profile reader returns it: trimmed, outer quotes removed."""
    value = value.strip()
    if len(value) >= 2 and value[0] == value[-1] == '"':
        value = value[1:-1]
    return value


def encipher_ini(text, password, codepage, marker=MARKER):
    lines = ["; " + encrypt_string_hex(marker, password, codepage)]
    for raw in text.splitlines():
        line = raw.strip()
        if not line or line.startswith(";"):
            continue
        if line.startswith("[") and line.endswith("]"):
            lines.append("[" + encrypt_string_hex(line[1:-1].strip(), password, codepage) + "]")
        elif "=" in line:
            key, value = line.split("=", 1)
            lines.append(encrypt_string_hex(key.strip(), password, codepage) + "="
                         + encrypt_string_hex(profile_value(value), password, codepage))
    return "\r\n".join(lines) + "\r\n"


def read_ini(path):
    with open(path, "r", encoding="utf-8-sig") as f:
        return f.read()


def rebase(text, base_url):
    return text if not base_url else text.replace(SAMPLE_BASE_URL, base_url.rstrip("/"))


def sample_bytes(name, size):
    """Deterministic content: SHA-256 of the name and a block counter."""
    seed = name.encode("ascii")
    blocks = bytearray()
    counter = 0
    while len(blocks) < size:
        blocks += hashlib.sha256(seed + counter.to_bytes(8, "little")).digest()
        counter += 1
    return bytes(blocks[:size])


def write_samples(root):
    folder = os.path.join(root, "files")
    os.makedirs(folder, exist_ok=True)
    for name, size in SAMPLE_FILES.items():
        path = os.path.join(folder, name)
        if os.path.isfile(path) and os.path.getsize(path) == size:
            continue
        temp = path + ".tmp"
        with open(temp, "wb") as f:
            f.write(sample_bytes(name, size))
        os.replace(temp, path)


def sections(text):
    """Section name -> {key: value}, first occurrence winning, as the profile reader does."""
    result = {}
    current = None
    for raw in text.splitlines():
        line = raw.strip()
        if line.startswith("[") and line.endswith("]"):
            name = line[1:-1].strip()
            current = result.setdefault(name.lower(), {})
        elif current is not None and "=" in line and not line.startswith(";"):
            key, value = line.split("=", 1)
            current.setdefault(key.strip().lower(), profile_value(value))
    return result


def check_digests(path):
    text = read_ini(path)
    digests = {name: hashlib.md5(sample_bytes(name, size)).hexdigest().upper()
               for name, size in SAMPLE_FILES.items()}
    problems = []
    for section, keys in sections(text).items():
        for key, value in keys.items():
            match = re.search(r"/files/([^/?#]+)$", value)
            if not key.startswith("url_") or not match or match.group(1) not in digests:
                continue
            if digests[match.group(1)] not in keys.get("md5", "").upper():
                problems.append("[%s] names %s but its Md5 lacks %s"
                                % (section, match.group(1), digests[match.group(1)]))
    for problem in problems:
        print(problem, file=sys.stderr)
    return not problems


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    enc = commands.add_parser("encipher")
    enc.add_argument("plain")
    enc.add_argument("out")
    enc.add_argument("--codepage", default="cp936")
    enc.add_argument("--base-url", default="")
    samples = commands.add_parser("samples")
    samples.add_argument("root")
    check = commands.add_parser("check-digests")
    check.add_argument("plain")
    args = parser.parse_args(argv[1:])

    if args.command == "encipher":
        text = encipher_ini(rebase(read_ini(args.plain), args.base_url), ini_key(), args.codepage)
        os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
        temp = args.out + ".tmp"
        with open(temp, "w", encoding="ascii", newline="") as f:
            f.write(text)
        os.replace(temp, args.out)
        return 0
    if args.command == "samples":
        write_samples(args.root)
        return 0
    return 0 if check_digests(args.plain) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
