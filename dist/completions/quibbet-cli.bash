# bash completion for quibbet-cli                          -*- shell-script -*-
#
# The commands, each command's options and their values, and the files each
# command reads: animations (.txt) for check, play and export, terminal
# recordings for import, programs for record's --command. Needs bash-completion, which loads this file the
# first time quibbet-cli is completed.

# The extensions quibbet-cli export picks a format by, and those of the
# recordings import tells apart; script(1) names its recording "typescript".
_quibbet_cli_export_extensions='gif|webp|cast|html|htm|webm|mp4|svg|png'
_quibbet_cli_recording_extensions='cast|ttyrec|tty|typescript|script'

# _quibbet_cli_value_of OPTION: the value the command line gives OPTION
# (--format gif or --format=gif: _init_completion -s keeps the latter one
# word), or nothing.
_quibbet_cli_value_of()
{
    local i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            "$1") echo "${words[i + 1]}" ;;
            "$1"=*) echo "${words[i]#*=}" ;;
        esac
    done
}

# The font families fontconfig knows, each by its first name.
_quibbet_cli_fonts()
{
    local family
    local IFS=$'\n'
    command -v fc-list >/dev/null || return
    for family in $(fc-list : family | cut -d, -f1 | sort -u); do
        [[ $family == "$cur"* ]] && COMPREPLY+=("$(printf %q "$family")")
    done
}

_quibbet_cli_export()
{
    case $prev in
        -o | --output)
            local format
            format=$(_quibbet_cli_value_of --format)
            _filedir "@(${format:-$_quibbet_cli_export_extensions})"
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W 'gif webp cast html webm mp4 svg png' -- "$cur"))
            return
            ;;
        --scale)
            COMPREPLY=($(compgen -W '1 2 3 4 5 6 7 8' -- "$cur"))
            return
            ;;
        --font)
            _quibbet_cli_fonts
            return
            ;;
        --background | --foreground)
            # A name or #rrggbb; these are the names most often wanted.
            COMPREPLY=($(compgen -W 'black white gray silver red green blue yellow cyan
                magenta orange purple navy teal maroon transparent' -- "$cur"))
            return
            ;;
        --poster)
            COMPREPLY=($(compgen -W 'first-nonblank' -- "$cur"))
            return
            ;;
        --fit)
            COMPREPLY=($(compgen -W 'width none' -- "$cur"))
            return
            ;;
        --theme)
            COMPREPLY=($(compgen -W 'light dark auto' -- "$cur"))
            return
            ;;
        --speed)
            COMPREPLY=($(compgen -W '0.25 0.5 0.75 1 1.5 2 3 4' -- "$cur"))
            return
            ;;
        --loop)
            COMPREPLY=($(compgen -W '0 1 2 3' -- "$cur"))
            return
            ;;
        --size | --font-size | --padding | --at | --frame | --from | --to | --frames | --end-pause)
            return
            ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-h --help --help-all -o --output --format --size --scale
            --font --font-size --padding --background --foreground --theme --once --loop
            --end-pause --speed --from --to --frames --fragment --poster --fit --at --frame' \
            -- "$cur"))
        return
    fi
    _filedir txt
}

_quibbet_cli_import()
{
    case $prev in
        -o | --output)
            _filedir txt
            return
            ;;
        --format)
            COMPREPLY=($(compgen -W 'cast ttyrec script' -- "$cur"))
            return
            ;;
        --timing)
            _filedir
            return
            ;;
        --min-delay | --idle-limit | --size)
            return
            ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-h --help --help-all -o --output --format --timing
            --min-delay --idle-limit --size' -- "$cur"))
        return
    fi
    local extensions=$_quibbet_cli_recording_extensions
    case $(_quibbet_cli_value_of --format) in
        cast) extensions=cast ;;
        ttyrec) extensions='ttyrec|tty' ;;
        script) extensions='typescript|script' ;;
    esac
    # A script recording is found by its timing file's option too.
    [[ -n $(_quibbet_cli_value_of --timing) ]] && extensions='typescript|script'
    _filedir "@($extensions)"
    if [[ $extensions == *typescript* ]]; then
        local file IFS=$'\n'
        for file in $(compgen -f -- "$cur"); do
            [[ $file == ?(*/)typescript && -f $file ]] && COMPREPLY+=("$file")
        done
        ((${#COMPREPLY[@]})) && compopt -o filenames 2>/dev/null
    fi
}

_quibbet_cli_record()
{
    case $prev in
        -o | --output)
            _filedir txt
            return
            ;;
        --command)
            COMPREPLY=($(compgen -c -- "$cur"))
            return
            ;;
        --min-delay | --idle-limit | --size)
            return
            ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-h --help --help-all -o --output --command --min-delay
            --idle-limit --size --quiet --overwrite' -- "$cur"))
    fi
}

_quibbet_cli()
{
    local cur prev words cword split
    _init_completion -s || return

    # The command is the first word that is not an option; no option before
    # it takes a value.
    local i command=
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} != -* ]]; then
            command=${words[i]}
            break
        fi
    done

    case $command in
        '')
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W '-h --help --help-all -v --version --json --loop' \
                    -- "$cur"))
            else
                COMPREPLY=($(compgen -W 'check play export import record' -- "$cur"))
            fi
            ;;
        check)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W '--json -h --help --help-all' -- "$cur"))
            else
                _filedir txt
            fi
            ;;
        play)
            if [[ $cur == -* ]]; then
                COMPREPLY=($(compgen -W '--loop -h --help --help-all' -- "$cur"))
            else
                _filedir txt
            fi
            ;;
        export) _quibbet_cli_export ;;
        import) _quibbet_cli_import ;;
        record) _quibbet_cli_record ;;
    esac
}
complete -F _quibbet_cli quibbet-cli

# ex: filetype=sh
