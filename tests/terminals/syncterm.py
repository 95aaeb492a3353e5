# SPDX-License-Identifier: GPL-2.0-or-later
"""SyncTERM, the terminal most callers play in, driven like the X terminals: built
from its source into .deps/syncterm (tools/build-syncterm.sh), run on the virtual
X display in its SDL output with its own HOME and XDG folders, an 80x25 custom
screen of 8x16 cells at scale 1 (a window of 640x400, its status bar the last
row), and a raw connection to a port through an entry of its own dialing list.

Its sound goes to a PulseAudio server of the caller's own (SoundServer): a null
sink whose monitor is recorded. Between SyncTERM and the door sits a relay
(Relay) that keeps every byte the door sent, so a check can tell what the door
chose to send (JPEG XL pictures, FLAC clips) apart from what the screen shows."""

import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

import x_terminal as xt

COLUMNS, ROWS = 80, 25
CELL_W, CELL_H = 8, 16
# The status bar takes SyncTERM's last row: the door has the rows above it.
TEXT_ROWS = ROWS - 1
LIST_ENTRY = "tolvane-host"
# Where tools/build-syncterm.sh puts it, from the top of the checkout.
BUILT = os.path.join(".deps", "syncterm", "syncterm")


def identity_table():
    # JPEG XL pictures are lossless and SyncTERM draws them as they are.
    return bytes(range(256))


def sixel_table():
    """A source component as SyncTERM shows it from a sixel picture: the percentage
    scaled to 16 bits for its palette, which keeps the high byte (src/conio)."""
    return bytes(((xt.percent(v) * 65535 // 100) >> 8) for v in range(256))


def settings_text():
    """syncterm.ini: SDL's own window, the custom mode of 80x25 cells of 8x16 with
    no aspect correction (8:5 is 640:400), no scaling, nothing asked on leaving,
    and sound through PulseAudio only."""
    return "".join("%s=%s\n" % kv for kv in [
        ("OutputMode", "SDL"), ("ScreenMode", "Custom"),
        ("CustomColumns", COLUMNS), ("CustomRows", ROWS), ("CustomFontHeight", CELL_H),
        ("CustomAspectWidth", COLUMNS * CELL_W // 80), ("CustomAspectHeight", ROWS * CELL_H // 80),
        ("ScalingFactor", 1), ("ExternalScaling", "false"),
        ("PromptSave", "false"), ("ConfirmClose", "false"),
        ("AudioModes", "PulseAudio"),
    ])


def list_text(port):
    return ("[%s]\nAddress=127.0.0.1\nPort=%d\nConnectionType=Raw\nScreenMode=Custom\n"
            "Font=Codepage 437 English\n" % (LIST_ENTRY, port))


class SoundServer:
    """A PulseAudio server in a folder of its own with one null sink; record()
    takes what reaches the sink from its monitor as 16-bit mono samples."""

    RATE = 48000

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="tolvane-pulse-")
        self.socket = os.path.join(self.dir, "native")
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("PULSE_")}
        self.env.update(HOME=self.dir, XDG_RUNTIME_DIR=self.dir, PULSE_RUNTIME_PATH=self.dir,
                        XDG_CONFIG_HOME=self.dir, PULSE_STATE_PATH=self.dir)
        self.server = "unix:" + self.socket
        self.proc = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--disable-shm=yes",
             "--use-pid-file=no", "-F", "/dev/null", "--log-target=stderr",
             "--load=module-native-protocol-unix socket=%s auth-anonymous=1" % self.socket,
             "--load=module-null-sink sink_name=tolvane rate=%d channels=2" % self.RATE],
            env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE, start_new_session=True)
        self.env["PULSE_SERVER"] = self.server
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("pulseaudio exited: %s" % self.proc.stderr.read().decode(errors="replace"))
            if subprocess.run(["pactl", "info"], env=self.env, capture_output=True).returncode == 0:
                return
            time.sleep(0.1)
        self.close()
        raise RuntimeError("pulseaudio did not answer within 15 s")

    def record(self, seconds):
        """seconds of what the sink plays, as a list of samples (-32768..32767)."""
        return self.record_timed(seconds)[0]

    def record_timed(self, seconds):
        """(samples, when): record()'s samples, and the time.monotonic() at which the
        first of them reached the sink: of every read, its time less the samples
        read so far, the earliest (a read can only come late)."""
        want = int(seconds * self.RATE) * 2
        rec = subprocess.Popen(["parec", "--device=tolvane.monitor", "--raw", "--format=s16le",
                                "--channels=1", "--rate=%d" % self.RATE, "--latency-msec=20"],
                               env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        data = bytearray()
        first = None
        try:
            deadline = time.monotonic() + seconds + 10
            while len(data) < want and time.monotonic() < deadline:
                chunk = rec.stdout.read1(65536)
                if not chunk:
                    break
                data += chunk
                began = time.monotonic() - len(data) / 2 / self.RATE
                first = began if first is None else min(first, began)
        finally:
            rec.kill()
            rec.wait()
        data = bytes(data[:want - want % 2])
        return list(memoryview(data).cast("h")), first

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


class Relay:
    """Listens on a port of its own and joins the one connection it takes to
    127.0.0.1:target, keeping what comes from there (the door's bytes) and what
    goes there (the terminal's answers and keys)."""

    def __init__(self, target):
        self.target = target
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.sent = bytearray()
        self.typed = bytearray()
        self.passed = []  # (time.monotonic(), bytes of sent passed on to the terminal by then)
        self.lock = threading.Lock()
        self.closed = threading.Event()
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        try:
            term, _ = self.listener.accept()
        except OSError:
            return
        door = socket.create_connection(("127.0.0.1", self.target))

        def pump(src, dst, keep):
            try:
                while True:
                    data = src.recv(65536)
                    if not data:
                        break
                    with self.lock:
                        keep += data
                    dst.sendall(data)
                    if keep is self.sent:
                        with self.lock:
                            self.passed.append((time.monotonic(), len(self.sent)))
            except OSError:
                pass
            # One side gone: the other hears the close.
            for s in (src, dst):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

        up = threading.Thread(target=pump, args=(term, door, self.typed), daemon=True)
        up.start()
        pump(door, term, self.sent)
        up.join(5)
        term.close()
        door.close()
        self.closed.set()

    def got(self):
        with self.lock:
            return bytes(self.sent)

    def answered(self):
        with self.lock:
            return bytes(self.typed)

    def passed_at(self, offset):
        """When the door's byte at offset went on to the terminal; None if not yet."""
        with self.lock:
            return next((t for t, n in self.passed if n > offset), None)

    def close(self):
        self.listener.close()


class SyncTerm:
    """SyncTERM connected to 127.0.0.1:port, with the same reading surface as
    x_terminal.Terminal: the window's place, its cells, keys and screenshots.
    rows are the door's rows, the status bar's excluded."""

    kind = "SyncTERM"

    def __init__(self, display, program, port, sound=None):
        self.display, self.rows = display, TEXT_ROWS
        self.home = tempfile.mkdtemp(prefix="tolvane-syncterm-home-")
        config = os.path.join(self.home, ".config")
        os.makedirs(os.path.join(config, "syncterm"))
        with open(os.path.join(config, "syncterm", "syncterm.ini"), "w") as f:
            f.write("[SyncTERM]\n" + settings_text())
        with open(os.path.join(config, "syncterm", "syncterm.lst"), "w") as f:
            f.write(list_text(port))
        env = {k: v for k, v in display.env.items()
               if k not in xt.X_RESOURCE_VARIABLES and not k.startswith(("XDG_", "PULSE_", "SDL_"))}
        env.update(HOME=self.home, XDG_CONFIG_HOME=config,
                   XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                   XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                   XDG_DOWNLOAD_DIR=os.path.join(self.home, "Downloads"))
        if sound:
            env["PULSE_SERVER"] = sound.server
        else:
            env["PULSE_SERVER"] = "unix:" + os.path.join(self.home, "no-sound-server")
        self.log = open(os.path.join(self.home, "syncterm.log"), "w+b")
        self.proc = subprocess.Popen([os.path.abspath(program), LIST_ENTRY], env=env, cwd=self.home,
                                     stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
                                     start_new_session=True)
        try:
            self._place()
        except Exception:
            self.close()
            raise
        self.colour_table = identity_table()

    def _place(self):
        deadline = time.monotonic() + 15
        self.window = None
        while time.monotonic() < deadline and not self.window:
            if self.proc.poll() is not None:
                raise RuntimeError("SyncTERM exited with %s: %s" % (self.proc.returncode, self.output()))
            out = self.display.run("xdotool", "search", "--pid", str(self.proc.pid),
                                   "--name", "^SyncTERM").stdout.split()
            if out:
                self.window = out[-1].decode()
            else:
                time.sleep(0.05)
        if not self.window:
            raise RuntimeError("no SyncTERM window within 15 s")
        last = None
        while time.monotonic() < deadline:
            info = self.display.run("xwininfo", "-id", self.window).stdout.decode()
            g = tuple(int(line.split(":")[1]) for line in info.splitlines()
                      if line.strip().startswith(("Absolute upper-left X", "Absolute upper-left Y",
                                                  "Width:", "Height:")))
            if len(g) == 4 and "IsViewable" in info and g == last:
                break
            last = g
            time.sleep(0.1)
        else:
            raise RuntimeError("SyncTERM window never settled")
        self.x, self.y, self.width, self.height = last
        if (self.width, self.height) != (COLUMNS * CELL_W, ROWS * CELL_H):
            raise RuntimeError("SyncTERM window %dx%d, not %dx%d" % (
                self.width, self.height, COLUMNS * CELL_W, ROWS * CELL_H))
        if not self.display.cover(self.x, self.y, self.width, self.height):
            raise RuntimeError("SyncTERM window at (%d,%d) leaves the screen" % (self.x, self.y))
        self.cell_w, self.cell_h = CELL_W, CELL_H

    def output(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")[-2000:]

    def cell(self, row, column):
        return self.x + (column - 1) * self.cell_w, self.y + (row - 1) * self.cell_h

    def window_shot(self, shot):
        return xt.Shot(self.width, self.height, shot.region(self.x, self.y, self.width, self.height))

    def focus(self):
        self.display.run("xdotool", "mousemove", str(self.x + self.width // 2),
                         str(self.y + self.height // 2), check=True)

    def keys(self, *names):
        self.focus()
        self.display.run("xdotool", "key", "--delay", "40", *names, check=True)

    def key_down(self, *names):
        self.focus()
        self.display.run("xdotool", "keydown", *names, check=True)

    def key_up(self, *names):
        self.focus()
        self.display.run("xdotool", "keyup", *names, check=True)

    def type(self, text):
        self.focus()
        self.display.run("xdotool", "type", "--delay", "40", text, check=True)

    def running(self):
        return self.proc.poll() is None

    def close(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self.log.close()
        shutil.rmtree(self.home, ignore_errors=True)


def find_program(root):
    path = os.path.join(root, BUILT)
    return path if os.access(path, os.X_OK) else None
