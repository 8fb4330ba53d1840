"""Runs sorvane-hk-cli on seeded random captures and compares every output with hk_model.

For each case it writes a batch of 1 to 3 captures into a fresh folder, runs the
program once per report position (1, the type-1 count, 0, 1001, 5000) and
compares byte for byte: the side files, the debug listing, the CSV file, the
report and the exit status. A batch with a frame longer than 512 bytes in its
middle capture must stop there: no side file for the captures after it.

    check_against_cli.py --cli PATH [--cases N] [--seed S] [--keep]
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hk_model as m  # noqa: E402

REPORT_POSITIONS = (1, None, 0, 1001, 5000)   # None stands for the type-1 count
CLI_TIMEOUT_SECONDS = 60


# ---------------------------------------------------------------- capture generator

def be16(value):
    return bytes([(value >> 8) & 0xFF, value & 0xFF])


class CaptureGenerator:
    def __init__(self, rng):
        self.rng = rng

    def escape(self, logical):
        """Escapes a chunk; an FESC that escapes nothing is left bare when that reads the same."""
        rng = self.rng
        out = bytearray()
        for i, byte in enumerate(logical):
            following = logical[i + 1] if i + 1 < len(logical) else None
            if byte == m.FEND:
                out += bytes([m.FESC, m.TFEND])
            elif byte == m.FESC and (following is None or following not in (m.TFEND, m.TFESC)) and rng.random() < 0.5:
                out.append(m.FESC)
            elif byte == m.FESC:
                out += bytes([m.FESC, m.TFESC])
            else:
                out.append(byte)
        assert m.unescape(bytes(out)) == logical, "generator and reader disagree on escaping"
        return bytes(out)

    def chunk(self, frame):
        """The frame and its extra byte, escaped; the extra byte is often an FESC."""
        rng = self.rng
        extra = rng.choice([0x00, m.FESC, m.FEND, m.TFEND, rng.randrange(256)])
        return self.escape(frame + bytes([extra]))

    def timestamp_frame(self):
        rng = self.rng
        length = rng.randint(0, 30)
        if rng.random() < 0.5:
            text = b"2019-01-22 08:05:%02d.123456789Z" % rng.randrange(60)
            text = text[:length]
        else:
            text = bytes(rng.choice([rng.randrange(0x20, 0x7F), rng.randrange(0x80, 0x100), rng.randrange(0x20),
                                     ord(";"), m.FEND, m.FESC, ord('"'), 0x0D, 0x0A, 0x00,
                                     rng.choice(b"=+-@"), rng.randrange(0x30, 0x3A)])
                         for _ in range(length))
        return b"\x09" + text

    def type_bytes(self):
        rng = self.rng
        roll = rng.random()
        if roll < 0.82:
            return (rng.randint(1, 4),) * 3
        if roll < 0.86:
            return (0, 0, 0)
        if roll < 0.90:
            return (5, 5, 5)
        if roll < 0.93:
            return (rng.randrange(6, 256),) * 3
        first = rng.randint(1, 4)
        other = rng.choice([b for b in range(6) if b != first])
        return rng.choice([(first, first, other), (other, first, first), (first, other, first)])

    def pick(self, edges, width):
        rng = self.rng
        return rng.choice(edges) if rng.random() < 0.6 else rng.randrange(1 << width)

    def hk_frame(self, type_bytes=None):
        rng = self.rng
        frame = bytearray(rng.randbytes(51))
        frame[0] = rng.choice([0x00, 0x00, 0x10, rng.randrange(256)])
        if frame[0] == m.TIMESTAMP_COMMAND:
            frame[0] = 0
        type_bytes = type_bytes or self.type_bytes()
        frame[17:20] = bytes(type_bytes)
        kind = type_bytes[0]

        def put16(position, value):
            frame[position - 1:position + 1] = be16(value)

        signed_edges = [0x8000, 0x7FFF, 0xFFFF, 0xFFFE, 0x0000, 0x0001]
        unsigned_edges = [0x0000, 0xFFFF, 0x0001, 0x8000]
        if kind == 1:
            if rng.random() < 0.3:
                frame[22:28] = bytes([19, 1, 22, 8, 5, 9])
            for position in range(23, 29):
                if rng.random() < 0.15:
                    frame[position - 1] = rng.choice([0, 9, 10, 99, 100, 255])
            for position in (29, 31, 34, 38, 40):
                put16(position, self.pick(unsigned_edges, 16))
            for position in (42, 44, 46, 48, 50):
                put16(position, self.pick([2, 0, 1, 3, 0x0200, 0xFFFF], 16))
        elif kind == 2:
            for position in (30, 31):
                frame[position - 1] = self.pick([0, 200, 255, 174, 1], 8)
            for position in (32, 33, 34, 35, 38, 39, 40, 41, 42, 43):
                frame[position - 1] = self.pick([0, 255, 1, 254, 59, 60, 128], 8)
            put16(36, self.pick([0, 1, 238, 255, 512, 1023, 1024, 1025, 40000, 32767, 32768, 65535], 16))
            for position in (28, 44, 46, 48, 50):
                put16(position, self.pick(signed_edges, 16))
            for position in (22, 24, 26):
                put16(position, self.pick(unsigned_edges, 16))
        elif kind in (3, 4):
            for position in range(22, 48, 2):
                put16(position, self.pick(signed_edges + unsigned_edges, 16))
        return bytes(frame)

    def other_frame(self):
        rng = self.rng
        length = rng.choice([0, 0, 1, 17, 17, 18, 20, 50, 51, 52, 512, rng.randint(2, 80)])
        frame = bytearray(rng.randbytes(length))
        if length and frame[0] == m.TIMESTAMP_COMMAND:
            frame[0] = 0x00
        return bytes(frame)

    def single_byte_chunk(self):
        """A chunk of one byte: a frame of length 0, never a timestamp, even when the byte is 9."""
        return bytes([self.rng.choice([m.TIMESTAMP_COMMAND, 0x00, 0x41])])

    def frame(self):
        roll = self.rng.random()
        if roll < 0.25:
            return self.timestamp_frame()
        if roll < 0.85:
            return self.hk_frame()
        return self.other_frame()

    def capture(self, many_of_type=None, overlong=False):
        """One capture file; many_of_type adds more than 1000 HK frames of that type."""
        rng = self.rng
        frames = [self.frame() for _ in range(rng.randint(0, 40))]
        if many_of_type:
            frames += [self.hk_frame((many_of_type,) * 3) for _ in range(rng.randint(1001, 1040))]
            rng.shuffle(frames)
        if overlong:
            size = rng.choice([513, 514, rng.randint(515, 700), 33000])
            frames.insert(rng.randint(0, len(frames)), bytes([0]) + rng.randbytes(size - 1))
        out = bytearray()
        roll = rng.random()
        if roll < 0.25:
            out += bytes(rng.choice([b for b in range(256) if b != m.FEND]) for _ in range(rng.randint(1, 25)))
            out.append(m.FEND)
        elif roll < 0.85:
            out.append(m.FEND)
        for frame in frames:
            if rng.random() < 0.03:
                out += self.single_byte_chunk() + bytes([m.FEND])
            out += self.chunk(frame) + bytes([m.FEND])
            if rng.random() < 0.05:
                out.append(m.FEND)
        if rng.random() < 0.3:
            out += self.chunk(self.frame())   # no closing FEND: never read
        return bytes(out)

    def names(self, count):
        """Distinct stems of mixed case whose byte order and case-blind order differ where possible."""
        rng = self.rng
        for _ in range(100):
            letters = rng.sample("abcdefghjmnpqrtuvwxyz", count)
            stems = ["".join(c.upper() if rng.random() < 0.5 else c for c in letter + rng.choice("aeiou") + str(rng.randrange(10)))
                     for letter in letters]
            if count == 1 or sorted(stems) != m.sort_batch(stems):
                return [stem + ".kss" for stem in stems]
        return [stem + ".kss" for stem in stems]


def random_case(rng, index):
    gen = CaptureGenerator(rng)
    file_count = rng.randint(1, 3)
    stop = index % 5 == 4
    if stop:
        file_count = 3
    names = gen.names(file_count)
    ordered = m.sort_batch(names)
    many = ordered[rng.randrange(file_count)] if index % 6 == 2 else None
    files = {}
    for name in names:
        files[name] = gen.capture(many_of_type=rng.randint(1, 4) if name == many else None,
                                  overlong=stop and name == ordered[1])
    return {"name": f"random case {index}", "files": files, "default_outputs": index % 4 == 1,
            "stops_in": ordered[1] if stop else None}


# ---------------------------------------------------------------- hand-made cases

def hand_made_cases():
    """Fixed batches whose expected outputs follow from the rules alone."""
    gen = CaptureGenerator(random.Random(0))

    def chunk(frame, extra=0):
        return gen.escape(frame + bytes([extra])) + b"\xc0"

    def hk(frame_type, fields):
        frame = bytearray(51)
        frame[17:20] = bytes([frame_type] * 3)
        for position, byte in fields.items():
            frame[position - 1] = byte
        return bytes(frame)

    known = (chunk(b"\x09" + b"2019/01/22 08:05:09 UTC")
             + chunk(hk(1, {23: 19, 24: 1, 25: 22, 26: 8, 27: 5, 28: 9, 46: 0, 47: 2}))
             + chunk(hk(2, {28: 0xFF, 29: 0xFE, 30: 200, 31: 255, 32: 1, 33: 59, 34: 60, 35: 128,
                            36: 0x03, 37: 0xFF, 38: 254, 44: 0x80, 45: 0x00, 46: 0xFF, 47: 0xFF}))
             + chunk(hk(4, {46: 0xFF, 47: 0xFF})))
    failing_keeps_value = (chunk(hk(2, {32: 60, 36: 0x00, 37: 0xEE}))
                           + chunk(hk(2, {32: 0, 36: 0x04, 37: 0x00}))
                           + chunk(hk(2, {32: 255, 36: 0x9C, 37: 0x40})))
    escapes = (b"\x01\xdb\x41" + b"\xc0"                       # bytes before the first FEND, FESC before 41
               + b"\xc0" + bytes(17) + b"\xdb\xdb\xdc\xdb" + b"\xc0"   # FESC FESC TFEND, FESC at chunk end
               + b"\x09\xc0" + b"\x00" * 19)                    # a chunk of one 9; no closing FEND
    return [
        {"name": "known values", "files": {"Known.kss": known}, "default_outputs": False, "stops_in": None},
        {"name": "failing conversions keep the slot", "files": {"keep.kss": failing_keeps_value},
         "default_outputs": False, "stops_in": None},
        {"name": "escapes and chunk edges", "files": {"Esc1.kss": escapes}, "default_outputs": False,
         "stops_in": None},
        {"name": "bar at 0 after a capture without type 1, back at 1 after one with type 1",
         "files": {"b1.kss": chunk(hk(1, {29: 0x12, 30: 0x34, 42: 0, 43: 2})), "A2.kss": chunk(hk(3, {24: 5}))},
         "default_outputs": False, "stops_in": None},
        {"name": "empty capture and capture without FEND",
         "files": {"Empty.kss": b"", "nofend.kss": b"\x00" * 60, "Zed.kss": chunk(hk(1, {21: 7}))},
         "default_outputs": True, "stops_in": None},
        {"name": "upper-case extension never overwrites the capture",
         "files": {"Upper.KSS": chunk(hk(1, {21: 0xAB})) + chunk(bytes(30))},
         "default_outputs": False, "stops_in": None},
        {"name": "exact halves round away from zero",   # 654.625, 48.875, 146.625, 243.875
         "files": {"half.kss": chunk(hk(1, {31: 0, 32: 125})) + chunk(hk(2, {23: 50, 24: 0, 25: 150}))
                   + chunk(hk(4, {44: 0, 45: 250}))},
         "default_outputs": False, "stops_in": None},
        {"name": "folder name with a dot", "subfolder": "pass.v2",
         "files": {"Pass.2019.kss": chunk(b"\x09" + b"x;y\r\n") + chunk(hk(1, {21: 9}))},
         "default_outputs": True, "stops_in": None},
        {"name": "side files stay beside captures in a folder named kss", "subfolder": "kss",
         "files": {"A.kss": chunk(hk(1, {21: 5})), "b.kss": chunk(hk(1, {21: 6}))},
         "default_outputs": False, "stops_in": None},
        {"name": "a missing capture ends the batch",
         "files": {"A1.kss": chunk(hk(1, {21: 1})), "b2.kss": None, "C3.kss": chunk(hk(1, {21: 3}))},
         "default_outputs": False, "stops_in": "b2.kss"},
        {"name": "frame of 513 bytes in the middle capture ends the batch",
         "files": {"A1.kss": chunk(hk(1, {21: 1})),
                   "b2.kss": chunk(hk(1, {21: 2})) + chunk(bytes(513)) + chunk(hk(1, {21: 3})),
                   "C3.kss": chunk(hk(1, {21: 4}))},
         "default_outputs": True, "stops_in": "b2.kss"},
    ]


# ---------------------------------------------------------------- model side

def expected_outputs(case, folder):
    paths = {os.path.join(folder, name): content for name, content in case["files"].items()}
    window = m.Window(m.Decoder())
    batch = m.load_batch(window, paths)
    return window, batch


def report_for(window, position):
    view = m.Window(window.decoder)
    view.texts = list(window.texts)
    view.move_scroll_bar(position)
    return m.report_file(view.texts)


# ---------------------------------------------------------------- comparison

def first_difference(expected, got):
    if got is None:
        return "file missing"
    expected_lines = expected.split(b"\n")
    got_lines = got.split(b"\n")
    for number, (want, have) in enumerate(zip(expected_lines, got_lines), start=1):
        if want != have:
            return f"line {number}: expected {want!r}, got {have!r}"
    return f"expected {len(expected_lines)} lines, got {len(got_lines)}"


def read_or_none(path):
    try:
        with open(path, "rb") as handle:
            return handle.read()
    except FileNotFoundError:
        return None


def make_folder():
    """A fresh folder whose path has no '.' and no 'kss', so that output names stay plain."""
    while True:
        folder = tempfile.mkdtemp(prefix="hkmodel_")
        if "." not in folder and "kss" not in folder:
            return folder
        shutil.rmtree(folder)


def run_case(cli, case, keep):
    top = make_folder()
    folder = os.path.join(top, case.get("subfolder", ""))
    problems = []
    try:
        os.makedirs(folder, exist_ok=True)
        for name, content in case["files"].items():
            if content is None:
                continue
            with open(os.path.join(folder, name), "wb") as handle:
                handle.write(content)
        window, batch = expected_outputs(case, folder)
        expected_rc = 1 if batch.failure else 0
        count1 = window.decoder.count(1)
        positions = []
        for position in REPORT_POSITIONS:
            position = count1 if position is None else position
            if position not in positions and position <= 32767:   # the bar's value is 16-bit
                positions.append(position)

        if case["stops_in"]:
            stopped = batch.failure and os.path.basename(batch.failure.path) == case["stops_in"]
            if not stopped:
                problems.append(f"model did not stop in {case['stops_in']}")

        expected_csv = m.csv_file(window.decoder)
        expected_debug = bytes(window.decoder.debug_listing)
        if case["default_outputs"]:
            csv_path = m.output_path(batch.input_path, ".csv")
            tlm_path = m.output_path(batch.input_path, ".tlm")
            output_args = ["--csv", "--tlm"]
        else:
            csv_path = os.path.join(folder, "out_table.csv")
            tlm_path = os.path.join(folder, "out_report.tlm")
            output_args = ["--csv=" + csv_path, "--tlm=" + tlm_path]
        debug_path = os.path.join(folder, "debug_listing.txt")
        captures = [os.path.join(folder, name) for name in case["files"]]
        side_paths = [m.side_file_path(path) for path in captures]
        assert not set(side_paths) & set(captures), "a side file would replace a capture"

        for position in positions:
            for path in side_paths + [csv_path, tlm_path, debug_path]:
                if os.path.exists(path):
                    os.remove(path)
            command = [cli, "--decimal-dot", *output_args, "--position", str(position),
                       "--debug-listing", debug_path, *captures]
            run = subprocess.run(command, capture_output=True, timeout=CLI_TIMEOUT_SECONDS, check=False)
            where = f"position {position}"
            if run.returncode != expected_rc:
                problems.append(f"{where}: exit status {run.returncode}, expected {expected_rc}; "
                                f"stderr {run.stderr.decode(errors='replace').strip()!r}")
            if batch.failure and os.path.basename(batch.failure.path).encode() not in run.stderr:
                problems.append(f"{where}: the message does not name {batch.failure.path}")
            for path in captures:
                if read_or_none(path) != case["files"][os.path.basename(path)]:
                    problems.append(f"{where}: capture {os.path.basename(path)} was changed")
            for path in side_paths:
                want = batch.side_files.get(path)
                have = read_or_none(path)
                if want is None and have is not None:
                    problems.append(f"{where}: side file {os.path.basename(path)} written after the batch ended")
                elif want is not None and want != have:
                    problems.append(f"{where}: side file {os.path.basename(path)}: expected {len(want)} bytes, "
                                    + ("file missing" if have is None else f"got {len(have)} bytes"))
            for label, path, want in (("debug listing", debug_path, expected_debug),
                                      ("CSV", csv_path, expected_csv),
                                      ("report", tlm_path, report_for(window, position))):
                have = read_or_none(path)
                if have != want:
                    problems.append(f"{where}: {label}: {first_difference(want, have)}")
    finally:
        if keep:
            problems.append(f"files kept in {folder}")
        else:
            shutil.rmtree(top, ignore_errors=True)
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", required=True, help="path of sorvane-hk-cli")
    parser.add_argument("--cases", type=int, default=40, help="number of random cases")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--keep", action="store_true", help="keep the folders of the cases")
    args = parser.parse_args()

    rng = random.Random(args.seed)
    cases = hand_made_cases() + [random_case(rng, index) for index in range(args.cases)]
    failed = 0
    for case in cases:
        problems = run_case(args.cli, case, args.keep)
        kept = problems.pop() if args.keep else None
        if problems:
            failed += 1
            print(f"FAIL {case['name']} (seed {args.seed}):")
            for problem in problems[:12]:
                print("  " + problem)
            if len(problems) > 12:
                print(f"  ... {len(problems) - 12} more")
        else:
            print(f"ok   {case['name']}")
        if kept:
            print(f"  {kept}")
    print(f"{len(cases) - failed} of {len(cases)} cases agree with the model")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
