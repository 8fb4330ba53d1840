#!/bin/sh
# sorvane-hk-cli with inputs that are no regular files: a named pipe without a
# writer and devices fail at once; "-" reads standard input as a stream.
#   special_inputs.sh CLI DATA_DIR WORK_DIR
set -eu
cli=$1
data=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

# Refused before any read: the pipe has no writer, so a read would block.
mkfifo pipe.kss
for input in pipe.kss /dev/zero /dev/null; do
    status=0
    timeout 10 "$cli" --no-side-files "$input" >out.txt 2>&1 || status=$?
    [ "$status" -eq 1 ] || fail "$input: exit status $status, expected 1"
    grep -q "$input: not a regular file" out.txt || fail "$input: $(cat out.txt)"
done

# Files that are read whole (limits, a password) are read with a bound, so
# a device named by mistake fails at once instead of filling the memory. A
# limits file that was named is read even when no alarm is written.
status=0
timeout 10 "$cli" --no-side-files --limits /dev/zero "$data/sample.kss" >out.txt 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "--limits /dev/zero: exit status $status, expected 1"
grep -q "the limits file /dev/zero is larger than 1 MiB" out.txt || fail "--limits /dev/zero: $(cat out.txt)"
status=0
"$cli" --no-side-files --limits missing.ini "$data/sample.kss" >out.txt 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "--limits missing.ini: exit status $status, expected 1"
grep -q "cannot read the limits file missing.ini" out.txt || fail "--limits missing.ini: $(cat out.txt)"
status=0
timeout 10 "$cli" --no-side-files --mqtt mqtt://127.0.0.1:1/x --mqtt-password-file /dev/zero \
    --outbox outbox.sqlite "$data/sample.kss" >out.txt 2>&1 || status=$?
[ "$status" -ne 0 ] && [ "$status" -ne 124 ] || fail "--mqtt-password-file /dev/zero: exit status $status"
grep -q "/dev/zero: the first line is longer than an MQTT password can be" out.txt ||
    fail "--mqtt-password-file /dev/zero: $(cat out.txt)"

# The limits file found in the user's folder, not named: a pipe there is
# refused unread, and the run goes on without alarms. (A copy of the program
# away from the limits file the build puts beside it.)
mkdir -p alone config/sorvane-hk
cp "$cli" alone/sorvane-hk-cli
mkfifo config/sorvane-hk/limits.ini
status=0
XDG_CONFIG_HOME="$PWD/config" timeout 10 alone/sorvane-hk-cli --no-side-files \
    --alarm-log alarms.csv "$data/sample.kss" >out.txt 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "a pipe as the found limits file: exit status $status: $(cat out.txt)"
grep -q "the limits file $PWD/config/sorvane-hk/limits.ini is not a regular file; it is not used: no alarms are checked" out.txt ||
    fail "a pipe as the found limits file: $(cat out.txt)"
[ "$(wc -l <alarms.csv)" -eq 1 ] || fail "a pipe as the found limits file: the log holds $(cat alarms.csv)"

# Standard input, piped: outputs named stdin.* in the current folder, no side file.
"$cli" --decimal-dot --csv --tlm - <"$data/sample.kss" >out.txt 2>&1 || fail "stdin: $(cat out.txt)"
[ -f stdin.csv ] && [ -f stdin.tlm ] || fail "stdin.csv and stdin.tlm not written"
"$cli" --decimal-dot --no-side-files --csv=file.csv "$data/sample.kss" >/dev/null 2>&1
cmp -s stdin.csv file.csv || fail "stdin.csv differs from the CSV of the file"
[ "$(ls | grep -c '\.bin$')" -eq 0 ] || fail "a side file was written for standard input"

# A standard stream through a pipe, with the side file asked for.
cat "$data/sample.kiss" | "$cli" --format kiss --side-file piped.bin - >out.txt 2>&1 ||
    fail "piped stream: $(cat out.txt)"
grep -q "records: type 1 1, type 2 1, type 3 1, type 4 1" out.txt || fail "piped stream: $(cat out.txt)"
[ "$(wc -c <piped.bin)" -eq $((4 * 34)) ] || fail "side file of standard input has $(wc -c <piped.bin) bytes"
echo "special inputs: ok"
