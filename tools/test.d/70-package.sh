# SPDX-License-Identifier: GPL-2.0-or-later
# The packages as sysops get them, sourced by tools/test.sh after the Windows stage
# (whose mingw-w64 and wine it uses). tools/package.sh builds them into dist/, then
# again in another folder without the compiler cache: the two must be the same
# bytes. Then, unpacked into empty folders outside the checkout and run from there
# with nothing of a build on any path:
#   Linux: tolvane --version and tolvane-host --version name this commit, and the
#     unpacked tolvane-host starts the unpacked door for a caller on loopback, who
#     plays the bundled ROM with the bundled core and leaves; pictures and clips
#     are checked as in the other end-to-end runs (tests/play/game_e2e.py);
#   Windows: tolvane.exe --version under wine, and the unpacked door, core,
#     tolvane.ini and roms/ play the bundled ROM end to end through the Windows
#     launcher (tools/winhost/door_e2e.py --unpacked).
# The cores are the ones the other stages built (tools/build-fceumm.sh builds once
# per source and recipe). The checking tools (the launcher, core_pictures) are
# copied out of their build folders first. TOLVANE_PACKAGE=0 skips the stage;
# TOLVANE_WINDOWS=0 leaves out the Windows runs.

# pkg_result NAME OK [DETAIL]: one line per check, counted in the totals.
pkg_result() {
  if [ "$2" = 0 ]; then
    echo "package: ok   $1"
    passed=$((passed + 1))
  else
    echo "package: FAIL $1${3:+: $3}"
    failed=$((failed + 1))
  fi
}

pkg_stage() {
  local t0 t1 t2 t3 t4 version commit expected unpacked zip tarball door_dir got ok here=$PWD
  t0=$(date +%s)
  # What the unpacked programs must say: the release and the commit packaged.
  version=$(sed -n 's/^project(tolvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
  commit=$(git rev-parse HEAD)
  expected="Tolvane $version (commit ${commit:0:12})"
  if declare -F win_install >/dev/null && ! win_install; then
    pkg_result "installing mingw-w64 and wine" 1
    return
  fi
  tools/package.sh --out dist
  pkg_result "tools/package.sh builds the packages" $?
  [ -f dist/SHA256SUMS ] || return
  t1=$(date +%s)
  CCACHE_DISABLE=1 tools/package.sh --work build-package-again --out build-package-again/dist >/dev/null
  ok=$?
  if [ "$ok" = 0 ]; then
    diff dist/SHA256SUMS build-package-again/dist/SHA256SUMS && diff -r dist build-package-again/dist >/dev/null
    ok=$?
  fi
  pkg_result "a second build, elsewhere and without the compiler cache, gives the same bytes" $ok
  rm -rf build-package-again
  t2=$(date +%s)

  zip=tolvane-$version-windows-x86.zip
  tarball=tolvane-$version-linux-x86_64.tar.gz
  got=$(cd dist && ls | sort | tr '\n' ' ')
  [ "$got" = "SHA256SUMS fceumm-76f6831-source.tar.gz $tarball $zip " ] ||
    [ "$got" = "SHA256SUMS fceumm-76f6831-source.tar.gz $zip $tarball " ]
  pkg_result "dist/ holds the three archives and their sums" $? "$got"
  (cd dist && sha256sum --quiet -c SHA256SUMS)
  pkg_result "the sums hold" $?

  unpacked=$(mktemp -d)
  mkdir "$unpacked/linux" "$unpacked/windows" "$unpacked/tools"
  tar xzf "dist/$tarball" -C "$unpacked/linux" &&
    python3 -m zipfile -e "dist/$zip" "$unpacked/windows"
  pkg_result "the archives unpack" $?

  door_dir=$unpacked/linux/tolvane-$version
  got=$(cd "$unpacked" && "$door_dir/tolvane" --version 2>&1)
  [ "$got" = "$expected" ]
  pkg_result "tolvane --version says \"$expected\"" $? "$got"
  got=$(cd "$unpacked" && "$door_dir/tolvane-host" --version 2>&1)
  [ "$got" = "$expected" ]
  pkg_result "tolvane-host --version says \"$expected\"" $? "$got"
  if [ -x build/tests/play/core_pictures ] || cmake --build build --target core_pictures >/dev/null; then
    cp build/tests/play/core_pictures "$unpacked/tools/"
    (cd "$unpacked" && TOLVANE_E2E_LINK=host TOLVANE_E2E_HOST="$door_dir/tolvane-host" TOLVANE_E2E_DIR="$door_dir" \
       python3 "$here/tests/play/game_e2e.py" "$door_dir/tolvane" "$door_dir/fceumm_libretro.so" \
         "$door_dir/roms/Tolvane_Test.nes" "$here/tests/support/testrom_layout.h" \
         "$unpacked/tools/core_pictures" GameEndToEnd.test_a_whole_game)
    pkg_result "Linux: the unpacked tolvane-host and door play the bundled ROM on the bundled core" $?
  else
    pkg_result "Linux: building core_pictures to check the pictures" 1
  fi
  t3=$(date +%s)

  if [ "${TOLVANE_WINDOWS:-1}" != 0 ]; then
    pkg_windows "$unpacked" "$expected"
  fi
  t4=$(date +%s)
  rm -rf "$unpacked"
  echo "package: packages $((t1 - t0)) s, again $((t2 - t1)) s, Linux run $((t3 - t2)) s," \
       "Windows run $((t4 - t3)) s, in all $((t4 - t0)) s"
}

# The Windows zip, unpacked into $1/windows, under wine; $2 the expected --version.
pkg_windows() {
  local unpacked=$1 expected=$2 got here=$PWD
  if declare -F win_enable_i386 >/dev/null && ! win_enable_i386; then
    pkg_result "Windows: running 32-bit programs" 1
    return
  fi
  if ! cmake --build build-package/win32 --target tolvane-winhost >/dev/null; then
    pkg_result "Windows: building the launcher" 1
    return
  fi
  cp build-package/win32/tools/winhost/tolvane-winhost.exe "$unpacked/tools/"
  export WINEPREFIX=$PWD/build-wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  # As in the Windows stage: one wine server for the runs, started holding nothing.
  wineserver -p </dev/null >/dev/null 2>&1
  /usr/lib/wine/wine64 wineboot -i </dev/null >/dev/null 2>&1
  got=$(cd "$unpacked/windows" && wine ./tolvane.exe --version </dev/null 2>/dev/null | tr -d '\r')
  [ "$got" = "$expected" ]
  pkg_result "Windows: tolvane.exe --version says \"$expected\"" $? "$got"
  (cd "$unpacked" && python3 "$here/tools/winhost/door_e2e.py" --unpacked "$unpacked/windows" /usr/bin/wine \
     "$unpacked/tools/tolvane-winhost.exe")
  pkg_result "Windows: the unpacked door, core, tolvane.ini and roms play the bundled ROM" $?
  wineserver -k >/dev/null 2>&1
}

if [ "${TOLVANE_PACKAGE:-1}" != 0 ]; then
  pkg_stage
fi
