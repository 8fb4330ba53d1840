#!/usr/bin/env python3
"""The command line's alarm log against a computation of its own.

Generated batches of captures are read with --limits and --alarm-log. The
limits are made from the values the captures hold (quantiles, a limit equal
to a value that occurs, open limits, persistence 1 to 3), and the expected
events are computed here from the frames themselves with the independent
model's field tables: every record of a batch in order, states carried across
its files, a value that could not be converted changing nothing. The log must
have the same lines: header, times, channels and states byte for byte, values
that read back as exactly the expected number, CR LF line ends. A few lines of
the limits file are wrong on purpose: each must be told with its line number
and the rest used.

    check_alarm_log.py CLI MAKE_CAPTURE WORKDIR
"""
import math
import os
import random
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "model"))
import hk_model as m  # noqa: E402

CRLF = b"\r\n"
BATCHES = 4


def fail(message):
    sys.exit("FAIL: " + message)


def records_of(paths):
    """(reception time text, frame type, values) of every HK frame, NaN where a
    conversion fails or the channel is of another type."""
    records = []
    rx_timestamp = b""
    for path in m.sort_batch(paths):
        with open(path, "rb") as f:
            content = f.read()
        for _, chunk in m.split_chunks(content):
            if not chunk:
                continue
            frame = bytes(m.unescape(chunk))[:-1]
            if frame and frame[0] == m.TIMESTAMP_COMMAND:
                rx_timestamp = frame[1:][:m.RX_TIMESTAMP_MAX]
                continue
            if len(frame) != m.HK_FRAME_LENGTH:
                continue
            buf = bytearray(1) + frame  # frame positions 1 to 51
            frame_type = buf[18]
            if buf[18] != buf[19] or buf[19] != buf[20] or frame_type not in m.FIELD_TABLES:
                continue
            values = [math.nan] * m.CHANNEL_COUNT
            for position, reader, channel, formula in m.FIELD_TABLES[frame_type]:
                try:
                    values[channel] = float(formula(reader(buf, position)))
                except m.ConversionFailure:
                    pass
            records.append((rx_timestamp, frame_type, values))
    return records


def make_limits(rng, records):
    """{channel: (red low, amber low, amber high, red high, persistence)} from the values."""
    limits = {}
    for frame_type, fields in m.FIELD_TABLES.items():
        for _, _, channel, _ in fields:
            values = sorted(v for _, t, vs in records if t == frame_type
                            for v in [vs[channel]] if not math.isnan(v))
            if len(values) < 10 or rng.random() < 0.1:
                continue

            def at(q):
                return values[min(len(values) - 1, int(q * len(values)))]
            quartet = [at(rng.uniform(0.0, 0.1)), at(rng.uniform(0.1, 0.3)),
                       at(rng.uniform(0.7, 0.9)), at(rng.uniform(0.9, 1.0))]
            quartet = [None if rng.random() < 0.15 else v for v in quartet]
            if all(v is None for v in quartet):
                quartet[2] = values[len(values) // 2]
            limits[channel] = quartet + [rng.choice([1, 1, 2, 3])]
    return limits


def limit_text(value):
    return "-" if value is None else repr(value)


def write_limits(rng, limits, path):
    """The limits file, keys by number or by caption in any case; returns the
    problems it must give (line number, text) and the channels refused."""
    lines = ["# generated limits", ""]
    problems = []
    for channel, (rl, al, ah, rh, persistence) in sorted(limits.items()):
        caption = m.CAPTIONS[channel].strip()
        key = str(channel) if rng.random() < 0.5 else rng.choice([caption, caption.upper(), caption.lower()])
        fields = [limit_text(v) for v in (rl, al, ah, rh)]
        if persistence != 1 or rng.random() < 0.3:
            fields.append(str(persistence))
        lines.append("%s = %s" % (key, ", ".join(fields)))
    # Wrong lines: each is told and the rest of the file used.
    refused = [c for c in range(m.CHANNEL_COUNT) if c not in limits and m.channel_group(c)
               and c not in (16, 38, 55)][:2]
    bad = [("nonsense here", 'no "="')]
    if refused:
        bad.append(("%d = 1, 2, 3, 4, 0" % refused[0],
                    'the persistence must be a whole number of 1 or more, not "0"'))
    if len(refused) > 1:
        bad.append(("%d = 1, 3, 2, 4" % refused[1],
                    "limits out of order: they must run red low <= amber low <= amber high <= red high"))
    for text, why in bad:
        at = rng.randrange(2, len(lines) + 1)
        lines.insert(at, text)
        problems = [(n + 1 if n >= at + 1 else n, w) for n, w in problems]
        problems.append((at + 1, why))
    with open(path, "w", encoding=m.TEXT_CODEC, newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")
    return sorted(problems)


def state_of(limit, value):
    rl, al, ah, rh, _ = limit
    if rl is not None and value < rl:
        return "red low"
    if rh is not None and value > rh:
        return "red high"
    if al is not None and value < al:
        return "amber low"
    if ah is not None and value > ah:
        return "amber high"
    return "green"


def expected_events(limits, records):
    """(time, channel, state, value) of every change, with the persistence."""
    state = {c: "green" for c in limits}
    pending = {c: (None, 0) for c in limits}
    events = []
    for time, frame_type, values in records:
        for _, _, channel, _ in m.FIELD_TABLES[frame_type]:
            if channel not in limits or math.isnan(values[channel]):
                continue
            now = state_of(limits[channel], values[channel])
            if now == state[channel]:
                pending[channel] = (None, 0)
                continue
            candidate, count = pending[channel]
            count = count + 1 if candidate == now else 1
            pending[channel] = (now, count)
            if count >= limits[channel][4]:
                state[channel] = now
                pending[channel] = (None, 0)
                events.append((time, m.CAPTIONS[channel].strip().encode(m.TEXT_CODEC),
                               now.encode(), values[channel]))
    return events


def check_batch(cli, make_capture, folder, seed):
    rng = random.Random(seed)
    os.makedirs(folder)
    captures = os.path.join(folder, "captures")
    subprocess.run([make_capture, "--files", str(rng.randint(1, 3)), "--size",
                    str(rng.randint(20000, 80000)), "--dir", captures, "--seed", str(seed)],
                   check=True, stdout=subprocess.DEVNULL)
    paths = [os.path.join(captures, name) for name in os.listdir(captures)]
    records = records_of(paths)
    limits = make_limits(rng, records)
    limits_path = os.path.join(folder, "limits.ini")
    problems = write_limits(rng, limits, limits_path)
    log = os.path.join(folder, "alarms.csv")
    run = subprocess.run([cli, "--no-side-files", "--limits", limits_path, "--alarm-log", log]
                         + paths, capture_output=True)
    if run.returncode != 0:
        fail("batch %d: exit status %d: %r" % (seed, run.returncode, run.stderr))
    told = [line for line in run.stderr.decode().splitlines() if " line " in line]
    wanted = ["sorvane-hk-cli: %s line %d: %s" % (limits_path, n, why) for n, why in problems]
    if told != wanted:
        fail("batch %d: the limits file's problems were told as %r, not %r" % (seed, told, wanted))

    with open(log, "rb") as f:
        content = f.read()
    if not content.endswith(CRLF) or b"\n" in content.replace(CRLF, b""):
        fail("batch %d: the log's lines do not all end in CR LF" % seed)
    lines = content.split(CRLF)[:-1]
    if lines[0] != b"Time;Channel;State;Value":
        fail("batch %d: header %r" % (seed, lines[0]))
    expected = expected_events(limits, records)
    if len(lines) - 1 != len(expected):
        fail("batch %d: %d events logged, %d expected" % (seed, len(lines) - 1, len(expected)))
    for number, (line, (time, channel, state, value)) in enumerate(zip(lines[1:], expected), 2):
        fields = line.split(b";")
        if fields[:3] != [time, channel, state]:
            fail("batch %d, log line %d: %r, expected %r" % (seed, number, line, (time, channel, state)))
        if b"," in fields[3] or float(fields[3]) != value:
            fail("batch %d, log line %d: value %r does not read back as %r" % (seed, number, fields[3], value))
    states = {s for _, _, s, _ in expected}
    print("batch %d: %d records, %d channels watched, %d events (%s), %d problems told"
          % (seed, len(records), len(limits), len(expected), b", ".join(sorted(states)).decode(),
             len(problems)))
    return len(expected)


def main():
    cli, make_capture, workdir = (os.path.abspath(arg) for arg in sys.argv[1:4])
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    total = 0
    for seed in range(1, BATCHES + 1):
        total += check_batch(cli, make_capture, os.path.join(workdir, "batch%d" % seed), seed)
    if total == 0:
        fail("no batch gave an event")
    print("PASS")


if __name__ == "__main__":
    main()
