#!/usr/bin/env bash
# Speed and memory of the command-line decoder on a 100 MiB capture, against
# copying the same file with cp, and its memory on a 1 GiB capture.
#
#   bench/run_benchmarks.sh [BUILD_DIR]
#
# Without BUILD_DIR the programs are built in Release in build-bench. The
# capture is generated (deterministically) in a temporary folder inside the
# build folder, so that every output lands on the same file system, and is
# read once before the timings so that all of them start from a warm page
# cache. Each timing is the best of several runs: on a shared machine the
# best run is the one least disturbed by other work. Exit status 1 when a
# target is missed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

capture_mib=100
runs=7
cli_target_ratio=2       # decode with side file: at most 2x the time of cp
listing_target_ratio=2   # decode with debug listing: at most 2x cp of the capture plus cp of the listing
memory_limit_mib=64      # peak memory of the decode, whatever the capture's size
large_capture_mib=1024   # the capture whose peak memory is measured too
standard_target_ratio=1.2  # standard KISS stream: at most 1.2x the capture form's time

# shellcheck source=bench/bench_build.sh
. "$root/bench/bench_build.sh"
bench_build_folder "$root" "$@"
cmake --build "$build" -j 2 --target make_capture sorvane-hk-cli >/dev/null
make_capture="$build/bin/make_capture"
cli="$build/bin/sorvane-hk-cli"

work="$(mktemp -d "$build/bench-run.XXXXXX")"
trap 'rm -rf "$work"' EXIT

capture="$work/pass.kss"
stream="$work/pass.kiss"  # the same frames as a standard KISS stream
capture_bytes=$((capture_mib * 1024 * 1024))
"$make_capture" --size "$capture_bytes" --seed 1 "$capture"
"$make_capture" --size "$capture_bytes" --seed 1 --standard "$stream"
cat "$capture" "$stream" >/dev/null  # warm the page cache

# Outputs of the timed commands. Each run starts without them, as the first
# decode of a new capture does: replacing a file that is still being written
# back makes ext4 flush it first, which would time the disk, not the program.
outputs=("$work/copy.kss" "$work/copy-dd.kss" "$work/pass.bin" "$work/pass.kiss.bin" "$work/listing.txt"
  "$work/listing-copy.txt")

# Prints the best wall time in nanoseconds of `runs` runs of a command, after
# one untimed run. The command is run directly, with its arguments.
best_ns() {
  local times=() start end i
  "$@" >/dev/null 2>&1
  for ((i = 0; i < runs; i++)); do
    rm -f "${outputs[@]}"
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    times+=($((end - start)))
  done
  printf '%s\n' "${times[@]}" | sort -n | head -n 1
}

# Prints the peak resident memory of a command in KiB.
peak_kib() {
  if [ -x /usr/bin/time ]; then
    local report="$work/time.txt"
    /usr/bin/time -f '%M' -o "$report" "$@" >/dev/null 2>&1
    tail -n 1 "$report"
    return
  fi
  # Without GNU time: the high-water mark of the process, read until it ends.
  "$@" >/dev/null 2>&1 &
  local pid=$! peak=0 hwm
  while hwm=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status" 2>/dev/null) && [ -n "$hwm" ]; do
    peak=$hwm
    sleep 0.01
  done
  wait "$pid"
  echo "$peak"
}

failed=0
results=()
# Adds a table row: name, figure, target text, pass (0/1).
row() {
  local verdict=PASS
  if [ "$4" -ne 1 ]; then
    verdict=FAIL
    failed=1
  fi
  results+=("$(printf '%-40s %14s %22s  %s' "$1" "$2" "$3" "$verdict")")
}
seconds() { awk -v ns="$1" 'BEGIN { printf "%.3f s", ns / 1e9 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
within() { awk -v a="$1" -v b="$2" -v limit="$3" 'BEGIN { print (a <= b * limit) ? 1 : 0 }'; }

echo "capture: $capture_mib MiB; best of $runs runs; $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
copy_ns=$(best_ns cp "$capture" "$work/copy.kss")
# For comparison only: cp copies inside the kernel (copy_file_range), while the
# decoder reads the capture into memory and writes its outputs, as dd does.
dd_ns=$(best_ns dd if="$capture" of="$work/copy-dd.kss" bs=1M status=none)
cli_ns=$(best_ns "$cli" "$capture")
standard_ns=$(best_ns "$cli" --format kiss "$stream")
listing_ns=$(best_ns "$cli" --debug-listing "$work/listing.txt" "$capture")
# The listing is some 2.5 times the capture: its writing is measured against
# cp of the capture plus cp of a file as large as the listing.
"$cli" --no-side-files --debug-listing "$work/listing-reference.txt" "$capture" >/dev/null 2>&1
listing_mib=$(($(stat -c %s "$work/listing-reference.txt") / 1024 / 1024))
listing_copy_ns=$(best_ns cp "$work/listing-reference.txt" "$work/listing-copy.txt")
rm -f "$work/listing-reference.txt"
copies_ns=$((copy_ns + listing_copy_ns))
cli_peak=$(peak_kib "$cli" "$capture")
memory_limit_kib=$((memory_limit_mib * 1024))

row "cp capture copy (reference)" "$(seconds "$copy_ns")" "-" 1
row "dd bs=1M capture copy (for comparison)" "$(seconds "$dd_ns")" \
  "x$(ratio "$dd_ns" "$copy_ns") of cp" 1
row "sorvane-hk-cli capture" "$(seconds "$cli_ns")" \
  "x$(ratio "$cli_ns" "$copy_ns") of cp <= x$cli_target_ratio" \
  "$(within "$cli_ns" "$copy_ns" "$cli_target_ratio")"
row "sorvane-hk-cli --format kiss stream" "$(seconds "$standard_ns")" \
  "x$(ratio "$standard_ns" "$cli_ns") of capture <= x$standard_target_ratio" \
  "$(within "$standard_ns" "$cli_ns" "$standard_target_ratio")"
row "cp of capture + cp of $listing_mib MiB listing" "$(seconds "$copies_ns")" "-" 1
row "sorvane-hk-cli --debug-listing" "$(seconds "$listing_ns")" \
  "x$(ratio "$listing_ns" "$copies_ns") of cps <= x$listing_target_ratio" \
  "$(within "$listing_ns" "$copies_ns" "$listing_target_ratio")"
row "peak memory, $capture_mib MiB capture" "$((cli_peak / 1024)) MiB" \
  "<= $memory_limit_mib MiB" "$(within "$cli_peak" "$memory_limit_kib" 1)"
# The large capture is made, measured once and removed again.
large="$work/large.kss"
"$make_capture" --size $((large_capture_mib * 1024 * 1024)) --seed 3 "$large"
large_peak=$(peak_kib "$cli" --no-side-files "$large")
rm -f "$large"
row "peak memory, $large_capture_mib MiB capture" "$((large_peak / 1024)) MiB" \
  "<= $memory_limit_mib MiB" "$(within "$large_peak" "$memory_limit_kib" 1)"

# ---------------------------------------------------------------------------
# Window benchmarks. The main window, started offscreen, loading the 100 MiB
# capture above and a batch of 500 small captures made with
#   "$make_capture" --files 500 --size BYTES --dir "$work/batch"
# with archiving off, as the command line reads without --archive; then the
# capture once more with every record archived, against the command line's
# --archive. Settings and archives stay in the work folder.
# Rows are added with `row NAME FIGURE TARGET PASS`.
run_window_benchmarks() {
  local window="$build/bin/window_load_bench"
  if ! cmake --build "$build" -j 2 --target window_load_bench >/dev/null 2>&1 || [ ! -x "$window" ]; then
    row "window benchmarks" "-" "build has no window" 1
    return
  fi
  local batch="$work/batch"
  "$make_capture" --files 500 --size $((20 * 1024)) --dir "$batch" --seed 2
  local batch_files=("$batch"/*.kss)
  cat "${batch_files[@]}" >/dev/null

  # Best load time of the window (printed by the program) over `runs` runs.
  window_best() {
    local best="" out ns i
    for ((i = 0; i < runs; i++)); do
      rm -rf "${outputs[@]}" "$work/home"
      out=$(XDG_CONFIG_HOME="$work/home/config" XDG_DATA_HOME="$work/home/data" \
        QT_QPA_PLATFORM=offscreen "$window" "$@" 2>/dev/null | head -n 1)
      ns=${out%% *}
      window_peak=${out##* }
      if [ -z "$best" ] || [ "$ns" -lt "$best" ]; then best=$ns; fi
    done
    echo "$best $window_peak"
  }

  local big batch_window big_ns big_peak batch_ns batch_cli_ns
  big=$(window_best "$capture")
  big_ns=${big%% *}
  big_peak=${big##* }
  row "window loads the capture (offscreen)" "$(seconds "$big_ns")" \
    "x$(ratio "$big_ns" "$cli_ns") of cli <= x3" "$(within "$big_ns" "$cli_ns" 3)"
  local window_memory_limit_kib=$((4 * capture_mib * 1024))
  row "peak memory of the window" "$((big_peak / 1024)) MiB" \
    "<= $((window_memory_limit_kib / 1024)) MiB" "$(within "$big_peak" "$window_memory_limit_kib" 1)"

  batch_cli_ns=$(best_ns "$cli" "${batch_files[@]}")
  batch_window=$(window_best "${batch_files[@]}")
  batch_ns=${batch_window%% *}
  row "sorvane-hk-cli, 500 captures of 20 KiB" "$(seconds "$batch_cli_ns")" "-" 1
  row "window loads the 500 captures" "$(seconds "$batch_ns")" \
    "x$(ratio "$batch_ns" "$batch_cli_ns") of cli <= x3" "$(within "$batch_ns" "$batch_cli_ns" 3)"

  # Each run archives into a new archive.
  local archived archive_cli_ns archive="$work/cli-archive.sqlite"
  local kept=("${outputs[@]}")
  outputs+=("$archive" "$archive-wal" "$archive-shm")
  archive_cli_ns=$(best_ns "$cli" --archive "$archive" "$capture")
  outputs=("${kept[@]}")
  archived=$(window_best --archive "$capture")
  row "sorvane-hk-cli --archive, the capture" "$(seconds "$archive_cli_ns")" "-" 1
  row "window loads and archives the capture" "$(seconds "${archived%% *}")" \
    "x$(ratio "${archived%% *}" "$archive_cli_ns") of cli" 1
}
run_window_benchmarks
# ---------------------------------------------------------------------------

printf '%-40s %14s %22s  %s\n' "benchmark" "figure" "target" "result"
printf '%s\n' "${results[@]}"
exit "$failed"
