#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks that the program, its help pages, the
# desktop entry, the icon and the manual pages land where a desktop and man look for them.
set -euo pipefail
build_dir=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
for f in bin/lanzhou bin/lanzhou-standin share/applications/lanzhou.desktop \
         share/icons/hicolor/scalable/apps/lanzhou.svg \
         share/lanzhou/help/usage.html share/lanzhou/help/categories.html \
         share/lanzhou/help/refine.html share/lanzhou/help/proxy.html share/lanzhou/help/about.html \
         share/man/man1/lanzhou.1.gz share/man/man1/lanzhou-standin.1.gz; do
    if [ ! -e "$prefix/$f" ]; then
        echo "missing after install: $f" >&2
        exit 1
    fi
done
[ -x "$prefix/bin/lanzhou" ] || { echo "lanzhou is not executable" >&2; exit 1; }
# Started from the menu, it works in its own folder under the user's data folder.
grep -q '^Exec=sh -c "exec lanzhou --data ' "$prefix/share/applications/lanzhou.desktop"
grep -qx 'Icon=lanzhou' "$prefix/share/applications/lanzhou.desktop"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$prefix/share/applications/lanzhou.desktop"
fi
echo "installed into $prefix"
