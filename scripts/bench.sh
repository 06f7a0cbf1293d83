#!/bin/sh
# Builds the benchmarks optimised and runs each; every one ends with a line
# "NAME: ratio X (goal Y)". Give names (e.g. DownloadBench) to run only those.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset release -DPALLWICK_BUILD_TESTS=OFF >/dev/null
cmake --build --preset release
benches=${*:-$(cd build/release/bench && ls *Bench)}
for bench in $benches; do
    echo "== $bench"
    "build/release/bench/$bench"
done
