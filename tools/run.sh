#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Tries Tolvane on this machine: installs what is missing, builds, prepares the
# door directory demo/ (settings, roms/, system/, saves/, the core and the test
# ROM when they are there) and starts tolvane-host for callers to connect to.
# Arguments go to tolvane-host: --ask-name, --local, --listen HOST:PORT,
# --io socket|stdio|telnet, --minutes N.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

tools/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build
if [ -f tools/fetch-core.sh ]; then bash tools/fetch-core.sh; fi

mkdir -p demo/roms demo/system demo/saves
if [ ! -e demo/tolvane.ini ]; then
  cat > demo/tolvane.ini <<'INI'
; Tolvane's settings. Each value shown is the default; remove the ';' in front
; of a line to change it. A value outside its range counts as the default.

[input]
; emulated frames a direction stays held after one key press (1 to 120)
;dpad_hold_frames=20
; frames the A or the B button stays held (1 to 120)
;button_hold_frames=20
; frames Start stays held (1 to 120)
;start_hold_frames=6
; frames Select stays held (1 to 120)
;select_hold_frames=6

[video]
; pictures a second sent to the caller during play (1 to 60)
;render_fps=20

[core]
; the libretro NES core: a full path, or a file name looked for in this
; directory, next to the door and in the system's libretro folders
;module=fceumm_libretro.dll
INI
fi

core="$root/.deps/nestopia/usr/lib/x86_64-linux-gnu/libretro/nestopia_libretro.so"
if [ -f "$core" ] && ! grep -qE '^[[:space:]]*module[[:space:]]*=' demo/tolvane.ini; then
  sed -i -E "s|^;[[:space:]]*module[[:space:]]*=.*|module=$core|" demo/tolvane.ini
fi
for rom in build/testrom/*.nes; do
  [ -e "$rom" ] && cp "$rom" demo/roms/
done

listen=127.0.0.1:2323
local_mode=0
io=socket
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[i]}" in
    --listen) listen=${args[i + 1]:-$listen} ;;
    --local) local_mode=1 ;;
    --io) io=${args[i + 1]:-$io} ;;
  esac
done

echo
echo "Tolvane's door directory: $root/demo"
if ! ls demo/roms/*.nes demo/roms/*.NES >/dev/null 2>&1; then
  echo "  (no games yet: put .nes files into demo/roms/)"
fi
if [ "$local_mode" -eq 0 ]; then
  if [ "$io" = telnet ]; then
    echo "Connect with a sixel terminal such as SyncTERM (a telnet connection):"
    echo "  syncterm telnet://$listen"
  else
    echo "Connect with a sixel terminal such as SyncTERM (a raw connection):"
    echo "  syncterm raw://$listen"
  fi
  echo "For a quick look without pictures:"
  echo "  socat -,raw,echo=0 TCP:$listen"
  echo "Or play in this terminal instead: tools/run.sh --local"
  echo "Stop with Ctrl+C."
fi
echo
exec build/tolvane-host --dir demo "$@"
