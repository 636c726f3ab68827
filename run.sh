#!/usr/bin/env bash
# Installs what is missing, builds lanzhou and starts it in a working folder of its own.
# By default the crawl goes to a local stand-in of the search service (lanzhou-standin, started
# here on a free loopback port and stopped when the program exits); --real talks to the real
# service without a proxy. --source picks the crawl's source (see lanzhou --help); against the
# stand-in, try --source 'suggest:http://standin/suggest/utf8?q={searchTerms}'.
set -euo pipefail
cd "$(dirname "$0")"

usage() {
    echo "usage: ./run.sh [--real] [--data FOLDER] [--source NAME|suggest:TEMPLATE]"
    echo "  --real         crawl the real search service instead of the local stand-in"
    echo "  --data FOLDER  working folder holding data/ (default: \${XDG_DATA_HOME:-~/.local/share}/lanzhou)"
    echo "  --source NAME  passed on to lanzhou: related (default), a preset or suggest:TEMPLATE;"
    echo "                 the stand-in answers suggest:http://standin/suggest/utf8?q={searchTerms}"
    echo "                 (presets are https services: use them with --real)"
}

real=0
source_args=()
folder="${XDG_DATA_HOME:-$HOME/.local/share}/lanzhou"
while [ $# -gt 0 ]; do
    case "$1" in
    --real) real=1 ;;
    --data)
        [ $# -ge 2 ] || { usage >&2; exit 2; }
        folder="$2"
        shift
        ;;
    --source)
        [ $# -ge 2 ] || { usage >&2; exit 2; }
        source_args=(--source "$2")
        shift
        ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
    esac
    shift
done

./scripts/install-deps.sh
cmake -S . -B build-run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLANZHOU_TESTS=OFF >/dev/null
cmake --build build-run -j"$(nproc)" --target lanzhou lanzhou_standin
program="$PWD/build-run/app/lanzhou"
standin="$PWD/build-run/crawl/standin/lanzhou-standin"

mkdir -p "$folder"
folder="$(cd "$folder" && pwd)"
echo "Working folder: $folder"

# Without a display, run on a virtual one so the program can still be tried.
launcher=()
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: running under xvfb-run (nothing will be visible)."
    launcher=(xvfb-run -a)
fi

if [ "$real" = 1 ]; then
    cd "$folder"
    exec env -u http_proxy -u all_proxy "${launcher[@]}" "$program" "${source_args[@]}"
fi

log="$(mktemp)"
"$standin" --port 0 >"$log" 2>/dev/null &
standin_pid=$!
cleanup() {
    kill "$standin_pid" 2>/dev/null || true
    wait "$standin_pid" 2>/dev/null || true
    rm -f "$log"
}
trap cleanup EXIT

port=""
for _ in $(seq 1 100); do
    port="$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9][0-9]*\)$/\1/p' "$log" | head -n 1)"
    [ -n "$port" ] && break
    if ! kill -0 "$standin_pid" 2>/dev/null; then
        break
    fi
    sleep 0.1
done
if [ -z "$port" ]; then
    echo "The stand-in search service did not start." >&2
    exit 1
fi
echo "Stand-in search service on 127.0.0.1:$port"

cd "$folder"
status=0
env http_proxy="http://127.0.0.1:$port" no_proxy= "${launcher[@]}" "$program" "${source_args[@]}" ||
    status=$?
exit "$status"
