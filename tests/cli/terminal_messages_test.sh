#!/usr/bin/env bash
# What quibbet-cli prints of a file (a bad delay marker, the file's name) on a
# terminal that obeys OSC 52, a tmux pane with set-clipboard on: check, export
# and play of a marker that holds an OSC 52 sequence, and check of a file whose
# name holds one, must leave tmux's paste buffers as they were, and show the
# sequences as text.
#
#   terminal_messages_test.sh QUIBBET_CLI
set -uo pipefail

cli=$(realpath "$1")
work=$(mktemp -d)
socket=quibbet-messages-$$
# shellcheck source=../tmux_common.sh
source "$(dirname "$0")/../tmux_common.sh"

# run NAME ARGS: types the line that runs quibbet-cli with ARGS (quoted for the
# pane's shell) and waits until it has ended, its status in NAME.status.
run() {
    pane send-keys -t msg -l -- "$cli $2; echo \$? > $1.status"
    pane send-keys -t msg Enter
    until_true test -s "$1.status" || fail "$1: quibbet-cli did not end"
}

buffers() { pane list-buffers -F '#{buffer_name}=#{buffer_sample}'; }

printf 'A\r\n<9\033]52;c;SGVsbG8=\a>\r\n' > osc.txt
printf 'A<1>\r\n' > $'\033]52;c;SGVsbG8=\a.txt'

pane new-session -d -s msg -x 200 -y 50 "env PS1='$ ' QT_QPA_PLATFORM=offscreen sh" || exit 1
pane set-option -g set-clipboard on
pane set-buffer -b kept "as it was"
# tmux takes OSC 52 from this pane: a printf of one makes a buffer.
pane send-keys -t msg "printf '\\033]52;c;SGVsbG8=\\007' > /dev/tty; echo > probe.status" Enter
until_true test -s probe.status || fail "the pane's shell did not run"
until_true sh -c "tmux -L $socket list-buffers | grep -q Hello" ||
    fail "tmux in this test does not take OSC 52 from its pane: $(buffers)"
pane delete-buffer -b buffer0 2>/dev/null
pane send-keys -t msg "clear" Enter

run check "check osc.txt"
run export "export osc.txt -o out.gif"
run play "play osc.txt"
run name "check \$(printf '\\033]52;c;SGVsbG8=\\007.txt')"
run missing "check \$(printf 'nope\\033[2J')"

[ "$(buffers)" = "kept=as it was" ] || fail "the paste buffers changed: $(buffers)"
shown=$(pane capture-pane -p -t msg -S - -J)
for expected in \
    "osc.txt:2:1: error: '9\\x1b]52;c;SGVsbG8=' is not a valid integer value" \
    "\\x1b]52;c;SGVsbG8=\\x07.txt: 1 frame, 1 ms" \
    "quibbet-cli: Cannot open file nope\\x1b[2J"; do
    [ "$(grep -cF -- "$expected" <<<"$shown")" -ge 1 ] || fail "the pane does not show $expected"
done
# check, export and play each report the marker.
[ "$(grep -cF -- "'9\\x1b]52;c;SGVsbG8=' is not a valid integer value" <<<"$shown")" = 3 ] ||
    fail "not each of check, export and play shows the marker: $shown"
for name in check export play; do
    [ "$(cat $name.status)" = 1 ] || fail "$name: status $(cat $name.status), not 1"
done
[ ! -e out.gif ] || fail "export wrote out.gif"

[ "$failures" = 0 ] && echo "PASS"
exit "$failures"
