#!/usr/bin/env bash
# Installs the release build, builds hosts and plug-ins against the installed tree alone, and runs them.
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

# With a registry of its own, the installed host has its installed plug-ins started first by the program installed
# beside the library; without that program it would skip them all.
[[ -x $work/prefix/lib/pelorin/pelorin-plugin-start ]]
PELORIN_HOME=$work/installed-home "$work/prefix/bin/pelorin-host" info TestFiles/Test.wav
"$work/prefix/bin/pelorin-host" selftest

# The programs that the documents show.
code_in() {
    sed -n "/^\`\`\`$2\$/,/^\`\`\`\$/{/^\`\`\`/!p}" "$1"
}
mkdir "$work/Embedding"
code_in README.md cpp >"$work/Embedding/Main.cpp"
code_in README.md cmake >"$work/Embedding/CMakeLists.txt"
cmake -S "$work/Embedding" -B "$work/Embedding" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/Embedding"
"$work/Embedding/embedding" "$work/prefix/lib/pelorin/plugins" "$work/cache" TestFiles/Test.wav

# The guide's plug-in, as C with its CMake project, which must find the package without Boost or Threads, and as C++.
mkdir "$work/RawImporter"
code_in Docs/WritingAnImporter.md c >"$work/RawImporter/RawImporter.c"
code_in Docs/WritingAnImporter.md cmake >"$work/RawImporter/CMakeLists.txt"
cmake -S "$work/RawImporter" -B "$work/RawImporter/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" \
    -DCMAKE_DISABLE_FIND_PACKAGE_Boost=ON -DCMAKE_DISABLE_FIND_PACKAGE_Threads=ON >/dev/null
cmake --build "$work/RawImporter/build"
c++ -x c++ -std=c++20 -Wall -Wextra -Werror -shared -fPIC -I "$work/prefix/include/Pelorin" \
    "$work/RawImporter/RawImporter.c" -o "$work/RawImporter/build/RawImporterCxx.so"

head -c 192000 /dev/zero >"$work/Prise n° 1 – été.f32"
for build in RawImporter RawImporterCxx; do
    cp "$work/RawImporter/build/$build.so" "$work/prefix/lib/pelorin/plugins/RawImporter.so"
    printed=$(PELORIN_HOME=$work/home-$build "$work/prefix/bin/pelorin-host" conform "$work/Prise n° 1 – été.f32")
    # That plug-in avoids conforming, so the file has a peak file and no other.
    if [[ $printed != *.pek || $printed == *$'\n'* ]]; then
        echo "The conform through $build printed what it shouldn't: $printed" >&2
        exit 1
    fi
done
