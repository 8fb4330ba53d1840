#!/usr/bin/env bash
# Import of the 100 MiB benchmark capture into the archive: SQLite against the
# sqlite3 shell's .import of the same rows as CSV, the archive's bytes per
# record, and the import into PostgreSQL (a temporary local cluster).
#
#   bench/run_archive_benchmark.sh [BUILD_DIR]
#
# Without BUILD_DIR the programs are built in Release in build-bench. Each
# SQLite timing is the best of several runs into a new archive, the program
# and the shell taking turns. Exit status 1 when the SQLite import is slower
# than the shell's .import.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
capture_mib=100
runs=5

# shellcheck source=bench/bench_build.sh
. "$root/bench/bench_build.sh"
bench_build_folder "$root" "$@"
cmake --build "$build" -j 2 --target make_capture sorvane-hk-cli >/dev/null
cli="$build/bin/sorvane-hk-cli"

work="$(mktemp -d "$build/archive-bench.XXXXXX")"
chmod 755 "$work"  # the PostgreSQL server, run as its own user, keeps its cluster inside
cleanup() {
  "$root/scripts/pg-test-cluster.sh" stop "$work/pg" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

capture="$work/pass.kss"
"$build/bin/make_capture" --size $((capture_mib * 1024 * 1024)) --seed 1 "$capture"
cat "$capture" >/dev/null  # warm the page cache

now_ns() { date +%s%N; }

# Wall time in nanoseconds of importing the capture into a new archive.
import_once_ns() {
  rm -f "$work"/archive.db*
  local start end
  start=$(now_ns)
  "$cli" --no-side-files --archive "$work/archive.db" "$capture" >/dev/null 2>&1
  end=$(now_ns)
  echo $((end - start))
}

import_ns="$(import_once_ns)"
archive_bytes="$(stat -c %s "$work/archive.db")"
records="$(sqlite3 "$work/archive.db" \
  "SELECT (SELECT count(*) FROM hk_type1) + (SELECT count(*) FROM hk_type2) +
          (SELECT count(*) FROM hk_type3) + (SELECT count(*) FROM hk_type4)")"

# The same rows as CSV (the raw frame in hexadecimal), loaded by the shell
# into an empty archive of the same tables, indexes and page cache.
sqlite3 "$work/archive.db" .schema | grep -v '^INSERT' >"$work/schema.sql"
imports=()
for type in 1 2 3 4; do
  columns="$(sqlite3 "$work/archive.db" "SELECT group_concat(CASE name WHEN 'frame' THEN
    'hex(frame)' ELSE '\"' || name || '\"' END, ', ') FROM pragma_table_info('hk_type$type')")"
  sqlite3 -csv "$work/archive.db" "SELECT $columns FROM hk_type$type" >"$work/rows$type.csv"
  imports+=(".import --csv $work/rows$type.csv hk_type$type")
done
shell_once_ns() {
  rm -f "$work"/shell.db*
  sqlite3 "$work/shell.db" <"$work/schema.sql"
  sqlite3 "$work/shell.db" "PRAGMA journal_mode=WAL" >/dev/null
  local start end
  start=$(now_ns)
  sqlite3 "$work/shell.db" "PRAGMA cache_size=-65536" "${imports[@]}"
  end=$(now_ns)
  echo $((end - start))
}

# The two take turns, so that both meet the same load of a shared machine;
# the best run of each counts.
shell_best=""
for ((i = 0; i < runs; i++)); do
  t="$(shell_once_ns)"
  if [ -z "$shell_best" ] || [ "$t" -lt "$shell_best" ]; then shell_best=$t; fi
  t="$(import_once_ns)"
  if [ "$t" -lt "$import_ns" ]; then import_ns=$t; fi
done

# PostgreSQL: one import into a temporary local cluster.
pg_line="PostgreSQL import: not measured (the temporary cluster did not start)"
if "$root/scripts/pg-test-cluster.sh" start "$work/pg" >/dev/null 2>&1; then
  url="$(cat "$work/pg/url")"
  start=$(now_ns)
  "$cli" --no-side-files --archive "$url" "$capture" >/dev/null 2>&1
  end=$(now_ns)
  pg_ns=$((end - start))
  pg_line="$(awk -v n="$pg_ns" -v r="$records" \
    'BEGIN {printf "PostgreSQL import:  %7.2f s  %9.0f records/s", n / 1e9, r / (n / 1e9)}')"
fi

awk -v a="$import_ns" -v s="$shell_best" -v r="$records" -v b="$archive_bytes" 'BEGIN {
  printf "records archived:   %d (100 MiB capture)\n", r
  printf "SQLite import:      %7.2f s  %9.0f records/s\n", a / 1e9, r / (a / 1e9)
  printf "sqlite3 .import:    %7.2f s  %9.0f records/s (same rows as CSV)\n", s / 1e9, r / (s / 1e9)
  printf "archive file:       %d bytes, %.0f bytes per record\n", b, b / r
}'
echo "$pg_line"
if [ "$import_ns" -gt "$shell_best" ]; then
  echo "target missed: the import is slower than the shell's .import" >&2
  exit 1
fi
