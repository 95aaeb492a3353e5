#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Puts the licence tag "SPDX-License-Identifier: GPL-2.0-or-later" on the first line
# of every source file git tracks that has none yet, in the file's own comment style:
# C++ sources and headers (//), CMake files, shell and Python scripts and the
# assembler's linker configurations (#), 6502 assembly (;). A script's #! line stays
# first, and so does a Python coding line after it. A file that has a tag in its
# first three lines is left as it is, so a second run changes nothing.
#
#   tools/spdx.sh [FILE...]           tags the files (default: every tracked file)
#   tools/spdx.sh --check [FILE...]   lists the source files without a tag; exit 1 if any
set -euo pipefail
cd "$(dirname "$0")/.."

tag="SPDX-License-Identifier: GPL-2.0-or-later"
check=0
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi

# The comment that starts a line in FILE, or nothing when it is no source file.
comment_of() {
  local f=$1 first
  case "${f##*/}" in
    *.cpp|*.cc|*.h|*.hpp) echo "//"; return ;;
    CMakeLists.txt|*.cmake|*.sh|*.py|*.cfg) echo "#"; return ;;
    *.s) echo ";"; return ;;
    *.*) return ;;
  esac
  # A script without an extension says what it is on its #! line.
  IFS= read -r first <"$f" || true
  case "$first" in
    '#!'*sh*|'#!'*python*) echo "#" ;;
  esac
}

has_tag() {
  head -n 3 "$1" | grep -q 'SPDX-License-Identifier:'
}

# Writes the tag into FILE after the lines that must stay first, keeping the
# file's line ends and its mode.
add_tag() {
  local f=$1 comment=$2 keep=0 first second cr=""
  IFS= read -r first <"$f" || true
  second=$(sed -n 2p "$f")
  [[ $first == *$'\r' ]] && cr=$'\r'
  if [[ $first == '#!'* ]]; then
    keep=1
    [[ $second =~ ^#.*coding[:=] ]] && keep=2
  elif [[ $first =~ ^#.*coding[:=] ]]; then
    keep=1
  fi
  local tmp
  tmp=$(mktemp)
  { awk -v n="$keep" 'NR <= n' "$f"; printf '%s %s%s\n' "$comment" "$tag" "$cr"; tail -n "+$((keep + 1))" "$f"; } >"$tmp"
  cat "$tmp" >"$f"
  rm -f "$tmp"
}

if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -d '' files < <(git ls-files -z)
fi

lacking=0
for f in "${files[@]}"; do
  [ -f "$f" ] && [ ! -L "$f" ] || continue
  comment=$(comment_of "$f")
  [ -n "$comment" ] || continue
  has_tag "$f" && continue
  lacking=$((lacking + 1))
  if [ "$check" = 1 ]; then
    echo "$f"
  else
    add_tag "$f" "$comment"
  fi
done

if [ "$check" = 1 ] && [ "$lacking" -gt 0 ]; then
  echo "spdx: $lacking source files without the licence tag (tools/spdx.sh adds it)" >&2
  exit 1
fi
exit 0
