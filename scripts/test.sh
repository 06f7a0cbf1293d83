#!/bin/sh
# Installs what is needed, builds every test in the sanitizer builds and the
# plain one, and runs them: address + undefined behaviour over the whole
# suite, the thread sanitizer over the tests that cross threads, and the
# plain debug build last, so the run ends with the whole suite's summary.
set -u
cd "$(dirname "$0")/.."
./scripts/install-deps.sh || exit 1

for preset in asan tsan dev; do
    cmake --preset "$preset" >/dev/null || exit 1
    cmake --build --preset "$preset" || exit 1
done

status=0
ctest --preset asan || status=1
ctest --preset tsan || status=1
ctest --preset dev || status=1
exit $status
