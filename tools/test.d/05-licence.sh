# SPDX-License-Identifier: GPL-2.0-or-later
# Licence tags, sourced by tools/test.sh: every source file git tracks starts with
# the SPDX line (tools/spdx.sh adds what is missing). Adds one to the totals.
echo "licence: source files without the SPDX line"
if tools/spdx.sh --check; then
  echo "licence: every source file has it"
  passed=$((passed + 1))
else
  failed=$((failed + 1))
fi
