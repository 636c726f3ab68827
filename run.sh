#!/usr/bin/env bash
# Installs what is missing, builds lanzhou and starts it.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build-run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLANZHOU_TESTS=OFF
cmake --build build-run -j"$(nproc)"
if [ ! -x build-run/app/lanzhou ]; then
    echo "The core is built; the main window is not part of this build yet."
    exit 0
fi
exec build-run/app/lanzhou "$@"
