#!/usr/bin/env bash
# Sustained rate of a live session: the command line listens to a local KISS
# server that sends HK frames at RATE frames/s for SECONDS, records them and
# decodes them; then every frame must be counted, recorded, and read back
# from the recording. Reports the command line's CPU time and peak memory.
# With RATE 0 the server stays silent: the CPU of an idle, connected session.
#
#   bench/live_rate_bench.sh BUILD_DIR [RATE [SECONDS]]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
rate="${2:-10000}"
seconds="${3:-60}"
cli="$build/bin/sorvane-hk-cli"

work="$(mktemp -d "$build/live-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 "$root/bench/kiss_sender.py" --rate "$rate" --seconds "$seconds" >sender.out &
sender=$!
for _ in $(seq 1 100); do grep -q PORT sender.out 2>/dev/null && break; sleep 0.1; done
port="$(awk '/PORT/{print $2}' sender.out)"

/usr/bin/time -f "%U %S %M %e" -o time.out \
  "$cli" --listen "127.0.0.1:$port" --once --record live.kss --decimal-dot >live.out 2>live.err
wait "$sender"
sent="$(awk '/SENT/{print $2}' sender.out)"
read -r user sys peak_kib wall <time.out
summary="$(grep '^listened to' live.out)"
received="$(echo "$summary" | sed -E 's/.*: ([0-9]+) frames,.*/\1/')"
back="$("$cli" --no-side-files live.kss 2>/dev/null | head -n 1 | sed -E 's/.*files read, ([0-9]+) frames.*/\1/')"
side_bytes="$(stat -c %s live.bin)"

echo "rate $rate frames/s for $seconds s: sent $sent, received $received, read back from the recording $back"
echo "side file $side_bytes bytes (expected $((sent * 34))); recording $(stat -c %s live.kss) bytes"
echo "command line: user ${user} s, system ${sys} s over ${wall} s ($(awk -v u="$user" -v s="$sys" -v w="$wall" 'BEGIN{printf "%.1f", 100*(u+s)/w}')% of one core), peak memory ${peak_kib} KiB"
if [ "$sent" != "$received" ] || [ "$sent" != "$back" ] || [ "$side_bytes" != "$((sent * 34))" ]; then
  echo "FRAMES LOST" >&2
  exit 1
fi
