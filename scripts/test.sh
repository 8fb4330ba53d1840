#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test:
#   1. the full build (core, command line, window, tools) and its test suite;
#   2. the whole suite again under AddressSanitizer and
#      UndefinedBehaviorSanitizer (LeakSanitizer included);
#   3. the sharing tests (outbox senders, their stop, the command line against
#      real servers) under ThreadSanitizer in a core-only build;
#   4. a short fuzzing run of the capture reader and frame decoder;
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

echo "== sharing's threads under ThreadSanitizer (core only)"
cmake -S "$root" -B "$root/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_GUI=OFF -DENABLE_THREAD_SANITIZER=ON -DWARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$root/build-tsan" -j "$jobs" --target share_tests sorvane-hk-cli make_capture
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir "$root/build-tsan" -R '^share' --output-on-failure -j "$jobs"

if [ -x "$root/scripts/fuzz.sh" ]; then
  echo "== short fuzzing run"
  "$root/scripts/fuzz.sh" 60
fi

echo "== Debian package"
"$root/scripts/check-package.sh"
