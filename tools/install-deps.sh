#!/usr/bin/env bash
# Brings every Debian and npm package that the build, the program and the tests need.
# Safe to run again: it installs only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

apt_packages=(
  # build
  build-essential cmake ninja-build pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev libxi-dev
  libbrotli-dev nlohmann-json3-dev libssl-dev libarchive-dev libfontconfig-dev libfreetype-dev
  libglib2.0-dev
  libgtest-dev libgmock-dev brotli
  # page build and page tests
  chromium
  # runtime helpers the program starts by name
  curl xdg-utils fontconfig xclip
  # tests of the real program, under four window managers (xfwm4 keeps its settings in
  # xfconf, over a session bus)
  xvfb xauth xdotool openbox metacity xfwm4 xfconf icewm trayer x11-utils imagemagick
  webkit2gtk-driver zip
  # a screen that changes its size under the program (Xephyr in a resizable window)
  xserver-xephyr
  # the installed desktop entry
  desktop-file-utils
  # a private session bus for the file manager stand-in
  dbus-daemon
  # real fonts used by the tests; WenQuanYi Zen Hei is the one whose family name is in Chinese
  fonts-dejavu-core fonts-dejavu-extra fonts-noto-cjk fonts-inter-variable fonts-wqy-zenhei
)

missing=()
# The machine image may carry its own Node.js with npm inside; Debian's npm conflicts with it.
# Debian's Node.js is 18: package.json keeps the npm packages at versions that run on it.
command -v node >/dev/null || apt_packages+=(nodejs)
command -v npm >/dev/null || apt_packages+=(npm)
for p in "${apt_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ -f package-lock.json ] && [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
