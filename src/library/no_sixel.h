// SPDX-License-Identifier: GPL-2.0-or-later
// The screen for a terminal that does not show sixel pictures, before the menu.
#pragma once

// Says why the games will not show and names terminals that show them. 1 when the
// caller goes on anyway (Enter), 0 to return to the BBS (Q, Ctrl+Q, or the link is gone).
int no_sixel_run();
