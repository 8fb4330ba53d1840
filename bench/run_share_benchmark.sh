#!/usr/bin/env bash
# Sharing the 100 MiB benchmark capture (about 480,000 HK frames) with a local
# SiDS server and a local mosquitto broker: the time of reading the capture
# with --share and --mqtt against the time without them, and the frames/s
# each destination takes until everything is delivered.
#
#   bench/run_share_benchmark.sh [BUILD_DIR]
#
# Without BUILD_DIR the programs are built in Release in build-bench.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# shellcheck source=bench/bench_build.sh
. "$root/bench/bench_build.sh"
bench_build_folder "$root" "$@"
cmake --build "$build" -j 2 --target make_capture sorvane-hk-cli >/dev/null
python3 "$root/bench/share_bench.py" "$build/bin/sorvane-hk-cli" "$build/bin/make_capture" \
  "$(mktemp -d "$build/share-bench.XXXXXX")"
