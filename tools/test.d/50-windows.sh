# SPDX-License-Identifier: GPL-2.0-or-later
# Windows stage, sourced by tools/test.sh: cross-builds the door for 64- and 32-bit
# Windows with mingw-w64 and runs it under wine. The 64-bit unit tests run one
# process per test program under wine64; the 32-bit build (the one sysops run)
# runs its unit tests as one program and the door end to end, started by the
# Windows launcher as a BBS starts it, with the 32-bit FCEUmm DLL built from its
# source (tools/build-fceumm.sh win32, once per source). The 64-bit door shows the
# console events that end it, with a 64-bit FCEUmm DLL. TOLVANE_WINDOWS=0 skips
# the stage.
# 32-bit wine runs through qemu where this kind of machine refuses 32-bit
# programs.

win_install() {
  local wanted missing=() pkg
  wanted=$(sed 's/#.*//' tools/deps/windows.apt | tr -s ' \t' '\n' | sed '/^$/d')
  for pkg in $wanted; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing: ${missing[*]}"
  # As tools/install-deps.sh does: a developer who is not root installs through sudo.
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  dpkg --print-foreign-architectures | grep -qx i386 || "${sudo[@]}" dpkg --add-architecture i386 || return 1
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq || return 1
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    --no-install-recommends "${missing[@]}" >/dev/null
}

# Lets 32-bit ELF programs (the 32-bit wine loader) run through qemu when the
# kernel does not run them itself; win_qemu says which way they run.
win_qemu=0
win_enable_i386() {
  local misc=/proc/sys/fs/binfmt_misc
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  if [ ! -e $misc/qemu-i386 ]; then
    /lib/ld-linux.so.2 --version >/dev/null 2>&1 && return 0
    [ -e $misc/register ] || "${sudo[@]}" mount -t binfmt_misc binfmt_misc $misc || return 1
    printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F' |
      "${sudo[@]}" tee $misc/register >/dev/null || return 1
  fi
  win_qemu=1
  # Without a reserved address space each 32-bit process takes about a minute to start.
  export QEMU_RESERVED_VA=0x81000000
  /lib/ld-linux.so.2 --version >/dev/null 2>&1
}

# Runs the 32-bit unit program. Under qemu, 32-bit wine now and then stops in the
# middle of a run through no test's doing: wineserver spins on a socket that is
# ready without answering the threads that wait on it, or a thread's read of its
# reply fails and qemu dies. The tests run on a fake clock and do the same each
# time, so a run that stopped with no test failed goes once more, on a new
# wineserver; a failed test, or a second stop, counts.
win_unit_tests32() {
  local passed_before=$passed failed_before=$failed
  run_ctest build-win32 --timeout 600
  [ "$win_qemu" -eq 1 ] && [ "$failed" -gt "$failed_before" ] || return 0
  grep -q '^\[  FAILED  \]' "$ctest_log" && return 0
  echo "windows: 32-bit wine under qemu stopped the unit program with no test failed; running it again"
  passed=$passed_before
  failed=$failed_before
  wineserver -k >/dev/null 2>&1
  wineserver -p </dev/null >/dev/null 2>&1
  run_ctest build-win32 --timeout 600
}

win_stage() {
  local t0 t1 t2 t3 t4 core_dll core_dll64
  t0=$(date +%s)
  if ! win_install; then
    echo "windows: installing mingw-w64 and wine failed"
    failed=$((failed + 1))
    return
  fi
  if ! win_enable_i386; then
    echo "windows: cannot run 32-bit programs"
    failed=$((failed + 1))
    return
  fi
  t1=$(date +%s)

  build build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DTOLVANE_BENCH=OFF
  local built64=$?
  build build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake -DTOLVANE_BENCH=OFF \
    -DTOLVANE_TESTS_ONE_PROGRAM=ON
  local built32=$?
  if [ "$built32" -eq 0 ] && ! file build-win32/tolvane.exe | grep -q 'PE32 executable (console) Intel 80386'; then
    echo "windows: build-win32/tolvane.exe is not a 32-bit console program: $(file build-win32/tolvane.exe)"
    failed=$((failed + 1))
  fi
  # A sysop copies the one file: it may need only DLLs that every Windows has
  # (WINMM for the 1 ms timer, ADVAPI32 for a shared game's random secret), not the
  # compiler's runtime DLLs.
  local dlls
  dlls=$(i686-w64-mingw32-objdump -p build-win32/tolvane.exe | sed -n 's/^\s*DLL Name: //p' | sort -f | tr '\n' ' ')
  if [ "$built32" -eq 0 ] && [ "$dlls" != "ADVAPI32.dll KERNEL32.dll msvcrt.dll WINMM.DLL WS2_32.dll " ]; then
    echo "windows: build-win32/tolvane.exe needs other DLLs: $dlls"
    failed=$((failed + 1))
  fi
  # The door's default core as sysops get it: the 32-bit DLL.
  if ! core_dll=$(tools/build-fceumm.sh win32); then
    echo "windows: building fceumm_libretro.dll failed"
    failed=$((failed + 1))
    core_dll=""
  fi
  # The 64-bit DLL, for the console-event run below.
  core_dll64=""
  if [ "$built64" -eq 0 ] && ! core_dll64=$(tools/build-fceumm.sh win64); then
    echo "windows: building the 64-bit fceumm_libretro.dll failed"
    failed=$((failed + 1))
    core_dll64=""
  fi
  t2=$(date +%s)

  export WINEPREFIX=$PWD/build-wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  # One wine server and its services for the whole stage, started with nothing
  # to hold on to: a service that inherited ctest's output pipe would keep ctest
  # waiting for ever.
  wineserver -p </dev/null >/dev/null 2>&1
  /usr/lib/wine/wine64 wineboot -i </dev/null >/dev/null 2>&1
  t3=$(date +%s)

  [ "$built64" -eq 0 ] && run_ctest build-win64 --timeout 300
  # Windows ends a door through its console (closing it, Ctrl+Break) by starting a
  # thread in the door; 32-bit wine under qemu does not survive a thread started
  # from outside, so the 64-bit door shows this, on the 64-bit FCEUmm DLL.
  if [ -n "$core_dll64" ]; then
    if python3 tools/winhost/door_e2e.py --console-events build-win64 /usr/lib/wine/wine64 "$core_dll64" \
         build-win64/testrom/Tolvane_Test.nes; then
      passed=$((passed + 1))
    else
      failed=$((failed + 1))
    fi
  fi
  if [ "$built32" -eq 0 ]; then
    win_unit_tests32
    if [ -n "$core_dll" ] &&
       python3 tools/winhost/door_e2e.py build-win32 /usr/bin/wine "$core_dll" build-win32/testrom/Tolvane_Test.nes; then
      passed=$((passed + 1))
    else
      failed=$((failed + 1))
    fi
    # Two callers on two 32-bit doors in one working directory, one game.
    if [ -n "$core_dll" ] &&
       python3 tools/winhost/door_e2e.py --two-players build-win32 /usr/bin/wine "$core_dll" \
         build-win32/testrom/Tolvane_Test.nes; then
      passed=$((passed + 1))
    else
      failed=$((failed + 1))
    fi
  fi
  wineserver -k >/dev/null 2>&1
  t4=$(date +%s)
  echo "windows: packages $((t1 - t0)) s, builds (door and core) $((t2 - t1)) s, wine start-up $((t3 - t2)) s," \
       "tests $((t4 - t3)) s, in all $((t4 - t0)) s"
}

if [ "${TOLVANE_WINDOWS:-1}" != 0 ]; then
  win_stage
fi
