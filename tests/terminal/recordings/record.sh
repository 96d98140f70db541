#!/usr/bin/env bash
# Makes the small recordings of this folder again: vim, less, top, a shell
# with colours and a resize, recorded with asciinema, ttyrec and script(1)
# inside tmux, which types the keys. Run from anywhere; it writes here. It is
# run by hand, not by the tests, and needs tmux, vim, less and top besides the
# recorders.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'tmux -L rec kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
export TERM=xterm-256color LANG=C.UTF-8 HOME="$work"
seq 1 200 | sed 's/^/line /' >"$work/numbers.txt"
printf 'set nocompatible\nsyntax on\n' >"$work/.vimrc"

# Runs COMMAND in a fresh 80x24 tmux window, then types each KEYS argument
# half a second apart; an argument "resize:CxR" resizes the window instead.
drive() {
  local command="$1"
  shift
  tmux -L rec kill-server 2>/dev/null || true
  tmux -L rec -f /dev/null new-session -d -x 80 -y 24 -c "$work" "env TERM=xterm-256color LANG=C.UTF-8 $command"
  tmux -L rec set-option -g window-size manual
  sleep 1
  for keys in "$@"; do
    if [[ "$keys" == resize:* ]]; then
      local size="${keys#resize:}"
      tmux -L rec resize-window -x "${size%x*}" -y "${size#*x}"
    else
      tmux -L rec send-keys "$keys"
    fi
    sleep 0.5
  done
  for _ in $(seq 20); do
    tmux -L rec has-session 2>/dev/null || return 0
    sleep 0.5
  done
  tmux -L rec kill-server
}

drive "asciinema rec -q --overwrite -c 'vim -u $work/.vimrc numbers.txt' $here/vim.cast" \
  20G dd o 'new text, wide 日本 é' Escape 3k x :%s/line/LINE/g Enter G gg ':q!' Enter
drive "ttyrec -e 'less numbers.txt' $here/less.ttyrec" \
  Space Space b /line.15 Enter n G g q
drive "script -q -T $here/top.timing --logging-format advanced -c 'top -d 0.3' $here/top.typescript" \
  '' '' M '' P '' q
drive "asciinema rec -q --overwrite -c 'bash --norc -i' $here/shell.cast" \
  "PS1='\\[\\e[1;32m\\]\\u@host\\[\\e[0m\\]:\\[\\e[34m\\]\\w\\[\\e[0m\\]\\$ '" Enter \
  'ls --color=always -la /usr' Enter 'grep --color=always -n 1 numbers.txt | head -30' Enter \
  'printf "\\e[31mred\\e[0m \\e[7mreverse\\e[0m tab\\tstop\\n"' Enter exit Enter
drive "script -q -T $here/resize.timing --logging-format advanced -c 'vim -u $work/.vimrc numbers.txt' $here/resize.typescript" \
  50G resize:60x15 zz resize:100x30 i 'typed after the resize ' Escape resize:40x10 ':q!' Enter
ls -l "$here"
