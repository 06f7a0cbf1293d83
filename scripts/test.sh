#!/bin/sh
# Installs what is needed, then builds and runs every test: the thread
# sanitizer over the tests that cross threads, then the whole suite under the
# address and undefined-behaviour sanitizers, so the run ends with the whole
# suite's summary.
set -u
cd "$(dirname "$0")/.."
./scripts/install-deps.sh || exit 1

cmake --preset tsan >/dev/null || exit 1
cmake --build --preset tsan --target threaded_tests || exit 1
cmake --preset asan >/dev/null || exit 1
cmake --build --preset asan || exit 1

status=0
ctest --preset tsan || status=1
ctest --preset asan || status=1
exit $status
