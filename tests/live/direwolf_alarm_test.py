#!/usr/bin/env python3
"""A live link through a real Dire Wolf whose values cross the limits and which
then falls silent. The command line listens with --once, a limits file with a
persistence of 2 and "stale after = 3", and --alarm-log. Dire Wolf decodes
1200-baud audio of type-1 frames whose battery voltage goes red and back to
green; then its audio stops for longer than "stale after" while the link stays
up, and one more frame follows before Dire Wolf ends. Standard error must tell
the alarm, its return, the stale telemetry and its return, in that order, and
the log must hold the same events, and so must the archive (--archive), read
back with "archive DB alarms".

    direwolf_alarm_test.py CLI WORKDIR
"""
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "direwolf"))
import direwolf_kiss  # noqa: E402  (Dire Wolf on a free port, audio by gen_packets)

TIMEOUT = 120
STALE_AFTER = 3
SILENCE = 7  # seconds without audio, well beyond STALE_AFTER
VOLTS_PER_COUNT = 0.009971  # Battery Volt: frame positions 29 and 30
TIME = r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d"


def fail(message):
    sys.exit("FAIL: " + message)


def type1_frame(volts_raw):
    """A 51-byte type-1 HK frame: KISS command byte, 16 header bytes, the frame
    type three times at positions 18 to 20, the battery voltage at 29 and 30."""
    frame = bytearray(51)
    frame[17:20] = b"\x01\x01\x01"
    frame[28] = volts_raw >> 8
    frame[29] = volts_raw & 0xFF
    return bytes(frame)


def main():
    cli, workdir = (os.path.abspath(arg) for arg in sys.argv[1:3])
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    os.chdir(workdir)
    with open("limits.ini", "w", encoding="ascii") as f:
        f.write("Battery Volt = 6.0, 6.6, 8.2, 8.4, 2\nstale after = %d\n" % STALE_AFTER)

    # 7.40 V, then 5.90 V twice (red low after the second), then 7.40 V twice
    # (green after the second); after the silence one more frame.
    green, red = round(7.4 / VOLTS_PER_COUNT), round(5.9 / VOLTS_PER_COUNT)
    os.makedirs("audio")
    first = direwolf_kiss.make_audio([type1_frame(v) for v in (green, red, red, green, green)],
                                     os.path.abspath("audio"))
    after = direwolf_kiss.make_audio([type1_frame(green)], os.path.abspath("audio"))

    wolf = direwolf_kiss.DireWolf(os.path.abspath("audio"))
    try:
        wolf.wait_listening()
        listener = subprocess.Popen(
            [cli, "--listen", "127.0.0.1:%d" % wolf.port, "--once", "--record", "live.kss",
             "--decimal-dot", "--limits", "limits.ini", "--alarm-log", "alarms.csv",
             "--archive", os.path.abspath("archive.sqlite")],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        connected = listener.stdout.readline() + listener.stdout.readline()
        if b"link: connected" not in connected:
            listener.kill()
            fail("the command line did not connect to Dire Wolf: %r" % connected)
        watcher = wolf.connect()  # after the listener: Dire Wolf serves it second
        time.sleep(direwolf_kiss.CLIENT_SETTLE_SECONDS)
        wolf.process.stdin.write(first)
        wolf.process.stdin.flush()
        time.sleep(SILENCE)  # Dire Wolf waits for more audio: the link is up and silent
        wolf.process.stdin.write(after)
        wolf.process.stdin.flush()
        # Dire Wolf exits at the audio's end without handing on what it is
        # still handing on: the end waits until the watcher has every frame.
        direwolf_kiss.read_frames_from(watcher, 6)
        watcher.close()
        wolf.process.stdin.close()
        wolf.process.wait(timeout=TIMEOUT)
        out, err = listener.communicate(timeout=TIMEOUT)
    finally:
        wolf.stop()
    out, err = out.decode("utf-8", "replace"), err.decode("utf-8", "replace")
    print(out)
    print(err)
    if listener.returncode != 0:
        fail("the command line exited with %d" % listener.returncode)
    records = [line for line in out.splitlines() if line.startswith("type 1 ")]
    if len(records) != 6:
        fail("%d type-1 records received, 6 sent" % len(records))

    told = [line for line in err.splitlines() if line.startswith("alarm: ")]
    expected = [
        r"alarm: %s Battery Volt red low 5\.90 V" % TIME,
        r"alarm: %s Battery Volt green 7\.40 V" % TIME,
        r"alarm: %s type 1 stale" % TIME,
        r"alarm: %s type 1 fresh" % TIME,
    ]
    if len(told) != len(expected) or not all(re.fullmatch(e, t) for e, t in zip(expected, told)):
        fail("standard error told %r" % told)

    with open("alarms.csv", "rb") as f:
        log = f.read().decode("ascii").split("\r\n")
    number = r"[0-9.e+-]+"
    wanted = [r"Time;Channel;State;Value", r"%s;Battery Volt;red low;%s" % (TIME, number),
              r"%s;Battery Volt;green;%s" % (TIME, number), r"%s;type 1;stale;" % TIME,
              r"%s;type 1;fresh;" % TIME, ""]
    if len(log) != len(wanted) or not all(re.fullmatch(w, line) for w, line in zip(wanted, log)):
        fail("the alarm log is %r" % log)
    # The values read back as exactly the decoded ones.
    if [float(line.split(";")[3]) for line in log[1:3]] != [red * VOLTS_PER_COUNT,
                                                            green * VOLTS_PER_COUNT]:
        fail("the logged values are not the decoded ones: %r" % log[1:3])
    # Each line of the log tells what standard error told, at the same time.
    for line, message in zip(log[1:], told):
        when, channel, state, _ = line.split(";")
        if not message.startswith("alarm: %s %s %s" % (when, channel, state)):
            fail("log line %r and message %r differ" % (line, message))
    # The archive holds the same events, the stale and fresh ones included.
    archived = subprocess.run([cli, "archive", "archive.sqlite", "alarms"], capture_output=True,
                              timeout=TIMEOUT)
    with open("alarms.csv", "rb") as f:
        if archived.returncode != 0 or archived.stdout != f.read():
            fail("the archive lists %r (%r)" % (archived.stdout, archived.stderr))
    print("PASS")


if __name__ == "__main__":
    main()
