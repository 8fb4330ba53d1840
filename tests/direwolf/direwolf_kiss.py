#!/usr/bin/env python3
"""Real Dire Wolf in the loop: turns frames into 1200-baud AFSK audio with
gen_packets, decodes it with direwolf and takes what arrives on its KISS TCP
port.

Each frame is given as one line of hexadecimal in a frames file: the KISS
command byte, 16 header bytes (not sent: Dire Wolf puts the AX.25 addresses,
control and PID there) and the information field. Every frame becomes one AX.25
UI packet "SRC>DST:" with its information field written as <0xNN> bytes, made
by one gen_packets run of its own.

  direwolf_kiss.py capture FRAMES OUT.kiss
      Runs Dire Wolf on a free port, connects, feeds the audio and saves the
      bytes from the KISS port as a standard KISS stream.

  direwolf_kiss.py serve FRAMES
      For programs that connect themselves: starts Dire Wolf on a free port and
      prints "PORT <n>"; after a line on standard input (the program is
      connected then) it feeds the audio, waits until Dire Wolf has decoded it
      all and handed it on and prints "DONE"; it stops Dire Wolf when standard
      input ends.

The audio is made in a temporary folder and removed afterwards.
"""
import os
import random
import socket
import subprocess
import sys
import tempfile
import time
import wave

SAMPLE_RATE = 44100
SOURCE = "N0CALL"
DESTINATION = "SORVAN"
HEADER_BYTES = 17  # KISS command byte and the AX.25 header Dire Wolf adds
GAP_SECONDS = 0.3  # silence between packets and around them


# How long a newly connected KISS client is given to be taken on by Dire Wolf.
CLIENT_SETTLE_SECONDS = 1.5


def read_frames(path):
    with open(path, encoding="ascii") as f:
        return [bytes.fromhex(line) for line in f if line.strip()]


def make_audio(frames, folder):
    """Raw 16-bit mono samples of all packets, one gen_packets run each."""
    silence = b"\0\0" * int(SAMPLE_RATE * GAP_SECONDS)
    audio = [silence]
    for i, frame in enumerate(frames):
        text = os.path.join(folder, f"packet{i}.txt")
        sound = os.path.join(folder, f"packet{i}.wav")
        info = "".join(f"<0x{b:02x}>" for b in frame[HEADER_BYTES:])
        with open(text, "w", encoding="ascii") as f:
            f.write(f"{SOURCE}>{DESTINATION}:{info}")  # no trailing newline
        subprocess.run(["gen_packets", "-r", str(SAMPLE_RATE), "-B", "1200", "-o", sound, text],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with wave.open(sound, "rb") as w:
            assert w.getframerate() == SAMPLE_RATE and w.getnchannels() == 1 and w.getsampwidth() == 2
            audio += [w.readframes(w.getnframes()), silence]
    return b"".join(audio)


def free_port():
    """A port no one listens on, below 49152: Dire Wolf takes no higher one."""
    rng = random.Random()
    for _ in range(200):
        port = rng.randrange(20000, 49152)
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
            try:
                s.bind(("127.0.0.1", port))
                return port
            except OSError:
                continue
    raise RuntimeError("no free port for Dire Wolf")


class DireWolf:
    """direwolf reading raw audio on standard input, its KISS port on `port`."""

    def __init__(self, folder):
        self.port = free_port()
        conf = os.path.join(folder, "direwolf.conf")
        with open(conf, "w", encoding="ascii") as f:
            f.write(f"ADEVICE stdin null\nARATE {SAMPLE_RATE}\nACHANNELS 1\nMODEM 1200\n"
                    f"AGWPORT 0\nKISSPORT {self.port}\n")
        self.process = subprocess.Popen(["direwolf", "-t", "0", "-c", conf], stdin=subprocess.PIPE,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        cwd=folder)

    def connect(self, timeout=20):
        """A client connection to the KISS port, once Dire Wolf listens."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                return socket.create_connection(("127.0.0.1", self.port), timeout=2)
            except OSError:
                if time.monotonic() > deadline or self.process.poll() is not None:
                    raise
                time.sleep(0.1)

    def wait_listening(self):
        self.connect().close()

    def feed(self, audio, watcher=None, count=0):
        """Feeds the audio, waits until `watcher` (a client connection, made
        after the program's own) has received `count` frames, then ends the
        audio and gives back what the watcher received; Dire Wolf exits at
        its end. Dire Wolf hands decoded packets to its clients from a thread of
        its own, and when its audio ends it exits without waiting for that
        thread: the last packet could be lost. It takes a client on in a
        thread of its own too and decodes audio far faster than real time, so
        a client that has just connected gets a moment to be taken on before
        the first packet is decoded."""
        time.sleep(CLIENT_SETTLE_SECONDS)
        self.process.stdin.write(audio)
        self.process.stdin.flush()
        received = read_frames_from(watcher, count) if watcher else bytearray()
        self.process.stdin.close()
        self.process.wait(timeout=120)
        return received

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def read_frames_from(client, count, timeout=60):
    """The bytes a KISS client receives until they hold `count` frames, or
    until the connection ends or `timeout` seconds pass; with a `count` of
    None, all it receives until then."""
    received = bytearray()
    deadline = time.monotonic() + timeout
    while count is None or sum(1 for part in received.split(b"\xc0") if part) < count:
        left = deadline - time.monotonic()
        if left <= 0:
            break
        client.settimeout(left)
        try:
            chunk = client.recv(65536)
        except socket.timeout:
            break
        if not chunk:
            break
        received += chunk
    return received


def capture(frames_path, out_path):
    frames = read_frames(frames_path)
    with tempfile.TemporaryDirectory() as folder:
        audio = make_audio(frames, folder)
        wolf = DireWolf(folder)
        try:
            client = wolf.connect()  # before any audio, so no frame is missed
            received = wolf.feed(audio, client, len(frames))
            # Anything after the frames, up to Dire Wolf's exit.
            received += read_frames_from(client, None, timeout=5)
            client.close()
        finally:
            wolf.stop()
    with open(out_path, "wb") as f:
        f.write(received)
    return 0


def serve(frames_path):
    frames = read_frames(frames_path)
    with tempfile.TemporaryDirectory() as folder:
        audio = make_audio(frames, folder)
        wolf = DireWolf(folder)
        try:
            wolf.wait_listening()
            print(f"PORT {wolf.port}", flush=True)
            sys.stdin.readline()
            # Connected after the program's client, so Dire Wolf hands each
            # packet to that one first: once this one has every frame, so has
            # the program.
            watcher = wolf.connect()
            wolf.feed(audio, watcher, len(frames))
            watcher.close()
            print("DONE", flush=True)
            sys.stdin.read()
        finally:
            wolf.stop()
    return 0


def main(argv):
    if len(argv) == 3 and argv[0] == "capture":
        return capture(argv[1], argv[2])
    if len(argv) == 2 and argv[0] == "serve":
        return serve(argv[1])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
