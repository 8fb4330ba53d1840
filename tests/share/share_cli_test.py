#!/usr/bin/env python3
"""The command line sharing against real components: a local SiDS server
(answering 201, 400, 503, garbage, a huge body, nothing; stopped and
started again; over TLS with a CA made here) and mosquitto (plain, TLS with
a password). Each case prints "ok NAME"; the end prints "PASS".

    share_cli_test.py CLI MAKE_CAPTURE WORKDIR [CASE...]
"""
import json
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "model"))
import hk_model  # noqa: E402  (the independent model's capture splitting)
from share_servers import Broker, SidsServer, Subscriber, make_ca  # noqa: E402

STATION = ["--station", "DL1ABC", "--location", "48.1375,-11.575", "--norad-id", "43017"]
CLI = MAKE_CAPTURE = None


def fail(message):
    sys.exit("FAIL: " + message)


def cli(*args, env=None, timeout=120):
    run_env = dict(os.environ)
    run_env.update(env or {})
    return subprocess.run([CLI, "--no-side-files", *args], capture_output=True, text=True, env=run_env,
                          timeout=timeout)


def outbox_command(*args, env=None):
    run_env = dict(os.environ)
    run_env.update(env or {})
    return subprocess.run([CLI, "outbox", *args], capture_output=True, text=True, env=run_env, timeout=120)


def expect(condition, message, result=None):
    if not condition:
        if result is not None:
            message += "\nexit %d\nstdout:\n%s\nstderr:\n%s" % (result.returncode, result.stdout, result.stderr)
        fail(message)


def hk_frames(path):
    """(timestamp text, frame) of every HK frame of a capture, in order."""
    with open(path, "rb") as f:
        data = f.read()
    stamp, frames = None, []
    for _, chunk in hk_model.split_chunks(data):
        frame = bytes(hk_model.unescape(chunk))[:-1]
        if not frame:
            continue
        if frame[0] == 9:
            stamp = frame[1:].decode("latin-1")
        elif len(frame) == 51 and frame[17] == frame[18] == frame[19] and 1 <= frame[17] <= 4:
            frames.append((stamp, frame))
    return frames


def iso(stamp):
    return stamp.replace(" ", "T") + ".000Z"


def capture(name, size, seed):
    path = os.path.abspath(name)
    subprocess.run([MAKE_CAPTURE, "--size", str(size), "--seed", str(seed), path], check=True,
                   stdout=subprocess.DEVNULL)
    return path


def kiss_chunk(frame):
    body = frame.replace(b"\xdb", b"\xdb\xdd").replace(b"\xc0", b"\xdb\xdc")
    return body + b"\x00\xc0"


def untimed_capture(path):
    """Two HK frames before any timestamp, then a timestamp and one more."""
    def hk(n):
        frame = bytearray(51)
        frame[17] = frame[18] = frame[19] = 2
        frame[30] = n
        return bytes(frame)
    with open(path, "wb") as f:
        f.write(b"\xc0" + kiss_chunk(hk(1)) + kiss_chunk(hk(2)) +
                kiss_chunk(b"\x09" + b"2026-12-13 04:21:33") + kiss_chunk(hk(3)))
    return path


def check_posts(posts, frames):
    expect(len(posts) == len(frames), "%d posts for %d HK frames" % (len(posts), len(frames)))
    for post, (stamp, frame) in zip(posts, frames):
        fields = post["fields"]
        want = {"noradID": "43017", "source": "DL1ABC", "timestamp": iso(stamp),
                "frame": frame[1:].hex().upper(), "locator": "longLat", "latitude": "48.13750N",
                "longitude": "11.57500W"}
        for key, value in want.items():
            expect(fields.get(key) == value, "post field %s is %r, not %r" % (key, fields.get(key), value))
        expect(re.match(r"^\d+\.\d+", fields.get("version", "")), "no version in %r" % fields)
        expect(post["type"] == "application/x-www-form-urlencoded", "content type %r" % post["type"])


def waiting_of(outbox, url):
    listing = outbox_command("--outbox", outbox)
    match = re.search(re.escape(url) + r": (\d+) waiting, (\d+) delivered, (\d+) rejected", listing.stdout)
    expect(match, "the outbox does not list " + url, listing)
    return [int(n) for n in match.groups()]


# ------------------------------------------------------------------ cases

def case_usage():
    url = "http://127.0.0.1:9/sids"
    table = [
        (["--share", url, "x.kss"], "--station CALLSIGN, --location LAT,LON, --norad-id N missing"),
        (["--share", url, "--station", "DL1ABC", "x.kss"], "--location LAT,LON, --norad-id N missing"),
        (["--share", "ftp://h/", *STATION, "x.kss"], "unknown scheme 'ftp'"),
        (["--share", "http://", *STATION, "x.kss"], "names no host"),
        (["--station", "DL1 ABC", "x.kss"], "blank"),
        (["--station", "A" * 17, "x.kss"], "longer than 16"),
        (["--location", "91,0", "x.kss"], "latitude"),
        (["--location", "0,-181", "x.kss"], "longitude"),
        (["--norad-id", "0", "x.kss"], "not a whole number above 0"),
        (["--norad-id", "4x", "x.kss"], "not a whole number above 0"),
        (["--mqtt", "tcp://h", "x.kss"], "unknown scheme 'tcp'"),
        (["--mqtt", "mqtt://op:topsecret@h/", "x.kss"], "carries a password"),
        (["--mqtt", "mqtt://op:top/topsecret@h/", "x.kss"], "carries a password"),
        (["--mqtt-password-file", "p", "x.kss"], "--mqtt-password-file needs --mqtt"),
    ]
    for args, message in table:
        result = cli(*args)
        expect(result.returncode == 2 and message in result.stderr, "usage error for %s" % args, result)
        expect("topsecret" not in result.stderr, "a password was echoed", result)


def case_sids(work):
    server = SidsServer(os.path.join(work, "sids"))
    outbox = os.path.join(work, "sids.outbox")
    try:
        path = capture("share.kss", 30000, 3)
        frames = hk_frames(path)
        expect(len(frames) > 50, "too few HK frames in the generated capture")
        first = cli("--share", server.url, *STATION, "--outbox", outbox, path)
        expect(first.returncode == 0, "sharing failed", first)
        records = sum(int(n) for n in re.search(r"records: type 1 (\d+), type 2 (\d+), type 3 (\d+), type 4 (\d+)",
                                                first.stdout).groups())
        expect(records == len(frames), "%d records for %d HK frames" % (records, len(frames)), first)
        check_posts(server.posts(), frames)
        expect("%s: %d frames shared, 0 already shared" % (server.url, len(frames)) in first.stderr,
               "the run does not tell what it shared", first)
        # The same capture again sends nothing.
        again = cli("--share", server.url, *STATION, "--outbox", outbox, path)
        expect(": 0 frames shared, %d already shared" % len(frames) in again.stderr, "shared twice", again)
        expect(len(server.posts()) == len(frames), "the second run posted again")
        expect(waiting_of(outbox, server.url) == [0, len(frames), 0], "outbox counts after delivery")
        # Without --share nothing goes anywhere, and the output is as before.
        plain = cli(path)
        expect(plain.stderr == "" and len(server.posts()) == len(frames), "a run without --share shared", plain)
    finally:
        server.stop()


def case_untimed(work):
    server = SidsServer(os.path.join(work, "untimed"))
    try:
        path = untimed_capture(os.path.join(work, "untimed.kss"))
        result = cli("--share", server.url, *STATION, "--outbox", os.path.join(work, "untimed.outbox"), path)
        expect(result.returncode == 0, "run failed", result)
        expect("2 frames without a readable reception time were not shared" in result.stderr, "untimed not told",
               result)
        posts = server.posts()
        expect(len(posts) == 1 and posts[0]["fields"]["timestamp"] == "2026-12-13T04:21:33.000Z",
               "the timed frame was not shared alone: %r" % posts)
    finally:
        server.stop()


def case_outage(work):
    """503, then the server stopped: frames wait, are told, and go first later, in order."""
    server = SidsServer(os.path.join(work, "outage"))
    outbox = os.path.join(work, "outage.outbox")
    try:
        first_path = capture("outage1.kss", 6000, 7)
        second_path = capture("outage2.kss", 6000, 8)
        first, second = hk_frames(first_path), hk_frames(second_path)
        server.set_mode("503")
        started = time.monotonic()
        result = cli("--share", server.url, *STATION, "--outbox", outbox, first_path)
        elapsed = time.monotonic() - started
        expect(result.returncode == 0, "a run whose frames wait must still succeed", result)
        expect(9 <= elapsed < 30, "the run waited %.1f s for deliveries, not about 10 s" % elapsed)
        expect(re.search(r"%d frames wait in the outbox for %s: HTTP 503: server busy; "
                         r"'sorvane-hk-cli outbox --send' sends them" % (len(first), re.escape(server.url)),
                         result.stderr), "the waiting frames were not told", result)
        expect(waiting_of(outbox, server.url)[0] == len(first), "the outbox does not hold the waiting frames")
        tries = len(server.posts(503))
        expect(3 <= tries <= 6, "%d tries in 10 s: not 1, 2, 4 ... s apart" % tries)
        # The server goes away altogether: the next run's frames wait behind the first's.
        server.stop()
        result = cli("--share", server.url, *STATION, "--outbox", outbox, second_path)
        expect("%d frames wait in the outbox" % (len(first) + len(second)) in result.stderr and
               "Couldn't connect to server" in result.stderr, "a stopped server is not told", result)
        server.start()
        server.set_mode("201")
        sent = outbox_command("--send", "--outbox", outbox)
        expect(sent.returncode == 0, "outbox --send did not send everything", sent)
        check_posts(server.posts(201), first + second)
        expect(waiting_of(outbox, server.url) == [0, len(first) + len(second), 0], "counts after --send")
        again = outbox_command("--send", "--outbox", outbox)
        expect(again.returncode == 0 and len(server.posts(201)) == len(first) + len(second),
               "a second --send sent again", again)
    finally:
        server.stop()


def case_rejected_and_odd_answers(work):
    server = SidsServer(os.path.join(work, "odd"))
    outbox = os.path.join(work, "odd.outbox")
    try:
        path = untimed_capture(os.path.join(work, "one.kss"))
        server.set_mode("400")
        result = cli("--share", server.url, *STATION, "--outbox", outbox, path)
        expect(result.returncode == 0 and "rejected 1 frame; the last: HTTP 400: frame not accepted: bad noradID"
               in result.stderr, "a rejection is not told with its reason", result)
        expect(waiting_of(outbox, server.url) == [0, 0, 1], "a rejected frame must not wait")
        listing = outbox_command("--outbox", outbox)
        expect("(last: HTTP 400: frame not accepted: bad noradID)" in listing.stdout, "no reason listed", listing)
        sent = outbox_command("--send", "--outbox", outbox)
        expect(sent.returncode == 0 and len(server.posts()) == 1, "a rejected frame was sent again", sent)

        # Garbage waits; a huge answer is cut at 64 KiB and its status counts.
        other = capture("odd.kss", 3000, 9)
        frames = hk_frames(other)
        server.set_mode("garbage")
        result = cli("--share", server.url, *STATION, "--outbox", outbox, other)
        expect("%d frames wait in the outbox" % len(frames) in result.stderr, "garbage must make frames wait", result)
        server.set_mode("huge")
        started = time.monotonic()
        sent = outbox_command("--send", "--outbox", outbox)
        expect(sent.returncode == 0, "frames answered with a huge 201 are delivered", sent)
        expect(time.monotonic() - started < 30, "huge answers were read whole")
        # A server that never answers: after the run's 10 s every frame of it
        # still waits, and the count told is the outbox's own.
        server.set_mode("silent")
        last = capture("silent.kss", 600, 10)
        silent = len(hk_frames(last))
        expect(silent > 1, "too few HK frames in the silent capture")
        started = time.monotonic()
        result = cli("--share", server.url, *STATION, "--outbox", outbox, last)
        elapsed = time.monotonic() - started
        expect(result.returncode == 0, "a run whose frames wait must still succeed", result)
        expect("%d frames wait in the outbox for %s: no answer within 10 s; 'sorvane-hk-cli outbox --send' "
               "sends them\n" % (silent, server.url) in result.stderr, "a silent server is not told", result)
        expect(9 <= elapsed < 20, "the run waited %.1f s for a silent server, not about 10 s" % elapsed)
        expect(waiting_of(outbox, server.url)[0] == silent, "the outbox does not hold the frames told")
    finally:
        server.stop()


def case_tls(work):
    ca = make_ca(os.path.join(work, "ca"))
    server = SidsServer(os.path.join(work, "tls"), tls_folder=ca)
    outbox = os.path.join(work, "tls.outbox")
    try:
        path = untimed_capture(os.path.join(work, "tls.kss"))
        # Against the system's CA store the test CA is unknown: the frame waits.
        result = cli("--share", server.url, *STATION, "--outbox", outbox, path, env={"SSL_CERT_FILE": ""})
        expect(re.search(r"1 frame waits in the outbox for https://.*certificate", result.stderr),
               "an unknown CA is not refused", result)
        result = cli("--share", server.url, *STATION, "--outbox", outbox, path,
                     env={"SSL_CERT_FILE": os.path.join(ca, "ca.crt")})
        expect(": 1 frame shared" in result.stderr and len(server.posts(201)) == 1, "TLS sharing failed", result)
    finally:
        server.stop()


def case_mqtt(work):
    broker = Broker(os.path.join(work, "broker"))
    sub = Subscriber(broker, "test", work)
    outbox = os.path.join(work, "mqtt.outbox")
    try:
        path = capture("mqtt.kss", 20000, 12)
        frames = hk_frames(path)
        url = "mqtt://127.0.0.1:%d/test" % broker.port
        result = cli("--mqtt", url, "--outbox", outbox, path)
        expect(result.returncode == 0 and "%s: %d records published, 0 already published" % (url, len(frames))
               in result.stderr, "publishing failed", result)
        messages = sub.wait_count(len(frames), 20)
        expect(len(messages) == len(frames), "%d messages for %d records" % (len(messages), len(frames)))
        for (topic, payload), (stamp, frame) in zip(messages, frames):
            record = json.loads(payload)
            expect(topic == "test/hk/%d" % frame[17], "topic %s for a type-%d frame" % (topic, frame[17]))
            expect(record["type"] == frame[17] and record["received"] == iso(stamp) and record["station"] is None,
                   "payload %s" % payload)
            expect(set(record["values"]) == set(record["units"]) and len(record["values"]) > 5,
                   "values and units differ: %s" % payload)
            expect((record["hkTime"] is not None) == (frame[17] == 1), "hkTime of type %d" % frame[17])
        # The broker away: records wait, then go with --send; nothing is lost.
        broker.stop()
        second = capture("mqtt2.kss", 6000, 13)
        more = hk_frames(second)
        result = cli("--mqtt", url, "--outbox", outbox, *STATION, second)
        expect("%d records wait in the outbox for %s" % (len(more), url) in result.stderr,
               "records for a stopped broker must wait", result)
        broker.start()
        sub.stop()
        sub = Subscriber(broker, "test", work, name="after")
        sent = outbox_command("--send", "--outbox", outbox)
        expect(sent.returncode == 0, "--send to the broker failed", sent)
        messages = sub.wait_count(len(more), 30)
        expect([json.loads(payload)["received"] for _, payload in messages] == [iso(s) for s, _ in more],
               "the records that waited did not arrive once each, in order: %d of %d" % (len(messages), len(more)))
        expect(json.loads(messages[-1][1])["station"] == "DL1ABC", "the station is not in the payload")
    finally:
        sub.stop()
        broker.stop()


def case_mqtts_password(work):
    ca = make_ca(os.path.join(work, "mqtts-ca"))
    broker = Broker(os.path.join(work, "mqtts"), tls_folder=ca, users={"station": "pa55word"})
    outbox = os.path.join(work, "mqtts.outbox")
    try:
        path = untimed_capture(os.path.join(work, "mqtts.kss"))
        url = "mqtts://station@127.0.0.1:%d/secure" % broker.port
        password = os.path.join(work, "password")
        with open(password, "w") as f:
            f.write("wrong\n")
        os.chmod(password, 0o644)
        env = {"SSL_CERT_FILE": os.path.join(ca, "ca.crt")}
        result = cli("--mqtt", url, "--mqtt-password-file", password, "--outbox", outbox, path, env=env)
        expect("3 records wait in the outbox" in result.stderr and "refused" in result.stderr,
               "a wrong password must be refused and told", result)
        expect("wrong" not in result.stderr, "the password was shown", result)
        expect("can be read by other users" in result.stderr,
               "a password file others can read must be told", result)
        with open(password, "w") as f:
            f.write("pa55word\n")
        os.chmod(password, 0o600)
        result = cli("--mqtt", url, "--mqtt-password-file", password, "--outbox", outbox, path, env=env)
        expect(": 3 records published" in result.stderr, "TLS and password publishing failed", result)
        expect("warning" not in result.stderr, "a password file of its owner alone is no warning", result)
    finally:
        broker.stop()


def case_bad_outbox(work):
    server = SidsServer(os.path.join(work, "bad"))
    try:
        bad = os.path.join(work, "not-an-outbox")
        with open(bad, "w") as f:
            f.write("these are someone's notes, not a database\n" * 20)
        before = open(bad, "rb").read()
        path = untimed_capture(os.path.join(work, "bad.kss"))
        result = cli("--share", server.url, *STATION, "--outbox", bad, "--csv=bad.csv", path)
        expect(result.returncode == 1 and "not-an-outbox: is no outbox" in result.stderr and
               "left as it is" in result.stderr, "a foreign outbox must be refused and told", result)
        expect("1 of 1 files read" in result.stdout and os.path.exists("bad.csv"), "the run did not decode", result)
        expect(open(bad, "rb").read() == before and not os.path.exists(bad + "-wal"), "the foreign file changed")
        expect(server.posts() == [], "frames were shared without an outbox")
    finally:
        server.stop()


CASES = ["usage", "sids", "untimed", "outage", "rejected_and_odd_answers", "tls", "mqtt", "mqtts_password",
         "bad_outbox"]


def main():
    global CLI, MAKE_CAPTURE
    CLI, MAKE_CAPTURE, workdir = (os.path.abspath(arg) for arg in sys.argv[1:4])
    chosen = sys.argv[4:] or CASES
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    os.chdir(workdir)
    os.environ["XDG_DATA_HOME"] = os.path.join(workdir, "data")  # never the user's outbox
    for name in chosen:
        function = globals()["case_" + name]
        if function.__code__.co_argcount:
            os.makedirs(os.path.join(workdir, name))
            function(os.path.join(workdir, name))
        else:
            function()
        print("ok " + name, flush=True)
    print("PASS")


if __name__ == "__main__":
    main()
