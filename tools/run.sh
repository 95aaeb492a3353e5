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
# The demo door is set up as the packages ship it: the settings template and
# FCEUmm, the default core, which tools/install-deps.sh builds from its source.
[ -e demo/tolvane.ini ] || cp docs/tolvane.ini demo/tolvane.ini
ln -sfn "$root/.deps/fceumm/fceumm_libretro.so" demo/fceumm_libretro.so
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
