#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs what is missing, builds Tolvane twice (plain, and with AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs every test in both builds, then the
# extra stages in tools/test.d/. Ends with one line: N passed, N failed.
set -uo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh || exit 1

passed=0
failed=0
# run_ctest BUILD_DIR [ctest args...]: runs ctest and adds its counts to the totals;
# its output stays in $ctest_log until the next run.
ctest_log=""
run_ctest() {
  local dir=$1; shift
  rm -f "$ctest_log"
  ctest_log=$(mktemp)
  ctest --test-dir "$dir" --output-on-failure -j2 "$@" 2>&1 | tee "$ctest_log"
  local total fails skipped
  total=$(sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\).*/\2/p' "$ctest_log" | tail -1)
  fails=$(sed -n 's/.*tests passed, \([0-9]*\) tests\{0,1\} failed out of \([0-9]*\).*/\1/p' "$ctest_log" | tail -1)
  # A test that skips itself (one that needs a 32-bit size_t, say) passed nothing.
  skipped=$(grep -c '^[[:space:]]*[0-9]* - .*(Skipped)$' "$ctest_log")
  if [ -z "$total" ]; then failed=$((failed + 1)); return; fi
  passed=$((passed + total - fails - skipped))
  failed=$((failed + fails))
}
# build DIR [cmake args...] [-- targets...]: configures and builds (every target
# unless some are named), warnings as errors; a failed build counts as a failure.
build() {
  local dir=$1 args=() targets=()
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do args+=("$1"); shift; done
  [ $# -gt 0 ] && shift && targets=(--target "$@")
  if ! { cmake -S . -B "$dir" -G Ninja -DTOLVANE_WERROR=ON "${args[@]}" >/dev/null &&
         cmake --build "$dir" "${targets[@]}"; }; then
    echo "build failed: $dir"
    failed=$((failed + 1))
    return 1
  fi
}

build build && run_ctest build
build build-asan -DTOLVANE_SANITIZE=ON -DTOLVANE_BENCH=OFF && run_ctest build-asan
# What a packager builds: the door alone, in Release (-O3) and Debug.
for build_type in Release Debug; do
  if build "build-$(echo $build_type | tr A-Z a-z)" -DCMAKE_BUILD_TYPE=$build_type -- tolvane; then
    passed=$((passed + 1))
  fi
done
for stage in tools/test.d/*.sh; do
  [ -e "$stage" ] || continue
  echo "== $stage"
  # shellcheck source=/dev/null
  source "$stage"
done

rm -f "$ctest_log"
echo "tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
