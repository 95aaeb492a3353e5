# SPDX-License-Identifier: GPL-2.0-or-later
"""Reading a terminal's screen from a screenshot: which cells of a row hold text,
where the blue selection bar is, and whether a rectangle holds a given picture
exactly, colour by colour as the terminal shows sixel colours."""

BACKGROUND = (0, 0, 0)


def cell_has_ink(shot, term, row, column, background=BACKGROUND):
    """A cell holds a glyph when a pixel is not the background. The cell's first
    pixel column is not looked at: a bold glyph drawn one pixel wider may reach
    into it from the cell on its left."""
    x, y = term.cell(row, column)
    bg = bytes(background) * (term.cell_w - 1)
    stride = shot.width * 3
    for yy in range(y, y + term.cell_h):
        at = yy * stride + (x + 1) * 3
        if shot.rgb[at:at + (term.cell_w - 1) * 3] != bg:
            return True
    return False


def inked_columns(shot, term, row, first=1, last=80):
    return [c for c in range(first, last + 1) if cell_has_ink(shot, term, row, c)]


def text_columns(column, text):
    """The columns a text written at column would ink: every non-blank character."""
    return [column + i for i, ch in enumerate(text) if ch != " "]


def is_blue(rgb):
    r, g, b = rgb
    return b >= 120 and r <= 80 and g <= 80


def blue_cells(shot, term, row, first=1, last=80):
    """Columns whose cell is mostly the blue background of ESC[44m: a glyph
    covers well under half of its cell."""
    found = []
    for c in range(first, last + 1):
        x, y = term.cell(row, c)
        cell = shot.region(x, y, term.cell_w, term.cell_h)
        blue = sum(is_blue(cell[i:i + 3]) for i in range(0, len(cell), 3))
        if blue * 2 > term.cell_w * term.cell_h:
            found.append(c)
    return found


def compare_region(shot, x, y, width, height, expected):
    """(True, "") when the rectangle equals expected (packed RGB) byte for byte,
    else (False, a short account of the difference)."""
    got = shot.region(x, y, width, height)
    if got == expected:
        return True, ""
    if len(got) != len(expected):
        return False, "rectangle leaves the screen"
    differ = 0
    worst = 0
    first = None
    for i in range(0, len(expected), 3):
        if got[i:i + 3] != expected[i:i + 3]:
            differ += 1
            d = max(abs(a - b) for a, b in zip(got[i:i + 3], expected[i:i + 3]))
            worst = max(worst, d)
            if first is None:
                p = i // 3
                first = (p % width, p // width, tuple(got[i:i + 3]), tuple(expected[i:i + 3]))
    return False, ("%d of %d pixels differ, by up to %d; first at (%d,%d): %s, expected %s"
                   % ((differ, width * height, worst) + first))
