#!/usr/bin/env python3
"""A lean SiDS server for the sharing benchmark: HTTP/1.1 keep-alive on
127.0.0.1, answers every POST with 201 and no body, and counts the posts. It
parses no more than the request line, Content-Length and the body's length,
so that the benchmark times the program rather than Python's http.server
(tests/share/sids_server.py records every field and reads its mode file for
each post).

    fast_sids_server.py COUNT_FILE [PORT]

Prints "PORT <n>" once it listens (on PORT when given); writes the number of posts to COUNT_FILE
on SIGTERM or SIGINT.
"""
import asyncio
import signal
import sys

ANSWER = b"HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n"


class Posts(asyncio.Protocol):
    count = 0

    def connection_made(self, transport):
        self.transport = transport
        self.buffer = b""

    def data_received(self, data):
        self.buffer += data
        answers = 0
        while True:
            end = self.buffer.find(b"\r\n\r\n")
            if end < 0:
                break
            head = self.buffer[:end].lower()
            length = 0
            at = head.find(b"content-length:")
            if at >= 0:
                length = int(head[at + 15:head.find(b"\r\n", at) if head.find(b"\r\n", at) >= 0 else None])
            if len(self.buffer) < end + 4 + length:
                break
            self.buffer = self.buffer[end + 4 + length:]
            answers += 1
        if answers:
            Posts.count += answers
            self.transport.write(ANSWER * answers)


async def main(count_file, port):
    loop = asyncio.get_running_loop()
    server = await loop.create_server(Posts, "127.0.0.1", port, reuse_address=True)
    print("PORT %d" % server.sockets[0].getsockname()[1], flush=True)
    stop = loop.create_future()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, lambda: stop.done() or stop.set_result(None))
    await stop
    server.close()
    with open(count_file, "w") as f:
        f.write("%d\n" % Posts.count)


if __name__ == "__main__":
    asyncio.run(main(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 0))
