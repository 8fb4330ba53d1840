#!/usr/bin/env python3
"""No output of a run replaces one of its captures or another of its outputs.
Each case runs the real command line in a fresh folder: it must exit with 1,
name both files in its message, and leave every file as it was (nothing
read or written), or, where the clash shows only once a capture failed, at
least the capture it names.

    output_clash_test.py CLI DATA_DIR WORKDIR [--no-live]

--no-live leaves out the live sessions (a build without live reception).
"""
import os
import shutil
import subprocess
import sys

failures = []


def snapshot(folder):
    files = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.islink(path):
            files[name] = "link to " + os.readlink(path)
        elif os.path.isdir(path):
            files[name] = "folder"
        else:
            with open(path, "rb") as f:
                files[name] = f.read()
    return files


# name, files to make ({name: fixture or bytes; "=name" hard-links it}),
# arguments, the two paths the message names, files that must be unchanged
# (None: the whole folder).
SAMPLE = "sample.kss"
LONG = "long_frame.kss"
CASES = [
    ("capture named .csv with --csv", {"x.csv": SAMPLE}, ["--csv", "x.csv"],
     ("the CSV file x.csv", "the capture x.csv"), None),
    ("capture named .tlm with --tlm", {"x.tlm": SAMPLE}, ["--tlm", "x.tlm"],
     ("the report x.tlm", "the capture x.tlm"), None),
    ("side file of one capture is another", {"data.kss": SAMPLE, "data.bin": SAMPLE},
     ["data.kss", "data.bin"], ("the side file data.bin of data.kss", "the capture data.bin"), None),
    ("--csv=capture", {"cap.kss": SAMPLE}, ["--csv=cap.kss", "cap.kss"],
     ("the CSV file cap.kss", "the capture cap.kss"), None),
    ("--tlm=capture spelled otherwise", {"cap.kss": SAMPLE}, ["--tlm=./sub/../cap.kss", "cap.kss"],
     ("the report ./sub/../cap.kss", "the capture cap.kss"), None),
    ("--debug-listing capture", {"cap.kss": SAMPLE}, ["--debug-listing", "cap.kss", "cap.kss"],
     ("the debug listing cap.kss", "the capture cap.kss"), None),
    ("CSV named after the last capture is the first", {"x.kss": SAMPLE, "x.csv": SAMPLE},
     ["x.kss", "x.csv", "--csv"], ("the CSV file x.csv", "the capture x.csv"), None),
    ("hard link of the capture", {"cap.kss": SAMPLE, "hard.csv": "=cap.kss"},
     ["--csv=hard.csv", "cap.kss"], ("the CSV file hard.csv", "the capture cap.kss"), None),
    ("side file of standard input", {"cap.kss": SAMPLE}, ["--side-file", "cap.kss", "-", "cap.kss"],
     ("the side file of standard input cap.kss", "the capture cap.kss"), None),
    ("two outputs at one path", {"cap.kss": SAMPLE}, ["--csv=out.txt", "--tlm=out.txt", "cap.kss"],
     ("the CSV file out.txt", "the report out.txt"), None),
    ("listing is a side file", {"cap.kss": SAMPLE}, ["--debug-listing", "cap.bin", "cap.kss"],
     ("the side file cap.bin of cap.kss", "the debug listing cap.bin"), None),
    # The first capture fails, so the exports are named after it.
    ("the failing capture names the CSV file", {"x.csv": LONG, "y.kss": SAMPLE},
     ["--csv", "x.csv", "y.kss"], ("the CSV file x.csv", "the capture x.csv"), ["x.csv", "y.kss"]),
    ("empty capture as the archive", {"cap.kss": SAMPLE, "empty.kss": b""},
     ["--archive", "empty.kss", "cap.kss", "empty.kss"],
     ("the archive empty.kss", "the capture empty.kss"), None),
    ("CSV file is the archive", {"cap.kss": SAMPLE}, ["--archive", "a.db", "--csv=a.db", "cap.kss"],
     ("the archive a.db", "the CSV file a.db"), None),
    ("archive export over the archive", {"a.db": b"SQLite format 3\0"},
     ["archive", "a.db", "export", "--type", "1", "--out", "./a.db"],
     ("the CSV file ./a.db", "the archive a.db"), None),
    # Live sessions check before they connect (nothing listens on port 1).
    ("live: --csv is the recording", {}, ["--listen", "127.0.0.1:1", "--record", "r.kss",
                                          "--csv=r.kss"],
     ("the recording r.kss", "the CSV file r.kss"), None),
    ("live: listing is the recording's side file", {}, ["--listen", "127.0.0.1:1", "--record",
                                                        "r.kss", "--debug-listing", "r.bin"],
     ("the side file r.bin of r.kss", "the debug listing r.bin"), None),
    ("live: report and listing", {}, ["--listen", "127.0.0.1:1", "--tlm=o.txt",
                                      "--debug-listing", "o.txt"],
     ("the debug listing o.txt", "the report o.txt"), None),
]


def run_case(cli, data, workdir, case):
    name, files, args, named, unchanged = case
    folder = os.path.join(workdir, "".join(c if c.isalnum() else "_" for c in name))
    os.makedirs(os.path.join(folder, "sub"))
    for file, source in files.items():
        if isinstance(source, bytes):
            with open(os.path.join(folder, file), "wb") as f:
                f.write(source)
        elif source.startswith("="):
            os.link(os.path.join(folder, source[1:]), os.path.join(folder, file))
        else:
            shutil.copyfile(os.path.join(data, source), os.path.join(folder, file))
    before = snapshot(folder)
    with open(os.path.join(data, SAMPLE), "rb") as stdin:
        run = subprocess.run([cli] + args, cwd=folder, stdin=stdin, capture_output=True,
                             timeout=60)
    err = run.stderr.decode("latin-1")
    after = snapshot(folder)
    if run.returncode != 1:
        failures.append("%s: exit status %d\n%s" % (name, run.returncode, err))
    for text in named:
        if text not in err:
            failures.append("%s: '%s' not named in:\n%s" % (name, text, err))
    for file in (before if unchanged is None else unchanged):
        if after.get(file) != before[file]:
            failures.append("%s: %s was changed" % (name, file))
    if unchanged is None and sorted(after) != sorted(before):
        failures.append("%s: files written: %s" % (name, sorted(set(after) - set(before))))


def main():
    cli, data, workdir = (os.path.abspath(arg) for arg in sys.argv[1:4])
    live = "--no-live" not in sys.argv[4:]
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    cases = [case for case in CASES if live or "--listen" not in case[2]]
    for case in cases:
        run_case(cli, data, workdir, case)
    if failures:
        sys.exit("FAIL: " + "\nFAIL: ".join(failures))
    print("PASS: %d cases" % len(cases))


if __name__ == "__main__":
    main()
