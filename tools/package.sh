#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds what a sysop downloads, from the commit checked out (HEAD, exported from
# git, so uncommitted changes are left out), into dist/:
#   tolvane-VERSION-windows-x86.zip      tolvane.exe (32-bit), fceumm_libretro.dll, tolvane.ini,
#                                        roms/ with our test ROM, README.txt, CHANGELOG.txt,
#                                        LICENSE.txt, the core's licence and source note, and
#                                        FILE_ID.DIZ for the BBS's file area
#   tolvane-VERSION-linux-x86_64.tar.gz  tolvane-VERSION/ with tolvane, tolvane-host,
#                                        fceumm_libretro.so and the same files
#   fceumm-COMMIT-source.tar.gz          the source both cores are built from
#   SHA256SUMS                           of the three
# The same commit gives the same bytes: every time stamp is the commit's
# (SOURCE_DATE_EPOCH), archive entries are sorted with fixed owners and modes, the
# programs hold no build paths or link times (TOLVANE_RELEASE_BUILD), and the cores
# come from tools/build-fceumm.sh, reproducible too and built once per source.
# Fails when a program needs more than a stock system has: on Linux only libc, libm,
# libdl, libpthread and glibc symbols up to 2.35 (Debian 12, Ubuntu 22.04); on
# Windows only the system's own DLLs.
#
# First the compilers and tools it builds with are looked for (package_tools
# below); missing ones are installed as tools/install-deps.sh installs, as root or
# through sudo, or named, and the script stops.
#
#   tools/package.sh [--out DIR] [--work DIR]    (defaults: dist/ and build-package/)
#   tools/package.sh --tools                     only the tools: install what is missing
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/dist
work=$root/build-package
tools_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out=$(realpath -m "$2"); shift 2 ;;
    --work) work=$(realpath -m "$2"); shift 2 ;;
    --tools) tools_only=1; shift ;;
    *) echo "usage: $0 [--out DIR] [--work DIR] | --tools" >&2; exit 2 ;;
  esac
done

# What the packages are built with: each Debian package, and the command that
# shows it is there (or, for a library, one of its files).
package_needs=(
  "git git"
  "cmake cmake"
  "ninja-build ninja"
  "g++ g++"
  "gcc gcc"
  "make make"
  "binutils objdump"
  "python3 python3"
  "file file"
  "zlib1g-dev /usr/include/zlib.h"
  # The 32-bit Windows door and core: the i686 mingw-w64 compilers (their C
  # compiler and binutils come with them), and mingw-w64's zlib.
  "g++-mingw-w64-i686-posix i686-w64-mingw32-g++-posix"
  "gcc-mingw-w64-i686-posix i686-w64-mingw32-gcc-posix"
  "binutils-mingw-w64-i686 i686-w64-mingw32-objdump"
  "libz-mingw-w64-dev /usr/i686-w64-mingw32/include/zlib.h"
)

# Installs what package_needs names and this machine lacks, or says what to
# install and fails where it cannot (no apt, or neither root nor sudo).
package_tools() {
  local need pkg probe missing=()
  for need in "${package_needs[@]}"; do
    read -r pkg probe <<<"$need"
    if [[ $probe == /* ]]; then [ -e "$probe" ] && continue; else command -v "$probe" >/dev/null && continue; fi
    missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "package: missing ${missing[*]}; install them as root (apt-get install ${missing[*]}) and run again" >&2
      return 1
    fi
    sudo=(sudo)
  fi
  if ! command -v apt-get >/dev/null; then
    echo "package: missing ${missing[*]} (Debian's names); this system has no apt-get: install their" \
         "counterparts and run again" >&2
    return 1
  fi
  echo "package: installing ${missing[*]}"
  # A new machine may still be running its first package updates: wait for their lock.
  # sudo drops the environment, so the frontend is set on the far side of it.
  if ! "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq ||
     ! "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
       --no-install-recommends "${missing[@]}" >/dev/null; then
    echo "package: could not install ${missing[*]}; install them (apt-get install ${missing[*]}) and run again" >&2
    return 1
  fi
}
package_tools || exit 1
if [ "$tools_only" -eq 1 ]; then
  echo "package: every compiler and tool is there"
  exit 0
fi

started=$(date +%s)
commit=$(git rev-parse HEAD)
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct HEAD)
export SOURCE_DATE_EPOCH
version=$(sed -n 's/^project(tolvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
if [ -z "$version" ]; then
  echo "package: no version in CMakeLists.txt's project()" >&2
  exit 1
fi
if ! git diff --quiet HEAD --; then
  echo "package: the checkout has changes; the packages hold commit $commit without them" >&2
fi
glibc_max=2.35
linux_libs="libc.so.6 libm.so.6 libdl.so.2 libpthread.so.0 ld-linux-x86-64.so.2"
windows_dlls="advapi32.dll kernel32.dll msvcrt.dll winmm.dll ws2_32.dll"

rm -rf "$work"
mkdir -p "$work/src"
git archive --format=tar HEAD | tar -x -C "$work/src"
src=$work/src

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
# build DIR [cmake args...] -- targets...
build() {
  local dir=$1 args=()
  shift
  while [ "$1" != -- ]; do args+=("$1"); shift; done
  shift
  cmake -S "$src" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_RELEASE_BUILD=ON \
    -DTOLVANE_TESTS=OFF -DTOLVANE_BENCH=OFF -DTOLVANE_COMMIT="$commit" "${launcher[@]}" "${args[@]}" \
    >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log" >&2; return 1; }
  cmake --build "$dir" -j2 --target "$@" >"$dir.build.log" 2>&1 || { tail -40 "$dir.build.log" >&2; return 1; }
}
build "$work/linux" -- tolvane tolvane-host testrom
build "$work/win32" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-i686.cmake" -- tolvane
core_so=$root/$(tools/build-fceumm.sh linux)
core_dll=$root/$(tools/build-fceumm.sh win32)
fceumm_commit=$(tools/build-fceumm.sh source "$work/fceumm")
fceumm_name=fceumm-${fceumm_commit:0:7}
built=$(date +%s)

problems=0
problem() {
  echo "package: $*" >&2
  problems=$((problems + 1))
}
# Linux: the libraries a program or core needs, and the newest glibc symbol version.
check_linux() {
  local f=$1 lib newest
  for lib in $(objdump -p "$f" | sed -n 's/^ *NEEDED *//p'); do
    [[ " $linux_libs " == *" $lib "* ]] || problem "$(basename "$f") needs $lib"
  done
  if objdump -T "$f" | grep -Eq 'GLIBCXX_|CXXABI_|GCC_[0-9]'; then
    problem "$(basename "$f") needs the compiler's runtime libraries"
  fi
  newest=$(objdump -T "$f" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -1)
  if [ -n "$newest" ] && [ "$(printf '%s\n%s\n' "$newest" "$glibc_max" | sort -V | tail -1)" != "$glibc_max" ]; then
    problem "$(basename "$f") needs glibc $newest, newer than $glibc_max"
  fi
}
# Windows: the DLLs a program or core imports, which every Windows must have.
check_windows() {
  local f=$1 dll
  for dll in $(i686-w64-mingw32-objdump -p "$f" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z'); do
    [[ " $windows_dlls " == *" $dll "* ]] || problem "$(basename "$f") imports $dll"
  done
  file "$f" | grep -Eq 'PE32 executable (\(DLL\) )?\(console\) Intel 80386' || problem "$(basename "$f") is no 32-bit program: $(file -b "$f")"
}
for f in "$work/linux/tolvane" "$work/linux/tolvane-host" "$core_so"; do check_linux "$f"; done
for f in "$work/win32/tolvane.exe" "$core_dll"; do check_windows "$f"; done
if [ "$problems" -gt 0 ]; then
  exit 1
fi

crlf() { sed 's/\r$//; s/$/\r/' "$1"; }

# What both archives say about the core: its licence and where its source is.
source_note() {
  cat <<EOF
$1 is FCEUmm, the NES emulator core Tolvane runs (a libretro core,
https://github.com/libretro/libretro-fceumm). It is free software under the GNU
General Public License, version 2: see $2.

It was built from commit $fceumm_commit
of that repository. The complete source it was built from is
$fceumm_name-source.tar.gz, published beside this archive wherever Tolvane
$version is, and at the repository above. It was built with Tolvane's
tools/build-fceumm.sh, which runs this in the unpacked source folder:
  $(sed -n 2p "$(dirname "$3")/built-from" | sed 's/@WORK@/$PWD/')
EOF
}

stage=$work/stage
mkdir -p "$stage/windows/roms" "$stage/linux/roms" "$stage/linux/docs" "$stage/fceumm"
rom=$work/linux/testrom/Tolvane_Test.nes

w=$stage/windows
cp "$work/win32/tolvane.exe" "$core_dll" "$w/"
cp "$rom" "$w/roms/"
crlf "$src/docs/tolvane.ini" >"$w/tolvane.ini"
crlf "$src/LICENSE" >"$w/LICENSE.txt"
crlf "$work/fceumm/Copying" >"$w/FCEUMM-LICENSE.txt"
source_note fceumm_libretro.dll FCEUMM-LICENSE.txt "$core_dll" | crlf /dev/stdin >"$w/FCEUMM-SOURCE.txt"
python3 "$src/tools/package/md_text.py" --crlf "$src/CHANGELOG.md" >"$w/CHANGELOG.txt"
# What a BBS shows for the zip in its file area: at most 10 lines of 45 characters.
crlf /dev/stdin >"$w/FILE_ID.DIZ" <<EOF
Tolvane $version: NES games for your callers
A DOOR32 door. Callers pick an NES game and
play it in their own terminal: pictures as
DEC sixel, sound in SyncTERM 1.10+, saves
per caller. Win32 console door with the
FCEUmm core; Linux build apart. GPL-2.0+.
EOF
{
  cat <<EOF
Tolvane $version
$(printf '%*s' $((8 + ${#version})) '' | tr ' ' '=')

Tolvane is a BBS door: your callers pick an NES game from roms\\ and play it in
their own terminal, with pictures as DEC sixel and sound through SyncTERM.

In this folder:
  tolvane.exe           the door (32-bit Windows console program)
  fceumm_libretro.dll   the NES emulator core it runs (FCEUMM-SOURCE.txt)
  tolvane.ini           the settings, each at its default and explained
  roms\\                 the games, *.nes files; Tolvane_Test.nes is our own test game
  saves\\                each caller's saved games (made as callers play)
  tolvane.log           the run log (made at the first start)
  CHANGELOG.txt         what each release brought
  LICENSE.txt           Tolvane's licence, the GNU GPL version 2 or later
  FILE_ID.DIZ           the description for your BBS's file area

Install: unzip into a folder of its own (say C:\\doors\\tolvane), put your .nes
files into roms\\, and set Tolvane up in your BBS as a DOOR32 door started in that
folder, as below. "tolvane.exe --version" says which release you have.

EOF
  python3 "$src/tools/package/md_text.py" "$src/docs/sysop.md"
} | crlf /dev/stdin >"$w/README.txt"

l=$stage/linux
cp "$work/linux/tolvane" "$work/linux/tolvane-host" "$core_so" "$l/"
cp "$rom" "$l/roms/"
crlf "$src/docs/tolvane.ini" >"$l/tolvane.ini"
cp "$src/LICENSE" "$src/README.md" "$src/CHANGELOG.md" "$l/"
cp "$src/docs/sysop.md" "$l/docs/"
cp "$work/fceumm/Copying" "$l/FCEUMM-LICENSE"
source_note fceumm_libretro.so FCEUMM-LICENSE "$core_so" >"$l/FCEUMM-SOURCE"

rm -rf "$out"
mkdir -p "$out"
zip=tolvane-$version-windows-x86.zip
tarball=tolvane-$version-linux-x86_64.tar.gz
sources=$fceumm_name-source.tar.gz
python3 "$src/tools/package/archive.py" "$out/$zip" "$w"
python3 "$src/tools/package/archive.py" "$out/$tarball" "$l" "tolvane-$version"
python3 "$src/tools/package/archive.py" "$out/$sources" "$work/fceumm" "$fceumm_name"
(cd "$out" && sha256sum "$sources" "$zip" "$tarball" >SHA256SUMS)
echo "package: Tolvane $version (commit ${commit:0:12}) in $out: builds $((built - started)) s," \
     "packing $(($(date +%s) - built)) s"
(cd "$out" && cat SHA256SUMS)
