#!/usr/bin/env bash
# Drives quibbet-cli's shell completions the way the shells do.
#
#   completion_test.sh QUIBBET_CLI [DIR]
#
# DIR holds quibbet-cli.bash, _quibbet-cli and quibbet-cli.fish (dist/completions
# in the source tree). Without DIR the installed files are used, found where
# each shell looks them up: bash-completion's loader, zsh's fpath, fish's
# vendor completions.
#
# bash is driven through its completion function with COMP_WORDS set as bash
# sets them, fish through `complete -C`; zsh cannot be driven without a
# terminal, so its file is parsed and searched for every option's entry. Every option
# and format that QUIBBET_CLI's --help names must be offered by all three, so
# a new option that the completions miss fails here. To add a case, add a line
# to bash_cases.
set -uo pipefail

# The fixture below is made in a folder of its own.
cli=$(realpath "$1")
dir=${2:+$(realpath "$2")}
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# words ARRAY...: the arguments sorted, on one line.
words() {
    printf '%s\n' "$@" | sed '/^$/d' | sort -u | tr '\n' ' ' | sed 's/ $//'
}

# help_options [COMMAND]: the options quibbet-cli [COMMAND] --help lists.
help_options() {
    "$cli" ${1:+"$1"} --help |
        sed -n '/^Options:/,/^$/p' |
        grep -oE '^  (-[[:alnum:]], )?--[[:alnum:]-]+' | tr ',' ' '
}

# help_formats COMMAND: the formats COMMAND --help names for --format
# ("gif, webp or cast; by default ..." gives gif webp cast), over as many
# lines as the help wraps it.
help_formats() {
    "$cli" "$1" --help | awk '/^  -/ { on = /^  --format/ } on' | tr '\n' ' ' |
        sed -E 's/^ *--format <[A-Z]+> *//; s/;.*//; s/,|\bor\b/ /g'
}

# ---- bash

# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion || { echo "bash-completion is not installed"; exit 1; }
if [ -n "$dir" ]; then
    # shellcheck disable=SC1091
    source "$dir/quibbet-cli.bash"
else
    _completion_loader quibbet-cli
fi
registered=$(complete -p quibbet-cli 2>/dev/null) || { echo "FAIL: bash knows no completion for quibbet-cli"; exit 1; }
bash_function=${registered#*-F }
bash_function=${bash_function%% *}

# bash_complete LINE: what bash offers at the end of LINE, sorted on one line.
# bash splits words at COMP_WORDBREAKS, '=' among them, and so does this.
bash_complete() {
    local line=$1
    local COMP_LINE=$line COMP_POINT=${#line} COMP_WORDS COMP_CWORD COMPREPLY=()
    read -ra COMP_WORDS <<<"${line//=/ = }"
    [[ $line == *[' =']  ]] && COMP_WORDS+=('')
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    "$bash_function" quibbet-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    words "${COMPREPLY[@]}"
}

# In a folder of one file of each kind the commands read or write.
fixture=$(mktemp -d)
trap 'rm -rf "$fixture" "${fish_home:-}"' EXIT
cd "$fixture" || exit 1
mkdir sub
touch a.txt notes.md clip.gif talk.cast old.ttyrec typescript sub/b.txt

# LINE|EXPECTED: everything bash offers at the end of LINE, sorted.
bash_cases=(
    'quibbet-cli |check export import play record'
    'quibbet-cli im|import'
    'quibbet-cli --json |check export import play record'
    'quibbet-cli --v|--version'
    'quibbet-cli check |a.txt sub'
    'quibbet-cli check a.txt |a.txt sub'
    'quibbet-cli check --|--help --help-all --json'
    'quibbet-cli play sub/|sub/b.txt'
    'quibbet-cli play --l|--loop'
    'quibbet-cli export |a.txt sub'
    'quibbet-cli export a.txt -o |clip.gif sub talk.cast'
    'quibbet-cli export a.txt --format=gif -o |clip.gif sub'
    'quibbet-cli export a.txt --format cast --output |sub talk.cast'
    'quibbet-cli export --format=w|webm webp'
    'quibbet-cli export --scale |1 2 3 4 5 6 7 8'
    'quibbet-cli export --size |'
    'quibbet-cli export --background wh|white'
    'quibbet-cli export --fo|--font --font-size --foreground --format'
    'quibbet-cli import |old.ttyrec sub talk.cast typescript'
    'quibbet-cli import --format ttyrec |old.ttyrec sub'
    'quibbet-cli import --format=script |sub typescript'
    'quibbet-cli import --timing |a.txt clip.gif notes.md old.ttyrec sub talk.cast typescript'
    'quibbet-cli import talk.cast -o |a.txt sub'
    'quibbet-cli import --format |cast script ttyrec'
    'quibbet-cli record -o |a.txt sub'
    'quibbet-cli record --q|--quiet'
    'quibbet-cli record --min-delay |'
)
for case in "${bash_cases[@]}"; do
    line=${case%|*}
    expected=${case##*|}
    got=$(bash_complete "$line")
    [ "$got" = "$expected" ] || fail "bash: '$line' offers '$got', not '$expected'"
done

# ---- every shell offers every option and format

if [ -n "$dir" ]; then
    fish_setup="set -p fish_complete_path $(printf %q "$dir")"
    zsh_file=$dir/_quibbet-cli
else
    fish_setup=true
    zsh_file=$(zsh -fc 'for d in $fpath; do [[ -f $d/_quibbet-cli ]] && print -r -- $d/_quibbet-cli; done' | head -n1)
    [ -n "$zsh_file" ] || fail "zsh: no _quibbet-cli in its fpath"
fi

# fish loads a command's completion only when the command is on the PATH,
# and without a configuration (--no-config) from nowhere: it runs with a home
# of its own instead.
fish_home=$(mktemp -d)
fish_complete() {
    HOME=$fish_home XDG_CONFIG_HOME=$fish_home/config XDG_DATA_HOME=$fish_home/data \
        PATH=$(dirname "$cli"):$PATH fish -c "$fish_setup; complete -C $(printf %q "$1")" | cut -f1 | sort -u | tr '\n' ' '
}

zsh -fn "$zsh_file" || fail "zsh: $zsh_file does not parse"
grep -q '^#compdef quibbet-cli' "$zsh_file" || fail "zsh: $zsh_file does not start with #compdef quibbet-cli"

# COMMAND|what --help is run with ('' for the top level)
for command in '' export import record; do
    prefix="quibbet-cli ${command:+$command }"
    offered_bash=" $(bash_complete "$prefix-") "
    offered_fish=" $(fish_complete "$prefix-") "
    for option in $(help_options "$command"); do
        [[ $offered_bash == *" $option "* ]] || fail "bash: '$prefix' does not offer $option"
        [[ $offered_fish == *" $option "* ]] || fail "fish: '$prefix' does not offer $option"
        # As _arguments entries name them: '--json[...]', {-o+,--output=}'[...]'.
        grep -qE -- "(^|['\"{,)])$option(=|\+)?(\[|,|\})" "$zsh_file" ||
            fail "zsh: $option is not in $zsh_file"
    done
done
for command in export import; do
    expected=$(words $(help_formats "$command"))
    [ -n "$expected" ] || fail "$command --help names no formats"
    got=$(bash_complete "quibbet-cli $command --format ")
    [ "$got" = "$expected" ] || fail "bash: $command --format offers '$got', not '$expected'"
    got=$(words $(fish_complete "quibbet-cli $command --format "))
    [ "$got" = "$expected" ] || fail "fish: $command --format offers '$got', not '$expected'"
done
# The commands the top-level --help lists, each offered by every shell.
expected=$(words $("$cli" --help | sed -n '/^Commands:/,/^$/p' | grep -oE '^  [a-z]+'))
[ -n "$expected" ] || fail "quibbet-cli --help names no commands"
got=$(bash_complete "quibbet-cli ")
[ "$got" = "$expected" ] || fail "bash: the commands are '$got', not '$expected'"
got=$(words $(fish_complete "quibbet-cli "))
[ "$got" = "$expected" ] || fail "fish: the commands are '$got', not '$expected'"
for command in $expected; do
    grep -qE "^ *'$command:" "$zsh_file" || fail "zsh: the command $command is not in $zsh_file"
done
got=$(words $(fish_complete "quibbet-cli play "))
[ "$got" = "a.txt sub/" ] || fail "fish: play offers '$got', not 'a.txt sub/'"
got=$(words $(fish_complete "quibbet-cli import "))
[ "$got" = "old.ttyrec sub/ talk.cast typescript" ] ||
    fail "fish: import offers '$got', not 'old.ttyrec sub/ talk.cast typescript'"

if [ "$failures" -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo "completions: ${#bash_cases[@]} bash cases and every option of quibbet-cli --help, in bash, zsh and fish: ok"
