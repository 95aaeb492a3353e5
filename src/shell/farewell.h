// SPDX-License-Identifier: GPL-2.0-or-later
// The door's last words to the caller, and the note in both logs when it leaves
// before the caller asked to (a signal, the caller's time, an idle caller).
#pragma once

// Logs why the door ends when reason (a DoorEnd) is not DOOR_END_NONE, then
// sends the farewell: the screen cleared, the cursor shown, a line saying why
// when the caller should know ("Your time is up"), and "Returning to BBS...".
void shell_farewell(int reason);
