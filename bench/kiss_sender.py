#!/usr/bin/env python3
"""A KISS TCP server for the live benchmarks: serves one client with HK
frames of all four types (a running number in frame positions 21 to 24) at a
steady rate, then closes the connection. With --rate 0 it stays silent for
the whole time (idle measurements). Prints "PORT <n>" when ready and
"SENT <frames>" at the end.

    kiss_sender.py [--rate FRAMES_PER_S] [--seconds S]
"""
import argparse
import socket
import struct
import sys
import time

FEND, FESC, TFEND, TFESC = 0xC0, 0xDB, 0xDC, 0xDD


def kiss(frame):
    body = frame.replace(bytes([FESC]), bytes([FESC, TFESC])).replace(bytes([FEND]), bytes([FESC, TFEND]))
    return bytes([FEND]) + body + bytes([FEND])


def hk_frame(number):
    frame_type = number % 4 + 1
    frame = bytearray(51)
    frame[17] = frame[18] = frame[19] = frame_type
    frame[20:24] = struct.pack(">I", number & 0xFFFFFFFF)
    return bytes(frame)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rate", type=int, default=10000)
    parser.add_argument("--seconds", type=float, default=60)
    args = parser.parse_args()
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    print("PORT %d" % server.getsockname()[1], flush=True)
    client, _ = server.accept()
    sent = 0
    start = time.monotonic()
    tick = 0.01
    while True:
        elapsed = time.monotonic() - start
        if elapsed >= args.seconds:
            break
        due = min(int(elapsed * args.rate) + int(tick * args.rate), int(args.seconds * args.rate))
        if due > sent:
            try:
                client.sendall(b"".join(kiss(hk_frame(n)) for n in range(sent, due)))
            except (BrokenPipeError, ConnectionResetError):
                break  # the listener has gone
            sent = due
        time.sleep(tick)
    try:
        client.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    client.close()
    print("SENT %d" % sent, flush=True)


if __name__ == "__main__":
    sys.exit(main())
