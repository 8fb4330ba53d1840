#!/usr/bin/env python3
"""The sharing benchmark (see run_share_benchmark.sh):

    share_bench.py CLI MAKE_CAPTURE WORKDIR [MIB]

1. Reading the capture without sharing and with --share and --mqtt into a
   new outbox, best of three each. A run that shares waits up to 10 s at its
   end for deliveries before it exits; that wait is left out of its time.
2. `outbox --send` to the SiDS server alone, then to the broker alone, each
   until nothing waits: frames/s of each (delivered count over the time).
3. The same for SiDS against a lean server (fast_sids_server.py), which
   takes posts faster than the test's http.server.
The folder is removed at the end.
"""
import os
import re
import shutil
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "share"))
from share_servers import Broker, SidsServer  # noqa: E402

STATION = ["--station", "DL1ABC", "--location", "48.1375,-11.575", "--norad-id", "43017"]
END_WAIT = 10.0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def timed(command):
    start = time.monotonic()
    result = subprocess.run(command, capture_output=True, text=True)
    return time.monotonic() - start, result


def counts(cli, outbox):
    listing = subprocess.run([cli, "outbox", "--outbox", outbox], capture_output=True, text=True).stdout
    return {m.group(1): (int(m.group(2)), int(m.group(3)))
            for m in re.finditer(r"^(\S+): (\d+) waiting, (\d+) delivered", listing, re.M)}


def main():
    cli, make_capture, work = sys.argv[1:4]
    mib = int(sys.argv[4]) if len(sys.argv) > 4 else 100
    os.environ["XDG_DATA_HOME"] = os.path.join(work, "data")
    capture = os.path.join(work, "pass.kss")
    subprocess.run([make_capture, "--size", str(mib * 1024 * 1024), "--seed", "1", capture], check=True)
    server = SidsServer(os.path.join(work, "sids"), quiet=True)
    broker = Broker(os.path.join(work, "broker"))
    try:
        plain = min(timed([cli, "--no-side-files", capture])[0] for _ in range(3))
        mqtt_url = "mqtt://127.0.0.1:%d/bench" % broker.port
        # Best of three as well, each run into a new outbox (the ledger of a
        # used one would share nothing again).
        readings = []
        for run in range(3):
            outbox = os.path.join(work, "bench%d.outbox" % run)
            shared, result = timed([cli, "--no-side-files", "--share", server.url, "--mqtt", mqtt_url,
                                    "--outbox", outbox, *STATION, capture])
            if result.returncode != 0:
                sys.exit("sharing run failed:\n" + result.stderr)
            frames = int(re.search(r"(\d+) frames shared", result.stderr).group(1)) + \
                sum(int(n) for n in re.findall(r"^sorvane-hk-cli: (\d+) frames wait", result.stderr, re.M))
            waited = END_WAIT if " wait in the outbox" in result.stderr else 0.0
            readings.append((shared - waited, shared, waited))
        reading, shared, waited = min(readings)
        print("HK frames: %d" % frames)
        print("reading without sharing: %.2f s" % plain)
        print("reading with --share and --mqtt: %.2f s (%.2f s run less the %.0f s end wait), %.2fx;"
              " all three: %s s" % (reading, shared, waited, reading / plain,
                                    ", ".join("%.2f" % r[0] for r in readings)))
        print("outbox file: %.0f MiB" % (os.path.getsize(outbox) / 1048576))

        # Each destination alone, until everything is delivered.
        sids_outbox = os.path.join(work, "sids.outbox")
        mqtt_outbox = os.path.join(work, "mqtt.outbox")
        server.set_mode("503")
        subprocess.run([cli, "--no-side-files", "--share", server.url, "--outbox", sids_outbox, *STATION, capture],
                       capture_output=True)
        broker.stop()
        subprocess.run([cli, "--no-side-files", "--mqtt", mqtt_url, "--outbox", mqtt_outbox, capture],
                       capture_output=True)
        server.set_mode("201")
        broker.start()
        for name, box, url in (("SiDS", sids_outbox, server.url), ("MQTT", mqtt_outbox, mqtt_url)):
            waiting_before = counts(cli, box)[url][0]
            seconds, sent = timed([cli, "outbox", "--send", "--outbox", box])
            waiting, delivered = counts(cli, box)[url]
            print("%s: %d frames delivered in %.1f s: %.0f frames/s; %d wait%s" %
                  (name, delivered, seconds, delivered / seconds, waiting,
                   "" if sent.returncode == 0 else " (" + sent.stderr.strip() + ")"))
            if waiting or delivered != waiting_before:
                sys.exit("not everything was delivered")

        # SiDS again against a lean server (fast_sids_server.py), so that the
        # figure is the program's rather than Python's http.server's.
        fast_outbox = os.path.join(work, "fast.outbox")
        port = free_port()
        fast_url = "http://127.0.0.1:%d/sids" % port
        subprocess.run([cli, "--no-side-files", "--share", fast_url, "--outbox", fast_outbox, *STATION, capture],
                       capture_output=True)
        fast = subprocess.Popen([sys.executable, os.path.join(HERE, "fast_sids_server.py"),
                                 os.path.join(work, "fast.count"), str(port)], stdout=subprocess.PIPE, text=True)
        try:
            fast.stdout.readline()
            waiting_before = counts(cli, fast_outbox)[fast_url][0]
            seconds, sent = timed([cli, "outbox", "--send", "--outbox", fast_outbox])
            waiting, delivered = counts(cli, fast_outbox)[fast_url]
        finally:
            fast.terminate()
            fast.wait()
        with open(os.path.join(work, "fast.count")) as f:
            posts = int(f.read())
        print("SiDS (lean server): %d frames delivered in %.1f s: %.0f frames/s; %d wait; %d posts" %
              (delivered, seconds, delivered / seconds, waiting, posts))
        if waiting or delivered != waiting_before or posts != delivered:
            sys.exit("not everything was delivered to the lean server")
    finally:
        server.stop()
        broker.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
