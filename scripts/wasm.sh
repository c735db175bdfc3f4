#!/usr/bin/env bash
# Builds the wasm32 edition into build-wasm/: the module, the runtime and the wall codes linked into
# each program (the tests of the simulation, the state, the wall codes and the float functions, and
# whatever web/ builds), with Debian's clang-19 for wasm32-wasi. Run its tests under Node with
# `ctest --test-dir build-wasm`. Installs what is missing first, as the other scripts do.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
scripts/setup.sh

launcher=()
if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR="$root"
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-wasm -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/wasm32-wasi.cmake -DCMAKE_BUILD_TYPE=Release \
    -DTESSEL_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
ninja -C build-wasm -j"$(nproc)"
