#!/usr/bin/env bash
# Builds Pelorin and runs its tests: ./test.sh [debug|asan|tsan] [arguments for ctest]
set -euo pipefail
cd "$(dirname "$0")"

preset=debug
if [[ ${1-} =~ ^(debug|asan|tsan)$ ]]; then
    preset=$1
    shift
fi

Scripts/install-packages.sh
cmake --preset "$preset" --log-level=WARNING
cmake --build --preset "$preset"
ctest --preset "$preset" --parallel "$(nproc)" "$@"
