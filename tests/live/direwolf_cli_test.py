#!/usr/bin/env python3
"""End to end through a real Dire Wolf: the command line listens with --once
while the frames of a generated capture are played to Dire Wolf as 1200-baud
audio. Every frame must become its record (same debug listing, side file and
CSV values as reading the generated capture), and the recording must read back
through the capture reading with identical records, times and side file.

    direwolf_cli_test.py CLI MAKE_CAPTURE WORKDIR
"""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "direwolf"))
sys.path.insert(0, os.path.join(HERE, "..", "model"))
import direwolf_kiss  # noqa: E402  (Dire Wolf on a free port, audio by gen_packets)
import hk_model  # noqa: E402  (the independent model's capture splitting)

TIMEOUT = 120
MAX_FRAME = 17 + 60  # gen_packets takes an information field of some 60 bytes as <0xNN> text


def fail(message):
    sys.exit("FAIL: " + message)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def csv_values(path):
    """The CSV lines without their time column."""
    return [line.split(b";", 1)[1] for line in read(path).split(b"\r\n")[1:] if line]


def frames_of_capture(path):
    """The received frames of a capture in the capture form."""
    frames = []
    for _, chunk in hk_model.split_chunks(read(path)):
        frame = bytes(hk_model.unescape(chunk))[:-1]
        if chunk and not (frame and frame[0] == 9):
            frames.append(frame)
    return frames


def main():
    cli, make_capture, workdir = (os.path.abspath(arg) for arg in sys.argv[1:4])
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    os.chdir(workdir)

    # A small generated capture: timestamps, HK frames and other frames. The
    # frames whose information field is too long for one gen_packets line are
    # left out of the audio, and so out of what the listener must show.
    subprocess.run([make_capture, "--size", "6000", "--seed", "11", "source.kss"], check=True)
    all_frames = frames_of_capture("source.kss")
    frames = [f for f in all_frames if len(f) <= MAX_FRAME]
    hk = sum(1 for f in frames if len(f) == 51)
    print("frames: %d, of them 51 bytes long: %d" % (len(frames), hk))
    if hk < 4:
        fail("the generated capture has too few HK frames")
    subprocess.run([cli, "--decimal-dot", "--csv=source.csv", "--debug-listing", "source.lst",
                    "source.kss"], check=True, stdout=subprocess.DEVNULL)

    os.makedirs("audio")
    audio = direwolf_kiss.make_audio(frames, os.path.abspath("audio"))
    wolf = direwolf_kiss.DireWolf(os.path.abspath("audio"))
    try:
        wolf.wait_listening()
        listener = subprocess.Popen(
            [cli, "--listen", "127.0.0.1:%d" % wolf.port, "--once", "--record", "live.kss",
             "--decimal-dot", "--csv=live.csv", "--debug-listing", "live.lst"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        # The audio starts once the listener is connected, so no frame is missed.
        first = listener.stdout.readline() + listener.stdout.readline()
        if b"link: connected" not in first:
            listener.kill()
            fail("the command line did not connect to Dire Wolf: %r" % first)
        watcher = wolf.connect()  # after the listener: Dire Wolf serves it second
        wolf.feed(audio, watcher, len(frames))
        watcher.close()
        output = (first + listener.communicate(timeout=TIMEOUT)[0]).decode("utf-8", "replace")
    finally:
        wolf.stop()
    print(output)
    if listener.returncode != 0:
        fail("the command line exited with %d" % listener.returncode)
    record_lines = [line for line in output.splitlines() if line.startswith("type ")]
    if len(record_lines) != hk:
        fail("%d record lines for %d HK frames" % (len(record_lines), hk))

    # Every frame became its record: the same listing lines, payloads and
    # values as the generated capture's frames that were played.
    played = [line for line, frame in zip(read("source.lst").split(b"\r\n"), all_frames)
              if len(frame) <= MAX_FRAME]
    if read("live.lst") != b"".join(line + b"\r\n" for line in played):
        fail("the live debug listing differs from the generated capture's")
    if read("live.bin") != b"".join(frame[17:] for frame in frames):
        fail("the live side file differs from the generated capture's payloads")
    if csv_values("live.csv") != csv_values("source.csv"):
        fail("the live records differ from the generated capture's")

    # The recording reads back identically, times included.
    shutil.copy("live.bin", "live-during.bin")
    shutil.copy("live.csv", "live-during.csv")
    subprocess.run([cli, "--decimal-dot", "--csv=back.csv", "--debug-listing", "back.lst",
                    "live.kss"], check=True, stdout=subprocess.DEVNULL)
    if read("back.csv") != read("live-during.csv"):
        fail("the recording reads back with other records or times")
    if read("back.lst") != read("live.lst"):
        fail("the recording reads back with another debug listing")
    if read("live.bin") != read("live-during.bin"):
        fail("the recording's side file differs from the one written while listening")
    print("PASS")


if __name__ == "__main__":
    main()
