// The ROM menu: the first screen, and the one every game returns to.
#pragma once

// The chosen catalogue index, or -1 to leave. With drain 0 the menu is drawn at
// once, without first throwing away keys still on their way: for the first menu
// after the terminal was asked, when there is none.
int menu_run(int drain = 1);
