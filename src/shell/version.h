// SPDX-License-Identifier: GPL-2.0-or-later
// Which release a program is: the one version number, set in CMakeLists.txt's
// project(), and the commit it was built from. Built into the door and the launcher
// alone (not the library the tests link), so that a new commit relinks only them.
#pragma once

// "Tolvane 0.10.0", followed by " (commit 0123456789ab)" when built from a git
// checkout or with the commit named (tools/package.sh), with ", modified" inside
// the brackets when the checkout had changes. A static string; never null.
const char* version_text();
// The major and minor number, "0.10", as the run log's start line names them.
// A static string; never null.
const char* version_series();
