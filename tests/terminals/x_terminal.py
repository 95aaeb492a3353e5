# SPDX-License-Identifier: GPL-2.0-or-later
"""Real terminals on a virtual X display, driven like a person drives them: a
headless Xvfb, xterm or mlterm in a window of 80x25 cells whose program is a plain
TCP connection (socat) to the door's launcher, keys typed through the X server
with xdotool, and what the window shows read back from screenshots.

Each terminal is given a font by name, but fontconfig hands mlterm another one
where the named font is missing or overruled, so the cell size is whatever the
machine makes of it: the screen is far larger than any 80x25 window of a sane
font, each window is checked to lie wholly on the screen, and screenshots take
only the part of the screen that the windows cover.

ImageMagick's import and convert are called by their full paths: a stand-in
`convert` earlier on PATH must not take their place."""

import os
import re
import shutil
import subprocess
import time

IMPORT = "/usr/bin/import"
CONVERT = "/usr/bin/convert"
COLUMNS, ROWS = 80, 25
# Where Xt programs such as xterm look for resource files besides HOME.
X_RESOURCE_VARIABLES = ("XENVIRONMENT", "XAPPLRESDIR", "XUSERFILESEARCHPATH")
# Room for cells of up to 20x40 pixels.
SCREEN_W, SCREEN_H = 1600, 1000


def percent(v):
    """A colour component 0..255 as the door writes it into a sixel picture."""
    return (v * 100 + 127) // 255


# How each terminal turns a sixel percentage back into an 8-bit component.
# xterm scales to 16 bits and keeps the high byte; mlterm scales straight to 8.
COLOUR_RULES = {
    "xterm": lambda p: (p * 65535 // 100) >> 8,
    "mlterm": lambda p: p * 255 // 100,
}


def shown_colour_table(kind):
    """bytes.translate table: a source component to the one the terminal shows
    after the round trip through the picture's percentages."""
    rule = COLOUR_RULES[kind]
    return bytes(rule(percent(v)) for v in range(256))


class Shot:
    """One screenshot: width, height and packed RGB bytes."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def pixel(self, x, y):
        at = (y * self.width + x) * 3
        return tuple(self.rgb[at:at + 3])

    def region(self, x, y, w, h):
        """The packed RGB bytes of a rectangle (clipped to the shot)."""
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.width, x + w), min(self.height, y + h)
        if x1 <= x0 or y1 <= y0:
            return b""
        stride = self.width * 3
        return b"".join(self.rgb[r * stride + x0 * 3:r * stride + x1 * 3] for r in range(y0, y1))

    def save_png(self, path, x=0, y=0, w=None, h=None):
        w = self.width - x if w is None else w
        h = self.height - y if h is None else h
        ppm = b"P6\n%d %d\n255\n" % (w, h) + self.region(x, y, w, h)
        # No time stamps in the file, so that the same screen gives the same bytes.
        subprocess.run([CONVERT, "ppm:-", "-strip", "-define", "png:exclude-chunks=date,time",
                        "png:" + path], input=ppm, check=True)


def parse_ppm(data):
    m = re.match(rb"P6\s+(?:#[^\n]*\n\s*)*(\d+)\s+(\d+)\s+(\d+)\s", data)
    if not m or m.group(3) != b"255":
        raise RuntimeError("screenshot is not an 8-bit PPM")
    w, h = int(m.group(1)), int(m.group(2))
    rgb = data[m.end():m.end() + w * h * 3]
    if len(rgb) != w * h * 3:
        raise RuntimeError("screenshot is short")
    return Shot(w, h, rgb)


class Display:
    """A private Xvfb; the server picks a free display number itself. extra: more
    of the server's options."""

    def __init__(self, width=SCREEN_W, height=SCREEN_H, extra=()):
        self.width, self.height = width, height
        # The top-left part of the screen that the windows opened so far cover.
        self.used_w = self.used_h = 0
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % (width, height),
             "-nolisten", "tcp", "-noreset", *extra],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as r:
            while not number.endswith(b"\n"):
                c = r.read(1)
                if not c:
                    break
                number += c
        if not number.strip():
            self.proc.kill()
            raise RuntimeError("Xvfb did not start")
        self.name = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.name)

    def run(self, *args, **kw):
        return subprocess.run(list(args), env=self.env, capture_output=True, **kw)

    def cover(self, x, y, width, height):
        """Notes a window's rectangle; False when it does not lie wholly on the screen."""
        if x < 0 or y < 0 or x + width > self.width or y + height > self.height:
            return False
        self.used_w, self.used_h = max(self.used_w, x + width), max(self.used_h, y + height)
        return True

    def shot(self):
        """The screen from its top-left corner, so that pixel positions are the
        screen's own, as far as the windows reach (the whole screen before any)."""
        crop = ["-crop", "%dx%d+0+0" % (self.used_w, self.used_h)] if self.used_w else []
        out = self.run(IMPORT, "-window", "root", *crop, "-depth", "8", "ppm:-", check=True).stdout
        return parse_ppm(out)

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def terminal_command(kind, title, program, rows=ROWS, sixel=True):
    """The command line of a terminal of 80 columns and the given rows, with no
    border or scrollbar, so that its window is exactly the character grid. An
    xterm without sixel is xterm as it starts by default (a VT420, which shows
    no sixel pictures and says so in its device attributes)."""
    if kind == "xterm":
        model = ["-ti", "vt340", "-xrm", "XTerm*decTerminalID: vt340",
                 "-xrm", "XTerm*numColorRegisters: 256"] if sixel else []
        return ["xterm"] + model + ["-fn", "10x20", "-b", "0",
                "-bg", "black", "-fg", "white", "-geometry", "%dx%d+0+0" % (COLUMNS, rows),
                "-T", title, "-e"] + program
    if not sixel:
        raise ValueError("only xterm runs without sixel")
    if kind == "mlterm":
        return ["mlterm", "--geometry=%dx%d+0+0" % (COLUMNS, rows), "--sb=false", "--border=0",
                "--bg=black", "--fg=white", "--deffont=DejaVu Sans Mono", "--fontsize=16", "--logmsg=false",
                "--title=" + title, "-e"] + program
    raise ValueError(kind)


class Terminal:
    """One terminal window connected to 127.0.0.1:port, with its character grid
    worked out from the window: the window holds exactly 80 columns and `rows`
    rows (25 unless told)."""

    def __init__(self, display, kind, port, home, rows=ROWS, sixel=True):
        self.display, self.kind, self.rows = display, kind, rows
        self.title = "tolvane-e2e-%s-%d" % (kind, port)
        # The connection ends when the door returns; the shell then keeps the
        # window open so that the last screen can still be read.
        program = ["sh", "-c", "stty raw -echo; socat - TCP:127.0.0.1:%d; sleep 600" % port]
        # A private HOME, and none of the caller's X resource files, which could
        # give the terminal another font or colours.
        env = {k: v for k, v in display.env.items() if k not in X_RESOURCE_VARIABLES}
        env["HOME"] = home
        self.proc = subprocess.Popen(terminal_command(kind, self.title, program, rows, sixel), env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            self._place(display, rows)
        except Exception:
            # The caller gets no Terminal to close: the window must not outlive the check.
            self.close()
            raise
        self.colour_table = shown_colour_table(kind)

    def _place(self, display, rows):
        self.window = self._find_window(10.0)
        self.x, self.y, self.width, self.height = self._geometry()
        found = "%s window %dx%d at (%d,%d)" % (self.kind, self.width, self.height, self.x, self.y)
        if self.width % COLUMNS or self.height % rows:
            raise RuntimeError("%s is not a grid of %dx%d cells" % (found, COLUMNS, rows))
        # Pixels off the screen cannot be read, and a row read there would look
        # inked from end to end: a window that does not fit stops the check here.
        if not display.cover(self.x, self.y, self.width, self.height):
            raise RuntimeError("%s, cells %dx%d, does not fit the %dx%d screen"
                               % (found, self.width // COLUMNS, self.height // rows,
                                  display.width, display.height))
        self.cell_w, self.cell_h = self.width // COLUMNS, self.height // rows

    def _find_window(self, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("%s exited with %s" % (self.kind, self.proc.returncode))
            out = self.display.run("xdotool", "search", "--name", "^%s$" % self.title).stdout.split()
            if out:
                return out[0].decode()
            time.sleep(0.05)
        raise RuntimeError("no %s window within %.0f s" % (self.kind, timeout))

    def _geometry(self):
        """The window's absolute position and size once it is mapped at its
        final size (a terminal may resize itself right after mapping)."""
        last = None
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            info = self.display.run("xwininfo", "-id", self.window).stdout.decode()
            values = {k: int(v) for k, v in re.findall(
                r"(Absolute upper-left X|Absolute upper-left Y|Width|Height|Border width):\s+(-?\d+)", info)}
            if len(values) < 5:
                time.sleep(0.1)
                continue
            # The absolute corner is that of the X border around the window.
            border = values["Border width"]
            g = (values["Absolute upper-left X"] + border, values["Absolute upper-left Y"] + border,
                 values["Width"], values["Height"])
            if "IsViewable" in info and g == last:
                return g
            last = g
            time.sleep(0.1)
        raise RuntimeError("%s window never settled" % self.kind)

    def cell(self, row, column):
        """Screen pixel of the top-left corner of a cell (both counted from 1)."""
        return self.x + (column - 1) * self.cell_w, self.y + (row - 1) * self.cell_h

    def window_shot(self, shot):
        return Shot(self.width, self.height, shot.region(self.x, self.y, self.width, self.height))

    def focus(self):
        """Without a window manager the keyboard follows the pointer."""
        self.display.run("xdotool", "mousemove", str(self.x + self.width // 2),
                         str(self.y + self.height // 2), check=True)

    def keys(self, *names):
        self.focus()
        self.display.run("xdotool", "key", "--delay", "40", *names, check=True)

    def type(self, text):
        self.focus()
        self.display.run("xdotool", "type", "--delay", "40", text, check=True)

    def close(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, 15)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, 9)
                self.proc.wait()


def wait_for(display, what, check, timeout, on_timeout=None):
    """Takes screenshots until check(shot) gives a true value, and returns it.
    check may return a falsy value with a reason: (False, "why"). On time-out the
    last screenshot goes to on_timeout and the last reason is raised."""
    deadline = time.monotonic() + timeout
    reason = "nothing yet"
    shot = None
    while True:
        shot = display.shot()
        result = check(shot)
        ok, why = result if isinstance(result, tuple) else (result, "")
        if ok:
            return shot
        reason = why or reason
        if time.monotonic() > deadline:
            if on_timeout:
                on_timeout(shot)
            raise AssertionError("%s: not seen within %.0f s (%s)" % (what, timeout, reason))


def tools_missing():
    need = ["Xvfb", "xterm", "mlterm", "xdotool", "socat", "xwininfo"]
    missing = [t for t in need if not shutil.which(t)]
    missing += [p for p in (IMPORT, CONVERT) if not os.access(p, os.X_OK)]
    return missing
