#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages the build and the tests need, when any is missing.
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config libtomcrypt-dev libssl-dev libgcrypt20-dev libwxgtk3.2-dev libgtk-3-dev libgtest-dev
          dosfstools mtools exfatprogs exfat-fuse fdisk ntfs-3g ntfs-3g-dev e2fsprogs libext2fs-dev libfuse3-dev fuse3 xvfb xauth openbox x11-utils clang libclang-rt-14-dev libtsan2
          zsh gettext desktop-file-utils appstream shared-mime-info libglib2.0-bin librsvg2-bin locales dpkg-dev file man-db openssl debootstrap
          libbotan-2-dev libengine-gost-openssl fio rsync)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
fi
# The translation tests run the programs under LANG=de_DE.UTF-8: the locale is generated once.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Generating the locale de_DE.UTF-8"
  $sudo sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -qx 'de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  $sudo locale-gen >/dev/null
fi
