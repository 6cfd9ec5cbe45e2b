#!/bin/sh
# Fails when a C++ file of the tree is not formatted by the checked-in .clang-format.
set -eu
CLANG_FORMAT=${1:-clang-format}
files=$(git ls-files --cached --others --exclude-standard 'src/*.cpp' 'src/*.h' 'bench/*.cpp' 'bench/*.h' 2>/dev/null || find src bench -name '*.cpp' -o -name '*.h')
[ -n "$files" ] || exit 0
# shellcheck disable=SC2086
exec "$CLANG_FORMAT" --dry-run -Werror $files
