#!/usr/bin/env bash
# Builds everything and runs every test: the normal build (each test alone, then each test program
# whole in shuffled order; they include the wasm32 replay player's), then the wasm32 build's tests
# under Node, then the ASan+UBSan build, then the TSan build of the runtime's and the atlas tests.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
scripts/setup.sh

jobs=$(nproc)
# A compiler cache outside the clone (ccache's own folder under the home directory) makes a second
# run on the same machine rebuild little; paths below the clone count relative to it, so another
# clone of the same sources hits the same entries.
launcher=()
if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR="$root"
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
configure() {  # dir, extra cmake arguments...
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
}

echo "== build"
configure build
ninja -C build -j"$jobs"
# The wasm32 build before the tests: the native tests play the host's replays on its replay player.
echo "== wasm32 build"
scripts/wasm.sh
echo "== tests"
ctest --test-dir build -j"$jobs" --output-on-failure

# ctest runs every test in a process of its own; run each test program once whole, in an order of
# its own, so that a test leaning on what an earlier one left behind fails here. The order is fixed
# so that a run repeats; TESSEL_TEST_SEED=N tries another.
seed=${TESSEL_TEST_SEED:-20261212}
echo "== tests in shuffled order (seed $seed)"
shuffled_failed=0
for program in build/bin/test_*; do
    log="build/$(basename "$program").shuffled.log"
    if ! "$program" --gtest_shuffle --gtest_random_seed="$seed" --gtest_brief=1 >"$log" 2>&1; then
        cat "$log"
        echo "$(basename "$program") fails in shuffled order: repeat with TESSEL_TEST_SEED=$seed"
        shuffled_failed=1
    fi
done
if [ "$shuffled_failed" -ne 0 ]; then exit 1; fi

echo "== wasm32 tests under Node"
ctest --test-dir build-wasm -j"$jobs" --output-on-failure

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
configure build/asan -DTESSEL_SANITIZE=address -DTESSEL_BUILD_BENCH=OFF
ninja -C build/asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build/asan -j"$jobs" --output-on-failure

echo "== runtime and atlas tests under ThreadSanitizer"
configure build/tsan -DTESSEL_SANITIZE=thread -DTESSEL_BUILD_BENCH=OFF
ninja -C build/tsan -j"$jobs" test_runtime test_atlas
ctest --test-dir build/tsan -j"$jobs" --output-on-failure -L "runtime|atlas"
