#!/usr/bin/env bash
# The layer check passes a tree whose folders include only from below, and
# names each include that reaches up or into a Qt module the folder may not use.
#
# usage: layers_test.sh CHECK_LAYERS_SCRIPT
set -euo pipefail
check=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/{base,playback,export,cli,tests/export,tests/cli}
echo '#pragma once' >"$root/base/Error.h"
echo '#pragma once' >"$root/cli/Commands.h"
printf '#include "Error.h"\n#include <vector>\n' >"$root/playback/Scanner.cpp"
printf '#include "Error.h"\n#include <QString>\n' >"$root/export/Export.cpp"
printf '#include "Commands.h"\n' >"$root/tests/cli/CommandsTest.cpp"
"$check" "$root" || { echo "a clean tree failed the check"; exit 1; }

printf '#include "Commands.h"\n' >>"$root/export/Export.cpp"
printf '#include <QString>\n' >>"$root/playback/Scanner.cpp"
printf '#include "Commands.h"\n' >"$root/tests/export/ExportTest.cpp"
if out=$("$check" "$root"); then
  echo "wrong includes passed the check"
  exit 1
fi
echo "$out"
for expected in "export/Export.cpp: includes cli/Commands.h" \
                "playback/Scanner.cpp: includes <QString> of QtCore" \
                "tests/export/ExportTest.cpp: includes cli/Commands.h"; do
  grep -qxF "$expected" <<<"$out" || { echo "missing: $expected"; exit 1; }
done
