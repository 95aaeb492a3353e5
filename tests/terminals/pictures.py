"""The pictures the door should put on a caller's screen, made here independently
of the door's code: the test ROM's frame (from the layout header that the core's
tests share) scaled to 461x360 by nearest neighbour, and the controller picture
of the how-to-play screen drawn from its eleven shapes."""

import re

GAME_W, GAME_H = 461, 360
PAD_W, PAD_H = 336, 136


class RomLayout:
    """The test ROM's picture: a background and eight square blocks, one per
    joypad button, in an off colour while the button is up and the block's own
    colour while it is held. Read from tests/support/testrom_layout.h."""

    def __init__(self, header_path):
        text = open(header_path).read()
        number = lambda name: int(re.search(r"\b%s\s*=\s*(\d+)" % name, text).group(1))
        colour = lambda name: tuple(int(v) for v in re.search(
            r"\b%s\s*\{\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*\}" % name, text).groups())
        self.width, self.height = number("frame_width"), number("frame_height")
        self.block_size = number("block_size")
        self.background, self.off = colour("background"), colour("block_off")
        self.blocks = {}
        for m in re.finditer(r'\{\s*"(\w+)"\s*,\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*,'
                             r'\s*\{\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*\}\s*\}', text):
            v = [int(g) for g in m.groups()[1:]]
            self.blocks[m.group(1)] = (v[1], v[2], tuple(v[3:6]))
        if len(self.blocks) != 8:
            raise ValueError("%s: expected 8 blocks, read %d" % (header_path, len(self.blocks)))

    def frame_rows(self, lit=()):
        """The NES frame as one bytes object per row."""
        rows = [bytearray(bytes(self.background) * self.width) for _ in range(self.height)]
        s = self.block_size
        for name, (x, y, on) in self.blocks.items():
            run = bytes(on if name in lit else self.off) * s
            for yy in range(y, y + s):
                rows[yy][x * 3:(x + s) * 3] = run
        return [bytes(r) for r in rows]

    def scaled(self, lit=()):
        """The frame at 461x360, each pixel copied from source pixel
        (x * 256 / 461, y * 240 / 360), rounded down: how the door scales it."""
        src = self.frame_rows(lit)
        columns = [(x * self.width // GAME_W) * 3 for x in range(GAME_W)]
        out = []
        for y in range(GAME_H):
            row = src[y * self.height // GAME_H]
            out.append(b"".join(row[c:c + 3] for c in columns))
        return b"".join(out)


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
