"""A caller and a BBS in one: starts the real door binary the way a BBS does (a
connected TCP socket inherited by the door, named on line 2 of DOOR32.SYS) and
plays the caller's side of the connection: reads everything the door sends on a
thread, types keys, hangs up. Also decodes what the door sends: sixel pictures
through libsixel's sixel2png (an independent decoder) and WAV clips from the APC
store commands.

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
STORE_RE = re.compile(rb"\x1b_SyncTERM:C;S;nesa(\d)\.wav;([A-Za-z0-9+/=]*)\x1b\\")


class DoorSession:
    """One caller's connection to one door process."""

    def __init__(self, door_bin, workdir, caller="Ann ONeil-2", read_bytes_per_second=None,
                 receive_buffer=None):
        self.workdir = workdir
        self.read_rate = read_bytes_per_second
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
        self.started = time.monotonic()
        self.exit_code = None
        self.rusage = None
        self.lock = threading.Condition()
        self.data = bytearray()
        self.arrivals = []  # (monotonic time, bytes received by then), one per read
        self.closed = False
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        chunk = 65536 if not self.read_rate else max(1024, self.read_rate // 50)
        began = time.monotonic()
        total = 0
        while True:
            try:
                block = self.client.recv(chunk)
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
            total += len(block)
            if self.read_rate:
                ahead = total / self.read_rate - (time.monotonic() - began)
                if ahead > 0:
                    time.sleep(ahead)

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
        self.client.sendall(keys)

    def hang_up(self):
        self.client.shutdown(socket.SHUT_RDWR)
        self.client.close()

    def wait_exit(self, timeout=20.0):
        """The door's exit code; its resource usage lands in self.rusage."""
        deadline = time.monotonic() + timeout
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
        self.bbs_side.close()  # the BBS closes the socket once the door has returned
        return self.exit_code

    def close(self):
        if self.exit_code is None:
            self.proc.kill()
            self.wait_exit()
        try:
            self.client.close()
        except OSError:
            pass


def door_dir(rom_path, rom_name, module, render_fps=None):
    """A fresh door working directory with tolvane.ini and one ROM."""
    work = tempfile.mkdtemp(prefix="tolvane-e2e-")
    os.makedirs(os.path.join(work, "roms"))
    shutil.copy(rom_path, os.path.join(work, "roms", rom_name))
    with open(os.path.join(work, "tolvane.ini"), "w", newline="") as f:
        f.write("[core]\r\nmodule=%s\r\n" % module)
        if render_fps:
            f.write("[video]\r\nrender_fps=%d\r\n" % render_fps)
    return work


def pictures(data, start=0):
    """The sixel pictures sent at the game's picture position, in order."""
    return [m.group(1) for m in PICTURE_RE.finditer(data, start)]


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


def wav_clips(data, start=0):
    """The WAV clips stored on the terminal, in order, as wave.Wave_read objects."""
    return [wave.open(io.BytesIO(base64.b64decode(m.group(2))))
            for m in STORE_RE.finditer(data, start)]


def children_rusage():
    return resource.getrusage(resource.RUSAGE_CHILDREN)
