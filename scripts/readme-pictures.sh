#!/usr/bin/env bash
# Makes the pictures of the README (docs/pictures/*.png) with the program
# itself, from generated data: a synthetic pass for the main window, the
# trend window, the Station and Alarms windows, and a live link served by the
# benchmarks' KISS sender for the status line of a live session. Needs a
# display: run it under xvfb-run -a, e.g.
#
#   xvfb-run -a scripts/readme-pictures.sh [BUILD_DIR]
#
# BUILD_DIR (default: build) holds the targets sorvane-hk and make_capture.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
program="$build/bin/sorvane-hk"
make_capture="$build/bin/make_capture"
out="$root/docs/pictures"
for tool in "$program" "$make_capture"; do
  [[ -x "$tool" ]] || { echo "readme-pictures: $tool is missing; build it first" >&2; exit 1; }
done
[[ -n "${DISPLAY:-}" ]] || { echo "readme-pictures: no display; run it under xvfb-run -a" >&2; exit 1; }

work="$(mktemp -d)"
sender_pid=""
cleanup() {
  [[ -n "$sender_pid" ]] && kill "$sender_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Settings, archive and recordings of these runs stay in the work folder.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export LC_ALL=C.UTF-8 TZ=UTC
mkdir -p "$out" "$work/home" "$work/config" "$work/data"
"$make_capture" --size 200000 --seed 11 "$work/pass.kss" >/dev/null

picture() {  # KIND [ARGS...]
  local kind="$1"
  shift
  (cd "$work" && "$program" "--picture=$kind:$out/$kind.png" "$@")
  echo "docs/pictures/$kind.png"
}

picture window "$work/pass.kss"
picture trends  # the archive of the run above
picture station
picture alarms "$work/pass.kss"

# A live session: the sender serves HK frames over KISS TCP, as Dire Wolf does.
"${PYTHON:-python3}" "$root/bench/kiss_sender.py" --rate 5 --seconds 30 >"$work/sender.out" &
sender_pid=$!
for _ in $(seq 100); do
  grep -q '^PORT ' "$work/sender.out" 2>/dev/null && break
  sleep 0.1
done
port="$(sed -n 's/^PORT //p' "$work/sender.out")"
[[ -n "$port" ]] || { echo "readme-pictures: the KISS sender did not start" >&2; exit 1; }
picture status "--listen=127.0.0.1:$port"
