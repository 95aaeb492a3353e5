# SPDX-License-Identifier: GPL-2.0-or-later
"""What a real core shows for the test ROM, for tests that compare the door's
pictures with it. core_pictures (tests/play/core_pictures.cpp) runs the core
through the door's own core host and writes its frames: idle, and with each
button of either joypad held alone. Each core is so checked in its own colours and frame size,
with no core's palette written into a test. Blocks held together are the idle
frame with each block's area taken from its own frame: the ROM draws every block
on its own (tools/testrom). Also checks pictures of any ROM, the moving scene's
among them, to be exact scalings of a core's frames."""

import os
import re
import shutil
import subprocess
import tempfile

GAME_W, GAME_H = 461, 360


def read_ppm(path):
    """A binary PPM (P6, 8 bits) as (width, height, RGB bytes)."""
    with open(path, "rb") as f:
        data = f.read()
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", data)
    if not m:
        raise ValueError("%s: not an 8-bit binary PPM" % path)
    w, h = int(m.group(1)), int(m.group(2))
    return w, h, data[m.end():m.end() + w * h * 3]


# Each joypad's blocks in the layout header, by port: the array and its block size.
LAYOUT_PADS = (("blocks", "block_size"), ("pad2_blocks", "pad2_block_size"))


def layout_blocks(layout_header):
    """The test ROM's blocks from tests/support/testrom_layout.h, both joypads',
    as (port, name, libretro button id, x, y, size) in NES pixels."""
    with open(layout_header) as f:
        text = f.read()
    out = []
    for port, (array, size_name) in enumerate(LAYOUT_PADS):
        size = re.search(r"\b%s\s*=\s*(\d+)" % size_name, text)
        body = re.search(r"\b%s\[\d+\]\s*=\s*\{(.*?)\};" % array, text, re.S)
        if not size or not body:
            raise ValueError("%s: no %s or %s" % (layout_header, array, size_name))
        blocks = re.findall(r'\{\s*"([\w ]+)"\s*,\s*(\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*\}', body.group(1))
        if len(blocks) != 8:
            raise ValueError("%s: expected 8 blocks in %s, read %d" % (layout_header, array, len(blocks)))
        out += [(port, name, int(button), int(x), int(y), int(size.group(1))) for name, button, x, y in blocks]
    if len({b[1] for b in out}) != len(out):
        raise ValueError("%s: two blocks share a name" % layout_header)
    return out


class CoreFrames:
    """The test ROM's frames as one core shows them. Block names are the layout
    header's ("Up", "A", ... for the first joypad, "P2 Up", ... for the second)."""

    def __init__(self, core_pictures, core, rom, layout_header):
        out = tempfile.mkdtemp(prefix="tolvane-core-frames-")
        try:
            # In a folder of its own, so no settings file of anyone else's applies.
            args = [os.path.abspath(p) for p in (core_pictures, core, rom)] + [out]
            run = subprocess.run(args, cwd=out, capture_output=True, timeout=120)
            if run.returncode != 0:
                raise RuntimeError("core_pictures failed: %r" % run.stderr)
            info = dict(line.split(None, 1) for line in run.stdout.decode().splitlines() if line.strip())
            self.fps = float(info["fps"])
            self.width, self.height, self.idle = read_ppm(os.path.join(out, "idle.ppm"))
            self.held, self.boxes = {}, {}
            for port, name, button, _, _, _ in layout_blocks(layout_header):
                picture = "%sbutton%d.ppm" % ("pad2_" if port else "", button)
                w, h, pixels = read_ppm(os.path.join(out, picture))
                if (w, h) != (self.width, self.height):
                    raise ValueError("%s: a %dx%d frame after %dx%d" % (picture, w, h, self.width, self.height))
                self.held[name] = pixels
                self.boxes[name] = self._changed_box(pixels)
        finally:
            shutil.rmtree(out, ignore_errors=True)

    def _changed_box(self, pixels):
        """Where a frame differs from the idle one: (x0, y0, x1, y1), inclusive."""
        xs, ys = [], []
        row = self.width * 3
        for y in range(self.height):
            a, b = self.idle[y * row:(y + 1) * row], pixels[y * row:(y + 1) * row]
            if a == b:
                continue
            changed = [x for x in range(self.width) if a[x * 3:x * 3 + 3] != b[x * 3:x * 3 + 3]]
            xs += [changed[0], changed[-1]]
            ys.append(y)
        if not ys:
            raise ValueError("holding a button changed nothing in the core's frame")
        return min(xs), min(ys), max(xs), max(ys)

    def frame(self, lit=()):
        """The core's frame with the blocks named in lit held."""
        out = bytearray(self.idle)
        row = self.width * 3
        for name in lit:
            x0, y0, x1, y1 = self.boxes[name]
            for y in range(y0, y1 + 1):
                out[y * row + x0 * 3:y * row + (x1 + 1) * 3] = self.held[name][y * row + x0 * 3:y * row + (x1 + 1) * 3]
        return bytes(out)

    def scaled(self, lit=(), w=GAME_W, h=GAME_H):
        """The frame at w x h (461x360 unless told), each pixel copied from source
        pixel (x * width / w, y * height / h), rounded down: how the door scales it."""
        src = self.frame(lit)
        row = self.width * 3
        columns = [(x * self.width // w) * 3 for x in range(w)]
        out = []
        for y in range(h):
            line = src[(y * self.height // h) * row:][:row]
            out.append(b"".join(line[c:c + 3] for c in columns))
        return b"".join(out)

    def centre(self, name, w=GAME_W, h=GAME_H):
        """A pixel of the w x h picture inside block name, near its middle."""
        x0, y0, x1, y1 = self.boxes[name]
        return ((x0 + x1) // 2 * w) // self.width, ((y0 + y1) // 2 * h) // self.height

    def on_colour(self, name):
        x0, y0, x1, y1 = self.boxes[name]
        at = (((y0 + y1) // 2) * self.width + (x0 + x1) // 2) * 3
        return tuple(self.held[name][at:at + 3])


class ScaledPictures:
    """Checks pictures of w x h pixels to be exact nearest-neighbour scalings of
    frames of fw x fh pixels, as the door scales: destination (x, y) copies source
    (x * fw // w, y * fh // h)."""

    def __init__(self, fw, fh, w=461, h=360):
        self.fw, self.fh, self.w, self.h = fw, fh, w, h
        self.columns = [(x * fw // w) * 3 for x in range(w)]
        self.rows = [y * fh // h for y in range(h)]
        # The first destination column and row that show each source column and row.
        self.first_x = [min(x for x in range(w) if x * fw // w == sx) for sx in range(fw)]
        self.first_y = [min(y for y in range(h) if y * fh // h == sy) for sy in range(fh)]

    def source(self, rgb):
        """The frame the picture shows, or None when it is no such scaling."""
        frame_rows = []
        for sy in range(self.fh):
            line = rgb[self.first_y[sy] * self.w * 3:(self.first_y[sy] + 1) * self.w * 3]
            frame_rows.append(b"".join(line[x * 3:x * 3 + 3] for x in self.first_x))
        scaled = {}
        for y, sy in enumerate(self.rows):
            if sy not in scaled:
                src = frame_rows[sy]
                scaled[sy] = b"".join(src[c:c + 3] for c in self.columns)
            if rgb[y * self.w * 3:(y + 1) * self.w * 3] != scaled[sy]:
                return None
        return frame_rows

    @staticmethod
    def moved_by(before, after, most=64):
        """How many pixels after is before moved left (its right edge new), or None."""
        for d in range(0, most + 1):
            if all(a[d * 3:] == b[:len(b) - d * 3] for a, b in zip(before, after)):
                return d
        return None


def size_and_colours(core_pictures, core, rom):
    """(frame width, frame height, the set of colours as 3-byte strings) of the
    core's frames of any ROM, from the frames core_pictures writes of it."""
    out = tempfile.mkdtemp(prefix="tolvane-core-frames-")
    try:
        args = [os.path.abspath(p) for p in (core_pictures, core, rom)] + [out]
        run = subprocess.run(args, cwd=out, capture_output=True, text=True, timeout=120, check=True)
        info = dict(line.split(None, 1) for line in run.stdout.splitlines() if line.strip())
        colours = set()
        for name in os.listdir(out):
            if name.endswith(".ppm"):
                _, _, rgb = read_ppm(os.path.join(out, name))
                colours |= {rgb[i:i + 3] for i in range(0, len(rgb), 3)}
        return int(info["width"]), int(info["height"]), colours
    finally:
        shutil.rmtree(out, ignore_errors=True)
