#!/usr/bin/env python3
"""End-to-end run of the Windows door under wine, as a Windows BBS would start it.

tolvane-winhost.exe accepts this script's connection, writes DOOR32.SYS with the
socket handle and starts tolvane.exe with it inherited. This script is the
caller: it reads the screens, pages through the menu, plays a game and leaves,
and checks what the door leaves behind. Debian has no Windows NES core, so the
game runs on the play-loop tests' fake core, built for Windows and installed
under the name the door loads by default. Its picture is one colour that
follows the buttons held, and its sound a 1200 Hz square wave. Pictures are
decoded with sixel2png, sound clips with Python's wave module. A second run ends
the door with Ctrl+Break in the middle of a game, as a Windows BBS ending a node
does, and checks that the game was saved. Prints one line per check and exits 0
when all pass.

    door_e2e.py BUILD_DIR WINE
"""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
import door_session as ds  # noqa: E402

FAREWELL = b"\x1b[0m\x1b[2J\x1b[H\x1b[?25hReturning to BBS...\r\n"
STARTUP_WAIT = 180  # seconds; a 32-bit process under qemu takes several to start
GAME_WAIT = 60  # seconds for anything the running game shows
PLAY_SCREEN_END = b"\x1b[20;71HCtrl+R"
# The fake core's picture: grey 0x202020 with 0x80 added to blue while A is held.
IDLE = (0x20, 0x20, 0x20)
A_HELD = (0x20, 0x20, 0xA0)
PLAY_LINES = [b"play: audio_destroy begin", b"play: audio_destroy end", b"play: core_close begin",
              b"play: core_close end", b"play: drain begin", b"play: returning to ROM menu"]
DOOR_LINES = [b"door: door_close begin", b"door: door_close end", b"door: process return"]

results = []


def check(name, ok, detail=""):
    results.append(ok)
    print(("ok   " if ok else "FAIL ") + name + ("" if ok or not detail else ": " + detail))


def windows_path(path):
    # wine shows this machine's root as drive Z:
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Caller:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.seen = b""

    def expect(self, text, timeout):
        """Reads until text has arrived; True if so."""
        return self.wait_for(re.compile(re.escape(text)), 0, timeout) >= 0

    def wait_for(self, pattern, start, timeout):
        """Reads until pattern matches at or after offset start; the offset just
        past the match, or -1 when it did not come in time."""
        deadline = time.monotonic() + timeout
        while True:
            m = pattern.search(self.seen, start)
            if m:
                return m.end()
            left = deadline - time.monotonic()
            if left <= 0:
                return -1
            self.sock.settimeout(left)
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                return -1
            if not data:
                return -1
            self.seen += data

    def read_for(self, seconds):
        """Takes whatever arrives for this long."""
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            self.sock.settimeout(left)
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                break
            if not data:
                break
            self.seen += data

    def picture_at(self, start, timeout):
        """The first game picture sent at or after start: (offset past it, its
        pixels decoded), or (-1, None)."""
        end = self.wait_for(ds.PICTURE_RE, start, timeout)
        if end < 0:
            return -1, None
        return end, ds.decode_sixel(ds.PICTURE_RE.search(self.seen, start).group(1))

    def rest(self, timeout):
        """Everything until the door hangs up."""
        self.sock.settimeout(timeout)
        try:
            while True:
                data = self.sock.recv(65536)
                if not data:
                    break
                self.seen += data
        except socket.timeout:
            pass
        return self.seen

    def send(self, data):
        self.sock.sendall(data)


def one_colour(picture, rgb):
    """True when every pixel of a decoded picture is rgb, give or take the
    rounding of sixel's percent colours."""
    _, _, pixels = picture
    return all(abs(pixels[i + c] - rgb[c]) <= 3 for i in range(0, len(pixels), 3) for c in range(3))


def wait_for_colour(caller, start, rgb, timeout):
    """Decodes the pictures from start on until one is all rgb; the offset past
    it, or -1."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        start, picture = caller.picture_at(start, deadline - time.monotonic())
        if start < 0:
            return -1
        if one_colour(picture, rgb):
            return start
    return -1


def play_a_game(caller, work):
    """Picks Castle Quest, plays it and leaves with Esc Esc."""
    caller.send(b"\x1b[5~")
    at = caller.wait_for(re.compile(re.escape(b"\x1b[1;33m1 of 22")), len(caller.seen), 30)
    check("Page Up goes back to the first game", at >= 0, repr(caller.seen[-200:]))
    caller.send(b"\r")
    at = caller.wait_for(re.compile(re.escape(b"HOW TO PLAY:  Castle Quest")), at, 30)
    check("Enter shows how to play the first game", at >= 0, repr(caller.seen[-200:]))
    caller.send(b"\r")
    at = caller.wait_for(re.compile(re.escape(PLAY_SCREEN_END)), at, 30)
    check("Enter starts the game on its play screen", at >= 0, repr(caller.seen[-200:]))
    if at < 0:
        return

    first, picture = caller.picture_at(at, GAME_WAIT)
    check("the game's pictures arrive", first >= 0)
    if first < 0:
        return
    check("a picture is the core's frame scaled to 461x360",
          picture[:2] == (461, 360) and one_colour(picture, IDLE), repr(picture[:2]))
    # The rate over three seconds of steady play, after the first second.
    caller.read_for(1.0)
    counted_from = len(caller.seen)
    caller.read_for(3.0)
    rate = len(ds.PICTURE_RE.findall(caller.seen, counted_from)) / 3.0
    # A slow machine emulating 32-bit wine may fall behind, but never ahead.
    check("pictures come steadily, no faster than the render rate", 5 <= rate <= 22, f"{rate:.1f} per second")
    print(f"pictures: {rate:.1f} per second (render rate 20)")

    at = len(caller.seen)
    caller.send(b"x")
    at = wait_for_colour(caller, at, A_HELD, GAME_WAIT)
    check("X holds the A button: the core's picture turns blue", at >= 0)
    at = wait_for_colour(caller, max(at, 0), IDLE, GAME_WAIT)
    check("the hold runs out and the picture is grey again", at >= 0)

    at = caller.wait_for(ds.STORE_RE, len(caller.seen), GAME_WAIT)
    clips = ds.wav_clips(caller.seen)
    check("sound arrives as WAV clips", at >= 0 and len(clips) > 1, f"{len(clips)} clips")
    if clips:
        clip = clips[-1]
        form = (clip.getnchannels(), clip.getsampwidth(), clip.getframerate(), clip.getnframes())
        samples = clip.readframes(clip.getnframes())
        crossings = sum(1 for a, b in zip(samples, samples[1:]) if (a < 128) != (b < 128))
        pitch = crossings / 2 / (len(samples) / 16000)
        check("a clip is 8-bit mono at 16 kHz, 3200 frames, carrying the core's 1200 Hz",
              form == (1, 1, 16000, 3200) and abs(pitch - 1200) < 30, f"{form}, {pitch:.0f} Hz")

    saves = os.path.join(work, "saves", "Tester")
    caller.send(b"\x13")
    at = caller.wait_for(re.compile(re.escape(b"\x1b[1;33mGame saved - Ctrl+L loads it")), len(caller.seen),
                         GAME_WAIT)
    state = os.path.join(saves, "Castle_Quest.state")
    check("Ctrl+S saves the game's state", at >= 0 and os.path.getsize(state) == 4,
          repr(os.listdir(saves)) if os.path.isdir(saves) else "no saves folder")

    caller.send(b"\x1b")
    caller.send(b"\x1b")
    at = caller.wait_for(re.compile(re.escape(b"\x1b[1;33m1 of 22")), len(caller.seen), GAME_WAIT)
    check("Esc Esc goes back to the menu", at >= 0, repr(caller.seen[-200:]))
    with open(os.path.join(saves, "Castle_Quest.srm"), "rb") as f:
        srm = f.read()
    frames = int.from_bytes(srm[:4], "little")
    check("leaving saved the battery RAM, which counted the game's frames", len(srm) == 16 and frames > 60,
          f"{len(srm)} bytes, {frames} frames")


def lines_end_in_crlf(data):
    return data.endswith(b"\r\n") and data.count(b"\n") == data.count(b"\r\n") and b"\r\r" not in data


def door_folder(build, work):
    """The door's working folder: the fake core under the default core name and 22 ROMs."""
    os.mkdir(os.path.join(work, "roms"))
    # The default core name, found in the door's working directory.
    shutil.copy(os.path.join(build, "tests", "play", "libplay_fake_core.dll"),
                os.path.join(work, "fceumm_libretro.dll"))
    names = ["Castle_Quest.nes", "Lost_Castle.NES"] + [f"Game_{i:02}.nes" for i in range(1, 21)]
    for name in names:
        with open(os.path.join(work, "roms", name), "wb") as f:
            f.write(b"NES\x1a" + bytes(12))


def break_mid_game(build, wine, door, host):
    """Ctrl+Break to the door's process group while a game runs: the door leaves
    the game as Ctrl+Q does, saving it, says farewell and returns 0."""
    with tempfile.TemporaryDirectory(prefix="tolvane-win-e2e-") as work:
        door_folder(build, work)
        proc = subprocess.Popen([wine, host, "0", windows_path(door), "Tester", "--break-on-input"], cwd=work,
                                stdout=subprocess.PIPE, stdin=subprocess.PIPE)
        m = re.match(r"port (\d+)", proc.stdout.readline().decode(errors="replace"))
        check("launcher listens for the Ctrl+Break run", m is not None)
        if not m:
            proc.kill()
            return
        caller = Caller(int(m.group(1)))
        at = caller.wait_for(re.compile(re.escape(b"\x1b[1;33m1 of 22")), 0, STARTUP_WAIT)
        caller.send(b"\r")
        at = caller.wait_for(re.compile(re.escape(b"HOW TO PLAY:  Castle Quest")), max(at, 0), 30)
        caller.send(b"\r")
        at = caller.wait_for(re.compile(re.escape(PLAY_SCREEN_END)), max(at, 0), 30)
        # Pictures for two seconds: the game has counted frames.
        at = caller.wait_for(ds.PICTURE_RE, max(at, 0), GAME_WAIT)
        caller.read_for(2.0)
        check("the game runs before the Ctrl+Break", at >= 0, repr(caller.seen[-200:]))
        proc.stdin.write(b"break\n")
        proc.stdin.flush()
        check("Ctrl+Break leaves with the farewell text", caller.expect(FAREWELL, 60), repr(caller.seen[-200:]))
        caller.rest(30)
        try:
            out, _ = proc.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, _ = proc.communicate()
        check("after Ctrl+Break: door exit code 0", b"door exit code 0" in out and proc.returncode == 0,
              f"launcher said {out!r}, returned {proc.returncode}")
        saves = os.path.join(work, "saves", "Tester")
        srm_path = os.path.join(saves, "Castle_Quest.srm")
        srm = open(srm_path, "rb").read() if os.path.exists(srm_path) else b""
        frames = int.from_bytes(srm[:4], "little")
        state = os.path.join(saves, "Castle_Quest.state")
        check("Ctrl+Break saved the battery RAM and the state",
              len(srm) == 16 and frames > 60 and os.path.exists(state) and os.path.getsize(state) == 4,
              f"{len(srm)} bytes, {frames} frames")
        trace_path = os.path.join(work, "tolvane-exit.log")
        trace = open(trace_path, "rb").read() if os.path.exists(trace_path) else b""
        steps = [l.split(b" ", 1)[1] for l in trace.split(b"\r\n") if l]
        check("exit trace: the game's way out, the Ctrl+Break, the door's",
              steps == PLAY_LINES + [b"door: ended by CTRL_BREAK_EVENT"] + DOOR_LINES, repr(trace))
        log = open(os.path.join(work, "tolvane.log"), "rb").read()
        check("run log names the Ctrl+Break", b" Ended by CTRL_BREAK_EVENT\r\n" in log, repr(log))


def main():
    build, wine = os.path.abspath(sys.argv[1]), sys.argv[2]
    door = os.path.join(build, "tolvane.exe")
    host = os.path.join(build, "tools", "winhost", "tolvane-winhost.exe")
    with tempfile.TemporaryDirectory(prefix="tolvane-win-e2e-") as work:
        door_folder(build, work)
        started = time.monotonic()
        proc = subprocess.Popen([wine, host, "0", windows_path(door), "Tester"], cwd=work,
                                stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        line = proc.stdout.readline().decode(errors="replace")
        m = re.match(r"port (\d+)", line)
        check("launcher listens", m is not None, repr(line))
        if not m:
            proc.kill()
            return 1
        caller = Caller(int(m.group(1)))
        check("caller sees the menu", caller.expect(b"\x1b[6;4H\x1b[1;32m22 games", STARTUP_WAIT)
              and caller.expect(b"\x1b[1;33m1 of 22", 30), repr(caller.seen[-200:]))
        caller.send(b"\x1b[6~")
        check("Page Down moves a page on", caller.expect(b"\x1b[1;33m15 of 22", 30), repr(caller.seen[-200:]))
        play_a_game(caller, work)
        caller.send(b"\x11")
        check("Ctrl+Q leaves with the farewell text", caller.expect(FAREWELL, 60), repr(caller.seen[-200:]))
        caller.rest(30)
        check("farewell text is the last thing sent", caller.seen.endswith(FAREWELL), repr(caller.seen[-80:]))
        try:
            out, _ = proc.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, _ = proc.communicate()
        check("door exit code 0", b"door exit code 0" in out and proc.returncode == 0,
              f"launcher said {out!r}, returned {proc.returncode}")

        log = open(os.path.join(work, "tolvane.log"), "rb").read()
        check("run log has the start line", b" Tolvane v0.10 configurable start\r\n" in log, repr(log))
        check("run log lines end in CR LF", lines_end_in_crlf(log), repr(log))
        trace = open(os.path.join(work, "tolvane-exit.log"), "rb").read()
        steps = [l.split(b" ", 1)[1] for l in trace.split(b"\r\n") if l]
        check("exit trace has the game's way out, then the door's", steps == PLAY_LINES + DOOR_LINES, repr(trace))
        check("exit trace lines end in CR LF", lines_end_in_crlf(trace), repr(trace))
        print(f"end-to-end run took {time.monotonic() - started:.1f} s")
    started = time.monotonic()
    break_mid_game(build, wine, door, host)
    print(f"Ctrl+Break run took {time.monotonic() - started:.1f} s")
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
