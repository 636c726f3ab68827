#!/usr/bin/env bash
# Builds the Debian package <build>/lanzhou_<version>_<arch>.deb and checks it: the desktop entry
# (desktop-file-validate, not even a hint), the AppStream metainfo (appstreamcli), lintian (no
# errors), the files it must hold, and one version in the package, the programs and the pages.
# usage: scripts/package.sh [BUILD_DIR]    (default build; an existing build folder is reused)
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
build_dir=${1:-build}
if [ ! -f "$build_dir/CMakeCache.txt" ]; then
    cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DLANZHOU_TESTS=OFF >/dev/null
fi
cmake --build "$build_dir" -j"$(nproc)"
deb=$(cd "$build_dir" && cpack -G DEB | sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p')
[ -f "$deb" ] || { echo "cpack made no package" >&2; exit 1; }
echo "== $deb"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
dpkg-deb -c "$deb" | awk '{print $NF}'
dpkg-deb -f "$deb" Package Version Depends

status=0
fail() {
    echo "package check: $*" >&2
    status=1
}

required=(
    usr/bin/lanzhou usr/bin/lanzhou-standin
    usr/share/man/man1/lanzhou.1.gz usr/share/man/man1/lanzhou-standin.1.gz
    usr/share/applications/lanzhou.desktop usr/share/icons/hicolor/scalable/apps/lanzhou.svg
    usr/share/doc/lanzhou/copyright usr/share/doc/lanzhou/changelog.gz
)
for page in usage categories refine proxy about; do
    required+=("usr/share/lanzhou/help/$page.html")
done
# The command-line program comes along once its folder is part of the build.
if [ -d cli ]; then
    required+=(usr/bin/lanzhou-cli usr/share/man/man1/lanzhou-cli.1.gz)
fi
for f in "${required[@]}"; do
    [ -e "$unpacked/$f" ] || fail "missing $f"
done
for f in "$unpacked"/usr/bin/*; do
    [ -x "$f" ] || fail "not executable: ${f#"$unpacked"/}"
done
metainfo=("$unpacked"/usr/share/metainfo/*.metainfo.xml)
[ -f "${metainfo[0]}" ] || fail "missing usr/share/metainfo/*.metainfo.xml"
dpkg-deb -f "$deb" Depends | grep -qw fonts-arphic-uming || fail "no dependency on the CJK font"

echo "== one version"
version=$(dpkg-deb -f "$deb" Version)
for program in "$unpacked"/usr/bin/*; do
    name=$(basename "$program")
    "$program" --version | head -n 1 | grep -Fqw -- "$version" ||
        fail "$name --version does not say $version"
done
grep -q "版本 $version。" "$unpacked/usr/share/lanzhou/help/about.html" ||
    fail "the About page does not name $version"
grep -q "<release version=\"$version\"" "${metainfo[0]}" || fail "the metainfo does not name $version"

echo "== desktop-file-validate"
hints=$(desktop-file-validate "$unpacked"/usr/share/applications/*.desktop 2>&1) ||
    fail "desktop-file-validate failed"
[ -z "$hints" ] || { echo "$hints" >&2; fail "desktop-file-validate has remarks"; }

echo "== appstreamcli validate"
appstreamcli validate --no-net "${metainfo[@]}" || fail "appstreamcli validate failed"
# The tree as installed: the metainfo together with the desktop entry and icon it points at.
appstreamcli validate-tree --no-net "$unpacked" || fail "appstreamcli validate-tree failed"

echo "== lintian"
lintian --fail-on error "$deb" || fail "lintian reports errors"

if [ "$status" -ne 0 ]; then
    exit "$status"
fi
echo "== package checked: $deb"
