#!/usr/bin/env bash
# Drives the real program on an X server with random input for a while: keys
# (typing, editing, clipboard, Alt combinations, F5 and F8, also while a
# playback runs and nested), clicks anywhere, menus, the play area's context
# menu, dialogs opened and then cancelled or answered, resizes, splitter drags
# and close requests answered at random. It fails when the program crashes,
# a sanitizer reports, or the window loses its text when a close is cancelled.
# The same seed gives the same input.
#
# usage: monkey.sh SECONDS [SEED] [long]
#   With "long", the program starts on a file of one line of 2 MB.
#   PROGRAM (default: build-asan/app/quibbet, else build-tests/app/quibbet) and
#   CLOSE_REQUEST (the close_request tool built beside the tests) may be set.
set -euo pipefail
seconds=${1:-60}
seed=${2:-$(date +%s)}
start=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
for build in build-asan build-tests; do
    [ -z "${PROGRAM:-}" ] && [ -x "$root/$build/app/quibbet" ] && PROGRAM=$root/$build/app/quibbet
    [ -z "${CLOSE_REQUEST:-}" ] && [ -x "$root/$build/tests/ui/close_request" ] &&
        CLOSE_REQUEST=$root/$build/tests/ui/close_request
done
[ -n "${PROGRAM:-}" ] && [ -n "${CLOSE_REQUEST:-}" ] || { echo "build the tests first (./test.sh)" >&2; exit 1; }
PROGRAM=$(realpath "$PROGRAM")
CLOSE_REQUEST=$(realpath "$CLOSE_REQUEST")

source "$here/xvfb_common.sh"
xvfb_require xclip
echo "monkey: seed $seed for $seconds s (replay: $0 $seconds $seed${start:+ $start})"
RANDOM=$seed
xvfb_start
cd "$work"
log=()
step=0
restarts=0 dialogs=0 cancelled=0

fail() {
    echo "monkey: $1 (seed $seed, step $step)" >&2
    printf '  %s\n' "${log[@]: -15}" >&2
    tail -n 60 "$work/app.log" >&2
    exit 1
}
act() {
    log+=("$step: $*")
    "$@" 2>/dev/null || true
}
pick() { local a=("$@"); echo "${a[RANDOM % ${#a[@]}]}"; }
sanitizer_quiet() { ! grep -qE 'AddressSanitizer|LeakSanitizer|runtime error:' "$work/app.log"; }

# The program ended: fine after a close that went ahead (status 0, nothing
# reported), a failure otherwise. It is started again on a new file.
check_alive() {
    kill -0 "$app" 2>/dev/null && return 0
    local status=0
    wait "$app" || status=$?
    app=""
    [ "$status" -eq 0 ] || fail "the program ended with status $status"
    sanitizer_quiet || fail "a sanitizer reported"
    restarts=$((restarts + 1))
    printf 'ab<150>\r\ncd<150>\r\n' >"$work/restart.txt"
    start_program "$PROGRAM" "$work/restart.txt"
    width=688 play=216
}

# The visible windows of the program other than the main window, by title.
dialog_title() {
    local id
    for id in $(xdotool search --onlyvisible --pid "$app" 2>/dev/null); do
        [ "$id" = "$window" ] && continue
        xdotool getwindowname "$id" 2>/dev/null && return 0
    done
    return 1
}

answer_dialog() {
    dialogs=$((dialogs + 1))
    case "$1" in
    "Wee! Save Quibbet" | "Open Quibbet-File")
        # A file dialog is answered only with a name in the work folder.
        if ((RANDOM % 2)); then
            act xdotool key Escape
        else
            act xdotool key ctrl+a
            act xdotool type "$work/m$((RANDOM % 5)).txt"
            act xdotool key Return
        fi ;;
    Confirm) act xdotool key "$(pick Escape Return y n Tab Return)" ;;
    *) act xdotool key "$(pick Escape Return)" ;;
    esac
    sleep 0.2
}

# After a close request, waits up to 5 s for its question or for the end of
# the program: a question that shows late would otherwise take the keys of
# the steps after it.
await_close() {
    local _
    for _ in $(seq 50); do
        kill -0 "$app" 2>/dev/null || return 0
        dialog_title >/dev/null && return 0
        sleep 0.1
    done
}

# Copies the text, asks to close, cancels the question: the window and its
# text must still be there. Without unsaved text the program ends instead.
# A dialog opened by an earlier step and shown late is left to the main loop,
# since the copy would go to it rather than to the editor.
close_and_cancel() {
    local before after title
    sleep 0.3
    dialog_title >/dev/null && return 0
    before=$(editor_text)
    act "$CLOSE_REQUEST" "$window"
    await_close
    kill -0 "$app" 2>/dev/null || return 0
    title=$(dialog_title) || return 0
    [ "$title" = Confirm ] || return 0
    act xdotool key Escape
    sleep 0.3
    xdotool search --onlyvisible --pid "$app" 2>/dev/null | grep -qx "$window" ||
        fail "the window is gone after the close question was cancelled"
    after=$(editor_text)
    [ "$after" = "$before" ] || fail "the text changed when the close was cancelled"
    cancelled=$((cancelled + 1))
}

if [ "$start" = long ]; then
    head -c 2000000 /dev/zero | tr '\0' x >"$work/start.txt"
else
    printf 'ab<150>\r\ncd<150>\r\n' >"$work/start.txt"
fi
start_program "$PROGRAM" "$work/start.txt"
width=688 play=216
end=$((SECONDS + seconds))
letters=(a b c x y z 1 2 '<' '>' '&' ' ' '#' '.' ':')
while ((SECONDS < end)); do
    step=$((step + 1))
    check_alive
    if title=$(dialog_title); then
        answer_dialog "$title"
        continue
    fi
    r=$((RANDOM % 100))
    if ((r < 20)); then
        text=""
        for _ in $(seq $((1 + RANDOM % 5))); do text+=$(pick "${letters[@]}"); done
        act xdotool type --delay 5 "$text"
    elif ((r < 26)); then
        act xdotool type --delay 5 "$(pick x ab '# #' '&a')<$((RANDOM % 300))>"
        act xdotool key Return
    elif ((r < 36)); then
        act xdotool key "$(pick Return BackSpace Delete ctrl+a ctrl+c ctrl+x ctrl+v ctrl+z \
            ctrl+shift+z shift+Insert Home End Up Down Tab Escape)"
    elif ((r < 41)); then
        act xdotool key "alt+$(pick f p h a q x 1 space Return shift+f)"
    elif ((r < 48)); then
        act xdotool key F5
    elif ((r < 53)); then
        act xdotool key F8
    elif ((r < 63)); then
        act xdotool mousemove --window "$window" $((RANDOM % (width + 40))) $((RANDOM % 500)) \
            click "$(pick 1 1 1 3)"
    elif ((r < 67)); then
        # The play area's context menu, and its Font... item.
        x=$((width - play / 2))
        ((x < 0)) && x=0
        act xdotool mousemove --window "$window" "$x" 200 click 3
        sleep 0.2
        ((RANDOM % 2)) && act xdotool key Down Return
    elif ((r < 72)); then
        act xdotool mousemove --window "$window" "$(pick 18 68 120)" 8 click 1
        sleep 0.2
        for _ in $(seq $((RANDOM % 5))); do act xdotool key Down; done
        act xdotool key "$(pick Return Return Escape)"
    elif ((r < 77)); then
        width=$((150 + RANDOM % 850))
        act xdotool windowsize "$window" "$width" $((120 + RANDOM % 600))
    elif ((r < 82)); then
        # Dragged from where the splitter is: the play area keeps its width.
        x=$((width - play - 2))
        ((x < 0)) && x=0
        to=$((RANDOM % width))
        act xdotool mousemove --window "$window" "$x" 200 mousedown 1 \
            mousemove --window "$window" $(((x + to) / 2)) 200 mousemove --window "$window" "$to" 200 mouseup 1
        play=$((width - to - 2))
        ((play < 1)) && play=1
    elif ((r < 86)); then
        close_and_cancel
    elif ((r < 88)); then
        act "$CLOSE_REQUEST" "$window"
        await_close
    else
        sleep "0.$((RANDOM % 4))"
    fi
done
check_alive
sanitizer_quiet || fail "a sanitizer reported"
echo "monkey: $step steps ($dialogs dialogs answered, $cancelled closes cancelled, $restarts" \
    "closes that went ahead): no crash, no sanitizer report, every cancelled close kept the text"
