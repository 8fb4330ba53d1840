#!/usr/bin/env python3
"""The command line under a file size limit (ulimit -f) and a umask of 000.

Past the limit a write fails with EFBIG and is told like any other failed
write: the batch with --csv --tlm --debug-listing exits with 1 and names
each file that could not be written, the old files stay as they were (the
side file too), and no temporary file is left behind. A live recording
stops with a message while decoding goes on. Whatever the umask, outputs
are created 0644 and recordings 0640.

    file_limits_test.py CLI MAKE_CAPTURE SENDER DATA_DIR WORKDIR
"""
import os
import re
import shutil
import stat
import subprocess
import sys

LIMIT_BLOCKS = 200  # ulimit -f: far below the listing, the side file and the CSV file
failures = []


def fail(message):
    failures.append(message)


def limited(command, limit=None, umask=None):
    """The command through a shell that sets the file size limit and umask
    first; the child gets the default action of SIGXFSZ, as from a shell."""
    prefix = ""
    if limit is not None:
        prefix += "ulimit -f %d && " % limit
    if umask is not None:
        prefix += "umask %s && " % umask
    return ["sh", "-c", prefix + 'exec "$0" "$@"'] + command


def read(path):
    with open(path, "rb") as f:
        return f.read()


def mode(path):
    return stat.S_IMODE(os.stat(path).st_mode)


def start_sender(sender, rate, seconds):
    process = subprocess.Popen([sys.executable, sender, "--rate", str(rate), "--seconds", str(seconds)],
                               stdout=subprocess.PIPE, text=True)
    line = process.stdout.readline()
    if not line.startswith("PORT "):
        sys.exit("FAIL: the sender did not start")
    return process, int(line.split()[1])


def batch_past_the_limit(cli, make_capture):
    subprocess.run([make_capture, "--size", "3000000", "--seed", "4", "big.kss"], check=True,
                   stdout=subprocess.DEVNULL)
    old = {"big.bin": b"the old side file", "dbg.txt": b"the old listing", "big.csv": b"the old CSV"}
    for name, content in old.items():
        with open(name, "wb") as f:
            f.write(content)
    run = subprocess.run(limited([cli, "--csv", "--tlm", "--debug-listing", "dbg.txt", "big.kss"],
                                 limit=LIMIT_BLOCKS),
                         capture_output=True, text=True, timeout=120)
    if run.returncode != 1:
        fail("batch: exit status %d (153 or -25: killed by SIGXFSZ)\n%s" % (run.returncode, run.stderr))
    for text in ("big.kss: cannot write side file: File too large",
                 "dbg.txt could not be written: File too large",
                 "big.csv could not be written: File too large",
                 "big.tlm has been written"):
        if text not in run.stderr:
            fail("batch: '%s' not told:\n%s" % (text, run.stderr))
    for name, content in old.items():
        if read(name) != content:
            fail("batch: the old %s was not kept" % name)
    left = [name for name in os.listdir(".") if ".tmp" in name]
    if left:
        fail("batch: temporary files left behind: %s" % left)


def batch_with_umask_000(cli, data):
    shutil.copyfile(os.path.join(data, "sample.kss"), "pass.kss")
    run = subprocess.run(limited([cli, "--csv", "--tlm", "--debug-listing", "pass.txt", "pass.kss"],
                                 umask="000"),
                         capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        fail("umask 000: exit status %d\n%s" % (run.returncode, run.stderr))
    for name in ("pass.bin", "pass.csv", "pass.tlm", "pass.txt"):
        if not os.path.exists(name) or mode(name) != 0o644:
            fail("umask 000: %s is %s, not 0644" % (name, os.path.exists(name) and oct(mode(name))))


def live_past_the_limit(cli, sender):
    feeder, port = start_sender(sender, 2000, 4)
    run = subprocess.run(limited([cli, "--listen", "127.0.0.1:%d" % port, "--record", "rec.kss", "--once"],
                                 limit=LIMIT_BLOCKS),
                         capture_output=True, text=True, timeout=60)
    feeder.wait()
    if run.returncode < 0 or run.returncode > 1:
        fail("live: exit status %d (killed by SIGXFSZ?)\n%s" % (run.returncode, run.stderr[-2000:]))
    if not re.search(r"recording rec\.kss stopped: File too large; decoding goes on", run.stderr):
        fail("live: the stopped recording was not told:\n%s" % run.stderr[-2000:])
    received = re.search(r"^listened to \S+: (\d+) frames", run.stdout, re.M)
    back = subprocess.run([cli, "--no-side-files", "rec.kss"], capture_output=True, text=True)
    kept = re.search(r"files read, (\d+) frames", back.stdout)
    if not received or not kept:
        fail("live: no summary\n%s\n%s" % (run.stdout[-2000:], back.stdout))
        return
    if not int(kept.group(1)) < int(received.group(1)):
        fail("live: %s frames kept of %s received: the limit was never reached"
             % (kept.group(1), received.group(1)))
    if os.path.getsize("rec.kss") > LIMIT_BLOCKS * 1024:
        fail("live: the recording grew past the limit")


def live_with_umask_000(cli, sender):
    feeder, port = start_sender(sender, 50, 1)
    run = subprocess.run(limited([cli, "--listen", "127.0.0.1:%d" % port, "--record", "u.kss", "--once",
                                  "--csv"], umask="000"),
                         capture_output=True, text=True, timeout=60)
    feeder.wait()
    if run.returncode != 0:
        fail("live, umask 000: exit status %d\n%s" % (run.returncode, run.stderr))
    for name, wanted in (("u.kss", 0o640), ("u.bin", 0o640), ("u.csv", 0o644)):
        if not os.path.exists(name) or mode(name) != wanted:
            fail("live, umask 000: %s is %s, not %s"
                 % (name, os.path.exists(name) and oct(mode(name)), oct(wanted)))


def main():
    cli, make_capture, sender, data, workdir = (os.path.abspath(arg) for arg in sys.argv[1:6])
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    os.chdir(workdir)
    batch_past_the_limit(cli, make_capture)
    batch_with_umask_000(cli, data)
    if os.path.exists(sender):
        live_past_the_limit(cli, sender)
        live_with_umask_000(cli, sender)
    if failures:
        sys.exit("FAIL: " + "\nFAIL: ".join(failures))
    print("PASS")


if __name__ == "__main__":
    main()
