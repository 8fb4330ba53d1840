#!/usr/bin/env python3
"""Plays the received frames of a capture through a real Dire Wolf.

Each received frame's information field (frame positions 18 on) becomes an
AX.25 UI packet for gen_packets, rendered as 1200-baud AFSK audio. Dire Wolf
is started with that audio on its standard input ("ADEVICE stdin null"),
AGWPORT 0 and a free KISSPORT. The port is printed as "KISSPORT <n>" once
Dire Wolf is ready; the audio is fed only after a KISS client has attached,
and Dire Wolf ends (closing the client's connection) when the audio is over.

    direwolf_feed.py [--workdir DIR] [--timeout S] [--real-time] CAPTURE.kss

Also usable as a module: frames_of_capture(), render_audio(), DireWolf.
"""
import argparse
import os
import random
import socket
import subprocess
import sys
import tempfile
import threading
import time
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "model"))
import hk_model  # noqa: E402  (the independent model's capture splitting)

SAMPLE_RATE = 44100
PAYLOAD_START = 17  # 0-based index of frame position 18, the first byte after the header


def frames_of_capture(path):
    """The received frames of a capture in the capture form, as bytes."""
    with open(path, "rb") as f:
        content = f.read()
    frames = []
    for _, chunk in hk_model.split_chunks(content):
        if not chunk:
            continue
        frame = bytes(hk_model.unescape(chunk))[:-1]
        if frame and frame[0] == 9:
            continue  # a timestamp frame
        frames.append(frame)
    return frames


def render_audio(frames, workdir, source="N0CALL", destination="SORVAN"):
    """Raw 16-bit mono audio of one UI packet per frame with a payload."""
    audio = bytearray()
    for i, frame in enumerate(frames):
        info = frame[PAYLOAD_START:]
        if not info:
            continue
        packet = os.path.join(workdir, "packet%04d.txt" % i)
        with open(packet, "w", encoding="ascii") as f:
            f.write("%s>%s:" % (source, destination) + "".join("<0x%02x>" % b for b in info))
        wav = os.path.join(workdir, "packet%04d.wav" % i)
        subprocess.run(["gen_packets", "-r", str(SAMPLE_RATE), "-o", wav, packet],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with wave.open(wav) as w:
            audio += w.readframes(w.getnframes())
        audio += b"\0\0" * (SAMPLE_RATE // 10)  # a tenth of a second between packets
    audio += b"\0\0" * SAMPLE_RATE
    return bytes(audio)


def free_port():
    """A free port below 49152: Dire Wolf takes no KISS port above that."""
    rng = random.Random(os.getpid() ^ int(time.time() * 1000))
    for _ in range(200):
        port = rng.randrange(20000, 32000)
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
            return port
    raise RuntimeError("no free port found")


class DireWolf:
    """A Dire Wolf reading audio from its standard input, serving KISS on TCP."""

    def __init__(self, workdir, port=None):
        workdir = os.path.abspath(workdir)
        self.port = port or free_port()
        self.log_path = os.path.join(workdir, "direwolf.log")
        conf = os.path.join(workdir, "direwolf.conf")
        with open(conf, "w", encoding="ascii") as f:
            f.write("ADEVICE stdin null\nARATE %d\nACHANNELS 1\nAGWPORT 0\nKISSPORT %d\n"
                    % (SAMPLE_RATE, self.port))
        self._ready = threading.Event()
        self._attached = threading.Event()
        self._log = open(self.log_path, "w", encoding="utf-8", errors="replace")
        self.process = subprocess.Popen(["direwolf", "-t", "0", "-c", conf],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, cwd=workdir)
        self._reader = threading.Thread(target=self._read_output, daemon=True)
        self._reader.start()

    def _read_output(self):
        for raw in self.process.stdout:
            line = raw.decode("utf-8", "replace")
            self._log.write(line)
            self._log.flush()
            if "Ready to accept KISS TCP client" in line:
                self._ready.set()
            if "Attached to KISS TCP client" in line:
                self._attached.set()

    def wait_ready(self, timeout):
        return self._ready.wait(timeout)

    def wait_attached(self, timeout):
        return self._attached.wait(timeout)

    def feed(self, audio, real_time=False):
        """Plays the audio and closes the input; Dire Wolf ends after it.
        In real time the audio takes as long as it sounds, as on the air."""
        step = SAMPLE_RATE // 10 * 2 if real_time else len(audio)
        for start in range(0, len(audio), max(step, 1)):
            self.process.stdin.write(audio[start:start + step])
            self.process.stdin.flush()
            if real_time:
                time.sleep(0.1)
        self.process.stdin.close()

    def wait(self, timeout):
        try:
            return self.process.wait(timeout)
        finally:
            self._reader.join(5)
            self._log.close()

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("capture")
    parser.add_argument("--workdir")
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--real-time", action="store_true",
                        help="play the audio as long as it sounds (a pass to watch)")
    args = parser.parse_args()
    workdir = os.path.abspath(args.workdir or tempfile.mkdtemp(prefix="direwolf-feed-"))
    os.makedirs(workdir, exist_ok=True)

    audio = render_audio(frames_of_capture(args.capture), workdir)
    wolf = DireWolf(workdir)
    try:
        if not wolf.wait_ready(args.timeout):
            sys.exit("direwolf_feed: Dire Wolf did not open its KISS port (see %s)" % wolf.log_path)
        print("KISSPORT %d" % wolf.port, flush=True)
        if not wolf.wait_attached(args.timeout):
            sys.exit("direwolf_feed: no KISS client attached within %g s" % args.timeout)
        time.sleep(0.2)
        wolf.feed(audio, args.real_time)
        wolf.wait(args.timeout)
    finally:
        wolf.kill()
    print("DONE", flush=True)


if __name__ == "__main__":
    main()
