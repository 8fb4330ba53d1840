#!/usr/bin/env bash
# The archive through the command-line program, against one back end:
#   cli_archive_test.sh sqlite|postgres CLI MAKE_CAPTURE DATA_DIR WORK_DIR PG_URL_FILE
# Import and stats, export against the CSV export, more than 1000 records,
# importing twice, a capture named in Latin-1, stats of many sources, the
# alarm log of archived events, two importers at once, an import killed
# midway, a damaged or foreign database, names that are no file, reading as a
# user who may not write, and locations with a password.
set -euo pipefail
backend="$1" cli="$2" make_capture="$3" data="$4" work="$5" pg_url_file="$6"

rm -rf "$work"
mkdir -p "$work"
cd "$work"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A new, empty archive for each check, in $archive: a file, or a database of its own.
archive_count=0
new_archive() {
  archive_count=$((archive_count + 1))
  if [ "$backend" = sqlite ]; then
    archive="$work/archive$archive_count.db"
    return
  fi
  local base name
  base="$(cat "$pg_url_file")"
  name="cli_archive_$$_$archive_count"
  psql -q "$base" -c "CREATE DATABASE $name" >/dev/null
  archive="${base/\/postgres\?//$name?}"
}

# "type 1 N, type 2 N, ..." of the decoder's summary line.
summary_counts() { sed -n 's/.*records: \(type 1 [0-9]*, type 2 [0-9]*, type 3 [0-9]*, type 4 [0-9]*\).*/\1/p'; }
# The same from the archive's stats.
stats_counts() {
  "$cli" archive "$1" stats | sed -n 's/^type \([1-4]\): \([0-9]*\) records.*/type \1 \2/p' |
    paste -sd, - | sed 's/,/, /g'
}

# The program on its own, where no limits file is found (the build puts the
# shipped limits file beside the program): it archives no alarm events.
mkdir -p home solo
cp "$cli" solo/
solo() { HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" solo/sorvane-hk-cli "$@"; }

"$make_capture" --size 200000 --seed 11 small.kss
"$make_capture" --size 3000000 --seed 12 large.kss

echo "== import and stats, export equals the CSV export"
new_archive
a="$archive"
summary="$("$cli" --no-side-files --decimal-dot --csv=decoded.csv --archive "$a" small.kss 2>import.err)"
grep -q "records added, 0 already archived" import.err || fail "import: $(cat import.err)"
[ "$(stats_counts "$a")" = "$(echo "$summary" | summary_counts)" ] ||
  fail "stats $(stats_counts "$a") differ from the summary $summary"
"$cli" archive "$a" stats | grep -q "^  file $work/small.kss: " || fail "stats name no source"
"$cli" archive "$a" export --type 1 --decimal-dot --out exported.csv 2>/dev/null
# The archive's export has the 16 columns of type 1; the CSV export has all 69,
# of which the others are 0 in type-1 lines.
cut -d';' -f1-17 decoded.csv | sed 's/$/;\r/' >decoded-type1.csv
[ "$(wc -l <decoded.csv)" -gt 100 ] || fail "the small capture has too few type-1 records"
cmp -s decoded-type1.csv exported.csv || fail "export differs from the CSV export"

echo "== more than 1000 records, all types"
new_archive
large="$archive"
summary="$("$cli" --no-side-files --archive "$large" large.kss 2>/dev/null)"
[ "$(stats_counts "$large")" = "$(echo "$summary" | summary_counts)" ] ||
  fail "stats $(stats_counts "$large") differ from the summary $summary"
type1="$(echo "$summary" | sed -n 's/.*type 1 \([0-9]*\),.*/\1/p')"
[ "$type1" -gt 1000 ] || fail "the large capture has only $type1 type-1 records"
lines="$("$cli" archive "$large" export --type 1 | wc -l)"
[ "$lines" -eq $((type1 + 1)) ] || fail "export has $lines lines for $type1 records"
first="$("$cli" archive "$large" export --type 1 | sed -n 2p | cut -d';' -f1)"
last="$("$cli" archive "$large" export --type 1 | tail -n 1 | cut -d';' -f1)"
from_to="$("$cli" archive "$large" export --type 1 --from "$first" --to "$first" | wc -l)"
[ "$from_to" -ge 2 ] && [ "$from_to" -lt "$lines" ] || fail "--from/--to kept $from_to lines"
[[ "$first" < "$last" ]] || fail "export not in time order: $first .. $last"

echo "== importing twice adds nothing"
before="$(stats_counts "$large")"
"$cli" --no-side-files --archive "$large" large.kss >/dev/null 2>again.err
grep -q ": 0 records added, " again.err || fail "second import: $(cat again.err)"
[ "$(stats_counts "$large")" = "$before" ] || fail "second import changed the counts"

echo "== a capture named in Latin-1 is archived under its very name"
new_archive
latin="$archive"
latin_name="$(printf 'r\xe9ception\xff.kss')"
cp small.kss "$latin_name"
"$cli" --no-side-files --archive "$latin" "$latin_name" >/dev/null 2>latin.err ||
  fail "Latin-1 name: $(cat latin.err)"
"$cli" archive "$latin" stats >latin.stats
grep -qF "  file $work/$latin_name: " latin.stats || fail "stats lost the bytes of the name: $(cat latin.stats)"
"$cli" --no-side-files --archive "$latin" "$latin_name" >/dev/null 2>latin-again.err
grep -q ": 0 records added, " latin-again.err || fail "second import of the Latin-1 name: $(cat latin-again.err)"
grep -q "^sources: 1$" <("$cli" archive "$latin" stats) || fail "the second import added a source"
rm -f "$latin_name"

echo "== stats lists 20 sources and sums up the rest"
new_archive
many="$archive"
mkdir -p many
for i in $(seq -w 1 25); do cp small.kss "many/pass$i.kss"; done
"$cli" --no-side-files --archive "$many" many/pass*.kss >/dev/null 2>many.err || fail "25 files: $(cat many.err)"
"$cli" archive "$many" stats >many.stats
per_file="$(sed -n 's/^  file .*pass01.kss: \([0-9]*\) records$/\1/p' many.stats)"
[ "$(grep -c '^  file ' many.stats)" = 20 ] || fail "stats listed $(grep -c '^  file ' many.stats) sources"
grep -q "^sources: 25$" many.stats || fail "stats counts $(grep '^sources' many.stats)"
grep -qx "  and 5 more: $((5 * per_file)) records" many.stats || fail "the rest: $(tail -n 2 many.stats)"
rm -rf many

echo "== alarms: the alarm log of the archived events"
new_archive
alarms="$archive"
solo --no-side-files --archive "$alarms" small.kss >/dev/null 2>&1
# The events as the alarm engine archives them.
if [ "$backend" = sqlite ]; then
  sql_time() { echo "strftime('%s', '$1')"; }
  run_sql() { sqlite3 "$alarms" "$1"; }
else
  sql_time() { echo "TIMESTAMPTZ '$1+00'"; }
  run_sql() { psql -q "$alarms" -c "$1" >/dev/null; }
fi
run_sql "INSERT INTO alarm_events (time_text, time_utc, channel, state, value, frame_type) VALUES
  ('2026-12-12 10:00:05', $(sql_time '2026-12-12 10:00:05'), 'Battery Volt', 'red low', 5.91, 1),
  ('2026-12-12 10:00:01', $(sql_time '2026-12-12 10:00:01'), 'OBC Temp #1', 'yellow high', -20.125, 2),
  ('2026-12-12 11:30:00', $(sql_time '2026-12-12 11:30:00'), 'Battery Volt', 'stale', NULL, NULL),
  ('2026-12-13 00:00:00', $(sql_time '2026-12-13 00:00:00'), 'Temp \"A;B\"', 'green', 1, 1)"
printf 'Time;Channel;State;Value\r\n2026-12-12 10:00:01;OBC Temp #1;yellow high;-20.125\r\n2026-12-12 10:00:05;Battery Volt;red low;5.91\r\n2026-12-12 11:30:00;Battery Volt;stale;\r\n2026-12-13 00:00:00;"Temp ""A;B""";green;1\r\n' >alarms.expected
"$cli" archive "$alarms" alarms >alarms.csv 2>alarms.err || fail "alarms: $(cat alarms.err)"
cmp -s alarms.csv alarms.expected || fail "alarms wrote: $(od -c alarms.csv | head -20)"
"$cli" archive "$alarms" alarms --from 2026-12-12 --to "2026-12-12 11:30:00" --out alarms-range.csv 2>/dev/null ||
  fail "alarms --out"
head -n 4 alarms.expected | cmp -s - alarms-range.csv || fail "alarms --from/--to wrote: $(cat alarms-range.csv)"
run_sql "DROP TABLE alarm_events"
[ "$("$cli" archive "$alarms" alarms)" = "$(printf 'Time;Channel;State;Value\r')" ] ||
  fail "an archive without alarm events listed some"

echo "== alarms: the events of a batch checked against limits go into the archive"
new_archive
checked="$archive"
# Limits the generated values cross, with persistence, an open limit, and a
# channel of each frame type.
printf '%s\n' 'Battery Volt = 7.0, 7.6, 8.0, 8.2' 'SAP Current = -, 100, 500, 700, 2' \
  'OBC Cmd Status = -, -, 0.5, -' >limits.ini
# A batch of two files whose times overlap: the archive lists the events in
# time order, equal times in the order of the log.
"$make_capture" --files 2 --size 150000 --seed 21 --dir parts
"$cli" --no-side-files --archive "$checked" --limits limits.ini --alarm-log batch-log.csv \
  parts/capture_0001.kss parts/capture_0002.kss >/dev/null 2>batch.err || fail "checked import: $(cat batch.err)"
[ "$(wc -l <batch-log.csv)" -gt 20 ] || fail "the limits raised only $(wc -l <batch-log.csv) events"
{ head -n 1 batch-log.csv; tail -n +2 batch-log.csv | LC_ALL=C sort -s -t';' -k1,1; } >batch-sorted.csv
"$cli" archive "$checked" alarms --out batch-archived.csv 2>/dev/null || fail "alarms of the checked import"
cmp -s batch-sorted.csv batch-archived.csv ||
  fail "archived events differ from the alarm log: $(diff batch-sorted.csv batch-archived.csv | head -5)"
# One capture: the same lines as its log.
new_archive
"$cli" --no-side-files --archive "$archive" --limits limits.ini --alarm-log one-log.csv \
  parts/capture_0001.kss >/dev/null 2>&1
"$cli" archive "$archive" alarms | cmp -s - one-log.csv || fail "one capture's events differ from its log"
# Without --alarm-log the archive gets the same events; without limits, none.
new_archive
unlogged="$archive"
"$cli" --no-side-files --archive "$unlogged" --limits limits.ini parts/*.kss >unlogged.out 2>&1 ||
  fail "import without a log: $(cat unlogged.out)"
"$cli" archive "$unlogged" alarms | cmp -s - batch-sorted.csv || fail "events differ without --alarm-log"
# Read again, the batch adds no event a second time: its records are archived already.
"$cli" --no-side-files --archive "$unlogged" --limits limits.ini parts/*.kss >/dev/null 2>&1 ||
  fail "second import of the batch"
"$cli" archive "$unlogged" alarms | cmp -s - batch-sorted.csv || fail "a second import added its events again"
grep -q '^alarm: ' unlogged.out && fail "an import without a log printed alarms: $(cat unlogged.out)"
new_archive
unchecked="$archive"
solo --no-side-files --archive "$unchecked" parts/*.kss >/dev/null 2>&1
[ "$("$cli" archive "$unchecked" alarms)" = "$(printf 'Time;Channel;State;Value\r')" ] ||
  fail "an import without limits archived events"

echo "== two importers of the same captures at once"
new_archive
both="$archive"
"$cli" --no-side-files --archive "$both" small.kss large.kss >one.out 2>one.err &
first_pid=$!
"$cli" --no-side-files --archive "$both" small.kss large.kss >two.out 2>two.err &
second_pid=$!
wait "$first_pid" || fail "first importer: $(cat one.err)"
wait "$second_pid" || fail "second importer: $(cat two.err)"
[ "$(stats_counts "$both")" = "$(summary_counts <one.out)" ] ||
  fail "two importers left $(stats_counts "$both"), one capture set holds $(summary_counts <one.out)"
# Between them the two wrote each record once: what they added sums to the archive.
added="$(cat one.err two.err | sed -n 's/.*: \([0-9]*\) records added.*/\1/p' | awk '{s += $1} END {print s}')"
stored="$(stats_counts "$both" | grep -o '[0-9]*,\|[0-9]*$' | tr -d , | awk '{s += $1} END {print s}')"
[ "$added" = "$stored" ] || fail "the importers added $added records, the archive holds $stored"

echo "== an import killed midway keeps whole files only"
"$make_capture" --size 60000000 --seed 13 zz-huge.kss
new_archive
killed="$archive"
small_only="$("$cli" --no-side-files small.kss | summary_counts)"
"$cli" --no-side-files --archive "$killed" small.kss zz-huge.kss >/dev/null 2>&1 &
importer=$!
# Wait until the first file is committed, then give the second time to start.
for _ in $(seq 1 600); do
  if "$cli" archive "$killed" stats 2>/dev/null | grep -q "^sources: 1"; then break; fi
  sleep 0.05
done
sleep 0.5
if kill -9 "$importer" 2>/dev/null; then
  wait "$importer" 2>/dev/null || true
  [ "$(stats_counts "$killed")" = "$small_only" ] ||
    fail "after the kill the archive holds $(stats_counts "$killed"), the first file alone $small_only"
  "$cli" archive "$killed" stats | grep -q "^sources: 1$" || fail "the cut file left its source"
else
  fail "the import ended before it could be killed"
fi
rm -f zz-huge.kss

echo "== a damaged or foreign database is refused and left as it is"
if [ "$backend" = sqlite ]; then
  head -c 20000 large.kss >damaged.db
  cp damaged.db damaged.copy
  if "$cli" --no-side-files --archive damaged.db small.kss >/dev/null 2>damaged.err; then
    fail "a damaged archive was accepted"
  fi
  grep -q "damaged.db: is not an archive (not an SQLite database)" damaged.err ||
    fail "damaged: $(cat damaged.err)"
  cmp -s damaged.db damaged.copy || fail "the damaged file was changed"
else
  new_archive
foreign="$archive"
  psql -q "$foreign" -c "CREATE TABLE sources (a INT)" >/dev/null
  if "$cli" --no-side-files --archive "$foreign" small.kss >/dev/null 2>foreign.err; then
    fail "a foreign database was accepted"
  fi
  grep -q "another program" foreign.err || fail "foreign: $(cat foreign.err)"
  [ "$(psql -Atq "$foreign" -c "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'")" = 1 ] ||
    fail "the foreign database was changed"
fi

if [ "$backend" = sqlite ]; then
  echo "== names that are no file, and links, are refused"
  mkdir -p names victims
  for name in ":memory:" "file::memory:" "file:x.db?mode=memory"; do
    if (cd names && "$cli" --no-side-files --archive "$name" ../small.kss >/dev/null 2>../names.err); then
      fail "the archive '$name' was accepted"
    fi
    grep -q "name the archive by the path of its file" names.err || fail "$name: $(cat names.err)"
  done
  [ -z "$(ls -A names)" ] || fail "refused names left files: $(ls -A names)"
  ln -s ../victims/newdb names/ar.db
  if "$cli" --no-side-files --archive names/ar.db small.kss >/dev/null 2>link.err; then
    fail "an archive behind a symbolic link was accepted"
  fi
  grep -q "names/ar.db: is a symbolic link" link.err || fail "link: $(cat link.err)"
  [ ! -e victims/newdb ] || fail "the link's target was made"

  echo "== reading makes no file, also for a user who may not write"
  mkdir -p shared
  "$cli" --no-side-files --archive shared/hk.db small.kss >/dev/null 2>&1
  [ ! -e shared/hk.db-wal ] && [ ! -e shared/hk.db-shm ] || fail "the writer left its log behind"
  [ "$(stat -c %a shared/hk.db)" = 644 ] || fail "a new archive is $(stat -c %a shared/hk.db), not 644"
  "$cli" archive shared/hk.db stats >/dev/null || fail "stats of the shared archive"
  [ ! -e shared/hk.db-wal ] && [ ! -e shared/hk.db-shm ] || fail "stats left -wal or -shm behind"
  if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
    as_reader() { setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups -- "$@"; }
    if as_reader test -w shared || as_reader test -w shared/hk.db; then
      fail "the reading user may write the shared archive: the check would mean nothing"
    fi
    as_reader "$cli" archive shared/hk.db stats >reader.out 2>reader.err ||
      fail "a user who may only read: $(cat reader.err)"
    grep -q "^type 1: [1-9]" reader.out || fail "the reading user saw: $(cat reader.out)"
    as_reader "$cli" archive shared/hk.db export --type 2 >reader.csv 2>reader.err ||
      fail "export for a user who may only read: $(cat reader.err)"
    [ "$(wc -l <reader.csv)" -gt 1 ] || fail "the reading user exported nothing"
    # Beside a writer at work: its newest records are in its log, whose
    # index the reading user may not write.
    mkfifo writer.fifo
    sqlite3 shared/hk.db <writer.fifo >/dev/null 2>&1 &
    writer=$!
    exec 7>writer.fifo
    echo "INSERT INTO sources (kind, name) VALUES ('file', '/held/open.kss');" >&7
    # The log fills before its index tells of the commit: wait until a
    # reader who may write sees the row, then ask the one who may not.
    for _ in $(seq 1 200); do
      "$cli" archive shared/hk.db stats 2>/dev/null | grep -q "^  file /held/open.kss:" && break
      sleep 0.05
    done
    as_reader "$cli" archive shared/hk.db stats >reader.out 2>reader.err ||
      fail "reading beside a writer: $(cat reader.err)"
    grep -q "^  file /held/open.kss: 0 records" reader.out ||
      fail "the reading user did not see the writer's log: $(cat reader.out)"
    exec 7>&-
    wait "$writer" || true
  else
    echo "SKIP reading as another user: needs root, setpriv and the user nobody"
  fi
fi

echo "== a location with a password is refused and never shown"
# Every spelling in which libpq reads a password, and ones it cannot read at
# all; none of SECRETX may reach the terminal.
tab="$(printf '\t')"
password_locations=(
  "service=hk password=SECRETX"
  "service=hk password = SECRETX"
  "service=hk password= SECRETX"
  "service=hk${tab}password=SECRETX"
  "service=hk password='SEC RETX'"
  "postgresql://u:SECRETX@127.0.0.1:1/db"
  "postgresql://u:pa?SECRETX@127.0.0.1:1/db"
  "postgresql://u:pa#SECRETX@127.0.0.1:1/db"
  "postgresql://u@127.0.0.1:1/db?password=SECRETX"
  "postgresql://u@127.0.0.1:1/db?sslmode=disable&password=SECRETX"
  "service=hk password='SECRETX"
)
for location in "${password_locations[@]}"; do
  for run in import stats export; do
    case "$run" in
      import) args=(--no-side-files --archive "$location" small.kss) ;;
      stats) args=(archive "$location" stats) ;;
      export) args=(archive "$location" export --type 1) ;;
    esac
    if "$cli" "${args[@]}" >password.out 2>password.err; then
      fail "$run accepted a location with a password: $location"
    fi
    if grep -q "SEC" password.out password.err; then
      fail "$run showed the password of $location: $(cat password.out password.err)"
    fi
    grep -q "the archive location " password.err || fail "$run of $location: $(cat password.err)"
  done
done
grep -q "~/.pgpass" <("$cli" archive "service=hk password=SECRETX" stats 2>&1) ||
  fail "the refusal does not say where the password belongs"

if [ "$failures" -ne 0 ]; then
  echo "$failures checks failed" >&2
  exit 1
fi
echo "all checks passed"
