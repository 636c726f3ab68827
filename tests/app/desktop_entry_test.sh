#!/usr/bin/env bash
# The menu entry and each of its actions: no remark from desktop-file-validate, and, launched the
# way a desktop does (GLib's gio), each starts lanzhou in ${XDG_DATA_HOME:-~/.local/share}/lanzhou
# whatever the user's folders are called.
set -euo pipefail
entry=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

remarks=$(desktop-file-validate "$entry" 2>&1) || { echo "$remarks" >&2; exit 1; }
[ -z "$remarks" ] || { echo "desktop-file-validate: $remarks" >&2; exit 1; }

# A stand-in lanzhou that writes down how it was started.
mkdir -p "$work/bin"
cat >"$work/bin/lanzhou" <<'STUB'
#!/bin/sh
printf '%s\n' "$@" >"$LANZHOU_TEST_RECORD.tmp"
mv "$LANZHOU_TEST_RECORD.tmp" "$LANZHOU_TEST_RECORD"
STUB
chmod +x "$work/bin/lanzhou"

# Launches a minimal entry running `exec` and prints the arguments lanzhou was given.
launch() {
    local exec=$1 home=$2 data_home=$3
    printf '[Desktop Entry]\nType=Application\nName=t\nExec=%s\n' "$exec" >"$work/t.desktop"
    rm -f "$work/record"
    env -u XDG_DATA_HOME PATH="$work/bin:$PATH" HOME="$home" ${data_home:+XDG_DATA_HOME="$data_home"} \
        LANZHOU_TEST_RECORD="$work/record" gio launch "$work/t.desktop"
    for _ in $(seq 1 100); do
        [ -f "$work/record" ] && break
        sleep 0.05
    done
    cat "$work/record"
}

count=0
while IFS= read -r exec; do
    count=$((count + 1))
    for setting in "home|" "home with space|" "home|data home's \$folder"; do
        home="$work/${setting%%|*}"
        data_home=${setting#*|}
        [ -z "$data_home" ] || data_home="$work/$data_home"
        expected="${data_home:-$home/.local/share}/lanzhou"
        got=$(launch "$exec" "$home" "$data_home")
        if [ "$(printf '%s\n' "$got" | sed -n 1p)" != "--data" ] ||
            [ "$(printf '%s\n' "$got" | sed -n 2p)" != "$expected" ]; then
            echo "Exec=$exec with HOME=$home XDG_DATA_HOME=$data_home gave:" >&2
            echo "$got" >&2
            exit 1
        fi
    done
done < <(sed -n 's/^Exec=//p' "$entry")
[ "$count" -gt 0 ] || { echo "no Exec line in $entry" >&2; exit 1; }
echo "$count launch lines start in the data folder"
