#!/usr/bin/env python3
"""Capture names and timestamp texts with control characters, separators,
quotes, line breaks and formulas: the CSV export and the archive's export
keep each in one cell, and nothing the command line prints (messages, the
summary, the archive's sources) carries a raw control character.

    hostile_text_test.py CLI WORKDIR
"""
import os
import shutil
import subprocess
import sys

FEND = 0xC0
NAME = "cap\x1b]0;owned\x07\x1b[2J.kss"
SHOWN = "cap\\x1b]0;owned\\x07\\x1b[2J.kss"
TIME = b'a;b\r\nc"=cmd|x\x00'
CELL = b'"a;b\r\nc""=cmd|x ";'
failures = []


def capture():
    """A timestamp frame with TIME, then a type-1 HK frame, in the capture form."""
    hk = bytearray(51)
    hk[17] = hk[18] = hk[19] = 1
    out = bytearray([FEND])
    for frame in (b"\x09" + TIME, bytes(hk)):
        out += frame + b"\x00" + bytes([FEND])
    return bytes(out)


def run(cli, args):
    done = subprocess.run([cli] + args, capture_output=True, timeout=60)
    for stream, text in (("stdout", done.stdout), ("stderr", done.stderr)):
        if any((c < 0x20 and c not in (0x0A, 0x0D)) or c == 0x7F for c in text):
            failures.append("%s: raw control bytes on %s: %r" % (args, stream, text))
    return done


def main():
    cli, workdir = (os.path.abspath(arg) for arg in sys.argv[1:3])
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    os.chdir(workdir)
    with open(NAME, "wb") as f:
        f.write(capture())

    read = run(cli, ["--csv=out.csv", "--archive", "a.db", NAME])
    if read.returncode != 0:
        failures.append("reading: exit status %d\n%r" % (read.returncode, read.stderr))
    with open("out.csv", "rb") as f:
        lines = f.read().split(b"\r\n", 1)
    if not lines[1].startswith(CELL + b"0;"):
        failures.append("CSV export: record line %r" % lines[1][:60])

    missing = run(cli, ["--no-side-files", "missing-" + NAME])
    if ("missing-" + SHOWN + ": file not found").encode() not in missing.stderr:
        failures.append("message: %r" % missing.stderr)

    stats = run(cli, ["archive", "a.db", "stats"])
    if ("file " + os.path.join(workdir, SHOWN) + ": 1 records").encode() not in stats.stdout:
        failures.append("archive stats: %r" % stats.stdout)

    export = run(cli, ["archive", "a.db", "export", "--type", "1"])
    if b"\r\n" + CELL + b"0;" not in export.stdout:
        failures.append("archive export: %r" % export.stdout[:300])

    if failures:
        sys.exit("FAIL: " + "\nFAIL: ".join(failures))
    print("PASS")


if __name__ == "__main__":
    main()
