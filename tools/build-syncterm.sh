#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds SyncTERM, the terminal most callers play in, from its source kept beside the
# checkout (../shared/third_party/, or beside the main checkout for a git worktree), for
# the real-terminal stage:
#   tools/build-syncterm.sh        .deps/syncterm/syncterm
# A stamp holds the archive's digest and the build command, so a second run does nothing
# until either changes. Prints the program's path, and how long the build took when it
# built. Without the archive it says so and fails: there is no other copy of this source.
# Its packages are in tools/deps/syncterm.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
name=syncterm-9e7bbc3
archive=$root/../shared/third_party/$name-src.tar.gz
if [ ! -f "$archive" ] && common=$(git rev-parse --path-format=absolute --git-common-dir 2>/dev/null); then
  archive=$(dirname "$(dirname "$common")")/shared/third_party/$name-src.tar.gz
fi
dest=.deps/syncterm
program=syncterm
# Without its libretro backend and the sounds of a door game it has no source for.
make_args=(RELEASE=1 WITHOUT_OOII=1)
jobs=$(nproc 2>/dev/null || echo 2)

if [ ! -f "$archive" ]; then
  echo "build-syncterm: no SyncTERM source at $archive" >&2
  exit 1
fi
# Its makefile draws JPEG XL only when pkg-config finds libjxl, and SyncTERM then
# loads libjxl.so (libjxl-dev's link) when it runs: a SyncTERM without it would show
# the door only sixel pictures, so that is a failed build, not a quieter one.
if ! jxl=$(pkg-config --modversion libjxl libjxl_threads 2>/dev/null); then
  echo "build-syncterm: no libjxl for pkg-config (tools/deps/syncterm.txt installs libjxl-dev)" >&2
  exit 1
fi
recipe="sha256 $(sha256sum "$archive" | cut -d' ' -f1)
libjxl $(echo $jxl)
make ${make_args[*]}"
stamp=$dest/built-from
# Checkouts that share .deps may run this at once: one builds, the others wait for it.
mkdir -p "$dest"
exec 9>"$dest.lock"
flock 9
if [ -x "$dest/$program" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$recipe" ]; then
  echo "$dest/$program"
  exit 0
fi

start=$(date +%s)
rm -f "$stamp" "$dest/$program"
work=$(mktemp -d "$root/.deps/syncterm-src.XXXXXX")
trap 'rm -rf "$work"' EXIT
tar xzf "$archive" -C "$work"
src=$work/$name/src/syncterm
# SyncTERM's own warnings are not ours to mend: its makefiles' flags stay as they are.
make -C "$src" -j"$jobs" "${make_args[@]}" >"$work/build.log" 2>&1 || {
  tail -30 "$work/build.log" >&2
  echo "build-syncterm: the build failed" >&2
  exit 1
}
built=$(find "$src" -path '*.exe.release/syncterm' -type f | head -1)
if [ -z "$built" ]; then
  echo "build-syncterm: the build made no syncterm program" >&2
  exit 1
fi
cp "$built" "$dest/$program"
echo "$recipe" >"$stamp"
echo "build-syncterm: $dest/$program built in $(($(date +%s) - start)) s" >&2
echo "$dest/$program"
