# SPDX-License-Identifier: GPL-2.0-or-later
# Real terminals (xterm, mlterm and SyncTERM) under a virtual X display, connected
# over TCP like callers: first a check of each X terminal against a small local
# server, then a whole visit through tolvane-host with the real core and the test
# ROM. SyncTERM is built from its source beside the checkout (tools/build-syncterm.sh,
# once; again only when the source changes); without it its checks are one failure.
# Sourced by tools/test.sh; adds its counts to the totals.
#
# docs/menu.png and docs/game.png come from the same visit in xterm:
#   python3 tests/terminals/terminal_e2e.py --terminals xterm --docs docs \
#     --host build/tolvane-host --core build/cores/nestopia_libretro.so \
#     --rom build/testrom/Tolvane_Test.nes --layout tests/support/testrom_layout.h \
#     --core-pictures build/tests/play/core_pictures
terminals_args=()
terminals_waiting=()
for terminals_part in tools/host/host.cpp tools/testrom/testrom.s tests/support/testrom_layout.h \
                      tests/play/core_pictures.cpp src/library/howto.cpp src/play/play.cpp; do
  [ -e "$terminals_part" ] || terminals_waiting+=("$terminals_part")
done
if [ ${#terminals_waiting[@]} -eq 0 ]; then
  terminals_args=(--host build/tolvane-host --core build/cores/nestopia_libretro.so
                  --rom build/testrom/Tolvane_Test.nes --layout tests/support/testrom_layout.h
                  --core-pictures build/tests/play/core_pictures)
else
  echo "terminals: the game visit waits for ${terminals_waiting[*]}"
fi
if terminals_syncterm=$(tools/build-syncterm.sh); then
  terminals_args+=(--syncterm "$terminals_syncterm")
else
  echo "terminals: SyncTERM could not be built (above)"
  terminals_args+=(--syncterm "")
fi
terminals_log=$(mktemp)
python3 tests/terminals/terminal_e2e.py "${terminals_args[@]}" 2>&1 | tee "$terminals_log"
terminals_counts=$(sed -n 's/^terminals: \([0-9]*\) passed, \([0-9]*\) failed$/\1 \2/p' "$terminals_log" | tail -1)
rm -f "$terminals_log"
if [ -n "$terminals_counts" ]; then
  passed=$((passed + ${terminals_counts% *}))
  failed=$((failed + ${terminals_counts#* }))
else
  echo "terminals: no result"
  failed=$((failed + 1))
fi
unset terminals_args terminals_waiting terminals_part terminals_log terminals_counts terminals_syncterm
