#!/usr/bin/env bash
# Retakes docs/report.png: the HTML report of a two-level crawl against the stand-in search
# service, drawn by headless Chromium with the CJK font.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build-run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLANZHOU_TESTS=OFF >/dev/null
cmake --build build-run -j"$(nproc)" --target lanzhou_cli lanzhou_standin >/dev/null
source scripts/standin.sh

cli="$root/build-run/cli/lanzhou-cli"
cd "$work"
env http_proxy="http://127.0.0.1:$port" no_proxy= "$cli" crawl --delay 0 --depth 3 --quiet \
    --format csv --output crawl.csv 手机 电脑
"$cli" report crawl.csv --output report.html

sandbox=()
if [ "$(id -u)" -eq 0 ]; then
    sandbox=(--no-sandbox)
fi
chromium "${sandbox[@]}" --headless --disable-gpu --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync --user-data-dir="$work/profile" \
    --host-resolver-rules='MAP * ~NOTFOUND' --hide-scrollbars --window-size=1280,1700 \
    --virtual-time-budget=3000 --screenshot="$root/docs/report.png" \
    "file://$work/report.html" 2>/dev/null
echo "wrote docs/report.png"
