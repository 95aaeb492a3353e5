# SPDX-License-Identifier: GPL-2.0-or-later
"""The pictures the door should put on a caller's screen, made here independently
of the door's code: the controller picture of the how-to-play screen drawn from
its eleven shapes, and the size of each picture from the cell size the terminal
told. The game's picture is the core's own frame scaled to that size
(tests/support/core_frames.py)."""

import re
from fractions import Fraction

PAD_W, PAD_H = 336, 136
# SyncTERM's cells, which the door takes where the terminal tells none.
DEFAULT_CELL = (8, 16)


def told_cell(answers, rows, columns=80):
    """The cell (width, height) the door takes from a terminal's answers to
    CSI 16 t and CSI 14 t: the cell size, else the text area over the rows and
    columns, each only with 4 to 64 pixels a side; else SyncTERM's 8x16."""
    for kind, h, w in ((int(a), int(b), int(c)) for a, b, c in re.findall(rb"\x1b\[(\d+);(\d+);(\d+)t", answers)):
        if kind == 6 and 4 <= w <= 64 and 4 <= h <= 64:
            return w, h
    for kind, h, w in ((int(a), int(b), int(c)) for a, b, c in re.findall(rb"\x1b\[(\d+);(\d+);(\d+)t", answers)):
        if kind == 4 and 4 <= w // columns <= 64 and 4 <= h // rows <= 64:
            return w // columns, h // rows
    return DEFAULT_CELL


def game_size(cell, rows, columns=80, leave_last_row=True):
    """The game picture's size: 461x360 made for 472x368 pixels, scaled to the
    cells from row 2, column 12 to column 70 and the last row, or the row above
    it on a sixel terminal other than SyncTERM (a sixel picture touching the last
    row scrolls xterm and mlterm), rounded down."""
    room_w = (min(columns, 70) - 12 + 1) * cell[0]
    room_h = ((rows - 1 if leave_last_row else rows) - 2 + 1) * cell[1]
    s = min(Fraction(room_w, 472), Fraction(room_h, 368), Fraction(1024, 461))
    return int(461 * s), int(360 * s)


# The controller: rounded rectangles (rows, columns, corner radius, colour),
# painted in order, over black.
PAD_SHAPES = [
    ((6, 129), (4, 331), 34, (80, 88, 116)),      # body
    ((10, 125), (8, 327), 30, (38, 42, 58)),      # face
    ((55, 81), (32, 112), 4, (14, 14, 18)),       # D-pad, across
    ((28, 108), (59, 85), 4, (14, 14, 18)),       # D-pad, down
    ((61, 75), (65, 79), 7, (40, 40, 48)),        # D-pad centre
    ((62, 74), (130, 166), 6, (105, 105, 118)),   # Select
    ((62, 74), (180, 216), 6, (105, 105, 118)),   # Start
    ((47, 89), (229, 271), 21, (130, 180, 255)),  # B rim
    ((50, 86), (232, 268), 18, (70, 120, 220)),   # B face
    ((47, 89), (277, 319), 21, (140, 250, 150)),  # A rim
    ((50, 86), (280, 316), 18, (80, 190, 90)),    # A face
]


def controller_picture():
    px = bytearray(PAD_W * PAD_H * 3)
    for (top, bottom), (left, right), r, colour in PAD_SHAPES:
        c = bytes(colour)
        for y in range(top, bottom + 1):
            dy = top + r - y if y < top + r else (y - (bottom - r) if y > bottom - r else 0)
            for x in range(left, right + 1):
                dx = left + r - x if x < left + r else (x - (right - r) if x > right - r else 0)
                if dx * dx + dy * dy <= r * r:
                    at = (y * PAD_W + x) * 3
                    px[at:at + 3] = c
    return bytes(px)


# The labels under the controller: keys on row 16, names on row 17, each centred
# under the column that shows the middle of its part (the shape of PAD_SHAPES
# that stands for it: the D-pad's centre, the pills, the buttons' faces).
PAD_LABELS = [("ARROWS/WASD", "D-PAD", 4), ("TAB", "SELECT", 5), ("ENTER", "START", 6), ("Z", "B", 8),
              ("X/SPACE", "A", 10)]


def pad_size(cell):
    """The controller picture's size: 336x136, made for the 42x9 cells of 8x16
    from row 7, column 20, scaled to those cells in the terminal's cell size."""
    s = min(Fraction(42 * cell[0], 42 * 8), Fraction(9 * cell[1], 9 * 16), Fraction(1024, PAD_W))
    return int(PAD_W * s), int(PAD_H * s)


def pad_label_pieces(cell, row):
    """(column, text) of each label on row 16 (keys) or 17 (names)."""
    width = pad_size(cell)[0]
    pieces = []
    for keys, name, shape in PAD_LABELS:
        (_, _), (left, right), _, _ = PAD_SHAPES[shape]
        x = 19 * cell[0] + (left + right) // 2 * width // PAD_W
        text = keys if row == 16 else name
        pieces.append((x // cell[0] + 1 - len(text) // 2, text))
    return pieces


def scaled(rgb, width, height, w, h):
    """A picture scaled by nearest neighbour as the door scales: destination
    (x, y) copies source (x * width // w, y * height // h)."""
    columns = [(x * width // w) * 3 for x in range(w)]
    out = []
    for y in range(h):
        line = rgb[(y * height // h) * width * 3:][:width * 3]
        out.append(b"".join(line[c:c + 3] for c in columns))
    return b"".join(out)
