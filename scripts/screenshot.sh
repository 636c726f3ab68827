#!/usr/bin/env bash
# Retakes docs/screenshot.png: the main window after a two-level crawl against the stand-in
# search service, drawn under Xvfb with the CJK font.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build-run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLANZHOU_TESTS=OFF >/dev/null
cmake --build build-run -j"$(nproc)" --target lanzhou_screenshot lanzhou_standin >/dev/null
source scripts/standin.sh

mkdir -p "$work/data"
{
    printf '2\r\n300\r\n'
    printf '前 3 行是深度、延时和说明\r\n'
    for name in 手机 电脑 家电 服装 鞋包 美妆 母婴 食品 图书 运动 户外 汽车 家居 办公 数码 宠物 珠宝 玩具 医药 旅游; do
        printf '%s\r\n' "$name"
    done
} | iconv -f UTF-8 -t GBK >"$work/data/tarnis.txt"
printf '手机\r\n电脑\r\n' | iconv -f UTF-8 -t GBK >"$work/data/zz-1.txt"

cd "$work"
env http_proxy="http://127.0.0.1:$port" no_proxy= QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1024x768x24" "$root/build-run/app/lanzhou-screenshot" \
    "$root/docs/screenshot.png"
echo "wrote docs/screenshot.png"
