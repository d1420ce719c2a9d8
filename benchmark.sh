#!/usr/bin/env bash
# Builds Pelorin for release and runs its benchmarks, each beside its peer: ./benchmark.sh [--benchmark_filter=REGEX]
set -euo pipefail
cd "$(dirname "$0")"

Scripts/install-packages.sh
cmake --preset benchmarks --log-level=WARNING >&2
cmake --build --preset benchmarks >&2

# The program exits with zero even when a benchmark has failed.
build/release/bin/pelorin-benchmarks "$@" | awk '{ print; fflush() } /ERROR OCCURRED/ { failed = 1 } END { exit failed }'
