// The ROM menu: the first screen, and the one every game returns to.
#pragma once

int menu_run();  // the chosen catalogue index, or -1 to leave
