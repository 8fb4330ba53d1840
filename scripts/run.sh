#!/usr/bin/env bash
# Installs what is missing, builds the program and starts the main window.
# Arguments are passed on: capture files given here are opened as one batch.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build "$root/build" -j "$(nproc)"
exec "$root/build/bin/sorvane-hk" "$@"
