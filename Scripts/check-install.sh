#!/usr/bin/env bash
# Installs the release build, builds a host and a plug-in against the installed tree alone, and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install build/release --prefix "$work/prefix" >/dev/null

# A copy, so that no path within the project can help the examples to compile.
cp -r Examples "$work"
for example in Host SoundFileImporter; do
    cmake -S "$work/Examples/$example" -B "$work/$example" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
    cmake --build "$work/$example"
done
cp -r "$work/SoundFileImporter/lib" "$work/Host"

export PELORIN_HOME=$work/home
"$work/Host/bin/pelorin-host" conform TestFiles/Test.wav
"$work/prefix/bin/pelorin-host" info TestFiles/Test.wav
