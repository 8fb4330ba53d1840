#!/usr/bin/env python3
"""Checks sorvane-hk-cli --format kiss on what real Dire Wolf gives: HK frames
sent as AX.25 UI packets through 1200-baud AFSK audio and taken from Dire
Wolf's KISS TCP port must give the records, debug listing and side file that
the same frames give in the capture form.

  check_direwolf.py CLI WORK_DIR
"""
import os
import random
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
FEND, FESC, TFEND, TFESC = 0xC0, 0xDB, 0xDC, 0xDD


def hk_frame(rng, frame_type):
    """A 51-byte HK frame: command byte, 16 header bytes, the type three times,
    then 31 field bytes, many of them the bytes that KISS escapes."""
    fields = [rng.choice([FEND, FESC, rng.randrange(256)]) for _ in range(31)]
    return bytes([0] * 17 + [frame_type] * 3 + fields)


def capture_form(frames):
    """The frames in the capture form: opening FEND, then each frame escaped,
    one extra byte and FEND."""
    out = bytearray([FEND])
    for frame in frames:
        for b in frame + b"\0":
            out += {FEND: bytes([FESC, TFEND]), FESC: bytes([FESC, TFESC])}.get(b, bytes([b]))
        out.append(FEND)
    return bytes(out)


def run_cli(cli, folder, args):
    result = subprocess.run([cli, "--decimal-dot"] + args, cwd=folder, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"FAIL: {' '.join(args)}: {result.stderr}{result.stdout}")
    return result.stdout + result.stderr


def same_file(folder, a, b):
    with open(os.path.join(folder, a), "rb") as fa, open(os.path.join(folder, b), "rb") as fb:
        if fa.read() != fb.read():
            sys.exit(f"FAIL: {a} differs from {b}")


def main(cli, work):
    cli = os.path.abspath(cli)
    for tool in ("direwolf", "gen_packets"):
        if shutil.which(tool) is None:
            sys.exit(f"FAIL: {tool} not found (scripts/install-deps.sh installs the package direwolf)")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    rng = random.Random(12)
    frames = [hk_frame(rng, t) for t in (1, 2, 3, 4, 1, 2, 3, 4, 1, 1)]
    frames.insert(3, bytes(17) + bytes([0x41, FEND, FESC, 0x00]))  # a short frame, listed only
    with open(os.path.join(work, "frames.txt"), "w", encoding="ascii") as f:
        f.writelines(frame.hex() + "\n" for frame in frames)
    with open(os.path.join(work, "reference.kss"), "wb") as f:
        f.write(capture_form(frames))

    subprocess.run([sys.executable, os.path.join(HERE, "direwolf_kiss.py"), "capture",
                    os.path.join(work, "frames.txt"), os.path.join(work, "direwolf.kiss")], check=True)

    summary = run_cli(cli, work, ["--format", "kiss", "--csv=direwolf.csv",
                                  "--debug-listing", "direwolf.txt", "direwolf.kiss"])
    expected = "11 frames, 0 timestamps; records: type 1 4, type 2 2, type 3 2, type 4 2"
    if expected not in summary:
        sys.exit(f"FAIL: Dire Wolf's stream gave: {summary}")
    run_cli(cli, work, ["--csv=reference.csv", "--debug-listing", "reference.txt", "reference.kss"])
    same_file(work, "direwolf.csv", "reference.csv")
    same_file(work, "direwolf.txt", "reference.txt")
    same_file(work, "direwolf.kiss.bin", "reference.bin")
    print("Dire Wolf stream: every frame gives the record of its capture form")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
