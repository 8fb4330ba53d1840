#!/usr/bin/env bash
# Builds the Debian package and checks it:
#   1. lintian (no errors; warnings are shown), desktop-file-validate and
#      appstreamcli on what the package installs;
#   2. the package unpacked into a throwaway root: the command-line program
#      decodes a capture, the window answers --version offscreen;
#   3. the package installed with apt-get: the window, run as a user whose
#      program folder is not writable, saves a screenshot of a capture through
#      the converter in its private folder, into the pictures folder and into
#      the folder named by the user's conf.ini; then the package is removed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/package.sh" >/dev/null
debs=("$root"/build-package/sorvane-hk_*.deb)
[ "${#debs[@]}" -eq 1 ] || { echo "expected one package, found: ${debs[*]}" >&2; exit 1; }
deb="${debs[0]}"
version="$(dpkg-deb -f "$deb" Version)"
echo "== package $(basename "$deb")"

work="$(mktemp -d)"
chmod 755 "$work"
installed=false
cleanup() {
    if $installed; then apt-get remove -y -qq sorvane-hk >/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "check-package: $*" >&2; exit 1; }

echo "== lintian"
lintian --fail-on error --display-info --tag-display-limit 0 "$deb"

echo "== desktop entry and metainfo"
dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/sorvane-hk.desktop"
# The component id is the desktop entry's name, sorvane-hk; a reverse-domain
# id would need a domain of the project's own.
appstreamcli validate --no-net --override=cid-desktopapp-is-not-rdns=info \
    "$work/root/usr/share/metainfo/sorvane-hk.metainfo.xml"

echo "== programs unpacked into a throwaway root"
cp "$root/tests/data/sample.kss" "$work/sample.kss"
"$work/root/usr/bin/sorvane-hk-cli" --decimal-dot --csv="$work/sample.csv" "$work/sample.kss" \
    >"$work/cli.out"
grep -q "^1 of 1 files read, 4 frames" "$work/cli.out" || fail "unexpected summary: $(cat "$work/cli.out")"
grep -q "^2019-01-22 08:05:10;7;" "$work/sample.csv" || fail "CSV lacks the sample record"
[ -s "$work/sample.bin" ] || fail "no side file beside the capture"
window_version="$(QT_QPA_PLATFORM=offscreen "$work/root/usr/bin/sorvane-hk" --version)"
[ "$window_version" = "sorvane-hk $version" ] || fail "window says '$window_version', package is $version"
[ -x "$work/root/usr/lib/sorvane-hk/nconvert" ] || fail "no converter in the private folder"
[ -x "$work/root/usr/lib/sorvane-hk/sorvane-hk-live" ] || fail "no live program in the private folder"
for page in sorvane-hk sorvane-hk-cli; do
    gzip -t "$work/root/usr/share/man/man1/$page.1.gz"
done

echo "== package installed"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
installed=true
[ "$(command -v sorvane-hk)" = /usr/bin/sorvane-hk ] || fail "sorvane-hk is not in /usr/bin"
# The installed command line hands a live run over to its live program.
(cd "$work" && sorvane-hk-cli --listen 127.0.0.1:9 --duration 1 >"$work/live.out" 2>&1) ||
    fail "a live run failed: $(cat "$work/live.out")"
grep -q "^listened to 127.0.0.1:9: 0 frames" "$work/live.out" ||
    fail "unexpected end of a live run: $(cat "$work/live.out")"

# A user of their own: the program folder /usr/bin is theirs to read only.
home="$work/home"
mkdir -p "$home/run"
chmod 700 "$home/run"
cp "$root/tests/data/sample.kss" "$home/pass.kss"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    chown -R nobody "$home"
    as_user=(runuser -u nobody --)
fi
run_window() {
    "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$home" QT_QPA_PLATFORM=offscreen \
        XDG_RUNTIME_DIR="$home/run" sorvane-hk --screenshot "$home/pass.kss" 2>"$work/window.err" ||
        fail "the window's screenshot failed: $(cat "$work/window.err")"
}
# --screenshot returns once the converter has written the PNG file.
check_png() {
    [ ! -e "${1%.png}.bmp" ] || fail "the bitmap is still there beside $1"
    file "$1" | grep -q "PNG image data" || fail "no PNG at $1"
    echo "screenshot: $1"
}
run_window
check_png "$home/Pictures/pass.png"

"${as_user[@]}" mkdir -p "$home/.config/sorvane-hk" "$home/shots"
printf 'IMAGE_PATH=%s/shots/\r\nSCREENSHOT=YES\r\n' "$home" |
    "${as_user[@]}" tee "$home/.config/sorvane-hk/conf.ini" >/dev/null
run_window
check_png "$home/shots/pass.png"

apt-get remove -y -qq sorvane-hk >/dev/null
installed=false
[ ! -e /usr/bin/sorvane-hk ] || fail "the package did not go away"
echo "== package checks passed"
