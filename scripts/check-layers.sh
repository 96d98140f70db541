#!/usr/bin/env bash
# Checks that each folder includes only from the folders below it, and only
# the Qt modules it may use. Prints each include that breaks the layering
# and exits 1 if there is one.
#
#   scripts/check-layers.sh [ROOT]      (default: the repository)
#
# A project header is found by its name in the folders of the table; a Qt
# header by the module folder of Qt's include directory that holds it.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}

# folder     may include from                                  Qt modules
layers=(
  "base      -                                                  -"
  "playback  base                                               -"
  "terminal  base                                               -"
  "document  base                                               QtCore"
  "check     base,playback,document                             QtCore"
  "drawing   base,document                                      QtCore,QtGui"
  "export    base,playback,terminal,document,check,drawing      QtCore,QtGui"
  "import    base,playback,terminal,document,check              QtCore"
  "ui        base,playback,document,check,drawing               QtCore,QtGui,QtWidgets"
  "app       base,playback,document,check,drawing,ui            QtCore,QtGui,QtWidgets"
  "cli       base,playback,terminal,document,check,drawing,export,import   QtCore,QtGui"
)
qt_include=${QUIBBET_QT_INCLUDE:-$(qmake6 -query QT_INSTALL_HEADERS 2>/dev/null ||
  echo /usr/include/x86_64-linux-gnu/qt6)}

declare -A owner allowed modules
for row in "${layers[@]}"; do
  read -r folder deps qt <<<"$row"
  allowed[$folder]=",$deps,"
  modules[$folder]=",$qt,"
  for header in "$root/$folder"/*.h; do
    [ -e "$header" ] && owner[$(basename "$header")]=$folder
  done
done

qt_module() {
  local module
  for module in "$qt_include"/Qt*/; do
    [ -e "$module/$1" ] && { basename "$module"; return; }
  done
}

broken=0
for row in "${layers[@]}"; do
  read -r folder _ <<<"$row"
  for file in "$root/$folder"/*.cpp "$root/$folder"/*.h; do
    [ -e "$file" ] || continue
    while IFS= read -r line; do
      name=${line#*[\"<]}
      name=${name%%[\">]*}
      if [[ $line == *'"'* ]]; then
        from=${owner[$name]:-}
        [ -n "$from" ] && [ "$from" != "$folder" ] || continue
        [[ ${allowed[$folder]} == *",$from,"* ]] && continue
        echo "$folder/$(basename "$file"): includes $from/$name"
      else
        [[ $name == Q* ]] || continue
        module=$(qt_module "$name")
        [ -n "$module" ] || continue
        [[ ${modules[$folder]} == *",$module,"* ]] && continue
        echo "$folder/$(basename "$file"): includes <$name> of $module"
      fi
      broken=1
    done < <(grep -h '^[[:space:]]*#[[:space:]]*include' "$file")
  done
done
# The tests and benchmarks of the other folders see the command line only
# through the program itself.
while IFS= read -r file; do
  [[ $file == "$root/tests/cli/"* ]] && continue
  while IFS= read -r line; do
    name=${line#*\"}
    name=${name%%\"*}
    [ "${owner[$name]:-}" = cli ] || continue
    echo "${file#"$root/"}: includes cli/$name"
    broken=1
  done < <(grep -h '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file")
done < <(find "$root/tests" "$root/bench" -name node_modules -prune -o \( -name '*.cpp' -o -name '*.h' \) -print 2>/dev/null)
exit "$broken"
