#!/usr/bin/env bash
# quibbet-cli record on a terminal, as a user runs it: in a tmux pane, a
# shell is recorded while keys are typed and the window is resized, and less
# is paged through; then the ways a session can end (Ctrl-C in the program,
# SIGTERM and SIGHUP to quibbet-cli, the program crashing), each of which
# must give the terminal back exactly as it was (stty -a before and after);
# and a recording of `quibbet-cli play` must hold the animation's frames in
# order.
#
#   record_terminal_test.sh QUIBBET_CLI EXAMPLES_DIR
set -uo pipefail

cli=$(realpath "$1")
examples=$(realpath "$2")
work=$(mktemp -d)
socket=quibbet-record-$$
# shellcheck source=../tmux_common.sh
source "$(dirname "$0")/../tmux_common.sh"

shows() { pane capture-pane -p -t rec | grep -qF -- "$1"; }
starts_line() { pane capture-pane -p -t rec | grep -q "^$1"; }
type_line() {
    pane send-keys -t rec -l -- "$1"
    pane send-keys -t rec Enter
}

# size_shown ROWS COLUMNS: asks the recorded shell its size and looks for the
# answer; tmux may hand the keys on before it resizes the pane.
size_shown() {
    local _
    type_line "stty size"
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        shows "$1 $2" && return 0
        sleep 0.1
    done
    return 1
}

# start NAME ARGS: types the line that records ARGS (quoted for the pane's
# shell) into NAME.txt, between two stty -a, with quibbet-cli's process id in
# NAME.pid and its status in NAME.status.
start() {
    type_line "stty -a > $1.before; PS1='recorded\$ ' sh -c 'echo \$\$ > $1.pid; exec \"\$0\" \"\$@\"' $cli record $2 -o $1.txt 2> $1.err; echo \$? > $1.status; stty -a > $1.after"
    until_true test -s "$1.pid" || fail "$1: record did not start"
}

# finish NAME STATUS: waits for the recording to end and checks what it left.
finish() {
    if ! until_true test -s "$1.after"; then
        fail "$1: record did not end"
        pane send-keys -t rec C-c
        return
    fi
    diff "$1.before" "$1.after" >/dev/null || fail "$1: the terminal is not as it was: $(diff "$1.before" "$1.after")"
    [ "$(cat "$1.status")" = "$2" ] || fail "$1: status $(cat "$1.status"), not $2: $(cat "$1.err")"
    if [ "$2" = 0 ]; then
        "$cli" check "$1.txt" >/dev/null || fail "$1: $("$cli" check "$1.txt")"
    fi
}

# frames FILE: each frame of the animation on a line, its lines joined by
# "|", without trailing blanks, empty lines at its end and the playback's
# state line; a frame like the one before it is left out.
frames() {
    awk 'BEGIN { RS = "<[^>]*>" }
    {
        gsub(/\r/, ""); sub(/^\n+/, "")
        n = split($0, line, "\n")
        while (n > 0 && (line[n] ~ /^ *$/ || line[n] ~ /^(Playing\.\.\.|Stopped!) *$/)) n--
        out = ""
        for (i = 1; i <= n; i++) { s = line[i]; sub(/ +$/, "", s); out = out (i > 1 ? "|" : "") s }
        if (out != "" && out != last) print out
        last = out
    }' "$1"
}

pane new-session -d -s rec -x 100 -y 30 "env PS1='$ ' SHELL=/bin/sh sh" || exit 1
until_true shows '$' || { echo "FAIL: the pane's shell did not start"; exit 1; }

# A shell, typed into and resized.
start shell ""
until_true starts_line 'recorded\$' || fail "shell: no prompt"
type_line "echo typed-in-the-recorded-shell"
until_true shows "typed-in-the-recorded-shell" || fail "shell: the keys did not reach the shell"
pane resize-window -t rec -x 60 -y 20
until_true size_shown 20 60 || fail "shell: the size did not follow the window"
pane resize-window -t rec -x 100 -y 30
until_true size_shown 30 100 || fail "shell: the size did not follow the window back"
pane send-keys -t rec C-d
finish shell 0
grep -q "typed-in-the-recorded-shell" shell.txt || fail "shell: the typed line is not in the animation"
grep -q "20 60" shell.txt || fail "shell: the resized session is not in the animation"

# A full-screen program, driven by keys.
seq 1 500 >numbers.txt
start less "--command \"less numbers.txt\""
until_true starts_line "29$" || fail "less: the first page is not shown"
pane send-keys -t rec G
until_true starts_line "500$" || fail "less: G did not go to the end"
pane send-keys -t rec q
finish less 0
grep -q "^29"$'\r' less.txt && grep -q "^500"$'\r' less.txt ||
    fail "less: the pages are not in the animation"

# Ctrl-C in the program ends it as on any terminal.
start ctrl-c "--command cat"
until_true grep -q "ends when it exits" "ctrl-c.err"
type_line "typed-into-cat"
until_true shows "typed-into-cat" || fail "ctrl-c: cat did not get the keys"
pane send-keys -t rec C-c
finish ctrl-c 0
grep -q "cat was killed by signal 2" ctrl-c.err || fail "ctrl-c: $(cat ctrl-c.err)"

# SIGTERM and SIGHUP to quibbet-cli hang up on the program; what was
# recorded is kept.
for signal in TERM HUP; do
    start "$signal" "--command \"sh -c 'echo waiting-for-$signal; sleep 600'\""
    until_true starts_line "waiting-for-$signal" || fail "$signal: the program did not start"
    kill "-$signal" "$(cat "$signal.pid")"
    finish "$signal" 0
    grep -q "waiting-for-$signal" "$signal.txt" || fail "$signal: the output is not in the animation"
done

# The program crashing.
start crash "--command \"sh -c 'read x; kill -SEGV \\\$\\\$'\""
until_true grep -q "ends when it exits" "crash.err"
type_line "go"
finish crash 0
grep -q "sh was killed by signal 11" crash.err || fail "crash: $(cat crash.err)"

# A recording of play holds the animation's frames in order.
start rocket "--command \"$cli play $examples/rocket.txt\""
until_true shows "Stopped!" || fail "rocket: the playback did not end"
pane send-keys -t rec q
finish rocket 0
frames "$examples/rocket.txt" >rocket.want
frames rocket.txt >rocket.got
awk 'NR == FNR { want[++n] = $0; next } i < n && $0 == want[i + 1] { i++ }
     END { exit i == n ? 0 : 1 }' rocket.want rocket.got ||
    fail "rocket: the recording does not hold the frames in order:
$(cat rocket.want)
--- recorded:
$(cat rocket.got)"

if [ "$failures" -gt 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "record on a terminal: all passed"
