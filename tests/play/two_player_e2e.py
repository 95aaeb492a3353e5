#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Two callers, one game, end to end: tolvane-host plays the BBS and every caller
gets a node of their own, each with the real door binary and the real core on our
test ROM. Caller 1 opens the game with 2 on the how-to-play screen, caller 2 joins
from the menu, a third caller watches. Pictures are decoded with sixel2png and the
test ROM's blocks read from them: each caller's keys must light only their own
joypad's blocks, in every caller's picture. Then the endings: the host leaves, the
host is killed, player 2 is killed, and a connection that sends garbage.

Usage: two_player_e2e.py DOOR HOST CORE_MODULE TEST_ROM LAYOUT_HEADER CORE_PICTURES [TEST_NAME...]

The game runs in real time: every wait is for something a screen shows, with a
generous time-out, except where the issue sets a time (back in the menu within
2 s), which is measured from the moment the ending was caused."""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import door_session as ds  # noqa: E402
import game_e2e  # noqa: E402

DOOR, HOST, CORE, ROM, LAYOUT, CORE_PICTURES = (None,) * 6
ROM_NAME = "Tolvane_Test.nes"
TITLE = b"Tolvane Test"
PLAY_SCREEN_END = b"\x1b[20;71HCtrl+R"
MENU_END = b"Ctrl+Q = Leave Game\x1b[0m"
BACK_IN_TIME = 2.0


def message(text):
    return b"\x1b[1;1H\x1b[2K\x1b[1;33m" + text + b"\x1b[0m"


class Caller(ds.DoorSession):
    """A caller of tolvane-host: connects, gives a name and reads the door's
    screens as DoorSession does."""

    def __init__(self, bbs, name, answers=()):
        self.workdir = bbs.work
        self.scripted_answers = list(answers)  # none: a terminal that answers no query
        self.answer_scan = 0
        self.read_rate = None
        self.link = "socket"
        self.master = None
        self.bbs_side = None
        self.telnet = None
        self.exit_code = None
        self.rusage = None
        self.lock = threading.Condition()
        self.data = bytearray()
        self.arrivals = []
        self.closed = False
        self.name = name
        self.client = socket.create_connection(("127.0.0.1", bbs.port))
        self.started = time.monotonic()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.wait_for(b"Your name: ")
        self.send(name.encode() + b"\r")
        self.pid = bbs.door_pid(name)

    def close(self):
        try:
            self.client.close()
        except OSError:
            pass


class Bbs:
    """tolvane-host listening on a port of its own choice, with its log read on a thread."""

    def __init__(self, work):
        self.work = work
        self.proc = subprocess.Popen([HOST, "--listen", "127.0.0.1:0", "--dir", work, "--door", DOOR,
                                      "--io", "socket", "--ask-name"],
                                     stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        self.log = b""
        self.lock = threading.Condition()
        while b"listening on 127.0.0.1:" not in self.log:
            line = self.proc.stderr.readline()
            if not line:
                raise AssertionError("tolvane-host did not start: %r" % self.log)
            self.log += line
        self.port = int(re.search(rb"listening on 127\.0\.0\.1:(\d+)", self.log).group(1))
        threading.Thread(target=self._read_log, daemon=True).start()

    def _read_log(self):
        for line in self.proc.stderr:
            with self.lock:
                self.log += line
                self.lock.notify_all()

    def door_pid(self, name):
        """The pid of the door started for the caller of that name."""
        deadline = time.monotonic() + 15
        with self.lock:
            while True:
                m = re.search(rb"node (\d+): caller's name \"" + re.escape(name.encode()) + rb"\"", self.log)
                if m:
                    d = re.search(rb"node " + m.group(1) + rb": door started \(pid (\d+)\)", self.log)
                    if d:
                        return int(d.group(1))
                if time.monotonic() > deadline:
                    raise AssertionError("no door for %s: %r" % (name, self.log[-500:]))
                self.lock.wait(0.5)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stderr.close()


class TwoPlayers(unittest.TestCase):
    game = None

    @classmethod
    def setUpClass(cls):
        cls.game = game_e2e.Game()

    def setUp(self):
        self.work = ds.door_dir(ROM, ROM_NAME, CORE)
        self.bbs = Bbs(self.work)
        self.callers = []

    def tearDown(self):
        for c in self.callers:
            c.close()
        self.bbs.stop()
        shutil.rmtree(self.work, ignore_errors=True)

    def call(self, name, answers=()):
        c = Caller(self.bbs, name, answers)
        self.callers.append(c)
        return c

    def open_game(self, host):
        """The first caller picks the ROM and opens it with 2; returns the offset
        just past the message that the game waits for player 2."""
        at = host.wait_for(TITLE)
        host.send(b"\r")
        at = host.wait_for(b"2 = 2 players   Q = back to the list", at)
        host.send(b"2")
        at = host.wait_for(PLAY_SCREEN_END, at)
        return host.wait_for(message(b"Waiting for player 2"), at)

    def choose_entry(self, caller, entry):
        """Picks the menu's first entry, once it is the open game."""
        at = caller.wait_for(b"\x1b[8;9H\x1b[44;1;37m 1. " + entry)
        caller.send(b"\r")
        return caller.wait_for(PLAY_SCREEN_END, at)

    def lit_in(self, caller, start, want):
        """Waits for a picture from start on whose lit blocks are want; returns
        the lit blocks of every picture up to it, and keeps where it ends in
        seen_to. Fails with the blocks last seen."""
        seen = []
        if not hasattr(caller, "screen"):
            caller.screen = ds.GameScreen()
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            for end, rgb in caller.screen.after(caller.received(), start):
                seen.append(self.game.lit(rgb))
                start = end
                if seen[-1] == want:
                    self.seen_to = end
                    return seen
            time.sleep(0.05)
        raise AssertionError("%s never showed %s; last %s" % (caller.name, sorted(want),
                                                              sorted(seen[-1]) if seen else "no picture"))

    def let_go(self, caller):
        """Waits until caller's newest picture shows no button held: a press held
        from the key before would otherwise still be lit beside the next."""
        if not hasattr(caller, "screen"):
            caller.screen = ds.GameScreen()
        shown = caller.screen.paint(caller.received())
        if shown and self.game.lit(shown[-1][1]):
            self.lit_in(caller, shown[-1][0], set())

    def press_and_see(self, presser, key, want, everyone):
        """presser's key lights want, and nothing of the other joypad, in everyone's pictures."""
        for c in everyone:
            self.let_go(c)
        starts = [c.length() for c in everyone]
        presser.send(key)
        seen_to = []
        for c, at in zip(everyone, starts):
            for lit in self.lit_in(c, at, want):
                self.assertLessEqual(lit, want, c.name)
            seen_to.append(self.seen_to)
        # The hold runs out before the next press, so that press's pictures show it
        # alone; looked for from the picture that showed the press, as a picture that
        # does not change is not sent again soon.
        for c, at in zip(everyone, seen_to):
            self.lit_in(c, at, set())

    def back_in_menu_within(self, caller, start, line, began):
        at = caller.wait_for(message(line), start, timeout=BACK_IN_TIME + 3)
        end = caller.wait_for(MENU_END, at, timeout=BACK_IN_TIME + 3)
        took = caller.arrival_time(end - 1) - began
        sys.stderr.write("%s back in the menu %.2f s after the ending\n" % (caller.name, took))
        self.assertLess(took, BACK_IN_TIME, "%s was back in the menu only after %.2f s" % (caller.name, took))

    def start_two(self):
        ann = self.call("Ann")
        self.open_game(ann)
        bob = self.call("Bob")
        at = self.choose_entry(bob, b"Join Ann: Tolvane Test")
        ann.wait_for(message(b"Bob is player 2"))
        return ann, bob, at

    def test_each_callers_keys_light_only_their_own_pad_in_every_picture(self):
        ann, bob, _ = self.start_two()
        cy = self.call("Cy")
        self.choose_entry(cy, b"Watch Ann and Bob: Tolvane Test")
        everyone = [ann, bob, cy]
        self.press_and_see(ann, b"z", {"b"}, everyone)
        self.press_and_see(bob, b"x", {"p2 a"}, everyone)
        self.press_and_see(bob, b"\x1b[D", {"p2 left"}, everyone)
        self.press_and_see(ann, b"\x1b[A", {"up"}, everyone)
        # The watcher has no pad: its key lights nothing, next to the host's.
        starts = [c.length() for c in everyone]
        cy.send(b"x")
        time.sleep(0.1)
        ann.send(b"z")
        for c, at in zip(everyone, starts):
            for lit in self.lit_in(c, at, {"b"}):
                self.assertNotIn("p2 a", lit, c.name)

    def test_player_twos_key_reports_hold_the_second_joypad_until_let_go(self):
        # Bob's terminal is a SyncTERM that reports keys going down and up; Ann's answers nothing.
        ann = self.call("Ann")
        self.open_game(ann)
        bob = self.call("Bob", ds.SYNCTERM_KEY_REPORT_ANSWERS)
        at = self.choose_entry(bob, b"Join Ann: Tolvane Test")
        ann.wait_for(message(b"Bob is player 2"))
        at = bob.wait_for(ds.KEY_REPORTS_ON, at)
        everyone = [ann, bob]
        starts = [c.length() for c in everyone]
        bob.send(b"x\x1b[=45K")
        lit_at = []
        for c, start in zip(everyone, starts):
            self.lit_in(c, start, {"p2 a"})
            lit_at.append(self.seen_to)
        # Far beyond the hold of 20 frames: still down in every picture.
        time.sleep(1.0)
        for c, lit in zip(everyone, lit_at):
            for m in ds.PICTURE_RE.finditer(c.received(), lit):
                self.assertEqual(self.game.lit(ds.decode_sixel(m.group(1))[2]), {"p2 a"}, c.name)
        starts = [c.length() for c in everyone]
        bob.send(b"\x1b[=45k")
        for c, start in zip(everyone, starts):
            self.lit_in(c, start, set())
        # Z still down as the host ends the game: Bob's reports go off before he is told.
        starts = [c.length() for c in everyone]
        bob.send(b"z\x1b[=44K")
        for c, start in zip(everyone, starts):
            self.lit_in(c, start, {"p2 b"})
        began = time.monotonic()
        ann.send(b"\x11")
        self.back_in_menu_within(bob, at, b"Ann ended the game", began)
        got = bob.received()
        self.assertEqual(got.count(ds.KEY_REPORTS_ON), 1)
        self.assertEqual(got.count(ds.KEY_REPORTS_OFF), 1)
        off = got.index(ds.KEY_REPORTS_OFF)
        self.assertIsNone(ds.PICTURE_RE.search(got, off), "a picture after the reports went off")
        self.assertLess(off, got.index(message(b"Ann ended the game")))
        self.assertNotIn(ds.KEY_REPORTS_ON, ann.received(), "a terminal that lists no reports gets none")

    def test_host_leaving_sends_everyone_back_to_the_menu(self):
        ann, bob, at = self.start_two()
        cy = self.call("Cy")
        at_cy = self.choose_entry(cy, b"Watch Ann and Bob: Tolvane Test")
        began = time.monotonic()
        ann.send(b"\x11")
        for c, start in ((bob, at), (cy, at_cy)):
            self.back_in_menu_within(c, start, b"Ann ended the game", began)
        # The host's game was saved as in a game of one.
        ann.wait_for(MENU_END)
        self.assertTrue(os.path.exists(os.path.join(self.work, "saves", "Ann", "Tolvane_Test.state")))
        # Nothing is listed any more.
        self.assertNotIn(b"Join Ann", bob.received()[bob.length() - 2000:])

    def test_killed_host_ends_the_game_and_leaves_no_entry(self):
        ann, bob, at = self.start_two()
        began = time.monotonic()
        os.kill(ann.pid, signal.SIGKILL)
        self.back_in_menu_within(bob, at, b"The game has ended", began)
        menu = bob.received()[at:]
        self.assertNotIn(b"Join Ann", menu[menu.rfind(b"\x1b[0m\x1b[2J"):])
        dan = self.call("Dan")
        dan.wait_for(MENU_END)
        time.sleep(0.5)
        self.assertNotIn(b"Ann", dan.received())

    def test_killed_player_two_costs_the_host_only_a_line(self):
        ann, bob, _ = self.start_two()
        at = ann.length()
        os.kill(bob.pid, signal.SIGKILL)
        at = ann.wait_for(message(b"Bob left"), at)
        # The game goes on, open again, and the host's keys still play.
        self.press_and_see(ann, b"z", {"b"}, [ann])
        eve = self.call("Eve")
        self.choose_entry(eve, b"Join Ann: Tolvane Test")
        ann.wait_for(message(b"Eve is player 2"), at)

    def test_a_connection_sending_garbage_is_dropped_and_the_game_goes_on(self):
        ann, bob, _ = self.start_two()
        entry = open_game_file(self.work)
        port = int(re.search(rb"port=(\d+)", entry).group(1))
        junk = socket.create_connection(("127.0.0.1", port))
        junk.sendall(os.urandom(4096))
        junk.settimeout(5)
        try:
            while junk.recv(4096):
                pass
        except (ConnectionResetError, socket.timeout):
            pass
        junk.close()
        self.press_and_see(bob, b"x", {"p2 a"}, [ann, bob])
        with open(os.path.join(self.work, "tolvane.log"), "rb") as f:
            log = f.read()
        self.assertIn(b"Shared game: dropped a connection (garbage", log)


def open_game_file(work):
    folder = os.path.join(work, "games")
    for name in os.listdir(folder):
        if name.endswith(".game"):
            with open(os.path.join(folder, name), "rb") as f:
                return f.read()
    raise AssertionError("no open game in %s" % folder)


if __name__ == "__main__":
    DOOR, HOST, CORE, ROM, LAYOUT, CORE_PICTURES = sys.argv[1:7]
    game_e2e.CORE, game_e2e.ROM, game_e2e.LAYOUT, game_e2e.CORE_PICTURES = CORE, ROM, LAYOUT, CORE_PICTURES
    unittest.main(argv=[sys.argv[0]] + sys.argv[7:])
