#!/usr/bin/env bash
# Fetches Debian's libretro-nestopia package and unpacks it into .deps/nestopia/,
# without installing it: the tests drive this real core, and a normal install would
# pull in a whole libretro frontend. Does nothing when the core is already there.
set -euo pipefail
cd "$(dirname "$0")/.."
dest=.deps/nestopia
core=$dest/usr/lib/x86_64-linux-gnu/libretro/nestopia_libretro.so
[ -f "$core" ] && exit 0
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# apt-get download needs package lists; a fresh machine may have none yet.
if ! (cd "$work" && apt-get download -qq libretro-nestopia) 2>/dev/null; then
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
  (cd "$work" && apt-get download -qq libretro-nestopia)
fi
mkdir -p "$dest"
dpkg -x "$work"/libretro-nestopia_*.deb "$dest"
[ -f "$core" ] || { echo "fetch-core: $core missing after unpacking" >&2; exit 1; }
echo "fetch-core: $core"
