// SPDX-License-Identifier: GPL-2.0-or-later
// The version texts. The number comes from the build (CMakeLists.txt's project());
// the commit from a header cmake/commit.cmake writes at every build.
#include "shell/version.h"

#include "tolvane_commit.h"

const char* version_text() { return "Tolvane " TOLVANE_VERSION TOLVANE_COMMIT_NOTE; }

const char* version_series() { return TOLVANE_VERSION_SERIES; }
