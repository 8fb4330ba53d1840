#!/usr/bin/env python3
"""The command line's live session ends cleanly on SIGINT, on SIGTERM and
after --duration: the summary is printed, the exit status is 0, and the
recording holds exactly the frames that were received. A recording never
replaces an existing file.

    cli_stop_test.py CLI SENDER WORKDIR
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import time


def fail(message):
    sys.exit("FAIL: " + message)


def start_sender(sender, rate, seconds):
    process = subprocess.Popen([sys.executable, sender, "--rate", str(rate), "--seconds", str(seconds)],
                               stdout=subprocess.PIPE, text=True)
    line = process.stdout.readline()
    if not line.startswith("PORT "):
        fail("the sender did not start")
    return process, int(line.split()[1])


def frames_in(output):
    match = re.search(r"^listened to \S+: (\d+) frames", output, re.M)
    if not match:
        fail("no summary in:\n" + output)
    return int(match.group(1))


def check_recording(cli, path, received):
    back = subprocess.run([cli, "--no-side-files", path], capture_output=True, text=True)
    match = re.search(r"files read, (\d+) frames", back.stdout)
    if not match or int(match.group(1)) != received:
        fail("%s reads back with %s frames, %d were received" % (path, match and match.group(1), received))


def main():
    cli, sender, workdir = (os.path.abspath(arg) for arg in sys.argv[1:4])
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    os.chdir(workdir)

    for stop in (signal.SIGINT, signal.SIGTERM):
        feeder, port = start_sender(sender, 200, 30)
        name = "stopped-%d.kss" % stop
        # SIGTERM's session keeps no side file.
        side = [] if stop == signal.SIGINT else ["--no-side-files"]
        listener = subprocess.Popen([cli, "--listen", "127.0.0.1:%d" % port, "--record", name] + side,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        time.sleep(1.5)
        listener.send_signal(stop)
        output = listener.communicate(timeout=30)[0]
        feeder.kill()
        feeder.wait()
        if listener.returncode != 0:
            fail("signal %d: exit status %d\n%s" % (stop, listener.returncode, output))
        received = frames_in(output)
        if received == 0:
            fail("signal %d: nothing was received" % stop)
        check_recording(cli, name, received)
        if os.path.exists(name.replace(".kss", ".bin")) != (stop == signal.SIGINT):
            fail("signal %d: a side file where none was asked for, or none where one was" % stop)

    # --duration ends a silent session; its recording is the UTC-named file here.
    feeder, port = start_sender(sender, 0, 30)
    started = time.monotonic()
    run = subprocess.run([cli, "--listen", "127.0.0.1:%d" % port, "--duration", "1"],
                         capture_output=True, text=True, timeout=30)
    feeder.kill()
    feeder.wait()
    if run.returncode != 0 or frames_in(run.stdout) != 0 or time.monotonic() - started > 10:
        fail("--duration 1: status %d\n%s%s" % (run.returncode, run.stdout, run.stderr))
    named = [n for n in os.listdir(".") if re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d-\d\d-\d\dZ\.kss", n)]
    if len(named) != 1:
        fail("no UTC-named recording in the current folder: %s" % os.listdir("."))

    # An existing file is never replaced.
    with open("taken.kss", "w") as f:
        f.write("keep")
    run = subprocess.run([cli, "--listen", "127.0.0.1:9", "--record", "taken.kss"],
                         capture_output=True, text=True, timeout=30)
    if run.returncode != 1 or "already exists" not in run.stderr or open("taken.kss").read() != "keep":
        fail("an existing recording: status %d, %s" % (run.returncode, run.stderr))
    print("PASS")


if __name__ == "__main__":
    main()
