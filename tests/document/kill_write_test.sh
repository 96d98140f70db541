#!/bin/bash
# A write killed at each of its steps: quibbet-cli import and export write
# over a plain file and over a file with two names (a hard link), and are
# stopped inside each system call of the write (open, the copy of the old
# content, fsync, the writes, ftruncate, link, rename, unlink), held there by
# strace until they are killed. After each kill the file holds exactly its
# old or its new content under every name, or else the copy beside it holds
# the old content and copying it back (as the README says) restores it; no
# temporary file is left, also for a name that is not UTF-8. SIGINT, SIGTERM
# or SIGHUP (in turn) at the steps that change the file leave the old
# content, or the new one once it is in place, and nothing beside it.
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
# LeakSanitizer cannot run under ptrace; the rest of the sanitizers can.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

# The numbers /proc/PID/syscall shows for the calls of a write.
declare -A number
read -r -a numbers < <(printf '#include <sys/syscall.h>\n%s\n' \
    "SYS_openat SYS_write SYS_pwrite64 SYS_fsync SYS_fdatasync SYS_ftruncate SYS_rename SYS_renameat2 SYS_unlink SYS_unlinkat SYS_linkat" |
    cpp -P - | tail -1)
names=(openat write pwrite64 fsync fdatasync ftruncate rename renameat2 unlink unlinkat linkat)
for i in "${!names[@]}"; do number[${names[$i]}]=${numbers[$i]}; done
traced=$(IFS=,; echo "${names[*]}")

# The old content: 4000 frames, larger than one read of the program's.
python3 -c "
import sys
sys.stdout.buffer.write(b''.join(b'old frame %d\r\n<100>\r\n' % i for i in range(4000)))" >old.content
printf '{"version": 2, "width": 20, "height": 3}\n[0.1, "o", "hello"]\n[0.5, "o", " world"]\n' >rec.cast
printf 'A<100>B<100>C<100>\n' >in.txt

# The file written: out.txt, or a name that is not UTF-8.
out=out.txt

# set_up LINKED: $out with its old content, and link.txt as its other name
# when LINKED is "linked"; nothing else of an earlier run.
set_up() {
    rm -rf out* link.txt .quibbet-* ./*.quibbet-old-* tmp/*quibbet-old-*
    cp "$work/old.content" "$out"
    if [ "$1" = linked ]; then ln "$out" link.txt; fi
}

# What a call works on, the same from strace -y's trace and from a stopped
# process's /proc: the path it opens, or the file its descriptor stands for,
# random letters and a nameless file's inode number left out.
cat >describe.py <<'PY'
import os, re, sys

def say(text):
    sys.stdout.buffer.write(os.fsencode(text) + b"\n")

def shown(path):
    path = re.sub(r"#[0-9]+>?\s*\(deleted\)", "#nameless", path)
    path = re.sub(r">$", "", path)
    path = re.sub(r"(quibbet-(old-)?)[A-Za-z0-9]{6}", r"\1XXXXXX", path)
    if path == os.getcwd():
        return "."
    return os.path.basename(path.rstrip("/")) or path

def unescape(text):
    return os.fsdecode(bytes(text, "latin-1").decode("unicode_escape").encode("latin-1"))

def on_paths(args, paths):
    # Whether strace -P PATH... keeps the call: a path argument, or a
    # descriptor that stands for one (the folder the call is relative to is
    # not looked at).
    for text in re.findall(r'"((?:[^"\\]|\\.)*)"', args):
        if unescape(text) in paths:
            return True
    for path in re.findall(r"(?<![A-Z_])\b\d+<(.*?)>(?:\(deleted\))?[,)]", args):
        if unescape(path) in paths:
            return True
    return False

def from_trace(log, pid, paths):
    # Each call from the output's opening to the summary: NAME N KEPT WHAT,
    # where KEPT is its count among the calls strace -P PATHS keeps, or "-".
    # That count does not depend on the files libraries open before.
    count, kept, started = {}, {}, False
    for line in open(log, encoding="latin-1"):
        m = re.match(r"(\d+)\s+(\w+)\((.*)", line)
        if not m or m.group(1) != pid:
            continue
        call, args = m.group(2), m.group(3)
        count[call] = count.get(call, 0) + 1
        on = "-"
        # strace -P looks at the first name of a link or rename only: those
        # are counted among all.
        if call not in ("linkat", "rename", "renameat2", "unlinkat") and on_paths(args, paths):
            kept[call] = kept.get(call, 0) + 1
            on = kept[call]
        if call == "openat":
            what = shown(unescape(re.search(r'"((?:[^"\\]|\\.)*)"', args).group(1)))
            if not started and (what.startswith("out") or "O_TMPFILE" in args or "quibbet" in what):
                started = True
        elif call in ("linkat", "rename", "renameat2", "unlink", "unlinkat"):
            what = "-"
        else:
            what = shown(unescape(re.match(r"\d+<(.*?>(\(deleted\))?)[,)]", args).group(1)))
            if started and re.match(r"[12]<", args):
                break
            # A pipe of the program's own (its event loop's, the sanitizers')
            # is no part of the write.
            if re.match(r"(pipe|socket|anon_inode):", what):
                continue
        if started:
            say(f"{call} {count[call]} {on} {what}")

def from_proc(pid, call):
    fields = open(f"/proc/{pid}/syscall").read().split()
    if call == "openat":
        # Read up to each page's end: the next page may not be there.
        address, name = int(fields[2], 16), b""
        with open(f"/proc/{pid}/mem", "rb", buffering=0) as mem:
            while b"\0" not in name:
                mem.seek(address)
                piece = mem.read(4096 - address % 4096)
                name += piece
                address += len(piece)
        return shown(os.fsdecode(name.split(b"\0")[0]))
    if call in ("linkat", "rename", "renameat2", "unlink", "unlinkat"):
        return "-"
    return shown(os.readlink(f"/proc/{pid}/fd/{int(fields[1], 16)}"))

if sys.argv[1] == "trace":
    from_trace(sys.argv[2], sys.argv[3], set(os.fsdecode(os.fsencode(p)) for p in sys.argv[4:]))
else:
    say(from_proc(sys.argv[2], sys.argv[3]))
PY

# tracee_of STRACE_PID: the program strace runs.
tracee_of() { pgrep -P "$1" | head -1; }

# stop_at NAME N KEPT WHAT SIGNAL LINKED COMMAND...: runs COMMAND, on files
# set up afresh, held at the Nth call of NAME, which must work on WHAT, then
# sends SIGNAL. A call on the file, its other name or its folder is counted
# only among those (strace -P), as the KEPTth: the files libraries open
# before do not change that count. Another call is counted among all of its
# name, and that count can differ from one run to the next, so the calls near
# the Nth are tried until one works on WHAT. Fails when none is reached.
stop_at() {
    local call=$1 n=$2 kept=$3 what=$4 signal=$5 linked=$6
    shift 6
    local try tries=(0 1 -1 2 -2 3 -3 4 -4 5 -5 6 -6 7 -7 8 -8 9 -9 10 -10 11 -11 12 -12
        13 -13 14 -14 15 -15 16 -16 17 -17 18 -18 19 -19 20 -20)
    paths=()
    if [ "$kept" != - ]; then
        n=$kept
        paths=(-P "$out" -P .)
        [ "$linked" = linked ] && paths+=(-P link.txt)
    fi
    for try in "${tries[@]}"; do
        [ $((n + try)) -ge 1 ] || continue
        # A try that held another call was killed: it may have changed the
        # files.
        set_up "$linked"
        if hold_at "$call" $((n + try)) "$what" "$@"; then
            kill "-$signal" "$tracee"
            # strace passes the signal on once the call goes ahead.
            kill -9 "$tracer" 2>/dev/null
            wait "$tracer" 2>/dev/null
            for _ in $(seq 6000); do kill -0 "$tracee" 2>/dev/null || break; sleep 0.01; done
            return 0
        fi
    done
    return 1
}

# hold_at NAME N WHAT COMMAND...: starts COMMAND under strace, held at the Nth
# call of NAME (among those on $paths' -P PATH...); true, with $tracer and
# $tracee set, when that call works on WHAT, else the run is ended.
hold_at() {
    local call=$1 n=$2 what=$3
    shift 3
    # A job of a script starts with SIGINT ignored; a user's command does not.
    rm -f held.log
    env --default-signal=INT strace -f -o held.log -e trace="$call" "${paths[@]}" \
        -e inject="$call":delay_enter=100000000:when="$n" "$@" >/dev/null 2>command.err &
    tracer=$!
    tracee=""
    local reached=""
    for _ in $(seq 6000); do
        [ -n "$tracee" ] || tracee=$(tracee_of "$tracer")
        # The tracee stops briefly at each call strace looks at; the held
        # one is the Nth strace shows, which it shows before it holds it.
        if [ -n "$tracee" ] && [ "$(grep -c "^[0-9]* *$call(" held.log 2>/dev/null)" -ge "$n" ] &&
            [ "$(cut -d' ' -f1 "/proc/$tracee/syscall" 2>/dev/null)" = "${number[$call]}" ] &&
            [ "$(awk '{print $3}' "/proc/$tracee/stat" 2>/dev/null)" = t ]; then
            reached=1
            break
        fi
        kill -0 "$tracer" 2>/dev/null || break
        sleep 0.01
    done
    if [ -n "$reached" ] && [ "$(python3 ../describe.py proc "$tracee" "$call" 2>/dev/null)" = "$what" ]; then
        return 0
    fi
    kill -9 "$tracer" 2>/dev/null
    [ -n "$tracee" ] && kill -9 "$tracee" 2>/dev/null
    wait "$tracer" 2>/dev/null
    return 1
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
    local names=("$out")
    [ "$linked" = linked ] && names+=(link.txt)
    local states=() name
    for name in "${names[@]}"; do states+=("$(holds "$name")"); done
    found=$(IFS=/; echo "${states[*]}")
    if [ "$linked" = linked ] && [ "$(stat -c %i "$out")" != "$(stat -c %i link.txt)" ]; then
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
                cp "$copies" "$out" && rm "$copies"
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

# command_of WHAT: the command line that writes $out.
command_of() {
    case $1 in
        import) command=("$cli" import ../rec.cast -o "$out") ;;
        export) command=("$cli" export ../in.txt --format cast -o "$out") ;;
    esac
}

# in_folder FOLDER: a folder of its own for one run, with its own TMPDIR.
in_folder() {
    mkdir -p "$work/$1/tmp" && cd "$work/$1" && export TMPDIR=$work/$1/tmp
}

# Libraries (fontconfig) look for their caches under HOME: one of the test's
# own, that other programs do not change while it runs.
export HOME=$work/home XDG_CACHE_HOME=$work/home/.cache XDG_CONFIG_HOME=$work/home/.config
mkdir -p "$HOME"

# The steps of each write, from a traced run; then each step held and killed,
# each in a folder of its own, a few at a time.
jobs_at_once=$(nproc)
[ "$jobs_at_once" -le 4 ] || jobs_at_once=4
cases=("import plain" "import linked" "export plain" "export linked" "export bytes")
job=0
for c in "${!cases[@]}"; do
    what=${cases[$c]% *}
    linked=${cases[$c]#* }
    out=out.txt
    if [ "$linked" = bytes ]; then out=$(printf 'out\377.txt'); fi
    command_of "$what"
    (
        in_folder "case$c"
        set_up "$linked"
        # Once before, so that the traced run finds the caches it leaves.
        "${command[@]}" >/dev/null 2>command.err || { fail "$what $linked: $(cat command.err)"; exit; }
        set_up "$linked"
        strace -f -y -o trace.log -e trace="$traced" "${command[@]}" >/dev/null 2>command.err ||
            { fail "$what $linked: $(cat command.err)"; exit; }
        cp "$out" ../new.content.$c
        pid=$(awk '{print $1; exit}' trace.log)
        python3 ../describe.py trace trace.log "$pid" "$out" "$PWD/$out" . "$PWD" link.txt "$PWD/link.txt" >../steps.$c
    )
    [ -s "steps.$c" ] || { fail "$what $linked: no write steps in the trace"; continue; }
    # SIGINT, SIGTERM and SIGHUP in turn at the steps that change the file.
    other=0
    others=(INT TERM HUP)
    while read -r call n kept on; do
        step=$call:$n
        signals=(KILL)
        case $step in
            write:* | ftruncate:* | rename*:* | linkat:*)
                signals+=("${others[$((other % 3))]}")
                other=$((other + 1))
                ;;
        esac
        for signal in "${signals[@]}"; do
            job=$((job + 1))
            while [ "$(jobs -rp | wc -l)" -ge "$jobs_at_once" ]; do wait -n; done
            (
                in_folder "job$job"
                ln -s "$work/new.content.$c" new.content
                ln -s "$work/old.content" old.content
                if ! stop_at "$call" "$n" "$kept" "$on" "$signal" "$linked" "${command[@]}" </dev/null; then
                    fail "$what $linked: $step ($on) was not reached"
                    exit
                fi
                printf '%-7s %-9s %-13s %-26s %-6s %s\n' "$what" "$linked" "$step" "$on" "$signal" \
                    "$(check "$linked" "$signal" "$what $linked $step")" >row
            ) &
        done
    done <"steps.$c"
done
wait

printf '%-7s %-9s %-13s %-26s %-6s %s\n' command file step on signal found
for i in $(seq "$job"); do cat "job$i/row" 2>/dev/null; done

if [ -s "$work/failures" ]; then
    echo "$(wc -l <"$work/failures") failures"
    exit 1
fi
echo "kill at each step of a write: all passed"
