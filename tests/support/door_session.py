# SPDX-License-Identifier: GPL-2.0-or-later
"""A caller and a BBS in one: starts the real door binary the way a BBS does and
plays the caller's side of the connection: reads everything the door sends on a
thread, types keys, hangs up. The door gets the caller as BBSes hand one over:
link "socket" (a connected TCP socket inherited by the door, named on line 2 of
DOOR32.SYS), "pty" (standard I/O on a pseudo-terminal, line 2 -1), "telnet"
(through tolvane-host --io telnet: the caller is a telnet client, which answers
the option offers, sends Enter as CR NUL and doubles 0xFF) or "host" (through
tolvane-host --io socket, as a sysop tries the door). Also decodes what the door
sends: sixel pictures through libsixel's sixel2png (an independent decoder), JPEG XL
pictures through libjxl's djxl, and the sound clips from the APC store and inline
load commands. It can answer the door's start-up queries as a given terminal does.

Used by the end-to-end tests and by the play benchmark."""

import base64
import io
import os
import re
import resource
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time
import wave
import zlib

PICTURE_RE = re.compile(rb"\x1b\[2;12H(\x1bP.*?\x1b\\)", re.S)
# A JPEG XL picture drawn by SyncTERM at a pixel position: (x, y, base64 codestream).
JXL_PICTURE_RE = re.compile(rb"\x1b_SyncTERM:C;DrawJXLBlob;DX=(\d+);DY=(\d+);([A-Za-z0-9+/=]*)\x1b\\")
STORE_RE = re.compile(rb"\x1b_SyncTERM:C;S;nesa(\d)\.wav;([A-Za-z0-9+/=]*)\x1b\\")
BLOB_RE = re.compile(rb"\x1b_SyncTERM:A;LoadBlob;S=(\d+);([A-Za-z0-9+/=]*)\x1b\\")
# Any clip, stored (WAV or FLAC) or loaded inline; its file's base64 text is group 2.
CLIP_RE = re.compile(rb"\x1b_SyncTERM:(C;S;nesa\d\.(?:wav|flac)|A;LoadBlob;S=\d+);([A-Za-z0-9+/=]*)\x1b\\")
# Every SyncTERM APC string: the whole of what the sound costs on the wire.
APC_RE = re.compile(rb"\x1b_SyncTERM:[^\x1b]*\x1b\\")
LEVEL_RE = re.compile(rb"\x1b_SyncTERM:A;Volume;C=2;V=(\d+)\x1b\\")

# How SyncTERMs answer the door's queries in turn: size, capabilities and device
# attributes; then their cell size, the JPEG XL query, from CTerm 1.331 the FLAC
# query, and device attributes again. (query, reply) pairs, answered in order.
# SyncTERM 1.10 (CTerm 1.329) with the libjxl it loads, in its 80x24 mode of 8x16 cells.
SYNCTERM_JXL_ANSWERS = [
    (b"\x1b[c", b"\x1b[24;80R\x1b[<0;1;2;3;4;5;6;7c\x1b[=67;84;101;114;109;1;329c"),
    (b"\x1b[=3n", b"\x1b[=3;16;8n"),
    (b"\x1b_SyncTERM:Q;JXL\x1b\\", b"\x1b[=1;1-n"),
    (b"\x1b[c", b"\x1b[=67;84;101;114;109;1;329c"),
]
# A SyncTERM 1.332 whose libsndfile reads 8-bit FLAC, built without libjxl.
SYNCTERM_FLAC_ANSWERS = [
    (b"\x1b[c", b"\x1b[25;80R\x1b[<0;1;2;3;4;5;6;7c\x1b[=67;84;101;114;109;1;332c"),
    (b"\x1b[=3n", b"\x1b[=3;16;8n"),
    (b"\x1b_SyncTERM:Q;JXL\x1b\\", b"\x1b[=1;0-n"),
    (b"\x1b_SyncTERM:Q;libsndfileFormat;23;1\x1b\\", b"\x1b[=7;101;23;1;1n"),
    (b"\x1b[c", b"\x1b[=67;84;101;114;109;1;332c"),
]

# SyncTERM 1.10a (CTerm 1.332) as tried here, built without libjxl: the 8 among its
# own attributes says it reports physical keys going down and up.
SYNCTERM_KEY_REPORT_ANSWERS = [
    (b"\x1b[c", b"\x1b[24;80R\x1b[<0;1;2;3;4;5;6;7;8c\x1b[=67;84;101;114;109;1;332c"),
    (b"\x1b[=3n", b"\x1b[=3;16;8n"),
    (b"\x1b_SyncTERM:Q;JXL\x1b\\", b"\x1b[=1;0-n"),
    (b"\x1b_SyncTERM:Q;libsndfileFormat;23;1\x1b\\", b"\x1b[=7;101;23;1;0n"),
    (b"\x1b[c", b"\x1b[=67;84;101;114;109;1;332c"),
]
# SyncTERM's key reports on and off, as the door sends them for a game.
KEY_REPORTS_ON = b"\x1b[=1h"
KEY_REPORTS_OFF = b"\x1b[=1l"


class DoorSession:
    """One caller's connection to one door process."""

    def __init__(self, door_bin, workdir, caller="Ann ONeil-2", read_bytes_per_second=None,
                 receive_buffer=None, link="socket", host_bin=None, answers=()):
        self.workdir = workdir
        self.scripted_answers = list(answers)  # (query, reply) still to answer, in order
        self.answer_scan = 0  # where in the received bytes to look for the next query
        self.read_rate = read_bytes_per_second
        self.link = link
        self.master = None
        self.bbs_side = None
        self.telnet = None
        self.door_exit_re = re.compile(rb"door ended with exit code (\d+)")
        self.exit_code = None
        self.rusage = None
        self.lock = threading.Condition()
        self.data = bytearray()
        self.arrivals = []  # (monotonic time, bytes received by then), one per read
        self.closed = False
        if link == "pty":
            self._start_on_terminal(door_bin, workdir, caller)
        elif link in ("telnet", "host"):
            self._start_through_host(door_bin, host_bin, workdir, caller)
        else:
            self._start_on_socket(door_bin, workdir, caller, receive_buffer)
        self.started = time.monotonic()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        if link == "telnet":
            self._answer_telnet(caller)
        elif link == "host":
            self.wait_for(b"Your name: ")
            self.send(caller.encode() + b"\r")

    def _start_on_socket(self, door_bin, workdir, caller, receive_buffer):
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        self.client = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if receive_buffer:
            self.client.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.client.connect(listener.getsockname())
        self.bbs_side, _ = listener.accept()
        listener.close()
        fd = self.bbs_side.fileno()
        drop = os.path.join(workdir, "DOOR32.SYS")
        with open(drop, "w", newline="") as f:
            f.write("2\r\n%d\r\n38400\r\nTest BBS\r\n1\r\n%s\r\n%s\r\n10\r\n60\r\n1\r\n1\r\n"
                    % (fd, caller, caller))
        self.proc = subprocess.Popen([door_bin, drop], cwd=workdir, pass_fds=(fd,),
                                     stdin=subprocess.DEVNULL)

    def _start_on_terminal(self, door_bin, workdir, caller):
        """The door's standard input and output are a pseudo-terminal's slave side
        (in a session of its own, as BBSes start it); the caller holds the master."""
        self.master, slave = os.openpty()
        drop = os.path.join(workdir, "DOOR32.SYS")
        with open(drop, "w", newline="") as f:
            f.write("0\r\n-1\r\n38400\r\nTest BBS\r\n1\r\n%s\r\n%s\r\n10\r\n60\r\n1\r\n1\r\n"
                    % (caller, caller))
        self.proc = subprocess.Popen([door_bin, drop], cwd=workdir, stdin=slave, stdout=slave,
                                     start_new_session=True)
        os.close(slave)

    def _start_through_host(self, door_bin, host_bin, workdir, caller):
        """tolvane-host listens on a port of its own choice and hands the door the
        caller's socket, still speaking telnet for link "telnet"; the door's exit
        code comes from the host's log."""
        io = "telnet" if self.link == "telnet" else "socket"
        self.proc = subprocess.Popen([host_bin, "--listen", "127.0.0.1:0", "--dir", workdir,
                                      "--door", door_bin, "--io", io, "--ask-name"],
                                     stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        self.host_log = b""
        while b"listening on 127.0.0.1:" not in self.host_log:
            line = self.proc.stderr.readline()
            if not line:
                raise AssertionError("tolvane-host did not start: %r" % self.host_log)
            self.host_log += line
        port = int(re.search(rb"listening on 127\.0\.0\.1:(\d+)", self.host_log).group(1))
        threading.Thread(target=self._read_host_log, daemon=True).start()
        self.client = socket.create_connection(("127.0.0.1", port))
        if self.link == "telnet":
            self.telnet = TelnetClient()

    def _read_host_log(self):
        for line in self.proc.stderr:
            with self.lock:
                self.host_log += line
                self.lock.notify_all()

    def _answer_telnet(self, caller):
        """Answers the host's offers as a telnet client does, with a window size
        whose 255 columns put an IAC into the subnegotiation, and gives the name."""
        self.wait_for(b"Your name: ")
        self.client.sendall(b"\xff\xfd\x01\xff\xfd\x03\xff\xfb\x1f\xff\xfa\x1f\x00\xff\xff\x00\x32\xff\xf0")
        self.send(caller.encode() + b"\r")

    def _receive(self, chunk):
        if self.master is not None:
            try:
                return os.read(self.master, chunk)
            except OSError:
                return b""  # EIO: the door's side of the terminal has closed
        block = self.client.recv(chunk)
        # A block of option talk alone leaves nothing, which is not the end.
        while self.telnet and block:
            decoded = self.telnet.decode(block)
            if decoded:
                return decoded
            block = self.client.recv(chunk)
        return block

    def _read(self):
        chunk = 65536 if not self.read_rate else max(1024, self.read_rate // 50)
        began = time.monotonic()
        total = 0
        while True:
            try:
                block = self._receive(chunk)
            except OSError:
                block = b""
            with self.lock:
                if not block:
                    self.closed = True
                    self.lock.notify_all()
                    return
                self.data += block
                self.arrivals.append((time.monotonic(), len(self.data)))
                self.lock.notify_all()
                replies = self._take_answers()
            for reply in replies:
                self.send(reply)
            total += len(block)
            if self.read_rate:
                ahead = total / self.read_rate - (time.monotonic() - began)
                if ahead > 0:
                    time.sleep(ahead)

    def _take_answers(self):
        """The replies to queries that have now arrived, in order; held under the lock."""
        replies = []
        while self.scripted_answers:
            query, reply = self.scripted_answers[0]
            at = self.data.find(query, self.answer_scan)
            if at < 0:
                break
            self.answer_scan = at + len(query)
            self.scripted_answers.pop(0)
            replies.append(reply)
        return replies

    def received(self):
        with self.lock:
            return bytes(self.data)

    def arrival_time(self, offset):
        """When the byte at offset (0-based) arrived."""
        with self.lock:
            lo, hi = 0, len(self.arrivals) - 1
            while lo < hi:
                mid = (lo + hi) // 2
                if self.arrivals[mid][1] > offset:
                    hi = mid
                else:
                    lo = mid + 1
            return self.arrivals[lo][0]

    def length(self):
        with self.lock:
            return len(self.data)

    def wait_for(self, needle, start=0, timeout=15.0):
        """Waits until needle (bytes or a compiled regex) appears at or after start;
        returns the offset just past it. Fails the run when it never comes."""
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                if isinstance(needle, bytes):
                    at = self.data.find(needle, start)
                    if at >= 0:
                        return at + len(needle)
                else:
                    m = needle.search(self.data, start)
                    if m:
                        return m.end()
                left = deadline - time.monotonic()
                if left <= 0 or self.closed:
                    tail = bytes(self.data[-300:])
                    raise AssertionError("never received %r (closed=%s); last bytes: %r"
                                         % (needle, self.closed, tail))
                self.lock.wait(min(left, 0.5))

    def wait_for_count(self, regex, count, start=0, timeout=15.0):
        """Waits until regex has matched count times at or after start; returns the
        offset just past the last of them."""
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                at, found = start, 0
                while found < count:
                    m = regex.search(self.data, at)
                    if not m:
                        break
                    at, found = m.end(), found + 1
                if found == count:
                    return at
                # Later searches go on from the last match found.
                start, count = at, count - found
                left = deadline - time.monotonic()
                if left <= 0 or self.closed:
                    raise AssertionError("%d more of %r never came (closed=%s)"
                                         % (count, regex.pattern, self.closed))
                self.lock.wait(min(left, 0.5))

    def send(self, keys):
        if self.master is not None:
            os.write(self.master, keys)
        elif self.telnet:
            self.client.sendall(TelnetClient.encode(keys))
        else:
            self.client.sendall(keys)

    def hang_up(self):
        if self.master is not None:
            os.close(self.master)
            self.master = None
            return
        self.client.shutdown(socket.SHUT_RDWR)
        self.client.close()

    def wait_exit(self, timeout=20.0):
        """The door's exit code; its resource usage lands in self.rusage."""
        deadline = time.monotonic() + timeout
        if self.link in ("telnet", "host"):
            return self._wait_exit_through_host(deadline)
        while self.exit_code is None:
            pid, status, usage = os.wait4(self.proc.pid, os.WNOHANG)
            if pid:
                self.exit_code = os.waitstatus_to_exitcode(status)
                self.rusage = usage
                self.proc.returncode = self.exit_code
                break
            if time.monotonic() > deadline:
                self.proc.kill()
                raise AssertionError("the door did not end")
            time.sleep(0.02)
        if self.bbs_side:
            self.bbs_side.close()  # the BBS closes the socket once the door has returned
        return self.exit_code

    def _wait_exit_through_host(self, deadline):
        with self.lock:
            while not self.door_exit_re.search(self.host_log):
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("the door did not end: %r" % self.host_log[-500:])
                self.lock.wait(min(left, 0.5))
            self.exit_code = int(self.door_exit_re.search(self.host_log).group(1))
        self.proc.terminate()
        self.proc.wait(timeout=20)
        return self.exit_code

    def close(self):
        if self.exit_code is None or self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
            if self.exit_code is None:
                self.exit_code = -1
        if self.master is not None:
            os.close(self.master)
            self.master = None
        try:
            if self.link != "pty":
                self.client.close()
        except OSError:
            pass


class TelnetClient:
    """The caller's side of a telnet connection: what the door sends is read
    with option talk taken out and doubled 0xFF made one; keys go out with Enter
    as CR NUL and 0xFF doubled."""

    def __init__(self):
        self.state = "data"

    def decode(self, block):
        out = bytearray()
        for b in block:
            if self.state == "data":
                if b == 255:
                    self.state = "iac"
                else:
                    out.append(b)
            elif self.state == "iac":
                if b == 255:
                    out.append(b)
                    self.state = "data"
                elif b == 250:
                    self.state = "sub"
                elif 251 <= b <= 254:
                    self.state = "option"
                else:
                    self.state = "data"
            elif self.state == "option":
                self.state = "data"
            elif self.state == "sub":
                self.state = "sub_iac" if b == 255 else "sub"
            else:
                self.state = "data" if b == 240 else "sub"
        return bytes(out)

    @staticmethod
    def encode(keys):
        return keys.replace(b"\xff", b"\xff\xff").replace(b"\r", b"\r\x00")


def door_dir(rom_path, rom_name, module, render_fps=None, parts=True):
    """A fresh door working directory with tolvane.ini and one ROM; parts=False
    has every picture go whole."""
    work = tempfile.mkdtemp(prefix="tolvane-e2e-")
    os.makedirs(os.path.join(work, "roms"))
    shutil.copy(rom_path, os.path.join(work, "roms", rom_name))
    with open(os.path.join(work, "tolvane.ini"), "w", newline="") as f:
        f.write("[core]\r\nmodule=%s\r\n" % module)
        if render_fps or not parts:
            f.write("[video]\r\n")
        if render_fps:
            f.write("render_fps=%d\r\n" % render_fps)
        if not parts:
            f.write("parts=off\r\n")
    return work


def pictures(data, start=0):
    """The sixel pictures sent at the game's picture position, in order."""
    return [m.group(1) for m in PICTURE_RE.finditer(data, start)]


def jxl_pictures(data, start=0):
    """The JPEG XL pictures drawn, in order, as (x, y, codestream)."""
    return [(int(m.group(1)), int(m.group(2)), base64.b64decode(m.group(3)))
            for m in JXL_PICTURE_RE.finditer(data, start)]


def decode_jxl(codestream):
    """(width, height, rgb bytes) of a JPEG XL codestream, as djxl (libjxl's own
    decoder, the one SyncTERM loads) decodes it on one thread."""
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, "p.jxl")
        dst = os.path.join(d, "p.ppm")
        with open(src, "wb") as f:
            f.write(codestream)
        subprocess.run(["djxl", src, dst, "--num_threads=1", "--quiet"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(dst, "rb") as f:
            ppm = f.read()
    m = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", ppm)
    assert m, "djxl wrote no 8-bit PPM"
    w, h = int(m.group(1)), int(m.group(2))
    return w, h, ppm[m.end():m.end() + w * h * 3]


def decode_sixel(sixel):
    """(width, height, rgb bytes) of a sixel picture, as sixel2png decodes it."""
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, "p.six")
        dst = os.path.join(d, "p.png")
        with open(src, "wb") as f:
            f.write(sixel)
        subprocess.run(["sixel2png", "-i", src, "-o", dst], check=True)
        with open(dst, "rb") as f:
            return read_png(f.read())


def read_png(png):
    """Decodes an 8-bit, non-interlaced PNG (grey, RGB, palette or RGBA) to RGB."""
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    at = 8
    idat = b""
    palette = b""
    while at < len(png):
        n, kind = struct.unpack(">I4s", png[at:at + 8])
        body = png[at + 8:at + 8 + n]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and interlace == 0, "only 8-bit non-interlaced PNG"
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            idat += body
        at += 12 + n
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    raw = zlib.decompress(idat)
    stride = width * channels
    rows = []
    prev = bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - channels] if x >= channels else 0
            b = prev[x]
            c = prev[x - channels] if x >= channels else 0
            if f == 1:
                line[x] = (line[x] + a) & 255
            elif f == 2:
                line[x] = (line[x] + b) & 255
            elif f == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[x] = (line[x] + pred) & 255
        rows.append(bytes(line))
        prev = line
    out = bytearray()
    for line in rows:
        for x in range(width):
            px = line[x * channels:(x + 1) * channels]
            if colour == 0 or colour == 4:
                out += bytes((px[0],) * 3)
            elif colour == 3:
                out += palette[px[0] * 3:px[0] * 3 + 3]
            else:
                out += px[:3]
    return width, height, bytes(out)


# Any picture the door draws: a sixel picture at a cursor cell (row, column,
# sixel) or a JPEG XL blob at a pixel (x, y, base64 codestream).
ANY_PICTURE_RE = re.compile(rb"\x1b\[(\d+);(\d+)H(\x1bP.*?\x1b\\)|"
                            rb"\x1b_SyncTERM:C;DrawJXLBlob;DX=(\d+);DY=(\d+);([A-Za-z0-9+/=]*)\x1b\\", re.S)


class GameScreen:
    """The game's picture as the caller's screen shows it. The door sends a
    picture whole (at row 2, column 12, 461x360) or as the parts that changed,
    each drawn over what is there: sixel at its cursor cell, JPEG XL at its
    pixel. paint() reads what arrived since it last read and paints each picture
    and part, decoded by sixel2png or djxl, over the last whole picture; and
    after each update the screen is kept as (offset just past it, RGB bytes).
    To a terminal that answers, each update ends with the status query, so parts
    that follow one another with nothing between are one update; to one that
    does not (group_parts=False), updates can follow one another with nothing
    between, and the screen is kept after each part (parts of one update each
    cover what changed in their own box)."""

    def __init__(self, cell=(8, 16), row=2, column=12, size=(461, 360), group_parts=True):
        self.cell = cell
        self.group_parts = group_parts
        self.x0, self.y0 = (column - 1) * cell[0], (row - 1) * cell[1]
        self.width, self.height = size
        self.rgb = None  # nothing known before the first whole picture
        self.updates = []
        self.read_to = 0

    def _paint(self, x, y, w, h, rgb):
        """Paints a decoded picture at screen pixel x, y; 1 when it was the whole picture."""
        if (x, y, w, h) == (self.x0, self.y0, self.width, self.height):
            self.rgb = bytearray(rgb)
            return True
        if self.rgb is None:
            return False  # another screen's picture (the how-to screen's)
        px, py = x - self.x0, y - self.y0
        assert 0 <= px and 0 <= py and px + w <= self.width and py + h <= self.height, \
            "a part at %d,%d of %dx%d outside the game's picture" % (px, py, w, h)
        for row in range(h):
            at = ((py + row) * self.width + px) * 3
            self.rgb[at:at + w * 3] = rgb[row * w * 3:(row + 1) * w * 3]
        return True

    def paint(self, data):
        """Paints every picture received since the last call; returns the updates
        kept, [(end offset, RGB bytes)], in order."""
        for m in ANY_PICTURE_RE.finditer(data, self.read_to):
            self.read_to = m.end()
            if m.group(3) is not None:
                w, h, rgb = decode_sixel(m.group(3))
                x, y = (int(m.group(2)) - 1) * self.cell[0], (int(m.group(1)) - 1) * self.cell[1]
            else:
                w, h, rgb = decode_jxl(base64.b64decode(m.group(6)))
                x, y = int(m.group(4)), int(m.group(5))
            if not self._paint(x, y, w, h, rgb):
                continue
            if self.group_parts and self.updates and self.updates[-1][0] == m.start():
                self.updates[-1] = (m.end(), bytes(self.rgb))  # a part of the same update
            else:
                self.updates.append((m.end(), bytes(self.rgb)))
        return self.updates

    def after(self, data, start):
        """The updates that end past start, painting what arrived first."""
        return [u for u in self.paint(data) if u[0] > start]


def blob_files(data, start=0):
    """The files of the clips loaded inline (LoadBlob), in order, as bytes."""
    return [base64.b64decode(m.group(2)) for m in BLOB_RE.finditer(data, start)]


def wav_clips(data, start=0):
    """The WAV clips stored on the terminal, in order, as wave.Wave_read objects."""
    return [wave.open(io.BytesIO(base64.b64decode(m.group(2))))
            for m in STORE_RE.finditer(data, start)]


def children_rusage():
    return resource.getrusage(resource.RUSAGE_CHILDREN)
