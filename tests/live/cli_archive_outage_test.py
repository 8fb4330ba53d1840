#!/usr/bin/env python3
"""A live session archiving into PostgreSQL whose server is stopped in the
middle and started again: the decoding and the recording go on, the user is
told that archiving paused and when it resumed, and in the end the archive
holds every received record exactly once (importing the recording adds
nothing). The session runs against a cluster of its own, since it is stopped.

    cli_archive_outage_test.py CLI SENDER CLUSTER_SCRIPT WORKDIR
"""
import os
import re
import shutil
import subprocess
import sys
import time

from live_session_support import Lines, check_all_archived, end_session, fail, start_feeder


def main():
    cli, sender, cluster, workdir = (os.path.abspath(arg) for arg in sys.argv[1:5])
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    os.chmod(workdir, 0o755)  # the server, run as its own user, keeps its cluster inside
    os.chdir(workdir)
    pg = os.path.join(workdir, "pg")
    subprocess.run([cluster, "start", pg], check=True)
    try:
        run(cli, sender, cluster, pg)
    finally:
        subprocess.run([cluster, "stop", pg])
    print("PASS")


def run(cli, sender, cluster, pg):
    url = open(os.path.join(pg, "url")).read().strip()
    feeder, port = start_feeder(sender, 20, 24)
    listener = subprocess.Popen([cli, "--listen", "127.0.0.1:%d" % port, "--once", "--archive", url,
                                 "--record", "pass.kss", "--no-side-files"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    out, err = Lines(listener.stdout), Lines(listener.stderr)
    try:
        if not out.wait_for(r"^archiving to ", 10) or not out.wait_for(r"^type \d #", 10):
            fail("the session did not start archiving:\n" + out.text() + err.text())
        time.sleep(2)
        subprocess.run([cluster, "pause", pg], check=True)
        if not err.wait_for(r"archiving paused: .*cannot|archiving paused: .*connection", 10):
            fail("the stopped server was not told:\n" + err.text())
        records_before = len(out.lines)
        time.sleep(3)
        if len(out.lines) <= records_before:
            fail("decoding stopped with the archive")
        subprocess.run([cluster, "resume", pg], check=True)
        if not err.wait_for(r"archiving resumed: \d+ records? that waited archived in ", 20):
            fail("the archive did not catch up:\n" + err.text())
        listener.wait(timeout=60)
    finally:
        end_session(listener, feeder, out, err)
    received = check_all_archived(cli, url, listener, out, err)
    again = subprocess.run([cli, "--no-side-files", "--archive", url, "pass.kss"],
                           capture_output=True, text=True)
    if not re.search(r": 0 records added, %d already archived" % sum(received), again.stderr):
        fail("the recording holds records the archive lacks:\n" + again.stdout + again.stderr)


if __name__ == "__main__":
    main()
