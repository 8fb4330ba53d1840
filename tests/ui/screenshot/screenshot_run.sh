#!/bin/sh
# sorvane-hk --screenshot CAPTURE, as a script runs it: it returns once the
# converter has written the PNG file (the bitmap is gone by then), into the
# IMAGE_PATH folder even when conf.ini names it without a trailing "/"; and it
# refuses, before reading anything, a screenshot that would replace a capture.
#   screenshot_run.sh WINDOW DATA_DIR WORK_DIR
set -eu
window=$1
data=$2
work=$3
rm -rf "$work"
mkdir -p "$work/home/.config/sorvane-hk" "$work/home/.local/share" "$work/pics"
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

# The user's folders of this run only: conf.ini, the window's archive and settings.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export QT_QPA_PLATFORM=offscreen
printf 'IMAGE_PATH=%s/pics\n' "$work" >"$XDG_CONFIG_HOME/sorvane-hk/conf.ini"

cp "$data/sample.kss" pass.kss
status=0
"$window" --screenshot "$work/pass.kss" >out.txt 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "exit status $status: $(cat out.txt)"
[ -s pics/pass.png ] || fail "no PNG file when the program returned: $(ls pics)"
[ ! -e pics/pass.bmp ] || fail "the bitmap is still there"
[ ! -e picspass.png ] && [ ! -e picspass.bmp ] || fail "the screenshot was glued to the folder name"

cp "$data/sample.kss" pics/shot.png
status=0
"$window" --screenshot "$work/pics/shot.png" >out.txt 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "clash: exit status $status: $(cat out.txt)"
grep -q "the screenshot $work/pics/shot.png would replace the capture $work/pics/shot.png" out.txt ||
    fail "clash: $(cat out.txt)"
cmp -s "$data/sample.kss" pics/shot.png || fail "clash: the capture was changed"
[ ! -e pics/shot.bin ] || fail "clash: a side file was written"
echo PASS
