# What the tests that drive quibbet-cli in a tmux pane share. The caller sets
# $work (a folder of its own, removed at the end unless KEEP is set) and
# $socket (its tmux server's name), then sources this file, which enters
# $work.

failures=0

pane() { tmux -L "$socket" -f /dev/null "$@"; }
trap 'pane kill-server 2>/dev/null; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
cd "$work" || exit 1

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# until_true COMMAND...: runs it until it succeeds, for at most 30 seconds.
until_true() {
    local _
    for _ in $(seq 300); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
