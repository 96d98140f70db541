#!/usr/bin/env bash
# Pastes into the real program's editor on an X server, whose clipboard starts
# empty: nothing copied yet, text copied by another program, text copied by
# the editor itself, and owners that go away before or while the paste reads
# them. Alt with a letter types nothing; AltGr on a German layout types "@".
# The editor's text is read from outside, through the clipboard.
#
# A paste from another program that would take the text past the editor's
# capacity (64 MiB) shows the error box and leaves the text as it was.
#
# usage: xvfb_paste_test.sh PROGRAM
set -euo pipefail
program=$1

source "$(dirname "$0")/xvfb_common.sh"
xvfb_require xclip setxkbmap
xvfb_start
printf 'A' >"$work/start.txt"
start_program "$program" "$work/start.txt"

fail() {
    echo "$1" >&2
    tail -n 40 "$work/app.log" >&2
    exit 1
}
alive() { kill -0 "$app" 2>/dev/null || fail "the program ended $1"; }
keys() { xdotool key --delay 30 "$@"; sleep 0.3; }
# A busy machine may take a while to deliver the keys: the text is read
# again until it is the one expected, for 10 s at the most.
expect_text() {
    local text _
    for _ in $(seq 20); do
        text=$(editor_text)
        [ "$text" = "$1" ] && return
        sleep 0.3
    done
    fail "after $2 the editor holds '$text', not '$1'"
}

keys ctrl+v shift+Insert
alive "on a paste with an empty clipboard"

printf 'B' | xclip -selection clipboard
keys ctrl+End ctrl+v
alive "on a paste of another program's text"
expect_text AB "another program's text was pasted"

# An owner that answers one request (the formats on offer) and is gone
# before the text is asked for; then one killed before the paste.
printf 'C' | xclip -selection clipboard -loops 1
keys ctrl+End ctrl+v
alive "when the clipboard's owner went away during a paste"
printf 'D' | xclip -selection clipboard -quiet >/dev/null 2>&1 &
owner=$!
sleep 0.3
kill "$owner"
wait "$owner" 2>/dev/null || true
keys ctrl+End ctrl+v
alive "when the clipboard's owner went away before a paste"
text=$(editor_text)
case "$text" in AB | ABC) ;; *) fail "the owners that went away left '$text'" ;; esac

# editor_text left the whole text copied by the editor itself.
keys ctrl+End ctrl+v
expect_text "$text$text" "the editor's own text was pasted"
text=$text$text

keys alt+f alt+p alt+h alt+shift+q alt+1 alt+Return
expect_text "$text" "Alt with keys"

setxkbmap de
keys ctrl+End ISO_Level3_Shift+q
setxkbmap us
expect_text "$text@" "AltGr+Q on a German layout"
alive "at the end"
echo "pasted, copied and typed as expected: '$text@'"

# Three bytes below the capacity: four pasted bytes are refused, three go in.
kill "$app"
wait "$app" 2>/dev/null || true
head -c $((64 * 1024 * 1024 - 3)) /dev/zero | tr '\0' 'a' >"$work/full.txt"
start_program "$program" "$work/full.txt"
printf 'bcde' | xclip -selection clipboard
keys ctrl+End ctrl+v
box=""
for _ in $(seq 100); do
    box=$(xdotool search --onlyvisible --pid "$app" --name '^Quibbet$' 2>/dev/null | grep -vx "$window" | head -n1 || true)
    [ -n "$box" ] && break
    sleep 0.1
done
[ -n "$box" ] || fail "a paste past the capacity showed no error box"
xdotool windowfocus --sync "$box" key Return
for _ in $(seq 50); do
    xdotool search --onlyvisible --pid "$app" --name '^Quibbet$' 2>/dev/null | grep -qvx "$window" || break
    sleep 0.1
done
alive "after a paste past the capacity"
xdotool windowfocus --sync "$window"
printf 'bcd' | xclip -selection clipboard
keys ctrl+End ctrl+v
size=$(editor_text | wc -c)
[ "$size" -eq $((64 * 1024 * 1024)) ] ||
    fail "after a refused paste and one that fits the text holds $size bytes, not 67108864"
echo "a paste past the capacity was refused; one up to it went in"
