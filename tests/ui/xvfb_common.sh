# Sourced by the tests that drive the real program on an X server. It makes a
# work folder ($work), starts Xvfb on a free display (exports DISPLAY) and
# undoes both on exit; start_program starts the program and finds its window.

xvfb_require() {
    local tool
    for tool in Xvfb xdotool "$@"; do
        command -v "$tool" >/dev/null || { echo "missing $tool (./test.sh installs it)" >&2; exit 1; }
    done
}

work=$(mktemp -d)
server=""
app=""
window=""
xvfb_cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    [ -n "$server" ] && kill "$server" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap xvfb_cleanup EXIT

xvfb_start() {
    # Let the server pick a free display and tell us its number.
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    server=$!
    local _
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    [ -s "$work/display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
    DISPLAY=":$(head -n1 "$work/display")"
    export DISPLAY
}

# start_program PROGRAM [ARGUMENTS...]: runs it in the background, its output
# in $work/app.log (appended), and sets app and window once the window shows.
start_program() {
    # Under AddressSanitizer the keyboard library of X reads a keymap name with
    # strndup past its end, which is within bounds only by strndup's own rules;
    # strict string checks would stop the program there, before its window opens.
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0" \
        QT_QPA_PLATFORM=xcb "$@" >>"$work/app.log" 2>&1 &
    app=$!
    window=$(timeout 60 xdotool search --all --sync --onlyvisible --pid "$app" --name '^Quibbet$' | head -n1)
    [ -n "$window" ] || { echo "the window did not appear" >&2; tail -n 40 "$work/app.log" >&2; exit 1; }
    xdotool windowfocus --sync "$window"
}

# The editor's whole text, read from outside: selected, copied, and read back
# from the clipboard.
editor_text() {
    xdotool key ctrl+a ctrl+c
    sleep 0.2
    xclip -o -selection clipboard 2>/dev/null || true
}
