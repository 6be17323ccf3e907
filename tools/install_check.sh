#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks what `cmake --install` and the Debian package put on a machine: tools/install_check.sh
# [BUILD] (default build/, already built). Installs into a scratch prefix and validates the
# desktop entry, the AppStream metainfo, the file type (the MIME database of that prefix gives
# x.tc the new type, and the desktop entry is offered for it), the icons, the man pages, the
# catalogues and the installed programs; then makes the .deb and, on a fresh Debian 12 made by
# debootstrap (a chroot; as root, or through sudo; VL_DEBIAN_MIRROR names another mirror),
# installs it with apt-get, runs both programs and a real command from it, and purges it.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
id=io.github.vaultlens.Vaultlens
type=application/x-truecrypt-volume
scratch=$(mktemp -d)
chroot_root=""
cleanup() {
  rm -rf "$scratch"
  # Nothing is mounted inside, and the removal stays on its file system all the same.
  if [ -n "$chroot_root" ]; then $sudo rm -rf --one-file-system "$chroot_root"; fi
}
trap cleanup EXIT
fail() { echo "install check: $*" >&2; exit 1; }
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

echo "== cmake --install into a scratch prefix"
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/vaultlens bin/vaultlens-cli share/man/man1/vaultlens.1 share/man/man1/vaultlens-cli.1 \
         share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
         share/mime/packages/vaultlens.xml share/icons/hicolor/scalable/apps/$id.svg \
         share/locale/de/LC_MESSAGES/vaultlens.mo share/doc/vaultlens/LICENSE; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
for size in 16 22 24 32 48 64 128 256; do
  png=$prefix/share/icons/hicolor/${size}x$size/apps/$id.png
  file -b "$png" | grep -q "^PNG image data, $size x $size," || fail "$png is not a $size px PNG"
done

echo "== desktop-file-validate, appstreamcli validate"
desktop-file-validate "$prefix/share/applications/$id.desktop"
grep -qx "Exec=vaultlens %f" "$prefix/share/applications/$id.desktop" || fail "Exec line"
appstreamcli validate --no-net --explain "$prefix/share/metainfo/$id.metainfo.xml" >/dev/null ||
  appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml"

echo "== the file type of x.tc, x.hc, x.vc and the program offered for it"
export XDG_DATA_HOME=$scratch/home/data XDG_CONFIG_HOME=$scratch/home/config
export XDG_DATA_DIRS=$prefix/share:/usr/share
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
update-mime-database "$prefix/share/mime"
update-desktop-database "$prefix/share/applications"
# Containers look like random bytes from the first one on: a fixed pseudo-random stand-in.
head -c 65536 /dev/zero |
  openssl enc -aes-128-ctr -nosalt -K 00112233445566778899aabbccddeeff -iv 00000000000000000000000000000000 > "$scratch/bytes"
for name in x.tc x.hc x.vc X.TC; do
  cp "$scratch/bytes" "$scratch/$name"
  got=$(gio info -a standard::content-type "$scratch/$name" | sed -n 's/^ *standard::content-type: //p')
  [ "$got" = "$type" ] || fail "$name has the type '$got', not $type"
done
# The entry's TryExec hides it unless the program is on the PATH.
PATH=$prefix/bin:$PATH gio mime "$type" | grep -q "^Default application for .*: $id.desktop$" ||
  fail "the desktop entry is not the one offered for $type"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_DATA_DIRS

echo "== man pages"
for page in vaultlens vaultlens-cli; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page.1: $warnings"
done

echo "== the installed programs and their catalogue"
run_here() { "$@"; }
check_programs() {  # LAUNCHER BIN_FOLDER: runs BIN_FOLDER's programs through LAUNCHER
  local out launcher=$1
  shift
  local quiet=(env -u DISPLAY -u WAYLAND_DISPLAY -u LANGUAGE -u LC_ALL -u LC_MESSAGES)
  for program in vaultlens vaultlens-cli; do
    out=$($launcher "${quiet[@]}" LANG=C.UTF-8 "$1/$program" --version)
    grep -q "^$program [0-9]" <<<"$out" && grep -q "GPL-3.0-or-later" <<<"$out" &&
      grep -q "libgcrypt .*OpenSSL .*LibTomCrypt .*wxWidgets .*FUSE " <<<"$out" ||
      fail "$1/$program --version: $out"
    out=$($launcher "${quiet[@]}" LANG=de_DE.UTF-8 "$1/$program" --version)
    grep -q "^Lizenz: " <<<"$out" || fail "$1/$program --version is not German: $out"
  done
  out=$($launcher "${quiet[@]}" LANG=C.UTF-8 "$1/vaultlens" --help)
  grep -q "^Usage: vaultlens" <<<"$out" || fail "$1/vaultlens --help: $out"
}
check_programs run_here "$prefix/bin"

echo "== translations complete"
msgcmp po/de.po "$build/po/vaultlens.pot" || fail "po/de.po lacks messages of the sources"
msgfmt --check --statistics -o /dev/null po/de.po 2>&1 | grep -qv "untranslated\|fuzzy" ||
  fail "po/de.po has untranslated or fuzzy messages"

echo "== the Debian package, on a fresh Debian 12"
rm -f "$build"/vaultlens_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/vaultlens_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for needed in fuse3 libfuse3-3 libgcrypt20 libssl3 libtomcrypt1 libwxbase3.2-1 libwxgtk3.2-1; do
  grep -q "\b$needed\b" <<<"$depends" || fail "the package does not depend on $needed: $depends"
done
# A fresh Debian 12 (minimal debootstrap, about 2 minutes, and 1.5 for the package's
# dependencies from the mirror) rather than this machine, whose packages would hide a missing
# dependency.
root=$(mktemp -d /var/tmp/vaultlens-fresh.XXXXXX)
chroot_root=$root
mirror=${VL_DEBIAN_MIRROR:-http://deb.debian.org/debian}
$sudo debootstrap --variant=minbase bookworm "$root" "$mirror" >"$scratch/debootstrap.log" 2>&1 ||
  { tail -20 "$scratch/debootstrap.log" >&2; fail "debootstrap from $mirror failed"; }
$sudo cp /etc/resolv.conf "$root/etc/resolv.conf"
$sudo cp "$deb" "$root/tmp/vaultlens.deb"
in_root() {
  $sudo chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    DEBIAN_FRONTEND=noninteractive "$@"
}
in_root sh -c 'apt-get update -qq && apt-get install -y -qq --no-install-recommends /tmp/vaultlens.deb' \
  >"$scratch/apt.log" 2>&1 || { tail -20 "$scratch/apt.log" >&2; fail "apt-get install failed"; }
check_programs in_root /usr/bin
work=$scratch/run
mkdir -p "$work"
printf 'installed\n' > "$work/pw"
mkfs.fat -C -F 16 -n INSTALLED "$work/image" 20480 >/dev/null
MTOOLS_SKIP_CHECK=1 mcopy -i "$work/image" "$work/pw" ::/hello.txt
$sudo cp "$work/image" "$work/pw" "$root/tmp/"
in_root vaultlens-cli encrypt --password-file /tmp/pw /tmp/image /tmp/c.tc >/dev/null ||
  fail "the installed vaultlens-cli cannot make a container"
listing=$(in_root vaultlens-cli ls --password-file /tmp/pw /tmp/c.tc)
[ "$listing" = "hello.txt" ] || fail "the installed vaultlens-cli lists: $listing"
[ "$(in_root vaultlens-cli cat --password-file /tmp/pw /tmp/c.tc /hello.txt)" = installed ] ||
  fail "the installed vaultlens-cli reads the file wrong"
in_root apt-get purge -y -qq vaultlens >/dev/null 2>&1 || fail "apt-get purge failed"
[ ! -e "$root/usr/bin/vaultlens-cli" ] || fail "purging the package left /usr/bin/vaultlens-cli"
echo "install check: all good ($(basename "$deb"))"
