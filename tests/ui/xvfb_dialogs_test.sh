#!/usr/bin/env bash
# The dialogs on a real X server under a window manager (openbox), which
# minimises and restores windows as a user's desktop does:
# - Load with a name typed while its completion list shows, then Return: the
#   list goes with the dialog, and the next keys reach the editor.
# - The About box is transient for the main window and asks for no minimise
#   function; minimised all the same, it comes back with the main window.
#
# usage: xvfb_dialogs_test.sh PROGRAM
set -euo pipefail
program=$(realpath "$1")

source "$(dirname "$0")/xvfb_common.sh"
xvfb_require xclip openbox wmctrl xprop
xvfb_start

# No root menu: a click on the desktop starts nothing.
cat >"$work/rc.xml" <<'RC'
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <focus><focusNew>yes</focusNew><followMouse>no</followMouse></focus>
  <keyboard></keyboard>
  <mouse></mouse>
</openbox_config>
RC
openbox --config-file "$work/rc.xml" >"$work/openbox.log" 2>&1 &
wm=$!
for _ in $(seq 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
done
trap 'kill "$wm" 2>/dev/null || true; xvfb_cleanup' EXIT

fail() {
    echo "$1" >&2
    tail -n 40 "$work/app.log" >&2
    exit 1
}
# The program's visible windows other than the main window, one id a line.
other_windows() {
    local id
    for id in $(xdotool search --onlyvisible --pid "$app" 2>/dev/null); do
        [ "$id" = "$window" ] || echo "$id"
    done
}
wait_for() {
    local _
    for _ in $(seq 50); do
        eval "$1" && return 0
        sleep 0.1
    done
    return 1
}
wm_state() { xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/.*window state: //p'; }

mkdir "$work/files"
printf 'ab<1>' >"$work/files/animation-one.txt"
printf 'x' >"$work/files/animation-two.txt"
cd "$work/files"
start_program "$program"

# File > Load, through the menu bar's keyboard.
xdotool key --delay 100 alt Return Down Return
open=$(xdotool search --all --sync --onlyvisible --pid "$app" --name '^Open Quibbet-File$' | head -n1)
xdotool type --delay 60 "$work/files/anim"
wait_for '[ "$(other_windows | grep -vc "^$open$")" -gt 0 ]' ||
    fail "typing part of a name showed no completion list"
xdotool type --delay 60 "ation-one.txt"
xdotool key Return
wait_for '! xdotool search --onlyvisible --all --pid "$app" --name "^Open Quibbet-File$" >/dev/null' ||
    fail "Return did not close the Open dialog"
sleep 0.5
left=$(other_windows)
[ -z "$left" ] || fail "a window stays on screen after Load: $(xdotool getwindowname "$left" 2>/dev/null)"
xdotool key --delay 60 ctrl+End z z z
sleep 0.3
text=$(editor_text)
[ "$text" = "ab<1>zzz" ] || fail "after Load and three keys the editor holds '$text', not 'ab<1>zzz'"

# Help > About.
xdotool key --delay 100 alt Right Right Return Return
about=$(xdotool search --all --sync --onlyvisible --pid "$app" --name '^About$' | head -n1)
printf -v main '0x%x' "$window"
xprop -id "$about" WM_TRANSIENT_FOR | grep -qi "# $main\$" ||
    fail "the About box is not transient for the main window: $(xprop -id "$about" WM_TRANSIENT_FOR)"
# _MOTIF_WM_HINTS: flags, functions, decorations; functions bit 8 is minimise.
hints=$(xprop -id "$about" _MOTIF_WM_HINTS | sed -n 's/.* = //p')
functions=$(echo "$hints" | cut -d, -f2)
(((functions & 8) == 0)) || fail "the About box asks for a minimise function: $hints"

xdotool windowminimize "$about"
wait_for '[ "$(wm_state "$about")" = Iconic ]' || fail "the window manager did not minimise the About box"
sleep 0.5
[ "$(wm_state "$window")" = Iconic ] || fail "the About box was minimised alone, the main window refusing input"
wmctrl -i -a "$window"
wait_for '[ "$(wm_state "$window")" = Normal ] && [ "$(wm_state "$about")" = Normal ]' ||
    fail "restoring the main window left the About box $(wm_state "$about")"
xdotool windowactivate --sync "$about" 2>/dev/null || true
xdotool key Return
wait_for '[ -z "$(other_windows)" ]' || fail "Return did not close the About box"
xdotool windowfocus --sync "$window"
xdotool key --delay 60 ctrl+End y y y
sleep 0.3
text=$(editor_text)
[ "$text" = "ab<1>zzzyyy" ] || fail "after the About box the editor holds '$text', not 'ab<1>zzzyyy'"
echo "the completion list went with the Load dialog; the About box came back with the main window"
