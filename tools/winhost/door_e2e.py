#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""End-to-end run of the Windows door under wine, as a Windows BBS would start it.

tolvane-winhost.exe accepts this script's connection, writes DOOR32.SYS with the
socket handle and starts tolvane.exe with it inherited. This script is the
caller: it reads the screens, pages through the menu, plays our test ROM and
leaves, and checks what the door leaves behind. With --console-events it
instead plays twice and has the launcher end the door mid-game as Windows does,
by closing its console and by Ctrl+Break, and checks that the game was saved on
the way out. The door runs as it ships: the
32-bit FCEUmm DLL under its default name beside it, no tolvane.ini. With
--unpacked it runs in a folder unpacked from the Windows zip, as it is: the door,
core, tolvane.ini and roms/ from the zip, the folder its working directory, and
the launcher copied from elsewhere. The ROM shows
blocks that light while their buttons are held, eight for the first joypad and
a small one under each for the second, and plays a 440 Hz tone
(tools/testrom); the colours are the core's own, so the checks compare pictures
with each other, never with colours written in here. Pictures are decoded with
sixel2png, sound clips with Python's wave module. Prints one line per check and
exits 0 when all pass.

With --two-players two launchers start two doors in the one working
directory, as two nodes of a BBS: the first caller opens the test ROM with 2,
the second joins from the menu; each caller's X lights a block of their own
joypad in both callers' pictures, and the host leaving sends player 2 back to
the menu with the line that says so.

    door_e2e.py [--console-events | --two-players] BUILD_DIR WINE CORE_DLL TEST_ROM
    door_e2e.py --unpacked DOOR_DIR WINE LAUNCHER_EXE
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
ROM_NAME = "Tolvane_Test.nes"
TITLE = b"Tolvane Test"
TONE_HZ = 440  # tools/testrom: 1789773 / (16 * 254) Hz
# NES pixels: a block of the test ROM is 48 wide, its frame 256x240 before any crop.
BLOCK_FRACTION_W, BLOCK_FRACTION_H = 48 / 256, 48 / 224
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
        self.screen = ds.GameScreen()  # the game's picture as this caller's screen shows it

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
        """The caller's game picture after the first update sent at or after
        start (a whole picture, or parts painted over the one before): (offset
        past it, (461, 360, its pixels)), or (-1, None)."""
        deadline = time.monotonic() + timeout
        while True:
            end = self.wait_for(ds.ANY_PICTURE_RE, start, max(deadline - time.monotonic(), 0))
            if end < 0:
                return -1, None
            updates = self.screen.after(self.seen, start)
            if updates:
                return updates[0][0], (461, 360, updates[0][1])
            start = end  # another screen's picture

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


def changed_box(a, b):
    """The bounding box (x0, y0, x1, y1) of the pixels that differ between two
    decoded pictures of one size, or None when they are the same."""
    (w, _, pa), (_, _, pb) = a, b
    box = None
    for i in range(0, len(pa), 3):
        if max(abs(pa[i + c] - pb[i + c]) for c in range(3)) > 3:
            x, y = (i // 3) % w, (i // 3) // w
            box = (x, y, x, y) if box is None else (min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y))
    return box


def wait_for_picture(caller, start, test, timeout):
    """Decodes the pictures from start on until test(picture) holds; (the offset
    past it, the picture), or (-1, None)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        start, picture = caller.picture_at(start, deadline - time.monotonic())
        if start < 0:
            break
        if test(picture):
            return start, picture
    return -1, None


def first_of(games):
    """The menu's counter with the first game chosen."""
    return b"\x1b[1;33m1 of %d" % games


def play_a_game(caller, work, games):
    """Picks the test ROM, the first game, plays it and leaves with Esc Esc."""
    at = len(caller.seen)
    if games > 1:
        caller.send(b"\x1b[5~")
        at = caller.wait_for(re.compile(re.escape(first_of(games))), at, 30)
        check("Page Up goes back to the first game", at >= 0, repr(caller.seen[-200:]))
    caller.send(b"\r")
    at = caller.wait_for(re.compile(re.escape(b"HOW TO PLAY:  " + TITLE)), at, 30)
    check("Enter shows how to play the first game", at >= 0, repr(caller.seen[-200:]))
    caller.send(b"\r")
    at = caller.wait_for(re.compile(re.escape(PLAY_SCREEN_END)), at, 60)
    check("Enter starts the game on its play screen", at >= 0, repr(caller.seen[-200:]))
    if at < 0:
        return

    first, picture = caller.picture_at(at, GAME_WAIT)
    check("the game's pictures arrive", first >= 0)
    if first < 0:
        return
    check("a picture is the core's frame scaled to 461x360", picture[:2] == (461, 360), repr(picture[:2]))
    # The ROM's picture, nothing held: its background and its blocks. The
    # last picture of the first second; a still game does not send it again.
    caller.read_for(1.0)
    shown = caller.screen.after(caller.seen, at)
    idle = (461, 360, shown[-1][1]) if shown else None
    counted_from = len(caller.seen)
    caller.read_for(2.0)
    again = len(ds.ANY_PICTURE_RE.findall(caller.seen, counted_from))
    check("a still game's picture is not sent again", again == 0, f"{again} more pictures in 2 s")
    colours = {bytes(idle[2][i:i + 3]) for i in range(0, len(idle[2]), 3)} if idle else set()
    check("the idle picture shows the ROM's background and blocks", len(colours) >= 2, f"{len(colours)} colours")
    if not idle:
        return
    at = len(caller.seen)
    caller.send(b"x")
    at, lit = wait_for_picture(caller, at, lambda p: changed_box(p, idle) is not None, GAME_WAIT)
    box = changed_box(lit, idle) if lit else None
    one_block = box and box[2] - box[0] < 461 * BLOCK_FRACTION_W + 2 and box[3] - box[1] < 360 * BLOCK_FRACTION_H + 2
    check("X holds the A button: one block of the picture lights", bool(one_block), repr(box))
    at, _ = wait_for_picture(caller, max(at, 0), lambda p: changed_box(p, idle) is None, GAME_WAIT)
    check("the hold runs out and the picture is as before", at >= 0)

    # The clips made once A was let go: the ROM's tone alone, without A's octave.
    at = len(caller.seen)
    for _ in range(10):
        at = caller.wait_for(ds.STORE_RE, at, GAME_WAIT)
        if at < 0:
            break
    clips = ds.wav_clips(caller.seen)
    check("sound arrives as WAV clips", at >= 0 and len(clips) >= 5, f"{len(clips)} clips")
    if len(clips) >= 5:
        # A 40 ms clip holds too few of the tone's waves to time it alone: the last five, end to end.
        last = clips[-5:]
        forms = {(c.getnchannels(), c.getsampwidth(), c.getframerate(), c.getnframes()) for c in last}
        samples = b"".join(c.readframes(c.getnframes()) for c in last)
        crossings = sum(1 for a, b in zip(samples, samples[1:]) if (a < 128) != (b < 128))
        pitch = crossings / 2 / (len(samples) / 16000)
        check(f"the clips are 8-bit mono at 16 kHz, 640 frames, carrying the ROM's {TONE_HZ} Hz",
              forms == {(1, 1, 16000, 640)} and abs(pitch - TONE_HZ) < 15, f"{sorted(forms)}, {pitch:.0f} Hz")

    saves = os.path.join(work, "saves", "Tester")
    caller.send(b"\x13")
    at = caller.wait_for(re.compile(re.escape(b"\x1b[1;33mGame saved - Ctrl+L loads it")), len(caller.seen),
                         GAME_WAIT)
    state = os.path.join(saves, "Tolvane_Test.state")
    check("Ctrl+S saves the game's state", at >= 0 and os.path.isfile(state) and os.path.getsize(state) > 0,
          repr(os.listdir(saves)) if os.path.isdir(saves) else "no saves folder")

    caller.send(b"\x1b")
    caller.send(b"\x1b")
    at = caller.wait_for(re.compile(re.escape(first_of(games))), len(caller.seen), GAME_WAIT)
    check("Esc Esc goes back to the menu", at >= 0, repr(caller.seen[-200:]))
    srm_path = os.path.join(saves, "Tolvane_Test.srm")
    srm = open(srm_path, "rb").read() if os.path.isfile(srm_path) else b""
    frames = int.from_bytes(srm[:4], "little")
    check("leaving saved the battery RAM, which counted the game's frames", len(srm) == 8192 and frames > 60,
          f"{len(srm)} bytes, {frames} frames")


def lines_end_in_crlf(data):
    return data.endswith(b"\r\n") and data.count(b"\n") == data.count(b"\r\n") and b"\r\r" not in data


def start_door(wine, host, door, work, caller_name):
    """Starts the launcher, as a BBS starts the door for one caller; (the launcher's
    process, the connected caller), or (process, None) when it does not listen."""
    proc = subprocess.Popen([wine, host, "0", windows_path(door), caller_name], cwd=work,
                            stdout=subprocess.PIPE, stdin=subprocess.PIPE)
    line = proc.stdout.readline().decode(errors="replace")
    m = re.match(r"port (\d+)", line)
    check("launcher listens", m is not None, repr(line))
    if not m:
        proc.kill()
        return proc, None
    return proc, Caller(int(m.group(1)))


def launcher_output(proc):
    """What the launcher printed after "port N", once it has ended (it prints a few lines)."""
    if not proc.stdin.closed:
        proc.stdin.close()  # no more commands: the launcher's reader may end
    try:
        proc.wait(timeout=60)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    return proc.stdout.read()


def end_by_console_event(wine, host, door, work, command, event):
    """Starts a game, plays a few seconds and has the launcher end the door as
    Windows does (command "close": the console closes; "break": Ctrl+Break); the
    game must be saved on the way out."""
    name = "Closer" if command == "close" else "Breaker"
    # The door appends to its exit trace; this run's steps alone are checked.
    trace_path = os.path.join(work, "tolvane-exit.log")
    if os.path.exists(trace_path):
        os.remove(trace_path)
    proc, caller = start_door(wine, host, door, work, name)
    if not caller:
        return
    at = caller.wait_for(re.compile(re.escape(b"\x1b[1;33m1 of 22")), 0, STARTUP_WAIT)
    caller.send(b"\r")
    at = caller.wait_for(re.compile(re.escape(b"HOW TO PLAY:  " + TITLE)), max(at, 0), 30)
    caller.send(b"\r")
    at = caller.wait_for(re.compile(re.escape(PLAY_SCREEN_END)), max(at, 0), 60)
    check(f"{event}: the game starts", at >= 0, repr(caller.seen[-200:]))
    if at < 0:
        proc.kill()
        return
    caller.read_for(3.0)
    saves = os.path.join(work, "saves", name)
    srm_path = os.path.join(saves, "Tolvane_Test.srm")
    before = os.path.getmtime(srm_path) if os.path.exists(srm_path) else None
    asked = time.time()
    proc.stdin.write(command.encode() + b"\n")
    proc.stdin.close()
    caller.rest(60)
    out = launcher_output(proc)
    srm = open(srm_path, "rb").read() if os.path.isfile(srm_path) else b""
    frames = int.from_bytes(srm[:4], "little")
    written = os.path.getmtime(srm_path) if srm else 0
    check(f"{event}: battery RAM saved on the way out, with the game's frames",
          len(srm) == 8192 and frames > 60 and written >= asked - 1 and before != written,
          f"{len(srm)} bytes, {frames} frames, written {written - asked:.1f} s after the event")
    state = os.path.join(saves, "Tolvane_Test.state")
    check(f"{event}: the state saved", os.path.isfile(state) and os.path.getsize(state) > 0)
    trace = open(trace_path, "rb").read() if os.path.exists(trace_path) else b""
    steps = [l.split(b" ", 1)[1] for l in trace.split(b"\r\n") if l]
    check(f"{event}: exit trace has the game's way out, the event, then the door's",
          steps == PLAY_LINES + [b"door: ended by " + event.encode()] + DOOR_LINES, repr(trace))
    log = open(os.path.join(work, "tolvane.log"), "rb").read()
    check(f"{event}: run log says what ended the door", b"Ended by " + event.encode() + b"\r\n" in log,
          repr(log[-300:]))
    if command == "close":
        # The system ends the process once the handler returns: the door has let go by then.
        check("close: the handler returned within the 5 s Windows allows",
              b"console closed: handler returned" in out, repr(out))
    else:
        check("break: the farewell, and exit code 0",
              caller.seen.endswith(FAREWELL) and b"door exit code 0" in out, repr(out))


def setup_work(work, core, rom):
    os.mkdir(os.path.join(work, "roms"))
    # The default core under its default name in the door's working directory,
    # and no tolvane.ini: the door as it ships.
    shutil.copy(core, os.path.join(work, "fceumm_libretro.dll"))
    shutil.copy(rom, os.path.join(work, "roms", ROM_NAME))
    # Games listed after the test ROM, only for the menu to page through.
    names = ["Wild_Castle.NES"] + [f"World_{i:02}.nes" for i in range(1, 21)]
    for name in names:
        with open(os.path.join(work, "roms", name), "wb") as f:
            f.write(b"NES\x1a" + bytes(12))


def whole_visit(wine, host, door, work):
    """The menu, a game and the way out, as a caller does them."""
    games = len([n for n in os.listdir(os.path.join(work, "roms")) if n.lower().endswith(".nes")])
    proc, caller = start_door(wine, host, door, work, "Tester")
    if not caller:
        return
    check("caller sees the menu", caller.expect(b"\x1b[6;4H\x1b[1;32m%d game%s" % (games, b"" if games == 1 else b"s"), STARTUP_WAIT)
          and caller.expect(first_of(games), 30), repr(caller.seen[-200:]))
    if games > 14:
        caller.send(b"\x1b[6~")
        check("Page Down moves a page on", caller.expect(b"\x1b[1;33m15 of %d" % games, 30),
              repr(caller.seen[-200:]))
    play_a_game(caller, work, games)
    caller.send(b"\x11")
    check("Ctrl+Q leaves with the farewell text", caller.expect(FAREWELL, 60), repr(caller.seen[-200:]))
    caller.rest(30)
    check("farewell text is the last thing sent", caller.seen.endswith(FAREWELL), repr(caller.seen[-80:]))
    out = launcher_output(proc)
    check("door exit code 0", b"door exit code 0" in out and proc.returncode == 0,
          f"launcher said {out!r}, returned {proc.returncode}")

    log = open(os.path.join(work, "tolvane.log"), "rb").read()
    check("run log has the start line", b" Tolvane v0.10 configurable start\r\n" in log, repr(log))
    check("run log lines end in CR LF", lines_end_in_crlf(log), repr(log))
    trace = open(os.path.join(work, "tolvane-exit.log"), "rb").read()
    steps = [l.split(b" ", 1)[1] for l in trace.split(b"\r\n") if l]
    check("exit trace has the game's way out, then the door's", steps == PLAY_LINES + DOOR_LINES, repr(trace))
    check("exit trace lines end in CR LF", lines_end_in_crlf(trace), repr(trace))


def unpacked_visit(door_dir, wine, host):
    """The whole visit in a folder unpacked from the Windows zip, left as it is but
    for what the door writes there."""
    check("the folder holds the test ROM", os.path.isfile(os.path.join(door_dir, "roms", ROM_NAME)))
    started = time.monotonic()
    whole_visit(wine, host, os.path.join(door_dir, "tolvane.exe"), door_dir)
    print(f"end-to-end run took {time.monotonic() - started:.1f} s")
    return 0 if results and all(results) else 1


def message(text):
    return b"\x1b[1;1H\x1b[2K\x1b[1;33m" + text + b"\x1b[0m"


def idle_picture(caller, at):
    """The last picture from at on, a second after the last key: the ROM with
    nothing held (a still game sends no picture again)."""
    caller.read_for(1.0)
    shown = caller.screen.after(caller.seen, at)
    return (461, 360, shown[-1][1]) if shown else None


def lights_in_both(callers, idles, presser, key):
    """Sends key from presser; the box that lit in each caller's picture, or None."""
    starts = [len(c.seen) for c in callers]
    presser.send(key)
    boxes = []
    for c, at, idle in zip(callers, starts, idles):
        _, lit = wait_for_picture(c, at, lambda p, i=idle: changed_box(p, i) is not None, GAME_WAIT)
        boxes.append(changed_box(lit, idle) if lit else None)
    return boxes


def two_players(wine, host, door, work):
    """Two callers, one game: caller 1 opens it with 2, caller 2 joins."""
    proc1, ann = start_door(wine, host, door, work, "Ann")
    if not ann:
        return
    check("the first caller sees the menu", ann.expect(b"\x1b[1;33m1 of 22", STARTUP_WAIT), repr(ann.seen[-200:]))
    ann.send(b"\r")
    check("the how-to screen offers 2 players",
          ann.expect(b"ENTER = 1 player   2 = 2 players   Q = back to the list", 60), repr(ann.seen[-200:]))
    ann.send(b"2")
    check("2 starts the game and waits for player 2", ann.expect(message(b"Waiting for player 2"), 60),
          repr(ann.seen[-200:]))
    proc2, bob = start_door(wine, host, door, work, "Bob")
    if not bob:
        return
    check("the second caller's menu lists the game to join first",
          bob.expect(b"\x1b[8;9H\x1b[44;1;37m 1. Join Ann: Tolvane Test", STARTUP_WAIT), repr(bob.seen[-200:]))
    bob.send(b"\r")
    at_bob = bob.wait_for(re.compile(re.escape(PLAY_SCREEN_END)), 0, 60)
    check("Enter on it joins the game", at_bob >= 0, repr(bob.seen[-200:]))
    check("the host reads who joined", ann.expect(message(b"Bob is player 2"), 30), repr(ann.seen[-200:]))
    callers = [ann, bob]
    idles = [idle_picture(ann, 0), idle_picture(bob, max(at_bob, 0))]
    check("both callers see the game", all(idles))
    if not all(idles):
        return
    ann_boxes = lights_in_both(callers, idles, ann, b"x")
    check("the host's X lights a block in both pictures", all(ann_boxes), repr(ann_boxes))
    idles = [idle_picture(c, 0) for c in callers]
    bob_boxes = lights_in_both(callers, idles, bob, b"x")
    check("player 2's X lights a block in both pictures", all(bob_boxes), repr(bob_boxes))
    if all(ann_boxes) and all(bob_boxes):
        # The second joypad's blocks are smaller and lower than the first's.
        check("each caller's X lights their own joypad's block",
              all(b[1] > a[3] and (b[2] - b[0]) < (a[2] - a[0]) for a, b in zip(ann_boxes, bob_boxes)),
              f"host {ann_boxes}, player 2 {bob_boxes}")
    at = len(bob.seen)
    ann.send(b"\x11")
    check("the host leaving tells player 2", bob.wait_for(re.compile(re.escape(message(b"Ann ended the game"))),
                                                          at, 30) >= 0, repr(bob.seen[-200:]))
    check("and player 2 is back in the menu", bob.wait_for(re.compile(re.escape(b"\x1b[1;33m1 of 22")), at, 30) >= 0,
          repr(bob.seen[-200:]))
    for c in callers:
        c.send(b"\x11")
        check("each caller leaves with the farewell text", c.expect(FAREWELL, 60), repr(c.seen[-200:]))
    for p in (proc1, proc2):
        out = launcher_output(p)
        check("door exit code 0", b"door exit code 0" in out, repr(out))
    check("the host's game was saved", os.path.isfile(os.path.join(work, "saves", "Ann", "Tolvane_Test.state")))


def main():
    args = sys.argv[1:]
    if args[:1] == ["--unpacked"]:
        return unpacked_visit(os.path.abspath(args[1]), args[2], os.path.abspath(args[3]))
    console_events = args[:1] == ["--console-events"]
    two = args[:1] == ["--two-players"]
    if console_events or two:
        args = args[1:]
    build, wine = os.path.abspath(args[0]), args[1]
    core, rom = os.path.abspath(args[2]), os.path.abspath(args[3])
    door = os.path.join(build, "tolvane.exe")
    host = os.path.join(build, "tools", "winhost", "tolvane-winhost.exe")
    with tempfile.TemporaryDirectory(prefix="tolvane-win-e2e-") as work:
        setup_work(work, core, rom)
        started = time.monotonic()
        if console_events:
            end_by_console_event(wine, host, door, work, "close", "CTRL_CLOSE_EVENT")
            end_by_console_event(wine, host, door, work, "break", "CTRL_BREAK_EVENT")
        elif two:
            two_players(wine, host, door, work)
        else:
            whole_visit(wine, host, door, work)
        print(f"end-to-end run took {time.monotonic() - started:.1f} s")
    return 0 if results and all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
