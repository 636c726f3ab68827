# Sourced by the screenshot scripts: starts the stand-in search service from build-run on a free
# loopback port in a new temporary folder. Sets $root, $work and $port; stops the service and
# removes the folder when the script exits.
root="$PWD"
work="$(mktemp -d)"
log="$work/standin.log"
"$root/build-run/crawl/standin/lanzhou-standin" --port 0 >"$log" 2>/dev/null &
standin=$!
trap 'kill $standin 2>/dev/null || true; rm -rf "$work"' EXIT
port=""
for _ in $(seq 1 100); do
    port="$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$log" | head -n 1)"
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { echo "the stand-in did not start" >&2; exit 1; }
