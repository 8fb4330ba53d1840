"""What the command line's live-session tests share: reading a program's
output as it comes, starting the KISS sender, and ending a session."""
import re
import subprocess
import sys
import threading
import time


def fail(message):
    sys.exit("FAIL: " + message)


class Lines:
    """The lines of a stream as they come, with the wall-clock time of each."""

    def __init__(self, stream):
        self.lines = []
        self.times = []
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def _read(self, stream):
        for line in stream:
            self.times.append(time.time())
            self.lines.append(line)

    def timed(self):
        """(time, line) pairs of the lines so far."""
        return list(zip(self.times, self.lines))

    def wait_for(self, pattern, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if any(re.search(pattern, line) for line in self.lines):
                return True
            time.sleep(0.05)
        return False

    def text(self):
        return "".join(self.lines)


def start_feeder(sender, rate, seconds):
    """The KISS sender serving `rate` HK frames a second for `seconds`; and its port."""
    feeder = subprocess.Popen([sys.executable, sender, "--rate", str(rate), "--seconds", str(seconds)],
                              stdout=subprocess.PIPE, text=True)
    return feeder, int(feeder.stdout.readline().split()[1])


def end_session(listener, feeder, out, err):
    """Stops whatever still runs and waits for the output to be read."""
    if listener.poll() is None:
        listener.kill()
        listener.wait()
    feeder.kill()
    feeder.wait()
    out.thread.join(5)
    err.thread.join(5)


def check_all_archived(cli, url, listener, out, err):
    """The session ended well and the archive at `url` holds as many records
    of each type as its summary says were received; returns those counts."""
    if listener.returncode != 0:
        fail("exit status %d\n%s%s" % (listener.returncode, out.text(), err.text()))
    summary = re.search(r"records: type 1 (\d+), type 2 (\d+), type 3 (\d+), type 4 (\d+)", out.text())
    if not summary:
        fail("no summary:\n" + out.text())
    received = [int(n) for n in summary.groups()]
    stats = subprocess.run([cli, "archive", url, "stats"], capture_output=True, text=True)
    archived = [int(m.group(1)) for m in re.finditer(r"^type \d: (\d+) records", stats.stdout, re.M)]
    if archived != received:
        fail("received %s records per type, the archive holds %s:\n%s%s" %
             (received, archived, stats.stdout, err.text()))
    sys.stdout.write(err.text())  # what the user was told, for the test's log
    return received
