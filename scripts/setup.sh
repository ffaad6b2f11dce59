#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test Talvex CPS.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libfmt-dev libssl-dev zlib1g-dev libpng-dev libgdk-pixbuf-2.0-dev
  libcpp-httplib-dev libudev-dev libsdbus-c++-dev dbus-daemon libcli11-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  chromium xvfb xauth imagemagick nodejs npm fonts-noto-cjk esbuild
  binutils-arm-none-eabi python3 python3-xlib
  libreoffice-calc-nogui
  clang-19 libclang-rt-19-dev
  dpkg-dev help2man lintian desktop-file-utils appstream
  g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev libboost1.81-dev wine64 nsis
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# A machine may carry node and npm from elsewhere; don't fight it.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ $p == nodejs || $p == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]+"${filtered[@]}"}")
fi

if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [[ -f tests/e2e/package-lock.json ]]; then
  (cd tests/e2e && npm ci --no-audit --no-fund --loglevel=error)
fi
