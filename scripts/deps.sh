#!/usr/bin/env bash
# Installs what building, running and testing need on a fresh Debian 12 machine.
# Usage: scripts/deps.sh [run|test]
set -euo pipefail
mode=${1:-test}
packages=(build-essential cmake ninja-build pkg-config
          libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev libbrotli-dev libx11-dev libcairo2-dev
          libdbusmenu-glib-dev libkeybinder-3.0-dev bubblewrap xdg-dbus-proxy)
if [ "$mode" = test ]; then
  packages+=(libgtest-dev googletest python3 xvfb xauth openbox xdotool x11-utils
             dbus dbus-x11 at-spi2-core openssl clang libclang-rt-dev
             python3-gi gir1.2-gtk-3.0 gir1.2-atspi-2.0 python3-dbusmock xclip
             python3-xlib weston desktop-file-utils)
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
