#!/bin/bash
# A write killed at each of its steps: quibbet-cli import and export write
# over a plain file and over a file with two names (a hard link), and are
# stopped inside each system call of the write (open, the copy of the old
# content, fsync, the writes, ftruncate, link, rename, unlink), held there by
# strace until they are killed. After each kill the file holds exactly its
# old or its new content under every name, or else the copy beside it holds
# the old content and copying it back (as the README says) restores it; no
# temporary file is left. SIGINT, SIGTERM and SIGHUP at the same steps leave
# the old content, or the new one once it is in place, and nothing beside it.
#
#   kill_write_test.sh QUIBBET_CLI
# Prints the table of steps and what each kill left.
set -u
cli=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# Failures are counted in a file: check runs in a subshell.
fail() { echo "FAIL: $*" | tee -a "$work/failures" >&2; }

command -v strace >/dev/null || { echo "strace is missing"; exit 1; }

# The numbers /proc/PID/syscall shows for the calls of a write.
declare -A number
read -r -a numbers < <(printf '#include <sys/syscall.h>\n%s\n' \
    "SYS_openat SYS_write SYS_pwrite64 SYS_fsync SYS_fdatasync SYS_ftruncate SYS_rename SYS_renameat2 SYS_unlink SYS_unlinkat SYS_linkat" |
    cpp -P - | tail -1)
names=(openat write pwrite64 fsync fdatasync ftruncate rename renameat2 unlink unlinkat linkat)
for i in "${!names[@]}"; do number[${names[$i]}]=${numbers[$i]}; done
traced=$(IFS=,; echo "${names[*]}")

# The old content: 400 frames, larger than one read of the program's.
python3 -c "
import sys
sys.stdout.buffer.write(b''.join(b'old frame %d\r\n<100>\r\n' % i for i in range(4000)))" >old.content
printf '{"version": 2, "width": 20, "height": 3}\n[0.1, "o", "hello"]\n[0.5, "o", " world"]\n' >rec.cast
printf 'A<100>B<100>C<100>\n' >in.txt

# set_up LINKED: out.txt with its old content, and link.txt as its other
# name when LINKED is "linked"; nothing else of an earlier run.
set_up() {
    rm -rf out.txt link.txt .quibbet-* ./*.quibbet-old-* tmp/*quibbet-old-*
    cp old.content out.txt
    if [ "$1" = linked ]; then ln out.txt link.txt; fi
}

# The steps of the write: the traced calls from the output's opening to the
# last one before the summary, each as NAME:N, the Nth call of NAME.
steps_of() {
    awk -v pid="$2" '
        $1 != pid || $2 !~ /\(/ { next }
        {
            call = $2; sub(/\(.*/, "", call)
            count[call]++
            if (!started && call == "openat" &&
                ($0 ~ /"out\.txt"/ || $0 ~ /O_TMPFILE/ || $0 ~ /\.quibbet-/)) started = 1
            if (started && $0 ~ /^[0-9]+ write\((1|2),/) exit
            if (started) print call ":" count[call]
        }' "$1"
}

# tracee_of STRACE_PID: the program strace runs.
tracee_of() { pgrep -P "$1" | head -1; }

# stop_at NAME N SIGNAL COMMAND...: runs COMMAND held at the Nth call of NAME,
# then sends SIGNAL. Fails when the call is never reached.
stop_at() {
    local call=$1 n=$2 signal=$3
    shift 3
    # A job of a script starts with SIGINT ignored; a user's command does not.
    env --default-signal=INT strace -f -o /dev/null -e trace="$call" \
        -e inject="$call":delay_enter=100000000:when="$n" "$@" >/dev/null 2>command.err &
    local tracer tracee="" reached=""
    tracer=$!
    for _ in $(seq 6000); do
        [ -n "$tracee" ] || tracee=$(tracee_of "$tracer")
        if [ -n "$tracee" ] && [ "$(cut -d' ' -f1 "/proc/$tracee/syscall" 2>/dev/null)" = "${number[$call]}" ] &&
            [ "$(awk '{print $3}' "/proc/$tracee/stat" 2>/dev/null)" = t ]; then
            reached=1
            break
        fi
        kill -0 "$tracer" 2>/dev/null || break
        sleep 0.01
    done
    if [ -z "$reached" ]; then
        kill -9 "$tracer" 2>/dev/null
        wait "$tracer" 2>/dev/null
        return 1
    fi
    kill "-$signal" "$tracee"
    # strace passes the signal on once the call goes ahead.
    kill -9 "$tracer" 2>/dev/null
    wait "$tracer" 2>/dev/null
    for _ in $(seq 6000); do kill -0 "$tracee" 2>/dev/null || break; sleep 0.01; done
    return 0
}

# What a name holds: "old", "new" or "other".
holds() {
    if cmp -s "$1" old.content; then echo old
    elif cmp -s "$1" new.content; then echo new
    else echo other; fi
}

# check LINKED SIGNAL STEP: what the stop left, as one cell of the table.
check() {
    local linked=$1 signal=$2 step=$3 found
    local names=(out.txt)
    [ "$linked" = linked ] && names+=(link.txt)
    local states=() name
    for name in "${names[@]}"; do states+=("$(holds "$name")"); done
    found=$(IFS=/; echo "${states[*]}")
    if [ "$linked" = linked ] && [ "$(stat -c %i out.txt)" != "$(stat -c %i link.txt)" ]; then
        fail "$step $signal: the hard link was broken"
        found+=" (link broken)"
    fi
    local copies
    copies=$(ls -A | grep -E '\.quibbet-old-' ; ls -A tmp | sed 's|^|tmp/|' | grep quibbet-old-)
    local temporaries
    temporaries=$(ls -A | grep -E '^\.quibbet-')
    if [ -n "$temporaries" ]; then
        # The new content is named before it takes the file's place, in the
        # one step a SIGKILL there can leave.
        if [ "$signal" != KILL ] || [ "${step##* }" != rename:1 ] || ! cmp -s "$temporaries" new.content; then
            fail "$step $signal: a temporary file is left: $temporaries"
        fi
        found+=" +named new content"
    fi
    if [ -n "$copies" ]; then
        if [ "$signal" != KILL ]; then fail "$step $signal: a copy of the old content is left"; fi
        if [ "$(echo "$copies" | wc -l)" != 1 ]; then fail "$step $signal: copies: $copies"; fi
        if cmp -s "$copies" old.content; then
            found+=" +copy"
        elif [ "${states[0]}" = old ]; then
            # Killed while the copy was made: the file was not touched yet.
            found+=" +partial copy"
        else
            fail "$step $signal: the copy beside it is not the old content"
        fi
        case "${states[*]}" in
            *other*)
                # The recovery the README gives.
                cp "$copies" out.txt && rm "$copies"
                for name in "${names[@]}"; do
                    [ "$(holds "$name")" = old ] || fail "$step $signal: copying the copy back did not restore $name"
                done
                found+=", copied back: old"
                ;;
        esac
    else
        case "${states[*]}" in
            *other*) fail "$step $signal: $found with no copy of the old content" ;;
        esac
    fi
    case "${states[*]}" in
        *old*new* | *new*old*) fail "$step $signal: the names differ: $found" ;;
    esac
    if [ "$signal" != KILL ] && [ "${states[0]}" = other ]; then
        fail "$step $signal: a signal left neither content"
    fi
    echo "$found"
}

mkdir tmp
export TMPDIR=$work/tmp
declare -A commands=(
    [import]="$cli import rec.cast -o out.txt"
    [export]="$cli export in.txt --format cast -o out.txt"
)
printf '%-7s %-7s %-13s %-6s %s\n' command file step signal found
for what in import export; do
    for linked in plain linked; do
        set_up "$linked"
        # shellcheck disable=SC2086
        strace -f -o trace.log -e trace="$traced" ${commands[$what]} >/dev/null 2>command.err ||
            { fail "$what $linked: $(cat command.err)"; continue; }
        cp out.txt new.content
        pid=$(head -1 trace.log | cut -d' ' -f1)
        steps=$(steps_of trace.log "$pid")
        [ -n "$steps" ] || { fail "$what $linked: no write steps in the trace"; continue; }
        for step in $steps; do
            for signal in KILL INT TERM HUP; do
                # The other signals at the steps that change the file.
                if [ "$signal" != KILL ]; then
                    case $step in write:* | ftruncate:* | rename*:* | linkat:*) ;; *) continue ;; esac
                fi
                set_up "$linked"
                # shellcheck disable=SC2086
                if ! stop_at "${step%%:*}" "${step##*:}" "$signal" ${commands[$what]}; then
                    fail "$what $linked: $step was not reached"
                    continue
                fi
                printf '%-7s %-7s %-13s %-6s %s\n' "$what" "$linked" "$step" "$signal" \
                    "$(check "$linked" "$signal" "$what $linked $step")"
            done
        done
    done
done

if [ -s "$work/failures" ]; then
    echo "$(wc -l <"$work/failures") failures"
    exit 1
fi
echo "kill at each step of a write: all passed"
