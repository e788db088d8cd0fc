#!/usr/bin/env bash
# Installs what building, running and testing need on a fresh Debian 12 machine.
# Usage: scripts/deps.sh [run|test]
set -euo pipefail
mode=${1:-test}
packages=(build-essential cmake ninja-build pkg-config
          libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev libbrotli-dev libx11-dev libcairo2-dev
          libdbusmenu-glib-dev libkeybinder-3.0-dev bubblewrap xdg-dbus-proxy)
if [ "$mode" = test ]; then
  # The end-to-end tests' desktops (Xvfb with openbox, weston, a private dbus-daemon with
  # at-spi2-core's accessibility bus); python3-xlib, through which they drive and read windows;
  # xclip for the clipboard, x11-utils for xmessage's other window and imagemagick's `import` for
  # the screenshot of a failed test; their D-Bus peers (python3-dbusmock, PyGObject, dbus-send);
  # openssl for a test certificate and desktop-file-validate; clang for the sanitizer and fuzz
  # builds and clang-format for the formatting check. curl serves only the download benchmark.
  packages+=(libgtest-dev googletest python3 xvfb openbox x11-utils imagemagick
             dbus at-spi2-core openssl clang libclang-rt-dev clang-format
             python3-gi gir1.2-gtk-3.0 gir1.2-atspi-2.0 python3-dbusmock xclip
             python3-xlib weston desktop-file-utils curl)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi
