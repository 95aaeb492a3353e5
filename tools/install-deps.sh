#!/usr/bin/env bash
# Installs the Debian packages listed in tools/deps/*.txt that are not installed yet,
# fetches nestopia (tools/fetch-core.sh) and builds FCEUmm (tools/build-fceumm.sh),
# the real libretro cores the tests drive.
set -euo pipefail
cd "$(dirname "$0")/.."
wanted=$(cat tools/deps/*.txt | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
missing=()
for pkg in $wanted; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
# The real cores the tests drive are kept beside the tree, not installed.
tools/fetch-core.sh
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  echo "installing: ${missing[*]}"
  # A new machine may still be running its first package updates: wait for their lock.
  # sudo drops the environment, so the frontend is set on the far side of it.
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    --no-install-recommends "${missing[@]}" >/dev/null
fi
# After the packages: the build needs the compiler and make.
tools/build-fceumm.sh >/dev/null
