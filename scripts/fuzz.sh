#!/usr/bin/env bash
# Builds the fuzzers with clang in build-fuzz and runs them: the capture
# fuzzer for SECONDS, then the limits fuzzer (the limits file with the alarm
# engine, and the other texts an operator types) for half as long.
#   scripts/fuzz.sh SECONDS [CAPTURE FUZZER OPTIONS...]
# Fails on a crash, a hang (10 s per input), a leak or a broken invariant; the
# input that caused it lands in build-fuzz/fuzz-artifacts/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:?usage: scripts/fuzz.sh SECONDS [FUZZER OPTIONS...]}"
shift
build="$root/build-fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_FUZZERS=ON -DBUILD_GUI=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j 2 --target capture_fuzzer limits_fuzzer make_capture

# Seed corpus, made here rather than kept as binary files: small synthetic
# captures and a few hand-made frames at the reader's limits.
seeds="$build/fuzz-seeds"
rm -rf "$seeds"
mkdir -p "$seeds"
for seed in 1 2 3; do
  "$build/bin/make_capture" --size $((seed * 1500)) --seed "$seed" "$seeds/synthetic_$seed.kss"
done
printf '' >"$seeds/empty.kss"
printf 'no frame end at all' >"$seeds/no_fend.kss"
printf '\300\300\011\062\060\062\066\055\061\062\055\061\062\040\061\060\072\061\065\072\064\062\000\300' \
  >"$seeds/timestamp.kss"
printf '\000\333\334\333\335\333\101\333\333\334\333\300' >"$seeds/escapes.kss"
printf '\000\300' >"$seeds/single_byte.kss"
head -c 514 /dev/zero | tr '\0' '\001' >"$seeds/frame_513.kss"
# Standard KISS streams: the fixtures (text and gr-satellites' binary
# timestamps), binary timestamps of 7 and 9 bytes, noise before the first
# FEND and a 2 KB frame of another station.
cp "$root/tests/data/sample.kiss" "$root/tests/data/sample_gr.kss" "$seeds/"
printf '\300\011\000\000\001\224\000\000\000\300\300\011\000\000\001\224\000\000\000\001\001\300' \
  >"$seeds/binary_times.kiss"
{ printf 'noise\300\000'; head -c 2048 /dev/zero; printf '\300\300\000\333'; } >"$seeds/long_frame.kiss"
printf '\300' >>"$seeds/frame_513.kss"
head -c 513 /dev/zero | tr '\0' '\001' >"$seeds/frame_512.kss"
printf '\300' >>"$seeds/frame_512.kss"

corpus="$build/fuzz-corpus"
artifacts="$build/fuzz-artifacts"
mkdir -p "$corpus" "$artifacts"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
"$build/bin/capture_fuzzer" -max_total_time="$seconds" -max_len=70000 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "$@" "$corpus" "$seeds"

# The limits fuzzer's inputs: a limits text, a zero byte, then frames (any
# bytes; those of a capture serve).
limit_seeds="$build/fuzz-limit-seeds"
rm -rf "$limit_seeds"
mkdir -p "$limit_seeds"
{ cat "$root/packaging/limits.ini"; printf '\000'; cat "$seeds/synthetic_1.kss"; } >"$limit_seeds/shipped"
{ printf 'Battery Volt = 6, 6.6, 8.2, 8.4, 3\n20 = -, -20, 60, 70, 2\n1 = -1e308, 0, 0, 1e308\n'
  printf 'stale after = 30\nBattery Curr = 5, 4, 3, 2\nwhat\n'; printf '\000'; cat "$seeds/synthetic_2.kss"; } \
  >"$limit_seeds/persistence"
{ printf 'Battery Volt = 6, 6.6, 8.2, 8.4\nstale after = 1e300\n'; printf '\000'; cat "$seeds/synthetic_1.kss"; } \
  >"$limit_seeds/stale_never"
limit_corpus="$build/fuzz-limit-corpus"
mkdir -p "$limit_corpus"
"$build/bin/limits_fuzzer" -max_total_time=$(((seconds + 1) / 2)) -max_len=20000 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "$limit_corpus" "$limit_seeds"
