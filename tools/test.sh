#!/usr/bin/env bash
# Installs what is missing, builds Tolvane twice (plain, and with AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs every test in both builds, then the
# extra stages in tools/test.d/. Ends with one line: N passed, N failed.
set -uo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh || exit 1

passed=0
failed=0
# run_ctest BUILD_DIR [ctest args...]: runs ctest and adds its counts to the totals.
run_ctest() {
  local dir=$1; shift
  local log
  log=$(mktemp)
  ctest --test-dir "$dir" --output-on-failure -j2 "$@" 2>&1 | tee "$log"
  local total fails skipped
  total=$(sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\).*/\2/p' "$log" | tail -1)
  fails=$(sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\).*/\1/p' "$log" | tail -1)
  # A test that skips itself (one that needs a 32-bit size_t, say) passed nothing.
  skipped=$(grep -c '^[[:space:]]*[0-9]* - .*(Skipped)$' "$log")
  rm -f "$log"
  if [ -z "$total" ]; then failed=$((failed + 1)); return; fi
  passed=$((passed + total - fails - skipped))
  failed=$((failed + fails))
}
# build DIR [cmake args...]: configures and builds; a failed build counts as a failure.
build() {
  local dir=$1; shift
  if ! { cmake -S . -B "$dir" -G Ninja "$@" >/dev/null && cmake --build "$dir"; }; then
    echo "build failed: $dir"
    failed=$((failed + 1))
    return 1
  fi
}

build build && run_ctest build
build build-asan -DTOLVANE_SANITIZE=ON -DTOLVANE_BENCH=OFF && run_ctest build-asan
for stage in tools/test.d/*.sh; do
  [ -e "$stage" ] || continue
  echo "== $stage"
  # shellcheck source=/dev/null
  source "$stage"
done

echo "tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
