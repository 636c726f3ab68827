#!/usr/bin/env bash
# Builds the fuzz targets with clang-14 (libFuzzer, ASan, UBSan) in build-fuzz and runs each (the
# extraction, the suggestion reader and the record reader) for the given number of seconds from
# its seed corpus. Any difference from the reference, broken invariant or crash fails the run and
# leaves the input in build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

build_dir=build-fuzz
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLANZHOU_FUZZ=ON -DLANZHOU_GUI=OFF -DLANZHOU_TESTS=OFF \
    "-DLANZHOU_SANITIZE=address;undefined" -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target fuzz_extract fuzz_suggest \
    fuzz_records >/dev/null

# New inputs go to a scratch folder so the committed seeds stay as they are.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$build_dir/findings"
status=0
# target, dictionary, seed corpus
for run in "extract extract.dict corpus" "suggest suggest.dict suggest-corpus" \
    "records records.dict records-corpus"; do
    read -r target dict corpus <<<"$run"
    echo "fuzz_$target:"
    mkdir -p "$work/$target"
    "$build_dir/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
        -dict="fuzz/$dict" -artifact_prefix="$build_dir/findings/" -print_final_stats=1 \
        "$work/$target" "fuzz/$corpus" >"$work/log" 2>&1 || status=$?
    # Progress lines and dictionary statistics name the dictionary's "keyword" entries too.
    grep -E '^Done|number_of_executed_units|ERROR|SUMMARY|differs|invalid|keyword' "$work/log" |
        grep -v -E '^#|# Uses:' || tail -20 "$work/log"
done
exit "$status"
