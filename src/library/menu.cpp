// SPDX-License-Identifier: GPL-2.0-or-later
// The ROM menu: lists the catalogue a page at a time (fourteen entries on 25 rows,
// as many as the terminal's rows allow), moves the highlight with the cursor and
// paging keys, jumps to the best fitting entry while the caller types a search
// text, and returns the entry chosen with Enter.
#include "library/menu.h"

#include <cstdio>
#include <cstring>

#include "door/door.h"
#include "door/keys.h"
#include "door/terminal.h"
#include "library/open_games.h"
#include "library/roms.h"

namespace {

constexpr int MENU_MIN_ROWS = 24;
constexpr int MENU_MIN_COLUMNS = 80;
constexpr int MENU_FIRST_ROW = 8;
constexpr int MENU_SEARCH_MAX = 39;

const char* const MENU_CLEAR = "\x1b[0m\x1b[2J\x1b[H\x1b[?25l";

// The games other callers opened, listed before the catalogue while this call
// shows them: entry i below shown_count is shown[i], the others ROM i - shown_count.
OpenGame shown[OPEN_GAMES_MAX];
int shown_count = 0;

// Reads the open-games folder again, keeping the games this caller can join or
// watch. 1 when the list changed.
int menu_scan_games() {
    static OpenGame found[OPEN_GAMES_MAX];
    const int n = open_games_list(found, OPEN_GAMES_MAX);
    int kept = 0;
    for (int i = 0; i < n; ++i)
        if (open_game_has_room(found[i], 1) || open_game_has_room(found[i], 0)) found[kept++] = found[i];
    int changed = kept != shown_count;
    for (int i = 0; i < kept && !changed; ++i) {
        char a[400];
        char b[400];
        open_game_entry(found[i], a, sizeof a);
        open_game_entry(shown[i], b, sizeof b);
        changed = std::strcmp(found[i].id, shown[i].id) != 0 || std::strcmp(a, b) != 0;
    }
    for (int i = 0; i < kept; ++i) shown[i] = found[i];
    shown_count = kept;
    return changed;
}

void menu_entry_title(int index, char* out, size_t size) {
    if (index < shown_count) open_game_entry(shown[index], out, size);
    else rom_display_name(rom_name(index - shown_count), out, size);
}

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

// Where the screen's parts go for the rows the terminal has: the list from row 8,
// a blank row, the counter, and the two footer lines on the last two rows.
struct MenuLayout {
    int page;  // entries to a page
    int counter_row;
    int footer_row;
    int title_width;  // columns an unselected row may fill from column 11
};

MenuLayout menu_layout() {
    const TermInfo& t = term_info();
    MenuLayout m;
    m.footer_row = t.rows - 1;
    m.counter_row = t.rows - 2;
    m.page = m.counter_row - 1 - MENU_FIRST_ROW;
    // The last column stays empty: SyncTERM moves to the next line as soon as it is written.
    m.title_width = t.columns - 11;
    return m;
}

int menu_fits() { return term_info().rows >= MENU_MIN_ROWS && term_info().columns >= MENU_MIN_COLUMNS; }

void menu_draw_too_small() {
    door_printf("%s", MENU_CLEAR);
    door_printf("\x1b[1;1H\x1b[1;33mPlease enlarge the window to 80x24, then press a key.\x1b[0m");
}

void menu_draw(int selected, const char* search) {
    if (!menu_fits()) {
        menu_draw_too_small();
        return;
    }
    const MenuLayout m = menu_layout();
    int count = shown_count + rom_count();
    door_printf("%s", MENU_CLEAR);
    door_printf("\x1b[3;29H\x1b[1;36mNeeds a sixel terminal such as SyncTERM");
    door_printf("\x1b[4;36H\x1b[1;32mTOLVANE");
    int to_join = 0;
    for (int i = 0; i < shown_count; ++i) to_join += shown[i].player2[0] == '\0';
    char counts[80];
    menu_count_text(rom_count(), to_join, shown_count - to_join, counts, sizeof counts);
    door_printf("\x1b[6;4H\x1b[1;32m%s", counts);
    if (*search) door_printf("\x1b[6;40H\x1b[1;37mSearch: \x1b[1;33m%s", search);
    int first = selected / m.page * m.page;
    for (int i = first; i < first + m.page && i < count; ++i) {
        char title[400];
        menu_entry_title(i, title, sizeof title);
        int row = MENU_FIRST_ROW + i - first;
        if (i == selected) {
            door_printf("\x1b[%d;9H\x1b[44;1;37m%2d. %-58.58s\x1b[0m", row, i + 1, title);
        } else {
            // Cut to the row, never wrapped onto the next one.
            char line[420];
            std::snprintf(line, sizeof line, "%2d. %s", i + 1, title);
            door_printf("\x1b[%d;11H\x1b[0;37m%.*s", row, m.title_width, line);
        }
    }
    door_printf("\x1b[%d;58H\x1b[1;33m%d of %d", m.counter_row, selected + 1, count);
    door_printf("\x1b[%d;4H\x1b[1;36mUP/DOWN choose   PGUP/PGDN page   HOME/END   ENTER play", m.footer_row);
    door_printf("\x1b[%d;4H\x1b[1;36mType to Search   BACKSPACE erases   Ctrl+Q = Leave Game\x1b[0m",
                m.footer_row + 1);
}

// Moves the selection to the entry the search text fits (an open game whose
// title or names start with it, then a ROM, then an open game that holds it);
// keeps it when none does.
void menu_search(const char* search, int* selected) {
    for (int anywhere = 0; anywhere < 2; ++anywhere) {
        for (int i = 0; i < shown_count; ++i)
            if (open_game_matches(shown[i], search, anywhere)) {
                *selected = i;
                return;
            }
        if (anywhere) break;
        const int found = rom_find(search);
        if (found >= 0) {
            *selected = shown_count + found;
            return;
        }
    }
}

// After a new look at the folder: the same entry stays selected where it is
// still listed (a ROM always is). 1 when the list changed.
int menu_rescan(int* selected) {
    const int before = shown_count;
    char id[sizeof shown[0].id] = "";
    if (*selected < before) std::memcpy(id, shown[*selected].id, sizeof id);
    if (!menu_scan_games()) return 0;
    if (*selected >= before) {
        *selected += shown_count - before;
        return 1;
    }
    for (int i = 0; i < shown_count; ++i)
        if (std::strcmp(shown[i].id, id) == 0) {
            *selected = i;
            return 1;
        }
    if (*selected >= shown_count + rom_count()) *selected = shown_count + rom_count() - 1;
    return 1;
}

}  // namespace

void menu_count_text(int games, int to_join, int to_watch, char* out, size_t size) {
    if (size == 0) return;
    int n = std::snprintf(out, size, "%d %s", games, games == 1 ? "game" : "games");
    if (n >= 0 && static_cast<size_t>(n) < size && to_join > 0)
        n += std::snprintf(out + n, size - static_cast<size_t>(n), ", %d to join", to_join);
    if (n >= 0 && static_cast<size_t>(n) < size && to_watch > 0)
        std::snprintf(out + n, size - static_cast<size_t>(n), ", %d to watch", to_watch);
}

int menu_run(int drain, OpenGame* joined, int start) {
    if (drain) key_drain();  // keys typed before this screen was up are not meant for it
    shown_count = 0;
    if (rom_count() == 0) return menu_run_empty();
    if (joined) menu_scan_games();
    // Back from a game: the one just played, on its page.
    int selected = start >= 0 && start < rom_count() ? shown_count + start : 0;
    char search[MENU_SEARCH_MAX + 1] = "";
    for (;;) {
        menu_draw(selected, search);
        int key;
        do {
            // The BBS ending the door, time up or an idle caller: leave as Ctrl+Q does.
            if (door_end_reason()) return -1;
            door_end_warn();
            key = key_read_menu();
            // Games opened or closed on other nodes show while the caller looks.
            if (key == 0 && joined && menu_rescan(&selected)) break;
        } while (key == 0);
        if (key == 0) continue;
        const int count = shown_count + rom_count();
        if (!menu_fits() && key != -1 && key != KEY_CTRL_Q) {
            // Any other key: the caller may have enlarged the window.
            term_ask_size();
            continue;
        }
        const int page = menu_layout().page;
        int length = static_cast<int>(std::strlen(search));
        switch (key) {
        case -1:
        case KEY_CTRL_Q: return -1;
        case KEY_ENTER:
            if (selected < shown_count) {
                *joined = shown[selected];
                return MENU_JOIN;
            }
            return selected - shown_count;
        case KEY_UP: if (selected > 0) --selected; break;
        case KEY_DOWN: if (selected < count - 1) ++selected; break;
        case KEY_PGUP: selected = selected > page ? selected - page : 0; break;
        case KEY_PGDN: selected = selected + page < count - 1 ? selected + page : count - 1; break;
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
