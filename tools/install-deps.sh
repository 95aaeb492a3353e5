#!/usr/bin/env bash
# Installs the Debian packages listed in tools/deps/*.txt that are not installed yet,
# and fetches the real libretro core for the tests (tools/fetch-core.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
wanted=$(cat tools/deps/*.txt | sed 's/#.*//' | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
missing=()
for pkg in $wanted; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
# The real core the tests drive is unpacked beside the tree, not installed.
tools/fetch-core.sh
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
echo "installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
