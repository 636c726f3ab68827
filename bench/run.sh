#!/usr/bin/env bash
# Builds in Release and prints one table row per figure: the ratio against a baseline measured in
# the same run, the goal, and whether it was met. With program names (bench/run.sh bench_text
# bench_crawl) it builds and runs only those.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh >/dev/null

build_dir=build-bench
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DLANZHOU_BENCH=ON -DLANZHOU_TESTS=OFF >/dev/null
if [ $# -gt 0 ]; then
    cmake --build "$build_dir" -j"$(nproc)" --target "$@" >/dev/null
else
    cmake --build "$build_dir" -j"$(nproc)" >/dev/null
fi

rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
for program in $(find "$build_dir/bench" -maxdepth 2 -type f -executable -name 'bench_*' | sort); do
    if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx "$(basename "$program")"; then
        continue
    fi
    QT_QPA_PLATFORM=offscreen "$program" | grep '^ROW|' >>"$rows" || {
        echo "ROW|$(basename "$program") failed|-|-|missed" >>"$rows"
    }
done

printf '%-100s %9s %10s %7s\n' figure ratio goal result
printf '%-100s %9s %10s %7s\n' ------ ----- ---- ------
while IFS='|' read -r _ figure ratio goal result; do
    printf '%-100s %9s %10s %7s\n' "$figure" "$ratio" "$goal" "$result"
done <"$rows"
