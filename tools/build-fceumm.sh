#!/usr/bin/env bash
# Builds the FCEUmm libretro core, the door's default core, from its source:
#   tools/build-fceumm.sh          .deps/fceumm/fceumm_libretro.so (Linux, for the tests)
#   tools/build-fceumm.sh win32    .deps/fceumm-win32/fceumm_libretro.dll (32-bit Windows,
#                                  with the i686 mingw-w64 compilers)
#   tools/build-fceumm.sh win64    .deps/fceumm-win64/fceumm_libretro.dll (64-bit Windows)
#   tools/build-fceumm.sh source DIR
#                                  unpacks the source the cores are built from into DIR
#                                  (new or empty) and prints its commit, for the packages
# The source is the archive kept beside the checkout (../shared/third_party/); where it is
# absent the same commit is cloned from the public repository. A stamp holds what the core
# was built from and how, so a second run does nothing until either changes. Prints the
# core's path, and how long the build took when it built.
# The build is reproducible: the same source gives the same bytes on any machine, in any
# folder (no build path, no link time, a fixed version string, no symbol table), so the
# core the tests play is the one tools/package.sh ships.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
commit=76f68314ce4213703174108f461c431001dcc204
archive=$root/../shared/third_party/libretro-fceumm-${commit:0:7}.tar.gz
repo=https://github.com/libretro/libretro-fceumm

# The source tree of the pinned commit, into the folder $1, without git's own files.
unpack_source() {
  if [ -f "$archive" ]; then
    tar xzf "$archive" -C "$1" --strip-components=1
  else
    git -C "$1" init -q
    git -C "$1" fetch -q --depth 1 "$repo" "$commit"
    git -C "$1" checkout -q FETCH_HEAD
    rm -rf "$1/.git"
  fi
}

if [ "${1:-}" = source ]; then
  if [ $# -ne 2 ] || { [ -e "$2" ] && [ -n "$(ls -A "$2")" ]; }; then
    echo "usage: $0 source NEW_OR_EMPTY_DIR" >&2
    exit 2
  fi
  mkdir -p "$2"
  unpack_source "$2"
  echo "$commit"
  exit 0
fi

case "${1:-linux}" in
  linux)
    dest=.deps/fceumm
    core=fceumm_libretro.so
    make_args=(platform=unix)
    ldflags="-s"
    ;;
  win32)
    dest=.deps/fceumm-win32
    core=fceumm_libretro.dll
    make_args=(platform=win CC=i686-w64-mingw32-gcc-posix CXX=i686-w64-mingw32-g++-posix
               AR=i686-w64-mingw32-ar)
    ldflags="-Wl,--no-insert-timestamp"
    ;;
  win64)
    dest=.deps/fceumm-win64
    core=fceumm_libretro.dll
    make_args=(platform=win CC=x86_64-w64-mingw32-gcc-posix CXX=x86_64-w64-mingw32-g++-posix
               AR=x86_64-w64-mingw32-ar)
    ldflags="-Wl,--no-insert-timestamp"
    ;;
  *)
    echo "usage: $0 [linux|win32|win64] | source DIR" >&2
    exit 2
    ;;
esac

# The makefile would take its version string from whatever git repository encloses the
# build folder (ours, when the archive is unpacked under .deps): name the core's own commit.
make_args+=("GIT_VERSION=\" ${commit:0:7}\"")
# The makefile adds its flags to these, so they go in through the environment; the build
# folder's random name is mapped to a fixed one.
cflags="-ffile-prefix-map=@WORK@=fceumm-${commit:0:7}"

if [ -f "$archive" ]; then
  source_id="sha256 $(sha256sum "$archive" | cut -d' ' -f1)"
else
  source_id="git $commit"
fi
stamp=$dest/built-from
# The stamp's second line is the build command as a shell would take it, in the source folder.
shown=()
for arg in "${make_args[@]}"; do
  if [[ $arg == *' '* ]]; then shown+=("'$arg'"); else shown+=("$arg"); fi
done
recipe="$source_id
CFLAGS=$cflags LDFLAGS=$ldflags make -f Makefile.libretro ${shown[*]}"
if [ -f "$dest/$core" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$recipe" ]; then
  echo "$dest/$core"
  exit 0
fi

start=$(date +%s)
mkdir -p "$dest"
rm -f "$stamp" "$dest/$core"
work=$(mktemp -d "$root/.deps/fceumm-src.XXXXXX")
trap 'rm -rf "$work"' EXIT
unpack_source "$work"
# The core's own warnings are not ours to mend: its makefile's flags stay as they are.
CFLAGS=${cflags//@WORK@/$work} LDFLAGS=$ldflags \
  make -C "$work" -f Makefile.libretro -j2 "${make_args[@]}" >"$work/build.log" 2>&1 || {
  tail -30 "$work/build.log" >&2
  echo "build-fceumm: the build failed" >&2
  exit 1
}
cp "$work/$core" "$dest/$core"
echo "$recipe" >"$stamp"
echo "build-fceumm: $dest/$core built in $(($(date +%s) - start)) s" >&2
echo "$dest/$core"
