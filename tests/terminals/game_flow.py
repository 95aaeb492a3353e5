# SPDX-License-Identifier: GPL-2.0-or-later
"""A caller's whole visit, in a real terminal: tolvane-host starts the door for the
terminal's connection; the menu is read off the screen, the test ROM chosen with
the arrow keys, the how-to-play screen and the game checked picture by picture,
the pad keys seen lighting the ROM's blocks, M answered as the terminal's answers
to the door's start-up queries say, Esc Esc back to the menu and Ctrl+Q to the
farewell line. Two shorter visits: a terminal without sixel meets the screen that
says so, and a window of 24 rows shows the menu's whole footer."""

import os
import re
import shutil
import subprocess
import tempfile
import threading
import time

import core_frames
import pictures
import screen_reading as sr
import x_terminal as xt

ROM_FILE = "Tolvane_Test.nes"
ROM_TITLE = "Tolvane Test"
# Files that are not games, beside the test ROM, so that the selection has to be
# moved to reach it. Titles of different lengths tell the rows apart on screen.
DECOYS = ["Another_Blank_Cartridge.nes", "Empty_Slot.nes"]
# Long holds (one second of game time) keep a lit block on screen for many pictures,
# so that screenshots taken a few times a second cannot miss it.
HOLD_FRAMES = 60
# xdotool key names and the block each lights: arrows and letters both.
PAD_KEYS = [("Up", "Up"), ("s", "Down"), ("a", "Left"), ("Right", "Right"),
            ("Tab", "Select"), ("Return", "Start"), ("z", "B"), ("x", "A")]
# Keys pressed together, whose blocks must all be lit at once.
CHORD = [("Up", "Up"), ("d", "Right"), ("z", "B"), ("space", "A")]
FAREWELL = "Returning to BBS..."
FOOTER = ["UP/DOWN choose   PGUP/PGDN page   HOME/END   ENTER play",
          "Type to Search   BACKSPACE erases   Ctrl+Q = Leave Game"]
# Neither xterm nor mlterm is SyncTERM: their device attributes show the door
# that the sound clips would not play there.
NO_SOUND = "No sound in this terminal"
NO_SIXEL_LINES = [(3, 5, "This terminal does not show sixel pictures, and the games are pictures."),
                  (5, 5, "Terminals that show them:"),
                  (7, 7, "SyncTERM 1.1 or newer (1.10 or newer plays the sound too)"),
                  (8, 7, "xterm started with -ti vt340"),
                  (11, 5, "ENTER = go on anyway      Q = return to the BBS")]


def title_of(file_name):
    return file_name[:-4].replace("_", " ")


class Host:
    """tolvane-host listening on a port it picks, for one door directory."""

    def __init__(self, host_bin, door_dir):
        self.proc = subprocess.Popen([host_bin, "--listen", "127.0.0.1:0", "--dir", door_dir],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, start_new_session=True)
        self.log = []
        self.port = None
        ready = threading.Event()

        def read():
            for line in self.proc.stderr:
                text = line.decode(errors="replace").rstrip()
                self.log.append(text)
                m = re.search(r"listening on 127\.0\.0\.1:(\d+)", text)
                if m:
                    self.port = int(m.group(1))
                    ready.set()
            ready.set()

        self.reader = threading.Thread(target=read, daemon=True)
        self.reader.start()
        ready.wait(10)
        if not self.port:
            self.close()
            raise RuntimeError("tolvane-host did not listen: %s" % " | ".join(self.log))

    def wait_for_line(self, pattern, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if any(re.search(pattern, line) for line in list(self.log)):
                return
            time.sleep(0.05)
        raise AssertionError("tolvane-host never logged %r" % pattern)

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.reader.join(2)


def make_door_dir(rom, core):
    work = tempfile.mkdtemp(prefix="tolvane-terminal-door-")
    roms = os.path.join(work, "roms")
    os.makedirs(roms)
    shutil.copy(rom, os.path.join(roms, ROM_FILE))
    for name in DECOYS:
        with open(os.path.join(roms, name), "wb") as f:
            f.write(b"not a cartridge\n")
    with open(os.path.join(work, "tolvane.ini"), "w", newline="") as f:
        f.write("[input]\r\n")
        for key in ("dpad_hold_frames", "button_hold_frames", "start_hold_frames", "select_hold_frames"):
            f.write("%s=%d\r\n" % (key, HOLD_FRAMES))
        f.write("[core]\r\nmodule=%s\r\n" % core)
    return work


class Visit:
    def __init__(self, display, term, layout, docs, save_failure, answers=b"", syncterm=False):
        self.display, self.term, self.layout = display, term, layout
        self.docs, self.save_failure = docs, save_failure
        self.table = term.colour_table
        # The cell the door takes from what the terminal answers to the cell
        # queries; SyncTERM tells its own, the cells its window has.
        self.cell = (term.cell_w, term.cell_h) if syncterm else pictures.told_cell(answers, xt.ROWS)
        self.syncterm = syncterm

    def wait(self, what, check, timeout=20):
        return xt.wait_for(self.display, what, check, timeout, self.save_failure)

    def text_at(self, shot, row, *pieces):
        """Whether a row shows exactly these (column, text) pieces and nothing else."""
        if isinstance(pieces[0], int):
            pieces = [pieces]
        got = sr.inked_columns(shot, self.term, row)
        want = sorted(c for column, text in pieces for c in sr.text_columns(column, text))
        return got == want, "row %d inked in columns %s, expected %s %r" % (
            row, got, want, [text for _, text in pieces])

    def picture_at(self, shot, row, column, width, height, expected):
        x, y = self.term.cell(row, column)
        return sr.compare_region(shot, x, y, width, height, expected)

    # ---- The menu ----

    def menu_rows(self, shot, count):
        """The titles in rows 8.. as the screen shows them, and the selected row:
        each row's inked cells are matched with the cells each title would ink."""
        titles = [title_of(n) for n in [ROM_FILE] + DECOYS]
        bar = list(range(9, 9 + 62))
        selected = [r for r in range(8, 8 + count) if sr.blue_cells(shot, self.term, r) == bar]
        if len(selected) != 1:
            return None, "no single blue bar in rows 8 to %d (%s)" % (7 + count, selected)
        shown = []
        for i in range(count):
            row = 8 + i
            if row == selected[0]:
                blue = shot.pixel(*self.term.cell(row, 9))
                got = [c for c in range(9, 71)
                       if sr.cell_has_ink(shot, self.term, row, c, background=blue)]
                fits = [t for t in titles if got == sr.text_columns(9, "%2d. %-58.58s" % (i + 1, t))]
            else:
                got = sr.inked_columns(shot, self.term, row)
                fits = [t for t in titles if got == sr.text_columns(11, "%2d. %s" % (i + 1, t))]
            if len(fits) != 1:
                return None, "row %d fits no single title (inked %s)" % (row, got)
            shown.append(fits[0])
        return (shown, selected[0] - 8), ""

    def read_menu(self, want_selected=None):
        count = 1 + len(DECOYS)
        seen = {}

        rows = self.term.rows

        def check(shot):
            for row, column, text in ((3, 29, "Needs a sixel terminal such as SyncTERM"),
                                      (4, 36, "TOLVANE"), (6, 4, "%d games" % count),
                                      (rows - 1, 4, FOOTER[0]), (rows, 4, FOOTER[1])):
                ok, why = self.text_at(shot, row, column, text)
                if not ok:
                    return False, why
            menu, why = self.menu_rows(shot, count)
            if not menu:
                return False, why
            if want_selected is not None and menu[1] != want_selected:
                return False, "selection on entry %d, not %d" % (menu[1], want_selected)
            seen["menu"] = menu
            return True, ""

        shot = self.wait("the menu", check)
        return seen["menu"], shot

    def choose_test_rom(self):
        (shown, selected), _ = self.read_menu(want_selected=0)
        target = shown.index(ROM_TITLE)
        self.rom_entry = target
        for i in range(target):
            self.term.keys("Down")
            self.read_menu(want_selected=i + 1)
        if self.docs:
            shot = self.display.shot()
            self.term.window_shot(shot).save_png(os.path.join(self.docs, "menu.png"))
        self.term.keys("Return")

    # ---- How to play ----

    def how_to_play(self):
        w, h = pictures.pad_size(self.cell)
        pad = pictures.scaled(pictures.controller_picture(), pictures.PAD_W, pictures.PAD_H, w, h)
        pad = pad.translate(self.table)

        def check(shot):
            ok, why = self.text_at(shot, 2, 16, "HOW TO PLAY:  " + ROM_TITLE)
            if not ok:
                return False, why
            # Each label under the part it names, in the terminal's cells.
            for row in (16, 17):
                ok, why = self.text_at(shot, row, *pictures.pad_label_pieces(self.cell, row))
                if not ok:
                    return False, why
            ok, why = self.picture_at(shot, 7, 20, w, h, pad)
            return ok, "controller picture: " + why

        self.wait("the how-to-play screen", check)
        self.term.keys("Return")

    # ---- The game ----

    def game_check(self, lit):
        """check(shot): whether the game picture shows the blocks in lit held."""
        w, h = pictures.game_size(self.cell, self.term.rows, leave_last_row=not self.syncterm)
        expected = self.layout.scaled(lit, w, h).translate(self.table)
        return lambda shot: self.picture_at(shot, 2, 12, w, h, expected)

    def game_picture(self, lit, what, timeout=20):
        return self.wait(what, self.game_check(lit), timeout)

    def play(self):
        def screen(shot):
            return self.text_at(shot, 4, (1, "CONTROLS"), (71, "TO QUIT"))

        self.wait("the play screen", screen)
        self.game_picture((), "the ROM's picture with no button held")
        for key, block in PAD_KEYS:
            self.term.keys(key)
            self.game_picture({block}, "%s lit after the key %s" % (block, key), 10)
            self.game_picture((), "%s dark again when its hold ran out" % block, 10)
        self.term.keys(*[key for key, _ in CHORD])
        lit = {block for _, block in CHORD}
        shot = self.game_picture(lit, "%s lit together" % ", ".join(sorted(lit)), 10)
        if self.docs:
            self.term.window_shot(shot).save_png(os.path.join(self.docs, "game.png"))
        self.term.keys("m")
        self.wait("M answered with %r" % NO_SOUND, lambda shot: self.text_at(shot, 1, 1, NO_SOUND), 10)
        self.game_picture((), "the game still playing after M", 10)
        self.still_in_place()

    def still_in_place(self):
        """After many pictures the play screen's text stands where it was drawn: no
        picture has scrolled the screen."""
        self.wait("the play screen unscrolled",
                  lambda shot: self.text_at(shot, 4, (1, "CONTROLS"), (71, "TO QUIT")), 5)

    def leave(self):
        self.term.keys("Escape", "Escape")
        # The menu comes back at the game just played.
        self.read_menu(want_selected=self.rom_entry)
        self.term.keys("ctrl+q")

        def farewell(shot):
            ok, why = self.text_at(shot, 1, 1, FAREWELL)
            if not ok:
                return False, why
            inked = [r for r in range(3, self.term.rows + 1) if sr.inked_columns(shot, self.term, r)]
            return not inked, "rows %s still show something" % inked

        self.wait("the farewell line on a cleared screen", farewell)

    def no_sixel_screen(self):
        def check(shot):
            for row, column, text in NO_SIXEL_LINES:
                ok, why = self.text_at(shot, row, column, text)
                if not ok:
                    return False, why
            return True, ""

        self.wait("the screen for a terminal without sixel", check)


def run_visit(display, kind, home, paths, docs, save_failure, steps, rows=xt.ROWS, sixel=True, answers=b""):
    """Starts tolvane-host and the terminal, then runs steps(visit); answers are
    what the terminal said to the cell size queries in its own check."""
    layout = core_frames.CoreFrames(paths["core_pictures"], paths["core"], paths["rom"], paths["layout"])
    work = make_door_dir(paths["rom"], paths["core"])
    host = term = None
    try:
        host = Host(paths["host"], work)
        term = xt.Terminal(display, kind, host.port, home, rows=rows, sixel=sixel)
        steps(Visit(display, term, layout, docs, save_failure, answers))
        host.wait_for_line(r"node \d+: door ended with exit code 0$", 10)
    except Exception:
        if host:
            print("  tolvane-host said:\n    " + "\n    ".join(host.log[-20:]))
        raise
    finally:
        if term:
            term.close()
        if host:
            host.close()
        shutil.rmtree(work, ignore_errors=True)


def run_game_check(display, kind, home, paths, docs, save_failure, answers):
    def steps(visit):
        visit.choose_test_rom()
        visit.how_to_play()
        visit.play()
        visit.leave()

    run_visit(display, kind, home, paths, docs, save_failure, steps, answers=answers)


def run_no_sixel_check(display, kind, home, paths, save_failure):
    """A terminal whose device attributes name no sixel: the door says so before the
    menu, and Q returns to the BBS."""
    def steps(visit):
        visit.no_sixel_screen()
        visit.term.keys("q")

        def farewell(shot):
            return visit.text_at(shot, 1, 1, FAREWELL)

        visit.wait("the farewell line", farewell)

    run_visit(display, kind, home, paths, None, save_failure, steps, sixel=False)


def run_small_window_check(display, kind, home, paths, save_failure, answers):
    """A window of 24 rows, SyncTERM's with its status bar: the menu's footer on
    rows 23 and 24, the game reached and left as usual, its picture sized to the
    rows there are."""
    def steps(visit):
        visit.choose_test_rom()
        visit.how_to_play()
        visit.game_picture((), "the ROM's picture in 24 rows")
        visit.still_in_place()
        visit.leave()

    run_visit(display, kind, home, paths, None, save_failure, steps, rows=24, answers=answers)
