#!/usr/bin/env bash
# What the alarms add to decoding: the command line reads the 100 MiB capture
# without alarms, then with every one of the 69 channels in the limits file
# (the 66 that frames carry are checked) and the alarm log written. The runs
# take turns, best of several runs each, after a warm-up of each.
#
#   bench/run_alarm_benchmark.sh [BUILD_DIR]
#
# Without BUILD_DIR the programs are built in Release in build-bench. Exit
# status 1 when the alarms add more than 5 %.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

capture_mib=100
runs=9
target_percent=5

# shellcheck source=bench/bench_build.sh
. "$root/bench/bench_build.sh"
bench_build_folder "$root" "$@"
cmake --build "$build" -j 2 --target make_capture sorvane-hk-cli >/dev/null
make_capture="$build/bin/make_capture"
cli="$build/bin/sorvane-hk-cli"

work="$(mktemp -d "$build/bench-alarms.XXXXXX")"
trap 'rm -rf "$work"' EXIT
capture="$work/pass.kss"
"$make_capture" --size $((capture_mib * 1024 * 1024)) --seed 1 "$capture"
cat "$capture" >/dev/null  # warm the page cache

# Limits for all 69 channels, by number, persistence 1 to 3. "quiet": beyond
# anything the generated values reach, so every value is checked and no event
# is logged, as in a pass within limits (the target). "busy": the generated
# values, drawn anew for each record, cross them on most records, so the
# alarm log gets an event for most values: the worst case, for comparison.
quiet="$work/quiet.ini"
busy="$work/busy.ini"
for channel in $(seq 0 68); do
  echo "$channel = -1e12, -1e11, 1e11, 1e12, $((channel % 3 + 1))" >>"$quiet"
  echo "$channel = 10, 20, 200, 400, $((channel % 3 + 1))" >>"$busy"
done
log="$work/alarms.csv"

run_ns() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s%N)
  echo $((end - start))
}
plain=("$cli" --no-side-files "$capture")
with_quiet=("$cli" --no-side-files --limits "$quiet" --alarm-log "$log" "$capture")
with_busy=("$cli" --no-side-files --limits "$busy" --alarm-log "$log" "$capture")
"${plain[@]}" >/dev/null 2>&1
"${with_quiet[@]}" >/dev/null 2>&1
quiet_events=$(($(wc -l <"$log") - 1))
"${with_busy[@]}" >/dev/null 2>&1
busy_events=$(($(wc -l <"$log") - 1))
best_plain=0
best_quiet=0
best_busy=0
better() { if [ "$1" -eq 0 ] || [ "$2" -lt "$1" ]; then echo "$2"; else echo "$1"; fi; }
for ((i = 0; i < runs; i++)); do
  best_plain=$(better "$best_plain" "$(run_ns "${plain[@]}")")
  rm -f "$log"
  best_quiet=$(better "$best_quiet" "$(run_ns "${with_quiet[@]}")")
  rm -f "$log"
  best_busy=$(better "$best_busy" "$(run_ns "${with_busy[@]}")")
  rm -f "$log"
done

echo "capture: $capture_mib MiB; best of $runs runs each; $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v a="$best_plain" -v q="$best_quiet" -v b="$best_busy" -v qe="$quiet_events" -v be="$busy_events" \
    -v target="$target_percent" 'BEGIN {
  quiet = (q - a) * 100 / a
  busy = (b - a) * 100 / a
  printf "%-58s %8.3f s\n", "sorvane-hk-cli capture", a / 1e9
  printf "%-58s %8.3f s  %+6.1f %%  (target <= %d %%)  %s\n",
         sprintf("69 channels checked, %d events (within limits)", qe), q / 1e9, quiet, target,
         quiet <= target ? "PASS" : "FAIL"
  printf "%-58s %8.3f s  %+6.1f %%  (worst case, for comparison)\n",
         sprintf("69 channels checked, %d events logged", be), b / 1e9, busy
  exit quiet <= target ? 0 : 1
}'
