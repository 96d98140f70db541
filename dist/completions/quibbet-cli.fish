# fish completion for quibbet-cli: the commands, each command's options and
# their values, and the files each command reads: animations (.txt) for check,
# play and export, terminal recordings for import, programs for record.

set -l export_formats gif webp cast html webm mp4 svg png

# Paths that complete the current token: folders, and files whose names match
# the regular expression $argv[1].
function __quibbet_cli_files
    for path in (__fish_complete_path (commandline -ct))
        set -l name (string split -f1 \t -- $path)
        if string match -qr -- "/\$|$argv[1]" $name
            echo $path
        end
    end
end

# The value the command line gives option --$argv[1] (--format gif or
# --format=gif), or nothing.
function __quibbet_cli_option_value
    set -l words (commandline -opc)
    for i in (seq (count $words))
        if test "$words[$i]" = --$argv[1]; and test $i -lt (count $words)
            echo $words[(math $i + 1)]
        else if string match -q -- "--$argv[1]=*" $words[$i]
            string replace -- "--$argv[1]=" '' $words[$i]
        end
    end
end

function __quibbet_cli_export_outputs
    set -l format (__quibbet_cli_option_value format)
    test -n "$format"; or set format 'gif|webp|cast|html|htm|webm|mp4|svg|png'
    __quibbet_cli_files "\.($format)\$"
end

# script(1) names its recording "typescript".
function __quibbet_cli_recordings
    switch (__quibbet_cli_option_value format)
        case cast
            __quibbet_cli_files '\.cast$'
        case ttyrec
            __quibbet_cli_files '\.(ttyrec|tty)$'
        case script
            __quibbet_cli_files '\.(typescript|script)$|(^|/)typescript$'
        case '*'
            __quibbet_cli_files '\.(cast|ttyrec|tty|typescript|script)$|(^|/)typescript$'
    end
end

complete -c quibbet-cli -f

# Before the command.
complete -c quibbet-cli -n __fish_use_subcommand -a check -d 'Scan files as Play would, to their end'
complete -c quibbet-cli -n __fish_use_subcommand -a play -d 'Play an animation in this terminal'
complete -c quibbet-cli -n __fish_use_subcommand -a export -d 'Write an animation as a picture, video or page'
complete -c quibbet-cli -n __fish_use_subcommand -a import -d 'Make an animation of a terminal recording'
complete -c quibbet-cli -n __fish_use_subcommand -a record -d 'Make an animation of a program run here'
complete -c quibbet-cli -n "not __fish_seen_subcommand_from export import record" -s h -l help -d 'Show the help'
complete -c quibbet-cli -n "not __fish_seen_subcommand_from export import record" -l help-all -d 'Show the help with Qt\'s options'
complete -c quibbet-cli -n __fish_use_subcommand -s v -l version -d 'Show the version'
complete -c quibbet-cli -n "__fish_use_subcommand; or __fish_seen_subcommand_from check" -l json -d 'check: JSON Lines'
complete -c quibbet-cli -n "__fish_use_subcommand; or __fish_seen_subcommand_from play" -l loop -d 'play: start again at the end'

# check and play read animations.
complete -c quibbet-cli -n "__fish_seen_subcommand_from check play" -a "(__quibbet_cli_files '\.txt\$')"

# export
set -l export "__fish_seen_subcommand_from export"
complete -c quibbet-cli -n $export -s h -l help -d 'Show the help'
complete -c quibbet-cli -n $export -l help-all -d 'Show the help with Qt\'s options'
complete -c quibbet-cli -n $export -s o -l output -x -a '(__quibbet_cli_export_outputs)' -d 'The file to write'
complete -c quibbet-cli -n $export -l format -x -a "$export_formats" -d 'The format; by default OUT\'s extension'
complete -c quibbet-cli -n $export -l size -x -d 'A play area of WxH pixels'
complete -c quibbet-cli -n $export -l scale -x -a '1 2 3 4 5 6 7 8' -d 'Pixels per pixel'
complete -c quibbet-cli -n $export -l font -x -a '(fc-list : family 2>/dev/null | string split -f1 ,)' -d 'The font family'
complete -c quibbet-cli -n $export -l font-size -x -d 'The font\'s height in pixels'
complete -c quibbet-cli -n $export -l padding -x -d 'Pixels of background around the text'
complete -c quibbet-cli -n $export -l theme -x -a 'light dark auto' -d 'The colours; auto follows the viewer'
complete -c quibbet-cli -n $export -l background -x -a 'black white gray silver red green blue yellow cyan magenta orange purple navy teal maroon transparent' -d 'The background colour'
complete -c quibbet-cli -n $export -l foreground -x -a 'black white gray silver red green blue yellow cyan magenta orange purple navy teal maroon transparent' -d 'The text colour'
complete -c quibbet-cli -n $export -l once -d 'Play once and keep the last frame'
complete -c quibbet-cli -n $export -l loop -x -a '0 1 2 3' -d 'Play N times; 0 for ever'
complete -c quibbet-cli -n $export -l end-pause -x -d 'Keep the last frame up this many ms more'
complete -c quibbet-cli -n $export -l speed -x -a '0.25 0.5 0.75 1 1.5 2 3 4' -d 'Play this many times as fast'
complete -c quibbet-cli -n $export -l from -x -d 'Export from this many ms in'
complete -c quibbet-cli -n $export -l to -x -d 'Export until this many ms in'
complete -c quibbet-cli -n $export -l frames -x -d 'Export frames A-B'
complete -c quibbet-cli -n $export -l fragment -d 'html: a <div> for a page of one\'s own'
complete -c quibbet-cli -n $export -l poster -x -a 'first-nonblank' -d 'html: the frame shown before play'
complete -c quibbet-cli -n $export -l fit -x -a 'width none' -d 'html: scale the area down to its width'
complete -c quibbet-cli -n $export -l at -x -d 'png, svg: the frame this many ms in'
complete -c quibbet-cli -n $export -l frame -x -d 'png, svg: frame N'
complete -c quibbet-cli -n $export -a "(__quibbet_cli_files '\.txt\$')"

# import
set -l import "__fish_seen_subcommand_from import"
complete -c quibbet-cli -n $import -s h -l help -d 'Show the help'
complete -c quibbet-cli -n $import -l help-all -d 'Show the help with Qt\'s options'
complete -c quibbet-cli -n $import -s o -l output -x -a "(__quibbet_cli_files '\.txt\$')" -d 'The animation file to write'
complete -c quibbet-cli -n $import -l format -x -a 'cast ttyrec script' -d 'The recording\'s format'
complete -c quibbet-cli -n $import -l timing -r -F -d 'script(1)\'s timing file'
complete -c quibbet-cli -n $import -l min-delay -x -d 'Join changes closer than this many ms'
complete -c quibbet-cli -n $import -l idle-limit -x -d 'Shorten longer pauses to this many seconds'
complete -c quibbet-cli -n $import -l size -x -d 'The terminal\'s COLSxROWS'
complete -c quibbet-cli -n $import -a '(__quibbet_cli_recordings)'

# record
set -l record "__fish_seen_subcommand_from record"
complete -c quibbet-cli -n $record -s h -l help -d 'Show the help'
complete -c quibbet-cli -n $record -l help-all -d 'Show the help with Qt\'s options'
complete -c quibbet-cli -n $record -s o -l output -x -a "(__quibbet_cli_files '\.txt\$')" -d 'The animation file to write'
complete -c quibbet-cli -n $record -l command -x -a '(__fish_complete_command)' -d 'The program to run; by default $SHELL'
complete -c quibbet-cli -n $record -l min-delay -x -d 'Join changes closer than this many ms'
complete -c quibbet-cli -n $record -l idle-limit -x -d 'Shorten longer pauses to this many seconds'
complete -c quibbet-cli -n $record -l size -x -d 'The terminal\'s COLSxROWS'
complete -c quibbet-cli -n $record -l quiet -d 'Say nothing before and after the recording'
complete -c quibbet-cli -n $record -l overwrite -d 'Replace OUT if it exists'
