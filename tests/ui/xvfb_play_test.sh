#!/usr/bin/env bash
# Plays a two-frame animation in the real program on an X server and checks,
# from screenshots taken in the middle of each frame's delay, that each frame
# is on the screen while its delay is waited out: the program sleeps then, so
# only what it had put on the screen before the wait can show.
#
# usage: xvfb_play_test.sh PROGRAM SHOT_DIR
set -euo pipefail
program=$1
shots=$2
frame_ms=3000

source "$(dirname "$0")/xvfb_common.sh"
xvfb_require import convert compare identify bc
mkdir -p "$shots"
rm -f "$shots"/*.png
xvfb_start
start_program "$program"
sleep 1

# Dark pixels in the play area: the right 216 pixels of the window, inside the
# group box's border, below its caption and above the status bar.
dark_share() {
    local shot=$1 width height
    read -r width height < <(identify -format '%w %h\n' "$shot")
    convert "$shot" -crop "200x$((height - 110))+$((width - 208))+70" +repage \
        -colorspace Gray -threshold 50% -format '%[fx:1-mean]' info:
}
shoot() { import -window "$window" "$shots/$1.png"; }

# Frame 1: a block of "#"; frame 2: nothing but its line break, which is dropped.
for _ in 1 2 3 4 5 6 7 8; do
    xdotool type --delay 20 '####################'
    xdotool key Return
done
xdotool type --delay 20 "<$frame_ms>"
xdotool key Return
xdotool type --delay 20 "<$frame_ms>"
sleep 0.5

now_ms() { date +%s%3N; }
shoot before
xdotool key F5
start=$(now_ms)
sleep "$(echo "$frame_ms / 2000" | bc -l)"
t1=$(now_ms); shoot frame1; t1b=$(now_ms)
sleep "$(echo "($frame_ms - ($t1b - $start) + $frame_ms / 2) / 1000" | bc -l)"
t2=$(now_ms); shoot frame2; t2b=$(now_ms)
sleep "$(echo "$frame_ms / 1000" | bc -l)"
shoot after
echo "screenshots at $((t1 - start))-$((t1b - start)) ms and $((t2 - start))-$((t2b - start)) ms after F5"
before=$(dark_share "$shots/before.png")
first=$(dark_share "$shots/frame1.png")
second=$(dark_share "$shots/frame2.png")

echo "dark share of the play area: before $before, frame 1 $first, frame 2 $second"

# The playback state panel, right of the line count: "Playing..." in both
# frames' shots proves the second was taken before the playback ended, and
# "Stopped!" at the end must look different.
state_of() {
    local shot=$1 height
    height=$(identify -format '%h' "$shot")
    convert "$shot" -crop "150x15+370+$((height - 17))" +repage "$work/state-$(basename "$shot")"
    echo "$work/state-$(basename "$shot")"
}
differs() { [ "$(compare -metric AE "$1" "$2" null: 2>&1 || true)" != 0 ]; }
if differs "$(state_of "$shots/frame1.png")" "$(state_of "$shots/frame2.png")"; then
    echo "the state panel changed between the two frames' shots"; exit 1
fi
if ! differs "$(state_of "$shots/frame2.png")" "$(state_of "$shots/after.png")"; then
    echo "the second frame's shot was taken after the playback ended"; exit 1
fi
awk -v b="$before" -v f="$first" -v s="$second" 'BEGIN {
    ok = 1
    if (b > 0.001) { print "the play area is not blank before Play"; ok = 0 }
    if (f < 0.01)  { print "frame 1 is not on the screen during its wait"; ok = 0 }
    if (s > 0.001) { print "frame 2 is not on the screen during its wait"; ok = 0 }
    exit ok ? 0 : 1
}'
