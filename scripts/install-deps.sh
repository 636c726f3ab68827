#!/usr/bin/env bash
# Installs the Debian packages lanzhou needs to build, test and run. Safe to run again: apt
# skips what is already there. Works as root or through sudo.
set -euo pipefail

packages=(
    cmake g++ make pkg-config
    qt6-base-dev libgl-dev
    libboost-regex-dev libcurl4-openssl-dev libcpp-httplib-dev
    fonts-arphic-uming
    libgtest-dev libbenchmark-dev clang-format
    nlohmann-json3-dev
    libcli11-dev help2man
    clang-14 libclang-rt-14-dev
    xvfb xauth x11-apps
    dpkg-dev file lintian desktop-file-utils appstream libglib2.0-bin
    locales
    libicu-dev libsqlite3-dev sqlite3 libxlsxwriter-dev libminizip-dev libexpat1-dev libigraph-dev parallel
    chromium python3-openpyxl time
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The number tests run under a locale with a decimal comma as well.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
    echo "Generating the de_DE.UTF-8 locale"
    $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
