#!/usr/bin/env bash
# quibbet-cli as installing lays it out: it needs QtCore alone, so that check,
# import and --version start without loading the drawing and video
# libraries, and export runs its own program from where installing put it,
# with the same output, messages and exit statuses, never one found through
# PATH.
#
#   installed_cli_test.sh BUILD_DIR EXAMPLES_DIR
#
# BUILD_DIR must be built whole: everything is installed into a temporary
# folder, by the cmake that CMAKE names (default: the one on PATH).
set -uo pipefail
build=$(realpath "$1")
examples=$(realpath "$2")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

"${CMAKE:-cmake}" --install "$build" --prefix "$tmp/usr" >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log"; echo "FAIL: cmake --install"; exit 1; }
cli=$tmp/usr/bin/quibbet-cli
exporter=$(grep -o "$tmp/usr/[^ ]*/quibbet/quibbet-cli-export\$" "$tmp/install.log" | head -n1)
# Where the build puts it when installed for real, the last place looked in.
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
configured=$prefix/${exporter#"$tmp/usr/"}
[ -x "$exporter" ] || fail "installing puts no export program in libexec/quibbet"

# What the dynamic loader loads, not only what quibbet-cli names itself.
drawing='libQt6Gui|libQt6Widgets|libav(codec|format|util)|libswscale|libgif|libwebp|libX11|libxcb|libGL|libEGL|libfontconfig|libfreetype'
needed=$(readelf -d "$cli" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
echo "quibbet-cli needs: $(echo $needed)"
grep -Eq "^($drawing)" <<<"$needed" && fail "quibbet-cli needs $(grep -E "^($drawing)" <<<"$needed" | tr '\n' ' ')"
loaded=$(ldd "$cli" | grep -E "$drawing")
[ -z "$loaded" ] || fail "quibbet-cli loads: $loaded"
grep -q 'libQt6Gui' <<<"$(readelf -d "$exporter")" || fail "the export program draws without QtGui?"

cd "$tmp"
printf '(o_o)\r\n<400>\r\n(-_-)\r\n<150>\r\n' >faces.txt
printf '(>_<)\r\n<400>\r\n' >halts.txt
# A program of that name on PATH is never run in its place.
mkdir decoy
printf '#!/bin/sh\necho decoy >&2\nexit 42\n' >decoy/quibbet-cli-export
chmod +x decoy/quibbet-cli-export

# run EXPECTED_STATUS ARGS...: runs the installed quibbet-cli with the decoy
# first on PATH; its output in out, its messages in err.
run() {
    local expected=$1 status
    shift
    PATH="$tmp/decoy:$PATH" "$cli" "$@" >out 2>err
    status=$?
    [ "$status" -eq "$expected" ] ||
        fail "quibbet-cli $* exits with $status, not $expected: $(cat err)"
    ! grep -q decoy err || fail "quibbet-cli $* ran the program found on PATH"
}

run 0 export "$examples/rocket.txt" -o rocket.gif
frames=$(identify -format '%m\n' rocket.gif 2>/dev/null | grep -c '^GIF$')
[ "$frames" -gt 1 ] || fail "export -o rocket.gif: identify reads $frames GIF frames"

run 0 export --format cast faces.txt -o -
head -n1 out | grep -q '"version":2' || fail "export -o - writes no asciicast to stdout: $(head -c 200 out)"

run 1 export halts.txt -o halts.gif
grep -qx 'quibbet-cli: no picture written: the playback stops before its first frame' err ||
    fail "export of a halting file says: $(cat err)"

run 2 export faces.txt
[ "$(cat err)" = "quibbet-cli: export needs -o OUT
Try 'quibbet-cli export --help'." ] || fail "export without -o says: $(cat err)"

run 0 export --help
grep -q "^Usage: $cli \[options\] export FILE" out || fail "export --help says: $(head -n2 out)"

# A moved installation still finds its export program.
mv "$tmp/usr" "$tmp/moved"
cli=$tmp/moved/bin/quibbet-cli
run 0 export faces.txt -o moved.gif
[ -s moved.gif ] || fail "the moved quibbet-cli exported nothing"

# Without it, export says so, and the other commands still run.
rm "$tmp/moved/${exporter#"$tmp/usr/"}"
if [ -e "$configured" ]; then
    echo "skipped: an export program is installed at $configured"
else
    run 2 export faces.txt -o gone.gif
    grep -q '^quibbet-cli: export is not installed: there is no .*/quibbet-cli-export$' err ||
        fail "export without its program says: $(cat err)"
    [ ! -e gone.gif ] || fail "export without its program wrote gone.gif"
fi
run 0 check faces.txt

[ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
echo "the installed quibbet-cli needs QtCore alone, and its export runs"
