#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that lanzhou-cli and its manual page land
# where a shell and man look for them, and that the installed program runs.
set -euo pipefail
build_dir=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
[ -x "$prefix/bin/lanzhou-cli" ] || { echo "missing after install: bin/lanzhou-cli" >&2; exit 1; }
page="$prefix/share/man/man1/lanzhou-cli.1.gz"
[ -e "$page" ] || { echo "missing after install: share/man/man1/lanzhou-cli.1.gz" >&2; exit 1; }
"$prefix/bin/lanzhou-cli" --version | grep -q '^lanzhou-cli [0-9]'
# The page describes every command's options, not only the program's.
for text in 'lanzhou-cli crawl' '--state' 'lanzhou-cli filter' 'lanzhou-cli dedupe' \
    '^\.SH ENVIRONMENT' 'https_proxy' '^\.SH EXAMPLES' 'wikipedia-zh'; do
    zcat "$page" | grep -qe "$text" || { echo "the manual page lacks: $text" >&2; exit 1; }
done
# Shown within 80 columns, the manual page's indent included.
if command -v man >/dev/null; then
    long=$( (zcat "$page" | MANWIDTH=80 LC_ALL=C.UTF-8 man -l - 2>/dev/null | col -b |
        awk 'length($0) > 80') || true)
    [ -z "$long" ] || { echo "the manual page has lines over 80 columns: $long" >&2; exit 1; }
fi
echo "installed into $prefix"
