#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   1. the full build (core, command line, window, tools) and its test suite;
#   2. the whole suite again under AddressSanitizer and
#      UndefinedBehaviorSanitizer (LeakSanitizer included);
#   3. the threaded parts (engine, reading ahead and writing behind, live
#      session, archive sink, sharing)
#      under ThreadSanitizer, in a build without the window;
#   4. a short fuzzing run of the capture reader and frame decoder, and of
#      the limits file with the alarm engine;
#   5. the Debian package: built, checked, installed and removed again.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
"$root/scripts/install-deps.sh"

echo "== full build and tests"
cmake -S "$root" -B "$root/build-test" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DWARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$root/build-test" -j "$jobs"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$root/build-test" --output-on-failure -j "$jobs"

echo "== whole suite under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DENABLE_SANITIZERS=ON -DWARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$root/build-asan" -j "$jobs"
QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs"

echo "== threaded parts under ThreadSanitizer"
cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_GUI=OFF -DBUILD_LIVE=ON -DENABLE_THREAD_SANITIZER=ON -DWARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$root/build-tsan" -j "$jobs" \
  --target engine_tests ingest_thread_tests live_session_tests share_tests archive_tests \
  sorvane-hk-cli make_capture
export TSAN_OPTIONS=halt_on_error=1
"$root/build-tsan/bin/engine_tests"
"$root/build-tsan/bin/ingest_thread_tests"
"$root/build-tsan/bin/live_session_tests"
"$root/build-tsan/bin/share_tests"
"$root/build-tsan/bin/archive_tests" \
  --gtest_filter='*ArchiveSink*/sqlite:*LiveArchiver*/sqlite:*LiveFeed*/sqlite'
# The command line's sharing against real servers: its sender threads, their
# stop and the end of a run.
ctest --test-dir "$root/build-tsan" -R '^share_cli$' --output-on-failure
unset TSAN_OPTIONS

if [ -x "$root/scripts/fuzz.sh" ]; then
  echo "== short fuzzing run"
  "$root/scripts/fuzz.sh" 60
fi

echo "== Debian package"
"$root/scripts/check-package.sh"
