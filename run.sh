#!/usr/bin/env bash
# Builds Pelorin and runs the example host with the arguments given. Without any, it describes and conforms a test file.
set -euo pipefail
root=$(dirname "$0")
build=$root/build/release

"$root/Scripts/install-packages.sh"

# Standard output is for the host's results, so the build shows itself only when it fails.
mkdir -p "$build"
[[ -x $build/bin/pelorin-host ]] || echo "Building Pelorin; the first time takes a minute or two." >&2
if ! (cd "$root" && cmake --preset release && cmake --build --preset release) >"$build/build.log" 2>&1; then
    cat "$build/build.log" >&2
    exit 1
fi

if (($# > 0)); then
    exec "$build/bin/pelorin-host" "$@"
fi
"$build/bin/pelorin-host" info "$root/TestFiles/Test.wav"
"$build/bin/pelorin-host" conform "$root/TestFiles/Test.wav"
