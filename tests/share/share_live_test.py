#!/usr/bin/env python3
"""Sharing from live links: each frame is posted to the local SiDS server as
it arrives (within 3 s), the records reach mosquitto, and neither a server
answering 503 nor a broker stopped and started again in the middle of the
pass loses anything; a kill -9 loses no record that was reported; and one
pass through a real Dire Wolf is shared to both. Prints "ok NAME" per case
and "PASS" at the end.

    share_live_test.py CLI SENDER MAKE_CAPTURE WORKDIR [CASE...]
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "direwolf"))
sys.path.insert(0, os.path.join(HERE, "..", "model"))
sys.path.insert(0, os.path.join(HERE, "..", "live"))
from live_session_support import Lines, end_session  # noqa: E402
from share_servers import Broker, SidsServer, Subscriber  # noqa: E402

STATION = ["--station", "DL1ABC", "--location", "48.1375,-11.575", "--norad-id", "43017"]
CLI = SENDER = MAKE_CAPTURE = None


STARTED = []  # servers and brokers to stop when a case ends, however it ends


def fail(message):
    sys.exit("FAIL: " + message)


def started(component):
    STARTED.append(component)
    return component


def expect(condition, message):
    if not condition:
        fail(message)


def start_sender(rate, seconds):
    feeder = subprocess.Popen([sys.executable, SENDER, "--rate", str(rate), "--seconds", str(seconds)],
                              stdout=subprocess.PIPE, text=True)
    return feeder, int(feeder.stdout.readline().split()[1])


def listen(port, *args):
    process = subprocess.Popen([CLI, "--listen", "127.0.0.1:%d" % port, "--once", "--no-side-files", *args],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    return process, Lines(process.stdout), Lines(process.stderr)


def frame_numbers(frames_hex):
    """The running numbers kiss_sender puts at frame positions 21 to 24."""
    return sorted(int(frame[38:46], 16) for frame in frames_hex)


def case_outage(work):
    server = started(SidsServer(os.path.join(work, "sids")))
    broker = started(Broker(os.path.join(work, "broker"), persistent=True))
    sub = started(Subscriber(broker, "live", work, persistent=True))
    feeder, port = start_sender(20, 14)
    url = "mqtt://127.0.0.1:%d/live" % broker.port
    listener, out, err = listen(port, "--record", os.path.join(work, "pass.kss"), "--share", server.url,
                                "--mqtt", url, "--outbox", os.path.join(work, "live.outbox"), *STATION)
    try:
        expect(out.wait_for(r"^type \d #", 10), "no records:\n" + out.text() + err.text())
        time.sleep(2)
        server.set_mode("503")
        broker.stop()
        expect(err.wait_for(r"HTTP 503", 10) and err.wait_for(re.escape(url) + r": .*waiting", 10),
               "the outage is not told:\n" + err.text())
        time.sleep(3)
        server.set_mode("201")
        broker.start()
        expect(err.wait_for(re.escape(server.url) + r": sending again", 40), "SiDS did not resume:\n" + err.text())
        expect(err.wait_for(re.escape(url) + r": sending again", 40), "MQTT did not resume:\n" + err.text())
        listener.wait(timeout=90)
    finally:
        end_session(listener, feeder, out, err)
    expect(listener.returncode == 0, "exit %d\n%s%s" % (listener.returncode, out.text(), err.text()))
    sent = len([line for line in out.lines if line.startswith("type ")])
    posts = server.posts(201)
    numbers = frame_numbers(post["fields"]["frame"] for post in posts)
    expect(numbers == list(range(sent)), "SiDS got %d distinct of %d frames, %d posts" %
           (len(set(numbers)), sent, len(posts)))
    # Frames posted while the server answered: within 3 s of their reception.
    for post in posts[:20]:
        received = time.mktime(time.strptime(post["fields"]["timestamp"][:19], "%Y-%m-%dT%H:%M:%S")) - time.timezone
        received += int(post["fields"]["timestamp"][20:23]) / 1000
        expect(post["at"] - received < 3, "a live frame was posted %.1f s after it arrived" % (post["at"] - received))
    messages = sub.wait_count(sent, 20)
    received = {json.loads(payload)["received"] for _, payload in messages}
    expected = {post["fields"]["timestamp"] for post in posts}
    expect(received == expected, "MQTT: %d distinct records of %d" % (len(received), len(expected)))
    expect(re.search(r": %d frames shared, 0 already shared" % sent, err.text()), "summary:\n" + err.text())
    sub.stop()
    broker.stop()
    server.stop()


def case_kill9(work):
    """What was reported as received is in the outbox after a kill -9."""
    server = started(SidsServer(os.path.join(work, "sids")))
    server.set_mode("503")
    outbox = os.path.join(work, "kill.outbox")
    feeder, port = start_sender(200, 20)
    listener, out, err = listen(port, "--record", os.path.join(work, "kill.kss"), "--share", server.url,
                                "--outbox", outbox, *STATION)
    try:
        expect(out.wait_for(r"^type \d #", 10), "no records:\n" + out.text() + err.text())
        time.sleep(2.5)
        listener.send_signal(signal.SIGKILL)
        listener.wait()
    finally:
        feeder.kill()
        feeder.wait()
    out.thread.join(5)
    reported = len([line for line in out.lines if line.startswith("type ")])
    expect(reported > 100, "too few records before the kill: %d" % reported)
    listing = subprocess.run([CLI, "outbox", "--outbox", outbox], capture_output=True, text=True)
    waiting = int(re.search(r": (\d+) waiting", listing.stdout).group(1))
    expect(waiting >= reported, "%d records reported, %d in the outbox" % (reported, waiting))
    server.set_mode("201")
    sent = subprocess.run([CLI, "outbox", "--send", "--outbox", outbox], capture_output=True, text=True)
    expect(sent.returncode == 0, "outbox --send: " + sent.stdout + sent.stderr)
    numbers = frame_numbers(post["fields"]["frame"] for post in server.posts(201))
    expect(numbers == list(range(waiting)), "the outbox sent %d frames, %d distinct, of %d" %
           (len(numbers), len(set(numbers)), waiting))
    server.stop()


def case_direwolf(work):
    import direwolf_kiss  # noqa: E402  (Dire Wolf on a free port, audio by gen_packets)
    import hk_model  # noqa: E402

    source = os.path.join(work, "source.kss")
    subprocess.run([MAKE_CAPTURE, "--size", "4000", "--seed", "11", source], check=True, stdout=subprocess.DEVNULL)
    with open(source, "rb") as f:
        data = f.read()
    frames = []
    for _, chunk in hk_model.split_chunks(data):
        frame = bytes(hk_model.unescape(chunk))[:-1]
        if frame and frame[0] != 9 and len(frame) <= 17 + 60:
            frames.append(frame)
    hk = [f for f in frames if len(f) == 51]
    expect(len(hk) >= 4, "the generated capture has too few HK frames")
    server = started(SidsServer(os.path.join(work, "sids")))
    broker = started(Broker(os.path.join(work, "broker")))
    sub = started(Subscriber(broker, "wolf", work))
    os.makedirs(os.path.join(work, "audio"))
    audio = direwolf_kiss.make_audio(frames, os.path.join(work, "audio"))
    wolf = direwolf_kiss.DireWolf(os.path.join(work, "audio"))
    try:
        wolf.wait_listening()
        listener, out, err = listen(wolf.port, "--record", os.path.join(work, "wolf.kss"), "--share", server.url,
                                    "--mqtt", "mqtt://127.0.0.1:%d/wolf" % broker.port,
                                    "--outbox", os.path.join(work, "wolf.outbox"), *STATION)
        expect(out.wait_for(r"link: connected", 20), "not connected to Dire Wolf:\n" + out.text())
        watcher = wolf.connect()  # after the listener: Dire Wolf serves it second
        wolf.feed(audio, watcher, len(frames))
        watcher.close()
        listener.wait(timeout=120)
    finally:
        wolf.stop()
    out.thread.join(5)
    err.thread.join(5)
    expect(listener.returncode == 0, "exit %d\n%s%s" % (listener.returncode, out.text(), err.text()))
    posts = server.posts(201)
    # Dire Wolf writes AX.25 headers of its own: the payloads (positions 18 to 51) are the frames'.
    expect([p["fields"]["frame"][32:] for p in posts] == [f[17:].hex().upper() for f in hk],
           "SiDS got %d frames of %d, or other ones" % (len(posts), len(hk)))
    messages = sub.wait_count(len(hk), 20)
    expect([json.loads(p)["type"] for _, p in messages] == [f[17] for f in hk],
           "MQTT got %d records of %d" % (len(messages), len(hk)))
    print(err.text(), end="")
    sub.stop()
    broker.stop()
    server.stop()


CASES = ["outage", "kill9"]


def main():
    global CLI, SENDER, MAKE_CAPTURE
    CLI, SENDER, MAKE_CAPTURE, workdir = (os.path.abspath(arg) for arg in sys.argv[1:5])
    chosen = sys.argv[5:] or CASES
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    os.chdir(workdir)
    os.environ["XDG_DATA_HOME"] = os.path.join(workdir, "data")
    try:
        for name in chosen:
            os.makedirs(os.path.join(workdir, name))
            globals()["case_" + name](os.path.join(workdir, name))
            print("ok " + name, flush=True)
    finally:
        for component in STARTED:
            component.stop()
    print("PASS")


if __name__ == "__main__":
    main()
