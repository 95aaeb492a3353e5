// SPDX-License-Identifier: GPL-2.0-or-later
// The door's last words to the caller, and why the door ended in the run log
// (the caller left, the link was lost) and, when it leaves before the caller asked
// to (a signal, the caller's time, an idle caller), in the exit trace too.
#pragma once

// Logs why the door ends: reason (a DoorEnd), or with DOOR_END_NONE the link's
// failure (door_lost_reason) or else the caller leaving; then sends the farewell:
// the screen cleared, the cursor shown, a line saying why when the caller should
// know ("Your time is up"), and "Returning to BBS...".
void shell_farewell(int reason);
