#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""End to end in real terminals: xterm, mlterm and SyncTERM on a virtual X display, each
connected over TCP like a caller, showing what they are sent, with keys typed
through the X server and the screen read back from screenshots.

Two checks per X terminal:
- terminal: a small local server sends text, a blue bar and a 461x360 sixel
  picture at row 2, column 12; the screen must show the text in the right cells
  and the picture pixel for pixel (after the terminal's own colour rounding), and
  the typed keys must reach the server byte for byte. This proves the harness and
  the terminal before the door is involved. Then the terminal is asked the door's
  cell size queries (CSI 16 t, CSI 14 t): its answers size the pictures the game
  check expects.
- game (when --host is given): tolvane-host with the real core and the test ROM;
  the menu, the how-to-play screen, the game picture compared with the ROM's
  picture scaled to the size the terminal's told cells give (SyncTERM's 8x16
  where it tells none), the screen never scrolled by a picture, the pad keys
  lighting the ROM's blocks, M answered with "No sound in this terminal" (the
  terminal's answers to the door's queries were read: neither terminal is
  SyncTERM), Esc Esc back to the menu and Ctrl+Q to the farewell line.
- for xterm also: xterm as it starts by default, without sixel, gets the screen
  that says so; and in a window of 24 rows the menu shows its whole footer.

SyncTERM (when --host is given; built by tools/build-syncterm.sh) has the visit
only, as six checks of their own (syncterm_visit.py); a SyncTERM not built is one
failure.

With --docs, the game check of the first X terminal also saves docs/menu.png and
docs/game.png, cropped to the terminal window, and SyncTERM's visit
docs/syncterm-menu.png and docs/syncterm-game.png.

Every wait polls screenshots until the screen shows what it should, with a
deadline; nothing is judged by how long it took. Ends with one line
"terminals: N passed, N failed"; exit code 0 only when nothing failed."""

import argparse
import os
import shutil
import socket
import sys
import tempfile
import threading
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(1, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import game_flow  # noqa: E402
import pictures  # noqa: E402
import screen_reading as sr  # noqa: E402
import syncterm_visit  # noqa: E402
import x_terminal as xt  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
PICTURE_ROW, PICTURE_COLUMN = 2, 12
PICTURE_W, PICTURE_H = 461, 360


# ---- An independent sixel writer, for the local check -------------------------

def sixel_picture(width, height, pixel):
    """A DEC sixel picture of pixel(x, y) -> (r, g, b), colours as percentages
    rounded as the door rounds them, one register per colour from 16 up."""
    colours = {}
    index = []
    for y in range(height):
        row = []
        for x in range(width):
            c = pixel(x, y)
            if c not in colours:
                colours[c] = len(colours)
            row.append(colours[c])
        index.append(row)
    out = [b'\x1bP0;1;0q"1;1;%d;%d' % (width, height)]
    for c, i in colours.items():
        out.append(b"#%d;2;%d;%d;%d" % ((16 + i,) + tuple(xt.percent(v) for v in c)))
    for top in range(0, height, 6):
        bits = {}
        for dy in range(min(6, height - top)):
            for x, i in enumerate(index[top + dy]):
                bits.setdefault(i, [0] * width)[x] |= 1 << dy
        first = True
        for i, row in bits.items():
            if not first:
                out.append(b"$")
            first = False
            out.append(b"#%d" % (16 + i))
            x = 0
            while x < width:
                run = 1
                while x + run < width and row[x + run] == row[x]:
                    run += 1
                out.append(b"!%d%c" % (run, 63 + row[x]))
                x += run
        out.append(b"-")
    out.append(b"\x1b\\")
    return b"".join(out)


# Component values where rounding to percentages and back is easy to get wrong.
EDGES = [0, 1, 2, 3, 64, 127, 128, 129, 191, 200, 253, 254, 255]
CHECK_COLOURS = [(EDGES[i % 13], EDGES[(i * 5 + 3) % 13], EDGES[(i * 7 + 6) % 13]) for i in range(24)]


def check_pixel(x, y):
    # Blocks of 23x17 do not line up with the 6-row bands, so band edges show.
    return CHECK_COLOURS[(x // 23 + 3 * (y // 17)) % len(CHECK_COLOURS)]


def expected_picture(pixel, width, height, colour_table):
    return bytes(b for y in range(height) for x in range(width) for b in pixel(x, y)).translate(colour_table)


CHECK_TITLE = "TOLVANE TERMINAL CHECK"
CHECK_BAR_TEXT = " selected "
# What the typed keys must arrive as: cursor keys in the normal (not application) mode.
CHECK_KEYS = ["Up", "Down", "Right", "Left", "Return", "Tab", "Escape", "ctrl+q"]
CHECK_TYPED = "wasd xz"
CHECK_BYTES = b"\x1b[A\x1b[B\x1b[C\x1b[D\r\t\x1b\x11" + CHECK_TYPED.encode()


class LocalServer:
    """Accepts one connection, sends a screen, and keeps what comes back."""

    def __init__(self, screen):
        self.screen = screen
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.received = bytearray()
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        try:
            conn, _ = self.listener.accept()
        except OSError:
            return
        self.conn = conn
        with conn:
            conn.sendall(self.screen)
            while True:
                try:
                    data = conn.recv(4096)
                except OSError:
                    return
                if not data:
                    return
                with self.lock:
                    self.received += data

    def got(self):
        with self.lock:
            return bytes(self.received)

    def send(self, data):
        self.conn.sendall(data)

    def close(self):
        self.listener.close()


def run_terminal_check(display, kind, home, save_failure):
    picture = sixel_picture(PICTURE_W, PICTURE_H, check_pixel)
    screen = (b"\x1b[0m\x1b[2J\x1b[H\x1b[?25l\x1b[1;1H\x1b[1;37m" + CHECK_TITLE.encode()
              + b"\x1b[24;9H\x1b[44;1;37m" + CHECK_BAR_TEXT.encode() + b"\x1b[0m"
              + b"\x1b[%d;%dH" % (PICTURE_ROW, PICTURE_COLUMN) + picture)
    server = LocalServer(screen)
    term = None
    try:
        term = xt.Terminal(display, kind, server.port, home)
        print("  %s: window %dx%d at (%d,%d), cells %dx%d"
              % (kind, term.width, term.height, term.x, term.y, term.cell_w, term.cell_h))
        expected = expected_picture(check_pixel, PICTURE_W, PICTURE_H, term.colour_table)
        px, py = term.cell(PICTURE_ROW, PICTURE_COLUMN)

        def shown(shot):
            ok, why = sr.compare_region(shot, px, py, PICTURE_W, PICTURE_H, expected)
            if not ok:
                return False, "picture: " + why
            title = sr.inked_columns(shot, term, 1)
            if title != sr.text_columns(1, CHECK_TITLE):
                return False, "row 1 inked in columns %s" % title
            bar = sr.blue_cells(shot, term, 24)
            want = list(range(9, 9 + len(CHECK_BAR_TEXT)))
            if bar != want:
                return False, "blue cells of row 24: %s, expected %s" % (bar, want)
            return True, ""

        wait_for = lambda what, check, timeout: xt.wait_for(display, what, check, timeout, save_failure)
        wait_for("text, bar and picture", shown, 20)
        term.keys(*CHECK_KEYS)
        term.type(CHECK_TYPED)
        deadline = time.monotonic() + 10
        while server.got() != CHECK_BYTES and time.monotonic() < deadline:
            time.sleep(0.05)
        if server.got() != CHECK_BYTES:
            raise AssertionError("keys arrived as %r, expected %r" % (server.got(), CHECK_BYTES))
        # Device attributes last, as the door asks: every terminal answers them.
        server.send(b"\x1b[16t\x1b[14t\x1b[c")
        deadline = time.monotonic() + 10
        while not server.got()[len(CHECK_BYTES):].endswith(b"c") and time.monotonic() < deadline:
            time.sleep(0.05)
        answers = server.got()[len(CHECK_BYTES):]
        print("  %s: answers %r, cell taken %dx%d" % ((kind, answers) + pictures.told_cell(answers, xt.ROWS)))
        return answers
    finally:
        if term:
            term.close()
        server.close()


# ---- Running the checks -------------------------------------------------------

class Tally:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def run(self, name, fn):
        began = time.monotonic()
        try:
            fn()
        except Exception as e:  # a check that breaks in any way is a failed check
            self.failed += 1
            print("FAIL %s (%.1f s): %s" % (name, time.monotonic() - began, e))
            if not isinstance(e, AssertionError):
                traceback.print_exc()
            return False
        self.passed += 1
        print("ok   %s (%.1f s)" % (name, time.monotonic() - began))
        return True


def fail(why):
    raise AssertionError(why)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--terminals", default="xterm,mlterm,syncterm")
    ap.add_argument("--syncterm", default=os.path.join(ROOT, ".deps", "syncterm", "syncterm"),
                    help="the SyncTERM program (tools/build-syncterm.sh builds it)")
    ap.add_argument("--host", help="tolvane-host, to run the game check")
    ap.add_argument("--core", help="the real libretro core module")
    ap.add_argument("--rom", help="the test ROM")
    ap.add_argument("--layout", help="the test ROM's layout header")
    ap.add_argument("--core-pictures", help="core_pictures, which shows what the core draws for the ROM")
    ap.add_argument("--docs", help="save menu.png and game.png of the first terminal here")
    ap.add_argument("--artifacts", default=None,
                    help="where screenshots of failed checks go (default: a temporary folder)")
    args = ap.parse_args()

    missing = xt.tools_missing()
    tally = Tally()
    if missing:
        print("FAIL terminals: missing %s (tools/deps/terminals.txt installs them)" % ", ".join(missing))
        tally.failed += 1
        print("terminals: %d passed, %d failed" % (tally.passed, tally.failed))
        return 1
    artifacts = args.artifacts or tempfile.mkdtemp(prefix="tolvane-terminals-")
    os.makedirs(artifacts, exist_ok=True)
    home = tempfile.mkdtemp(prefix="tolvane-terminals-home-")
    display = xt.Display()
    docs = args.docs
    try:
        for kind in args.terminals.split(","):
            if kind == "syncterm":
                continue
            name = "%s terminal" % kind
            failure_png = os.path.join(artifacts, "%s-terminal-failed.png" % kind)
            told = {}
            tally.run(name, lambda: told.update(answers=run_terminal_check(
                display, kind, home, lambda shot: shot.save_png(failure_png))))
            answers = told.get("answers", b"")
            if not args.host:
                continue
            failure_png = os.path.join(artifacts, "%s-game-failed.png" % kind)
            paths = {"host": args.host, "core": args.core and os.path.abspath(args.core), "rom": args.rom,
                     "layout": args.layout, "core_pictures": args.core_pictures}
            absent = [p for p in paths.values() if not p or not os.path.exists(p)]
            if absent:
                tally.run("%s game" % kind, lambda: fail("not built: %s" % ", ".join(absent)))
                continue
            tally.run("%s game" % kind, lambda: game_flow.run_game_check(
                display, kind, home, paths, docs, lambda shot: shot.save_png(failure_png), answers))
            docs = None
            if kind != "xterm":
                continue
            png = os.path.join(artifacts, "xterm-no-sixel-failed.png")
            tally.run("xterm without sixel", lambda png=png: game_flow.run_no_sixel_check(
                display, kind, home, paths, lambda shot: shot.save_png(png)))
            png = os.path.join(artifacts, "xterm-24-rows-failed.png")
            tally.run("xterm of 24 rows", lambda png=png: game_flow.run_small_window_check(
                display, kind, home, paths, lambda shot: shot.save_png(png), answers))
        if "syncterm" in args.terminals.split(",") and args.host:
            # SyncTERM has only the visit: it needs the door.
            paths = {"host": args.host, "core": args.core and os.path.abspath(args.core), "rom": args.rom,
                     "layout": args.layout, "core_pictures": args.core_pictures}
            absent = [p for p in paths.values() if not p or not os.path.exists(p)]
            if absent:
                tally.run("SyncTERM", lambda: fail("not built: %s" % ", ".join(absent)))
            else:
                syncterm_visit.run(tally, args.syncterm, paths, artifacts, args.docs)
    finally:
        display.close()
        shutil.rmtree(home, ignore_errors=True)
    if tally.failed:
        print("screenshots of failed checks: %s" % artifacts)
    elif not args.artifacts:
        shutil.rmtree(artifacts, ignore_errors=True)
    print("terminals: %d passed, %d failed" % (tally.passed, tally.failed))
    return 0 if tally.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
