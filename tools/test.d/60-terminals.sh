# Real terminals (xterm and mlterm) under a virtual X display, connected over TCP
# like callers; sourced by tools/test.sh, adds its counts to the totals.
terminals_log=$(mktemp)
python3 tests/terminals/terminal_e2e.py 2>&1 | tee "$terminals_log"
terminals_counts=$(sed -n 's/^terminals: \([0-9]*\) passed, \([0-9]*\) failed$/\1 \2/p' "$terminals_log" | tail -1)
rm -f "$terminals_log"
if [ -n "$terminals_counts" ]; then
  passed=$((passed + ${terminals_counts% *}))
  failed=$((failed + ${terminals_counts#* }))
else
  echo "terminals: no result"
  failed=$((failed + 1))
fi
unset terminals_log terminals_counts
