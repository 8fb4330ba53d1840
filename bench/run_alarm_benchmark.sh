#!/usr/bin/env bash
# What the alarms add to decoding: the command line reads the 100 MiB capture
# without alarms, then with limits on every one of the 69 channels (the 66
# that frames carry are checked) and the alarm log written. The runs take
# turns, best of several runs each, after a warm-up of each.
#
#   bench/run_alarm_benchmark.sh [BUILD_DIR]
#
# Without BUILD_DIR the programs are built in Release in build-bench. Exit
# status 1 when the alarms add more than 5 % with the limits of a pass within
# limits.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

capture_mib=100
runs=21
target_percent=5

# shellcheck source=bench/bench_build.sh
. "$root/bench/bench_build.sh"
bench_build_folder "$root" "$@"
cmake --build "$build" -j 2 --target make_capture make_limits sorvane-hk-cli >/dev/null
make_capture="$build/bin/make_capture"
make_limits="$build/bin/make_limits"
cli="$build/bin/sorvane-hk-cli"

work="$(mktemp -d "$build/bench-alarms.XXXXXX")"
trap 'rm -rf "$work"' EXIT
capture="$work/pass.kss"
"$make_capture" --size $((capture_mib * 1024 * 1024)) --seed 1 "$capture"
cat "$capture" >/dev/null  # warm the page cache

# Limits for all 69 channels, persistence 1 to 3. "within": amber at the
# lowest and highest value the capture gives each channel, as in a pass within
# limits (the target); every value is checked against limits its field can
# cross, except where the capture spans a field's whole range. "unreachable":
# beyond any value a field can give, so nothing needs reading. "busy": the
# generated values, drawn anew for each record, cross them on most records,
# so the alarm log gets an event for most values: the worst case.
within="$work/within.ini"
unreachable="$work/unreachable.ini"
busy="$work/busy.ini"
"$make_limits" "$capture" "$within"
for channel in $(seq 0 68); do
  echo "$channel = -1e12, -1e11, 1e11, 1e12, $((channel % 3 + 1))" >>"$unreachable"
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
with_within=("$cli" --no-side-files --limits "$within" --alarm-log "$log" "$capture")
with_unreachable=("$cli" --no-side-files --limits "$unreachable" --alarm-log "$log" "$capture")
with_busy=("$cli" --no-side-files --limits "$busy" --alarm-log "$log" "$capture")
"${plain[@]}" >/dev/null 2>&1
"${with_within[@]}" >/dev/null 2>&1
within_events=$(($(wc -l <"$log") - 1))
"${with_unreachable[@]}" >/dev/null 2>&1
"${with_busy[@]}" >/dev/null 2>&1
busy_events=$(($(wc -l <"$log") - 1))
best_plain=0
best_within=0
best_unreachable=0
best_busy=0
better() { if [ "$1" -eq 0 ] || [ "$2" -lt "$1" ]; then echo "$2"; else echo "$1"; fi; }
for ((i = 0; i < runs; i++)); do
  best_plain=$(better "$best_plain" "$(run_ns "${plain[@]}")")
  rm -f "$log"
  best_within=$(better "$best_within" "$(run_ns "${with_within[@]}")")
  rm -f "$log"
  best_unreachable=$(better "$best_unreachable" "$(run_ns "${with_unreachable[@]}")")
  rm -f "$log"
  best_busy=$(better "$best_busy" "$(run_ns "${with_busy[@]}")")
  rm -f "$log"
done

echo "capture: $capture_mib MiB; best of $runs runs each; $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v a="$best_plain" -v w="$best_within" -v u="$best_unreachable" -v b="$best_busy" \
    -v we="$within_events" -v be="$busy_events" -v target="$target_percent" 'BEGIN {
  within = (w - a) * 100 / a
  unreachable = (u - a) * 100 / a
  busy = (b - a) * 100 / a
  printf "%-58s %8.3f s\n", "sorvane-hk-cli capture", a / 1e9
  printf "%-58s %8.3f s  %+6.1f %%  (target <= %d %%)  %s\n",
         sprintf("69 channels checked, %d events (within limits)", we), w / 1e9, within, target,
         within <= target ? "PASS" : "FAIL"
  printf "%-58s %8.3f s  %+6.1f %%  (for comparison)\n",
         "69 channels, limits no value can reach", u / 1e9, unreachable
  printf "%-58s %8.3f s  %+6.1f %%  (worst case, for comparison)\n",
         sprintf("69 channels checked, %d events logged", be), b / 1e9, busy
  exit within <= target ? 0 : 1
}'
