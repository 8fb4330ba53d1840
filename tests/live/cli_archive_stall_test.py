#!/usr/bin/env python3
"""A live session whose archive stalls: records keep coming out as the frames
arrive, each stamped with the second it arrived in, and SIGTERM still ends
the session within 2 s, telling what the archive did not get and that the
recording holds it. In the black-hole case the SiDS server and the MQTT
broker never answer either, and what waits for them is told.

    cli_archive_stall_test.py blackhole CLI SENDER WORKDIR
        the archive's address accepts connections and never answers
    cli_archive_stall_test.py sigstop CLI SENDER CLUSTER_SCRIPT WORKDIR
        a PostgreSQL server that archived the first records is frozen
        (SIGSTOP) for a while, then goes on; in the end the archive holds
        every record exactly once
"""
import calendar
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

from live_session_support import Lines, check_all_archived, end_session, fail, start_feeder

RATE = 20  # frames a second from the TNC
FREEZE_S = 20  # longer than the archive's own waits

RECORD = re.compile(r"^type \d #\d+ (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) ")


def check_records_kept_pace(out, since, until):
    """Record lines printed between `since` and `until` came steadily, and
    each carries the second its frame arrived in."""
    numbered = [(seen, RECORD.match(line)) for seen, line in out.timed()]
    numbered = [(k, seen, calendar.timegm(time.strptime(m.group(1), "%Y-%m-%d %H:%M:%S")))
                for k, (seen, m) in enumerate((seen, m) for seen, m in numbered if m)]
    # Frame k leaves the TNC k / RATE s after the first: each line's delay
    # beyond the least delay seen is how late it came out.
    offset = min(seen - k / RATE for k, seen, _ in numbered)
    numbered = [(k, seen, stamp) for k, seen, stamp in numbered if since <= seen <= until]
    delay = max(seen - k / RATE - offset for k, seen, _ in numbered)
    if delay > 0.5:
        fail("a record line came %.2f s after its frame" % delay)
    records = [(seen, stamp) for _, seen, stamp in numbered]
    expected = (until - since) * RATE
    if len(records) < 0.7 * expected:
        fail("%d records printed in %.1f s while %d frames came" % (len(records), until - since, expected))
    gaps = [b[0] - a[0] for a, b in zip(records, records[1:])]
    if max(gaps) > 1.0:
        fail("records stalled for %.2f s" % max(gaps))
    # The stamp is the whole second of arrival, so it may trail by up to 1 s,
    # plus the way from the reader to the printed line.
    late = max(seen - stamp for seen, stamp in records)
    early = min(seen - stamp for seen, stamp in records)
    if late >= 2.0 or early < -0.5:
        fail("reception times off by %.2f to %.2f s" % (early, late))
    print("%d records in %.1f s, longest gap %.2f s, at most %.2f s after their frames, "
          "stamps %.2f to %.2f s behind" % (len(records), until - since, max(gaps), delay, early, late))


def start_listener(cli, sender, archive, seconds, extra=()):
    feeder, port = start_feeder(sender, RATE, seconds)
    listener = subprocess.Popen([cli, "--listen", "127.0.0.1:%d" % port, "--once", "--archive", archive,
                                 "--record", "pass.kss", "--no-side-files", *extra],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    return feeder, listener, Lines(listener.stdout), Lines(listener.stderr)


def stop_within(listener, seconds, out, err):
    asked = time.monotonic()
    listener.send_signal(signal.SIGTERM)
    try:
        listener.wait(timeout=10)
    except subprocess.TimeoutExpired:
        listener.kill()
        fail("SIGTERM did not end the session within 10 s:\n" + err.text())
    took = time.monotonic() - asked
    out.thread.join(5)
    err.thread.join(5)
    if took > seconds:
        fail("SIGTERM took %.2f s to end the session:\n%s" % (took, err.text()))
    print("SIGTERM ended the session in %.2f s" % took)


def black_hole(cli, sender):
    hole = socket.socket()
    hole.bind(("127.0.0.1", 0))
    hole.listen(16)
    accepted = []
    threading.Thread(target=lambda: [accepted.append(hole.accept()) for _ in iter(int, 1)],
                     daemon=True).start()
    port = hole.getsockname()[1]
    url = "postgresql://hk@127.0.0.1:%d/hk?connect_timeout=30" % port
    # The SiDS server and the MQTT broker are the same black hole.
    sharing = ["--station", "T3ST", "--location", "48.1375,11.575", "--norad-id", "99999",
               "--outbox", "outbox.sqlite", "--share", "http://127.0.0.1:%d/sids" % port,
               "--mqtt", "mqtt://127.0.0.1:%d" % port]
    feeder, listener, out, err = start_listener(cli, sender, url, 30, sharing)
    try:
        if not out.wait_for(RECORD.pattern, 15):
            fail("no record came:\n" + out.text() + err.text())
        since = time.time()
        time.sleep(6)
        check_records_kept_pace(out, since, time.time())
        if not accepted:
            fail("the session never tried the archive")
        stop_within(listener, 2.0, out, err)
    finally:
        end_session(listener, feeder, out, err)
    told = err.text()
    if not re.search(r"\d+ records received are not archived: .*the recording has them", told):
        fail("the end did not tell what the archive lacks and where it is:\n" + told)
    if "hk@" in told and "password" in told:
        fail("the message echoes the location:\n" + told)
    if not re.search(r"\d+ (frames|records|items)? ?wait in the outbox for http://127\.0\.0\.1:%d/sids" % port,
                     told):
        fail("the end did not tell what waits for the SiDS server:\n" + told)
    sys.stdout.write(told)  # what the user was told, for the test's log
    size = os.path.getsize("pass.kss")
    if size < 100 * 51:
        fail("the recording holds %d bytes, not the frames received" % size)


def process_tree(pid):
    """`pid` and all its descendants, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                stat = open("/proc/%s/stat" % entry).read()
            except OSError:
                continue
            parent = int(stat.rsplit(")", 1)[1].split()[1])
            children.setdefault(parent, []).append(int(entry))
    tree, todo = [], [pid]
    while todo:
        current = todo.pop()
        tree.append(current)
        todo.extend(children.get(current, []))
    return tree


def frozen_server(cli, sender, cluster, workdir):
    pg = os.path.join(workdir, "pg")
    subprocess.run([cluster, "start", pg], check=True)
    try:
        url = open(os.path.join(pg, "url")).read().strip()
        postmaster = int(open(os.path.join(pg, "data", "postmaster.pid")).readline())
        feeder, listener, out, err = start_listener(cli, sender, url, FREEZE_S + 10)
        try:
            if not out.wait_for(r"^archiving to ", 15) or not out.wait_for(RECORD.pattern, 15):
                fail("the session did not start archiving:\n" + out.text() + err.text())
            time.sleep(2)
            frozen = process_tree(postmaster)
            for pid in frozen:
                os.kill(pid, signal.SIGSTOP)
            since = time.time()
            try:
                time.sleep(FREEZE_S)
                check_records_kept_pace(out, since, time.time())
            finally:
                for pid in frozen:
                    os.kill(pid, signal.SIGCONT)
            listener.wait(timeout=90)
        finally:
            end_session(listener, feeder, out, err)
        check_all_archived(cli, url, listener, out, err)
    finally:
        subprocess.run([cluster, "stop", pg])


def main():
    mode = sys.argv[1]
    args = [os.path.abspath(arg) for arg in sys.argv[2:]]
    workdir = args[-1]
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    os.chmod(workdir, 0o755)  # the server, run as its own user, keeps its cluster inside
    os.chdir(workdir)
    if mode == "blackhole":
        black_hole(args[0], args[1])
    else:
        frozen_server(args[0], args[1], args[2], workdir)
    print("PASS")


if __name__ == "__main__":
    main()
