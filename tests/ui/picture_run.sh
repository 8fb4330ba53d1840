#!/bin/sh
# sorvane-hk --picture=KIND:FILE, as the README's picture script runs it: each
# kind writes a PNG of its window and the program ends; the trend picture reads
# the archive the window's run filled; an unknown kind is a usage error.
#   picture_run.sh WINDOW DATA_DIR WORK_DIR
set -eu
window=$1
data=$2
work=$3
rm -rf "$work"
mkdir -p "$work/home/.config" "$work/home/.local/share"
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export QT_QPA_PLATFORM=offscreen

cp "$data/sample.kss" pass.kss
png_signature="$(printf '\211PNG')"
for kind in window trends station alarms; do
  status=0
  if [ "$kind" = trends ] || [ "$kind" = station ]; then
    "$window" "--picture=$kind:$work/$kind.png" >"$kind.out" 2>&1 || status=$?
  else
    "$window" "--picture=$kind:$work/$kind.png" "$work/pass.kss" >"$kind.out" 2>&1 || status=$?
  fi
  [ "$status" -eq 0 ] || fail "$kind: exit status $status: $(cat "$kind.out")"
  [ "$(head -c 4 "$kind.png")" = "$png_signature" ] || fail "$kind: no PNG file"
done
[ -n "$(find "$XDG_DATA_HOME" -name archive.sqlite -size +0)" ] || fail "the window's run left no archive"

status=0
"$window" --picture=menu:x.png >usage.out 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "unknown kind: exit status $status"
grep -q "^sorvane-hk: --picture wants KIND:FILE" usage.out || fail "unknown kind: $(cat usage.out)"
[ ! -e x.png ] || fail "a picture of an unknown kind"
echo PASS
