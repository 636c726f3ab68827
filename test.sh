#!/usr/bin/env bash
# Installs what is missing, builds lanzhou with its tests and runs the whole suite through ctest.
# Set LANZHOU_CI=1 to turn warnings into errors.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh

build_dir=${LANZHOU_BUILD_DIR:-build}
werror=OFF
if [ "${LANZHOU_CI:-0}" = "1" ]; then
    werror=ON
fi
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLANZHOU_WERROR=$werror \
    -DLANZHOU_GUI=ON -DLANZHOU_TESTS=ON
cmake --build "$build_dir" -j"$(nproc)"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)" --timeout 300
