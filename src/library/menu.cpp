// The ROM menu: lists the catalogue fourteen entries to a page, moves the
// highlight with the cursor and paging keys, jumps to the best fitting entry while
// the caller types a search text, and returns the entry chosen with Enter.
#include "library/menu.h"

#include <cstring>

#include "door/door.h"
#include "door/keys.h"
#include "library/roms.h"

namespace {

constexpr int MENU_PAGE = 14;
constexpr int MENU_SEARCH_MAX = 39;

const char* const MENU_CLEAR = "\x1b[0m\x1b[2J\x1b[H\x1b[?25l";

int menu_run_empty() {
    door_printf("%s", MENU_CLEAR);
    door_printf("\x1b[8;25H\x1b[1;31mNO NES ROMS FOUND");
    door_printf("\x1b[10;15H\x1b[0;37mPlace .nes files in the roms directory.");
    door_printf("\x1b[12;21H\x1b[1;36mPress Q or Ctrl+Q to return.");
    for (;;) {
        if (door_end_reason()) return -1;
        door_end_warn();
        int key = key_read_menu();
        if (key == -1 || key == KEY_CTRL_Q || key == 'Q' || key == 'q') return -1;
    }
}

void menu_draw(int selected, const char* search) {
    int count = rom_count();
    door_printf("%s", MENU_CLEAR);
    door_printf("\x1b[3;29H\x1b[1;36mNeeds a sixel terminal such as SyncTERM");
    door_printf("\x1b[4;36H\x1b[1;32mTOLVANE");
    door_printf("\x1b[6;4H\x1b[1;32m%d games", count);
    if (*search) door_printf("\x1b[6;40H\x1b[1;37mSearch: \x1b[1;33m%s", search);
    int first = selected / MENU_PAGE * MENU_PAGE;
    for (int i = first; i < first + MENU_PAGE && i < count; ++i) {
        char title[300];
        rom_display_name(rom_name(i), title, sizeof title);
        int row = 8 + i - first;
        if (i == selected)
            door_printf("\x1b[%d;9H\x1b[44;1;37m%2d. %-58.58s\x1b[0m", row, i + 1, title);
        else
            door_printf("\x1b[%d;11H\x1b[0;37m%2d. %s", row, i + 1, title);
    }
    door_printf("\x1b[23;58H\x1b[1;33m%d of %d", selected + 1, count);
    door_printf("\x1b[24;4H\x1b[1;36mUP/DOWN choose   PGUP/PGDN page   HOME/END   ENTER play");
    door_printf("\x1b[25;4H\x1b[1;36mType to Search   BACKSPACE erases   Ctrl+Q = Leave Game\x1b[0m");
}

// Moves the selection to the entry the search text fits; keeps it when none does.
void menu_search(const char* search, int* selected) {
    int found = rom_find(search);
    if (found >= 0) *selected = found;
}

}  // namespace

int menu_run() {
    key_drain();  // keys typed before this screen was up are not meant for it
    int count = rom_count();
    if (count == 0) return menu_run_empty();
    int selected = 0;
    char search[MENU_SEARCH_MAX + 1] = "";
    for (;;) {
        menu_draw(selected, search);
        int key;
        do {
            // The BBS ending the door, time up or an idle caller: leave as Ctrl+Q does.
            if (door_end_reason()) return -1;
            door_end_warn();
            key = key_read_menu();
        } while (key == 0);
        int length = static_cast<int>(std::strlen(search));
        switch (key) {
        case -1:
        case KEY_CTRL_Q: return -1;
        case KEY_ENTER: return selected;
        case KEY_UP: if (selected > 0) --selected; break;
        case KEY_DOWN: if (selected < count - 1) ++selected; break;
        case KEY_PGUP: selected = selected > MENU_PAGE ? selected - MENU_PAGE : 0; break;
        case KEY_PGDN: selected = selected + MENU_PAGE < count - 1 ? selected + MENU_PAGE : count - 1; break;
        case KEY_HOME: selected = 0; break;
        case KEY_END: selected = count - 1; break;
        case KEY_CTRL_U: search[0] = '\0'; break;
        case KEY_BACKSPACE:
        case KEY_DELETE:
            if (length > 0) {
                search[length - 1] = '\0';
                menu_search(search, &selected);
            }
            break;
        default:
            if (key >= 32 && key <= 126 && length < MENU_SEARCH_MAX) {
                search[length] = static_cast<char>(key);
                search[length + 1] = '\0';
                menu_search(search, &selected);
            }
            break;
        }
    }
}
