#!/usr/bin/env bash
# Drags selected text with the mouse in the real program on an X server: a
# word moved to another line, undone in one step, copied with Ctrl, dropped
# onto itself, and moved into a second instance of the program, which reads
# it as another program's text. The texts are read from outside, through the
# clipboard; screenshots of the drag are left in SHOTS.
#
# usage: xvfb_drag_test.sh PROGRAM SHOTS
set -euo pipefail
program=$1
shots=$2

source "$(dirname "$0")/xvfb_common.sh"
xvfb_require xclip import
mkdir -p "$shots"
rm -f "$shots"/drag-*.png
xvfb_start
text=$'DRAGME one\ntwo\nthree'
printf 'DRAGME one\r\ntwo\r\nthree' >"$work/start.txt"
start_program "$program" "$work/start.txt"
first=$window

fail() {
    echo "$1" >&2
    tail -n 40 "$work/app.log" >&2
    exit 1
}
# A busy machine may take a while to deliver the input: wait_for reads again
# until COMMAND gives EXPECTED, saying each other answer it gets on the way; a
# wrong one that stays is left to the test's time limit.
wait_for() {
    local expected=$1 what=$2 got seen=
    shift 2
    while got=$("$@"); [ "$got" != "$expected" ]; do
        [ "$got" = "$seen" ] || echo "after $what: '$got', waiting for '$expected'" >&2
        seen=$got
        sleep 0.3
    done
}
expect_text() { wait_for "$1" "$2" editor_text; }
selection() { xclip -o -selection "$1" 2>/dev/null || true; }

# Where the text is, in the window: rows 14 pixels high below the menu bar,
# characters 7 pixels wide. "DRAGME" spans x 5 to 47 on the first row.
row() { echo $((30 + 14 * ($1 - 1))); }
word_x=25

# select_word: a double click on "DRAGME", which the primary selection then
# holds; this also shows the places above are right.
select_word() {
    xdotool mousemove --window "$first" "$word_x" "$(row 1)" click --repeat 2 --delay 60 1
    wait_for DRAGME "a double click on the first word" selection primary
}

# drag WINDOW X Y [KEY [SHOT]]: presses on the selected word, moves in steps to
# X,Y in WINDOW, KEY held from the first step, and lets go there; SHOT names
# the screenshots taken before and after the drop.
drag() {
    local to=$1 x=$2 y=$3 key=${4:-} shot=${5:-} step
    # Later than a double click's interval, so that the press is no triple
    # click.
    sleep 0.6
    xdotool mousemove --window "$first" "$word_x" "$(row 1)" mousedown 1
    sleep 0.2
    [ -n "$key" ] && xdotool keydown "$key"
    for step in 1 2 3 4; do
        xdotool mousemove --window "$first" $((word_x + step * 3)) "$(row 1)"
        sleep 0.1
    done
    for step in 1 2 3; do
        xdotool mousemove --window "$to" $((x - 9 + step * 3)) "$y"
        sleep 0.15
    done
    [ -n "$shot" ] && import -window "$to" "$shots/drag-$shot-dragging.png"
    xdotool mouseup 1
    [ -n "$key" ] && xdotool keyup "$key"
    sleep 0.3
    [ -n "$shot" ] && import -window "$to" "$shots/drag-$shot-dropped.png"
    return 0
}

select_word
drag "$first" 80 "$(row 3)" "" move
expect_text $' one\ntwo\nthreeDRAGME' "a drag of the first word to the end of the third line"
xdotool key ctrl+z
expect_text "$text" "an undo of the drag"

select_word
drag "$first" 80 "$(row 2)" ctrl copy
expect_text $'DRAGME one\ntwoDRAGME\nthree' "a drag with Ctrl to the end of the second line"
xdotool key ctrl+z
expect_text "$text" "an undo of the copy"

# Onto itself: nothing changes, and the word stays selected.
select_word
drag "$first" 40 "$(row 1)"
xdotool key ctrl+c
wait_for DRAGME "a copy of the selection dropped onto itself" selection clipboard
expect_text "$text" "a drop of the selection onto itself"

# Into another program: a second window, mostly to the right of the first.
xdotool windowmove --sync "$first" 0 0
first_app=$app
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0" \
    QT_QPA_PLATFORM=xcb "$program" >>"$work/app.log" 2>&1 &
app=$!
trap 'kill "$first_app" 2>/dev/null || true; xvfb_cleanup' EXIT
second=$(timeout 60 xdotool search --all --sync --onlyvisible --pid "$app" --name '^Quibbet$' |
    head -n1)
[ -n "$second" ] || fail "the second window did not appear"
xdotool windowmove --sync "$second" 400 100
xdotool windowfocus --sync "$first"
select_word
drag "$second" 60 "$(row 1)" "" out
expect_text $' one\ntwo\nthree' "a drag of the first word into another program"
xdotool windowfocus --sync "$second"
expect_text DRAGME "a drop from another program"
kill -0 "$first_app" 2>/dev/null || fail "the first program ended"
echo "dragged, copied and dropped as expected"
