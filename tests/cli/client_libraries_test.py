#!/usr/bin/env python3
"""The client libraries of PostgreSQL, SiDS and MQTT, and Qt (live reception
only), are loaded only when a run needs them: reading captures loads none of
them, and a PostgreSQL archive loads libpq (the dynamic loader's own trace,
LD_DEBUG=libs, shows what it loads). A live run is handed over to the live
program beside the command line, and says so when it is not there.

    client_libraries_test.py CLI DATA_DIR WORKDIR
"""
import os
import shutil
import socket
import subprocess
import sys

CLIENT_LIBRARIES = ["libpq.so.5", "libcurl.so.4", "libmosquitto.so.1", "libQt6Core.so.6"]
failures = []


def loaded(cli, args, workdir):
    """Exit code, output, and the client libraries the loader looked for."""
    env = dict(os.environ, LD_DEBUG="libs", LD_DEBUG_OUTPUT=os.path.join(workdir, "trace"))
    for name in os.listdir(workdir):
        if name.startswith("trace"):
            os.remove(os.path.join(workdir, name))
    run = subprocess.run([cli] + args, cwd=workdir, env=env, capture_output=True, timeout=60)
    trace = ""
    for name in os.listdir(workdir):
        if name.startswith("trace"):
            with open(os.path.join(workdir, name), errors="replace") as f:
                trace += f.read()
    if "find library=" not in trace:
        failures.append("the loader's trace is empty: %r" % trace[:200])
    found = [library for library in CLIENT_LIBRARIES if "find library=" + library in trace]
    return run.returncode, (run.stdout + run.stderr).decode(errors="replace"), found


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    cli, data, workdir = sys.argv[1:4]
    cli = os.path.abspath(cli)
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    sample = os.path.join(data, "sample.kss")

    code, output, found = loaded(cli, ["--no-side-files", sample], workdir)
    if code != 0 or "1 of 1 files read" not in output:
        failures.append("reading a capture: exit %d\n%s" % (code, output))
    if found:
        failures.append("reading a capture loaded %s" % ", ".join(found))

    # Nothing listens on the port: libpq is loaded, and tells why it could not connect.
    location = "postgresql://127.0.0.1:%d/archive" % free_port()
    code, output, found = loaded(cli, ["--no-side-files", "--archive", location, sample], workdir)
    if found != ["libpq.so.5"]:
        failures.append("a PostgreSQL archive loaded %s, not libpq.so.5 alone" % found)
    if "connect" not in output.lower():
        failures.append("the refused connection is not told:\n%s" % output)

    # The command line alone, without its live program: a live run says what is missing.
    alone = os.path.join(workdir, "alone")
    os.makedirs(alone)
    shutil.copy(cli, alone)
    run = subprocess.run([os.path.join(alone, os.path.basename(cli)), "--listen",
                          "127.0.0.1:%d" % free_port(), "--duration", "1"],
                         cwd=workdir, capture_output=True, timeout=60)
    told = run.stderr.decode(errors="replace")
    if run.returncode != 1 or "live reception is not installed: sorvane-hk-live" not in told:
        failures.append("a live run without the live program: exit %d\n%s" % (run.returncode, told))

    for failure in failures:
        print("FAIL: " + failure)
    print("FAIL" if failures else "PASS")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
