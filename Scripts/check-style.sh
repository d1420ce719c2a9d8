#!/usr/bin/env bash
# Checks the formatting and the direction of the includes, and runs clang-tidy on all that ships.
# It needs the debug build's compile commands, which ./test.sh leaves.
set -euo pipefail
cd "$(dirname "$0")/.."

git ls-files -z '*.h' '*.cpp' | xargs -0 clang-format --dry-run --Werror

forbid() {
    if git grep -nE "^#include \"($1)" -- "${@:2}"; then
        echo "These includes point the wrong way." >&2
        exit 1
    fi
}
platform=$(cd Platform && echo */ | tr ' ' '|')
forbid 'Tests/|Examples/' API SDK Src Platform Examples
forbid 'Src/' API Platform Examples
forbid 'QLN/' Platform
forbid "QLN/|Src/|$platform" SDK Examples/Common Examples/*Importer

git ls-files -z 'Src/*.cpp' 'Platform/*.cpp' 'Examples/*.cpp' |
    xargs -0 -n 1 -P "$(nproc)" clang-tidy -p build/debug --quiet 2> >(grep -v ' warnings\? generated\.$' >&2)
