#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""A whole game end to end: the real door binary, started as a BBS starts it, with
a real libretro core and our test ROM. The caller picks the ROM in the menu,
plays, uses every in-game command and leaves; pictures are decoded with sixel2png
(or with djxl, for a caller whose SyncTERM draws JPEG XL) and compared with the core's own frames of the ROM (in its colours and frame
size, from core_pictures) scaled to 461x360; sound clips are decoded with
Python's wave module, and the FLAC clips a SyncTERM that reads them gets with
libsndfile. Runs with every real core: what it checks holds for any.

Usage: game_e2e.py DOOR_BINARY CORE_MODULE TEST_ROM LAYOUT_HEADER CORE_PICTURES [TEST_NAME...]

TOLVANE_E2E_LINK chooses how the door gets the caller: socket (the default), pty
(standard I/O on a pseudo-terminal), telnet (through tolvane-host --io telnet,
whose path TOLVANE_E2E_HOST gives) or host (through tolvane-host --io socket).
TOLVANE_E2E_DIR names a door folder to run in as it is (one unpacked from the
Linux package, with its tolvane.ini and roms/); by default each test makes a
fresh one with the ROM and a tolvane.ini naming the core.

The game runs in real time, so every wait is for something the screen shows, with
a generous time-out; no step asserts how long anything took."""

import base64
import os
import re
import shutil
import signal
import sys
import time
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import core_frames  # noqa: E402
import door_session as ds  # noqa: E402
import sndfile_reader  # noqa: E402

DOOR, CORE, ROM, LAYOUT, CORE_PICTURES = (None,) * 5
LINK = os.environ.get("TOLVANE_E2E_LINK", "socket")
HOST = os.environ.get("TOLVANE_E2E_HOST")
DOOR_DIR = os.environ.get("TOLVANE_E2E_DIR")
ROM_NAME = "Tolvane_Test.nes"
TITLE = b"Tolvane Test"
CALLER = "Ann ONeil-2"
SAVES = os.path.join("saves", "Ann_ONeil-2")
PLAY_SCREEN_END = b"\x1b[20;71HCtrl+R"
HOWTO_CHOICES = b"ENTER = 1 player   2 = 2 players   Q = back to the list"
FLUSH = b"\x1b_SyncTERM:A;Flush;C=2\x1b\\"
FAREWELL = b"Returning to BBS...\r\n"
EXIT_LINES = [b"play: audio_destroy begin", b"play: audio_destroy end", b"play: core_close begin",
              b"play: core_close end", b"play: drain begin", b"play: returning to ROM menu"]
# The caller's keys for the eight buttons, arrows and letters both.
PAD_KEYS = [("up", b"\x1b[A"), ("down", b"s"), ("left", b"a"), ("right", b"\x1b[C"),
            ("select", b"\t"), ("start", b"\r"), ("b", b"z"), ("a", b" ")]


def message(text):
    return b"\x1b[1;1H\x1b[2K\x1b[1;33m" + text + b"\x1b[0m"


def through_sixel(c):
    """A colour as it comes back from a sixel picture: percentages, rounded."""
    return tuple(round(((v * 100 + 127) // 255) * 255 / 100) for v in c)


class Game:
    """The ROM's picture as the core shows it, scaled as the door scales it."""

    def __init__(self):
        self.frames = core_frames.CoreFrames(CORE_PICTURES, CORE, ROM, LAYOUT)
        self.names = {name.lower(): name for name in self.frames.boxes}

    def scaled_expected(self, held=(), w=461, h=360):
        """The picture the door should send, colours as sixel gives them back."""
        table = bytes(through_sixel((v,))[0] for v in range(256))
        return self.frames.scaled([self.names[n] for n in held], w, h).translate(table)

    def lit(self, picture_rgb, w=461, h=360):
        """The names of the blocks shown lit in a decoded w x h picture."""
        names = set()
        for name, block in self.names.items():
            cx, cy = self.frames.centre(block, w, h)
            at = (cy * w + cx) * 3
            got = picture_rgb[at:at + 3]
            if max(abs(a - b) for a, b in zip(got, through_sixel(self.frames.on_colour(block)))) <= 3:
                names.add(name)
        return names


def max_difference(a, b):
    return max(abs(x - y) for x, y in zip(a, b))


class GameEndToEnd(unittest.TestCase):
    def setUp(self):
        self.work = DOOR_DIR or ds.door_dir(ROM, ROM_NAME, CORE)
        self.session = None

    def tearDown(self):
        if self.session:
            self.session.close()
        if not DOOR_DIR:
            shutil.rmtree(self.work, ignore_errors=True)

    def start(self, module=None, ini="", answers=()):
        if (module or ini) and DOOR_DIR:
            self.skipTest("the door folder keeps its own tolvane.ini")
        if module or ini:
            with open(os.path.join(self.work, "tolvane.ini"), "w", newline="") as f:
                f.write("[core]\r\nmodule=%s\r\n%s" % (module or CORE, ini))
        self.session = ds.DoorSession(DOOR, self.work, caller=CALLER, link=LINK, host_bin=HOST,
                                      answers=answers)
        return self.session

    def enter_game(self, s):
        """Picks the ROM in the menu and starts it; returns the offset just past
        the play screen."""
        at = s.wait_for(TITLE)
        s.send(b"\r")
        return self.pass_howto(s, at, PLAY_SCREEN_END)

    def idle_sixel_picture(self, s, at):
        """The newest sixel picture a second after the first from at on, once the ROM
        has drawn its screen: (the offset just past it, its pixels)."""
        s.wait_for(ds.PICTURE_RE, at)
        time.sleep(1.0)
        shown = list(ds.PICTURE_RE.finditer(s.received(), at))
        return shown[-1].end(), ds.decode_sixel(shown[-1].group(1))[2]

    def pass_howto(self, s, at, then):
        """Presses Enter on the how-to-play screen, when the door shows one, and
        waits for what comes next."""
        howto = b"HOW TO PLAY:  " + TITLE
        either = re.compile(re.escape(howto) + b"|" + re.escape(then))
        end = s.wait_for(either, at)
        if s.received()[:end].endswith(howto):
            s.send(b"\r")
            end = s.wait_for(then, end)
        return end

    def pictures_from(self, s, start, count):
        """The caller's game picture after each update from start on, as
        (offset just past it, pixels), up to count of them: whole pictures and
        the parts over them, painted in order (all stay in the buffer, so
        decoding need not keep up)."""
        if not hasattr(s, "screen"):
            s.screen = ds.GameScreen()
        while count > 0:
            end = s.wait_for(ds.ANY_PICTURE_RE, start)
            updates = s.screen.after(s.received(), start)
            if not updates:
                start = end  # a picture of another screen
                continue
            for update in updates[:count]:
                yield update
            count -= len(updates)
            start = updates[-1][0]

    def wait_for_picture(self, s, start, want, skip=0, tries=30):
        """Goes through the caller's game picture after each update from start
        on, after skipping the first skip of them, until one shows exactly the lit
        blocks in want; returns the offset just past it and its pixels."""
        seen = None
        for i, (end, pixels) in enumerate(self.pictures_from(s, start, skip + tries)):
            if i >= skip:
                seen = self.game.lit(pixels)
                if seen == set(want):
                    return end, pixels
        self.fail("no picture lit %s; the last lit %s" % (sorted(want), sorted(seen or ())))

    def exit_trace(self):
        with open(os.path.join(self.work, "tolvane-exit.log"), "rb") as f:
            return [line[13:] for line in f.read().split(b"\r\n") if line]

    def run_log(self):
        with open(os.path.join(self.work, "tolvane.log"), "rb") as f:
            return [line[9:] for line in f.read().split(b"\r\n") if line]

    def srm_path(self):
        return os.path.join(self.work, SAVES, "Tolvane_Test.srm")

    def srm_frames(self):
        """(modification time in seconds, the ROM's frame counter) of the saved
        battery RAM, or None while there is none."""
        try:
            with open(self.srm_path(), "rb") as f:
                srm = f.read()
            written = os.stat(self.srm_path()).st_mtime_ns / 1e9
        except FileNotFoundError:
            return None
        self.assertEqual(len(srm), 8192)
        return written, int.from_bytes(srm[:4], "little")

    def watch_autosaves(self, count, timeout=30.0):
        """Watches the battery RAM file while the game runs until it has been
        written count times; returns [(time written, frame counter)] and the
        counter's rate in frames per second of real time, from the first and last."""
        seen = []
        deadline = time.monotonic() + timeout
        while len(seen) < count:
            self.assertLess(time.monotonic(), deadline, "autosaves seen: %r" % seen)
            now = self.srm_frames()
            if now and (not seen or now[0] != seen[-1][0]):
                seen.append(now)
            time.sleep(0.05)
        (t0, c0), (t1, c1) = seen[0], seen[-1]
        self.assertGreater(c1, c0, "the ROM counts frames")
        return seen, (c1 - c0) / (t1 - t0)

    def test_a_whole_game(self):
        self.game = Game()
        s = self.start()
        at = self.enter_game(s)

        # The ROM's picture once it has drawn its screen, pixel for pixel; while
        # nothing moves it is not sent again.
        at, pixels = self.idle_sixel_picture(s, at)
        idle = self.game.scaled_expected()
        self.assertLessEqual(max_difference(pixels, idle), 3, "the idle picture, pixel for pixel")
        time.sleep(1.0)
        self.assertEqual(len(ds.ANY_PICTURE_RE.findall(s.received(), at)), 0, "pictures of a still game")

        # Each pad key lights its button's block, which goes dark when the hold runs out.
        for name, key in PAD_KEYS:
            with self.subTest(button=name):
                at = s.length()  # decoding lags behind the game: look only after the key
                s.send(key)
                at, pixels = self.wait_for_picture(s, at, [name])
                if name == "a":
                    self.assertLessEqual(max_difference(pixels, self.game.scaled_expected(["a"])), 3)
                # When the hold of 20 frames runs out, the block goes dark again.
                at, _ = self.wait_for_picture(s, at, [])

        # The sound: 8-bit mono clips at 16 kHz carrying the ROM's 440 Hz tone, taken
        # while the game runs steadily (after a reset the ROM's tone starts late), ten
        # clips after the last press's picture, when its octave (A's) is over.
        for _ in range(10):
            at = s.wait_for(ds.STORE_RE, at)
        clips = ds.wav_clips(s.received())
        self.assertGreater(len(clips), 5)
        for clip in clips[-5:]:
            self.assertEqual((clip.getnchannels(), clip.getsampwidth(), clip.getframerate()), (1, 1, 16000))
            self.assertEqual(clip.getnframes(), 640)
        # The last five clips, back to back as the terminal plays them: 0.2 s of tone.
        samples = b"".join(clip.readframes(640) for clip in clips[-5:])
        crossings = sum(1 for a, b in zip(samples, samples[1:]) if (a < 128) != (b < 128))
        self.assertAlmostEqual(crossings / 2 / 0.2, 440, delta=15)

        # The in-game commands and their messages on row 1.
        state = os.path.join(self.work, SAVES, "Tolvane_Test.state")
        s.send(b"\x13")
        at = s.wait_for(message(b"Game saved - Ctrl+L loads it"), at)
        self.assertTrue(os.path.getsize(state) > 0)
        s.send(b"\x0c")
        at = s.wait_for(message(b"Loaded your saved spot"), at)
        s.send(b"\x12")
        at = s.wait_for(message(b"RESET pressed - saves untouched"), at)
        s.send(b"m")
        at = s.wait_for(FLUSH + message(b"SOUND OFF"), at)
        s.send(b"M")
        at = s.wait_for(message(b"SOUND ON"), at)

        # Switched on again, the sound goes on with new clips.
        at = s.wait_for(ds.STORE_RE, at)

        # Esc Esc: back to the menu, with the way out traced in order.
        s.send(b"\x1b")
        s.send(b"\x1b")
        at = s.wait_for(TITLE, at)
        trace = [line for line in self.exit_trace() if line.startswith(b"play:")]
        self.assertEqual(trace, EXIT_LINES)
        s.send(b"\x11")
        s.wait_for(FAREWELL, at)
        self.assertEqual(s.wait_exit(), 0)

    def test_a_zipped_game_plays_as_its_nes(self):
        """The ROM in a zip beside a readme, and no .nes: listed by the zip's name,
        the same picture pixel for pixel, its pad, and saves named by the zip;
        nothing is unpacked into roms."""
        if DOOR_DIR:
            self.skipTest("the door folder holds its own ROMs")
        roms = os.path.join(self.work, "roms")
        os.remove(os.path.join(roms, ROM_NAME))
        with zipfile.ZipFile(os.path.join(roms, "Tolvane_Test.zip"), "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("readme.txt", "Our own test ROM.")
            z.write(ROM, "Tolvane_Test.nes")
        self.game = Game()
        s = self.start()
        at = self.enter_game(s)
        at, pixels = self.idle_sixel_picture(s, at)
        self.assertLessEqual(max_difference(pixels, self.game.scaled_expected()), 3, "the idle picture")
        name, key = PAD_KEYS[-1]
        at = s.length()
        s.send(key)
        at, _ = self.wait_for_picture(s, at, [name])
        s.send(b"\x13")
        at = s.wait_for(message(b"Game saved - Ctrl+L loads it"), at)
        self.assertTrue(os.path.getsize(os.path.join(self.work, SAVES, "Tolvane_Test.state")) > 0)
        s.send(b"\x11")
        at = s.wait_for(TITLE, at)
        s.send(b"\x11")
        s.wait_for(FAREWELL, at)
        self.assertEqual(s.wait_exit(), 0)
        self.assertEqual(os.listdir(roms), ["Tolvane_Test.zip"])

    def exactly_lit(self, pixels, w=461, h=360):
        """The blocks shown lit in a picture that keeps the core's colours exactly."""
        names = set()
        for name, block in self.game.names.items():
            cx, cy = self.game.frames.centre(block, w, h)
            at = (cy * w + cx) * 3
            if tuple(pixels[at:at + 3]) == self.game.frames.on_colour(block):
                names.add(name)
        return names

    def wait_for_jxl_picture(self, s, start, want, tries=30):
        """As wait_for_picture, for JPEG XL pictures and parts decoded by djxl;
        the caller's picture after each update must be, pixel for pixel, the
        core's frame with the blocks it shows lit."""
        seen = None
        for end, pixels in self.pictures_from(s, start, tries):
            seen = self.exactly_lit(pixels)
            lit = [self.game.names[n] for n in seen]
            self.assertTrue(pixels == self.game.frames.scaled(lit), "a picture not exactly the core's")
            if seen == set(want):
                return end, pixels
        self.fail("no picture lit %s; the last lit %s" % (sorted(want), sorted(seen or ())))

    def test_a_whole_game_in_jpeg_xl(self):
        """A caller whose SyncTERM 1.10 draws JPEG XL: every picture, the how-to
        screen's too, goes as JPEG XL at the sixel's place, in the core's own colours."""
        self.game = Game()
        s = self.start(answers=ds.SYNCTERM_JXL_ANSWERS)
        at = s.wait_for(TITLE)
        s.send(b"\r")
        at = s.wait_for(HOWTO_CHOICES, at)
        x, y, codestream = ds.jxl_pictures(s.received())[0]
        self.assertEqual((x, y), (152, 96), "row 7, column 20")
        self.assertEqual(ds.decode_jxl(codestream)[:2], (336, 136))
        s.send(b"\r")
        at = s.wait_for(PLAY_SCREEN_END, at)

        # The ROM's picture once it has drawn its screen, exactly; while nothing
        # moves it is not sent again.
        s.wait_for(ds.JXL_PICTURE_RE, at)
        time.sleep(1.0)
        shown = list(ds.JXL_PICTURE_RE.finditer(s.received(), at))
        at = shown[-1].end()
        w, h, pixels = ds.decode_jxl(base64.b64decode(shown[-1].group(3)))
        self.assertEqual((w, h), (461, 360))
        self.assertTrue(pixels == self.game.frames.scaled(), "the idle picture, pixel for pixel")
        time.sleep(1.0)
        self.assertEqual(ds.jxl_pictures(s.received(), at), [], "pictures of a still game")

        for name, key in [("a", b" "), ("up", b"\x1b[A")]:
            with self.subTest(button=name):
                at = s.length()
                s.send(key)
                at, _ = self.wait_for_jxl_picture(s, at, [name])
                at, _ = self.wait_for_jxl_picture(s, at, [])

        s.send(b"\x11")
        at = s.wait_for(TITLE, at)
        self.assertNotIn(b"\x1bP", s.received(), "no sixel picture anywhere")
        line = [l for l in self.run_log() if l.startswith(b"play: ")][-1]
        m = re.search(rb"pictures (\d+) sent \d+ skipped, jxl (\d+) bytes each", line)
        self.assertTrue(m, line)
        # Each update is one picture sent, in one write: its parts follow one another.
        s.screen.paint(s.received())
        # A picture due when the frame was back to what the caller has sends nothing.
        self.assertGreaterEqual(int(m.group(1)), len(s.screen.updates))
        blobs = ds.jxl_pictures(s.received())[1:]  # the how-to screen's picture is not the game's
        self.assertEqual(blobs[0][:2], (88, 16), "row 2, column 12 in cells of 8x16 pixels")
        self.assertGreater(int(m.group(2)), 0)
        s.send(b"\x11")
        s.wait_for(FAREWELL, at)
        self.assertEqual(s.wait_exit(), 0)

    def test_a_moving_game_in_jpeg_xl(self):
        """The scrolling scene (every frame moved one pixel on) to a caller whose
        SyncTERM draws JPEG XL: each picture exactly a scaled frame of the core's in
        its own colours, each moved on from the one before."""
        if DOOR_DIR:
            self.skipTest("the door folder holds only the test ROM")
        scroll_rom = os.path.join(os.path.dirname(ROM), "Tolvane_Scroll.nes")
        width, height, colours = core_frames.size_and_colours(CORE_PICTURES, CORE, scroll_rom)
        shutil.rmtree(self.work, ignore_errors=True)
        self.work = ds.door_dir(scroll_rom, "Tolvane_Scroll.nes", CORE)
        s = self.start(answers=ds.SYNCTERM_JXL_ANSWERS)
        at = s.wait_for(b"Tolvane Scroll")
        s.send(b"\r")
        at = s.wait_for(HOWTO_CHOICES, at)
        s.send(b"\r")
        at = s.wait_for(PLAY_SCREEN_END, at)
        end = s.wait_for_count(ds.JXL_PICTURE_RE, 10, at)
        shown = ds.jxl_pictures(s.received()[:end], at)
        s.send(b"\x11")
        at = s.wait_for(b"Tolvane Scroll", at)
        s.send(b"\x11")
        s.wait_for(FAREWELL, at)
        self.assertEqual(s.wait_exit(), 0)

        check = core_frames.ScaledPictures(width, height)
        decoded = []
        for x, y, codestream in shown:
            self.assertEqual((x, y), (88, 16))
            w, h, pixels = ds.decode_jxl(codestream)
            self.assertEqual((w, h), (461, 360))
            decoded.append(pixels)
        # The ROM shows its scene a few frames in: a picture before it has the one backdrop colour.
        first = next(i for i, p in enumerate(decoded) if len({p[k:k + 3] for k in range(0, len(p), 3)}) > 1)
        self.assertLessEqual(first, 2)
        previous = None
        for i, pixels in enumerate(decoded[first:]):
            with self.subTest(picture=first + i):
                frame = check.source(pixels)
                self.assertIsNotNone(frame, "not a nearest-neighbour scaling of a frame")
                self.assertLessEqual({pixels[k:k + 3] for k in range(0, len(pixels), 3)}, colours)
                if previous is not None:
                    self.assertTrue(check.moved_by(previous, frame), "not the scene moved on")
                previous = frame

    def play_in_large_cells(self, answers, pictures_in):
        """Plays to a terminal of 80x25 cells of 12x24 pixels: up to the idle
        picture, then A and Up pressed; returns what the door sent from the play
        screen on. pictures_in(data, start) gives each picture sent after start."""
        self.game = Game()
        s = self.start(answers=answers)
        at = self.enter_game(s)
        for key in (None, b" ", b"\x1b[A"):
            if key:
                s.send(key)
            start = s.length()
            deadline = time.monotonic() + 20
            while not pictures_in(s.received(), start) and time.monotonic() < deadline:
                time.sleep(0.05)
            time.sleep(0.7)
        s.send(b"\x11")
        end = s.wait_for(TITLE, s.length())
        s.send(b"\x11")
        s.wait_for(FAREWELL, end)
        self.assertEqual(s.wait_exit(), 0)
        return s.received()[at:end]

    def check_large_pictures(self, decoded, shows, lit_in):
        """Every decoded (w, h, rgb) picture is 691x540 and a nearest-neighbour
        scaling of a frame of the core's size; from the first that shows the ROM's
        idle screen on (the core's first frames come before the ROM has drawn it),
        shows(rgb, lit) holds for the blocks it shows lit, A and Up among them."""
        self.assertGreater(len(decoded), 2)
        check = core_frames.ScaledPictures(self.game.frames.width, self.game.frames.height, 691, 540)
        for i, (w, h, pixels) in enumerate(decoded):
            with self.subTest(picture=i):
                self.assertEqual((w, h), (691, 540))
                self.assertIsNotNone(check.source(pixels), "not a nearest-neighbour scaling of a frame")
        first = next((i for i, (_, _, p) in enumerate(decoded) if shows(p, set())), None)
        self.assertIsNotNone(first, "no picture of the idle screen")
        seen = set()
        for i, (w, h, pixels) in enumerate(decoded[first:]):
            with self.subTest(picture=first + i):
                lit = lit_in(pixels, w, h)
                seen |= lit
                self.assertTrue(shows(pixels, lit), "not the core's frame with %s lit" % sorted(lit))
        self.assertEqual(seen, {"a", "up"})

    def test_a_game_in_cells_of_12x24_gets_the_larger_sixel_picture(self):
        """A sixel terminal that tells cells of 12x24 (CSI 16 t): the room from row 2,
        column 12 to column 70 and row 24 (a sixel picture keeps off the last row)
        is 708x552 pixels, so every picture is 691x540, and each is the core's
        frame, with the blocks it shows lit, scaled to it."""
        answers = [(b"\x1b[c", b"\x1b[25;80R\x1b[6;24;12t\x1b[4;600;960t\x1b[?62;4;22c")]
        data = self.play_in_large_cells(answers, lambda d, at: ds.ANY_PICTURE_RE.findall(d, at))
        # Whole pictures and the parts over them, on the caller's cells; this
        # terminal answers no status query, so the updates are not told apart.
        screen = ds.GameScreen(cell=(12, 24), size=(691, 540), group_parts=False)
        decoded = [(691, 540, pixels) for _, pixels in screen.paint(data)]
        near = lambda pixels, lit: max_difference(pixels, self.game.scaled_expected(lit, 691, 540)) <= 3
        self.check_large_pictures(decoded, near, self.game.lit)

    def test_a_syncterm_in_cells_of_12x24_gets_the_larger_jpeg_xl_picture(self):
        """The same for a SyncTERM whose own cell size answer says 12x24: JPEG XL
        pictures of 691x540 placed at row 2, column 12 in those pixels, each exactly
        the core's frame scaled to it."""
        answers = [(query, b"\x1b[=3;24;12n" if query == b"\x1b[=3n" else reply.replace(b"24;80R", b"25;80R"))
                   for query, reply in ds.SYNCTERM_JXL_ANSWERS]
        data = self.play_in_large_cells(answers, lambda d, at: ds.jxl_pictures(d, at))
        shown = ds.jxl_pictures(data)
        self.assertEqual(shown[0][:2], (11 * 12, 24), "row 2, column 12 in cells of 12x24 pixels")
        # Whole pictures and the parts over them, each at its pixel.
        screen = ds.GameScreen(cell=(12, 24), size=(691, 540))
        decoded = [(691, 540, pixels) for _, pixels in screen.paint(data)]
        exact = lambda lit: self.game.frames.scaled([self.game.names[n] for n in lit], 691, 540)
        self.check_large_pictures(decoded, lambda pixels, lit: pixels == exact(lit), self.exactly_lit)

    def test_continue_picks_up_the_game_where_it_was_left(self):
        """The scrolling scene left after a few seconds: the how-to screen then offers
        C, and C's first picture is the scene a few frames on from the last one before
        leaving; Enter starts it again from power-on."""
        if DOOR_DIR:
            self.skipTest("the door folder holds only the test ROM")
        scroll_rom = os.path.join(os.path.dirname(ROM), "Tolvane_Scroll.nes")
        width, height, _ = core_frames.size_and_colours(CORE_PICTURES, CORE, scroll_rom)
        check = core_frames.ScaledPictures(width, height)
        shutil.rmtree(self.work, ignore_errors=True)
        self.work = ds.door_dir(scroll_rom, "Tolvane_Scroll.nes", CORE)
        s = self.start(answers=ds.SYNCTERM_JXL_ANSWERS)

        def frames(start, count):
            """The frames of the first count pictures from start on, and the offset past them."""
            end = s.wait_for_count(ds.JXL_PICTURE_RE, count, start)
            shown = [check.source(ds.decode_jxl(c)[2]) for _, _, c in ds.jxl_pictures(s.received()[:end], start)]
            self.assertNotIn(None, shown, "a picture not a scaling of a frame")
            return shown, end

        def first_scene(shown):
            return next(f for f in shown if len({row[k:k + 3] for row in f for k in range(0, len(row), 3)}) > 1)

        continue_line = b"\x1b[22;25H\x1b[1;36mC = continue where you left off"
        at = s.wait_for(b"Tolvane Scroll")
        s.send(b"\r")
        at = s.wait_for(HOWTO_CHOICES, at)
        self.assertNotIn(continue_line, s.received()[at - 400:at + 200], "no saved spot yet")
        s.send(b"\r")
        at = s.wait_for(PLAY_SCREEN_END, at)
        shown, at = frames(at, 50)  # two and a half seconds of the scene
        s.send(b"\x11")
        menu = s.wait_for(b"Tolvane Scroll", at)
        # The last picture before the menu came back: the scene as it was left.
        last = ds.jxl_pictures(s.received()[:menu], at)
        left = check.source(ds.decode_jxl(last[-1][2])[2]) if last else shown[-1]
        at = menu

        s.send(b"\r")
        at = s.wait_for(continue_line, at)
        s.send(b"c")
        at = s.wait_for(PLAY_SCREEN_END, at)
        self.assertNotIn(message(b"Couldn't load your saved spot"), s.received()[at:at + 200])
        shown, at = frames(at, 3)
        moved = check.moved_by(left, shown[0])
        self.assertIsNotNone(moved, "the first picture is not the scene as it was left")
        self.assertLess(moved, 12, "a few frames on at most")
        s.send(b"\x11")
        at = s.wait_for(b"Tolvane Scroll", at)

        s.send(b"\r")
        at = s.wait_for(continue_line, at)
        s.send(b"\r")
        at = s.wait_for(PLAY_SCREEN_END, at)
        shown, at = frames(at, 6)
        self.assertIsNone(check.moved_by(left, first_scene(shown)), "Enter starts from power-on")
        s.send(b"\x11")
        at = s.wait_for(b"Tolvane Scroll", at)
        s.send(b"\x11")
        s.wait_for(FAREWELL, at)
        self.assertEqual(s.wait_exit(), 0)

    def test_a_syncterm_that_reads_flac_gets_flac_clips_loaded_inline(self):
        s = self.start(answers=ds.SYNCTERM_FLAC_ANSWERS)
        at = self.enter_game(s)
        # The channel's level first, then clips loaded straight into their slots;
        # nothing is stored in the terminal's cache.
        first = s.wait_for(ds.BLOB_RE, at)
        time.sleep(1.5)
        data = s.received()
        levels = list(ds.LEVEL_RE.finditer(data))
        self.assertEqual([m.group(1) for m in levels], [b"100"])
        self.assertLess(levels[0].start(), first)
        self.assertEqual(ds.STORE_RE.findall(data), [])
        files = ds.blob_files(data)
        self.assertGreater(len(files), 5)
        for i, f in enumerate(files):
            with self.subTest(clip=i):
                self.assertEqual(f[:4], b"fLaC")
                info, samples = sndfile_reader.decode(f)
                self.assertEqual(info, {"frames": 640, "samplerate": 16000, "channels": 1,
                                        "format": sndfile_reader.FORMAT_FLAC | sndfile_reader.FORMAT_PCM_S8})
                self.assertEqual(len(samples), 640)
        # The ROM's steady 440 Hz tone, as in the WAV clips, over the last five clips.
        samples = [x for f in files[-5:] for x in sndfile_reader.decode(f)[1]]
        crossings = sum(1 for a, b in zip(samples, samples[1:]) if (a < 0) != (b < 0))
        self.assertAlmostEqual(crossings / 2 / 0.2, 440, delta=15)
        s.send(b"m")
        at = s.wait_for(FLUSH + message(b"SOUND OFF"), first)
        s.send(b"\x1b")
        s.send(b"\x1b")
        at = s.wait_for(TITLE, at)
        s.send(b"\x11")
        s.wait_for(FAREWELL, at)
        self.assertEqual(s.wait_exit(), 0)

    def lit_since(self, s, start):
        """The lit blocks of every picture sent from start on."""
        return [self.game.lit(ds.decode_sixel(m.group(1))[2]) for m in ds.PICTURE_RE.finditer(s.received(), start)]

    def test_a_syncterm_that_reports_keys_holds_each_button_from_press_to_release(self):
        # The caller's keys as SyncTERM sends them with its reports on: the usual
        # byte, then the press report; the release report when the key comes up.
        self.game = Game()
        s = self.start(answers=ds.SYNCTERM_KEY_REPORT_ANSWERS)
        at = self.enter_game(s)
        self.assertNotIn(ds.KEY_REPORTS_ON, s.received()[:at], "no reports in the menu or on the how-to screen")
        at = s.wait_for(ds.KEY_REPORTS_ON, at)
        s.wait_for(ds.PICTURE_RE, at)
        time.sleep(0.5)

        # X held two seconds, with the terminal's repeats after half a second:
        # lit in every picture, far beyond its hold of 20 frames; out at the release.
        at = s.length()
        s.send(b"x\x1b[=45K")
        at, _ = self.wait_for_picture(s, at, ["a"])
        time.sleep(0.5)
        for _ in range(45):
            s.send(b"x")
            time.sleep(0.033)
        self.assertTrue(all(lit == {"a"} for lit in self.lit_since(s, at)), "A let go while held")
        at = s.length()
        s.send(b"\x1b[=45k")
        s.wait_for(ds.PICTURE_RE, at)
        self.assertEqual(self.lit_since(s, at)[0], set(), "the first picture after the release")

        # Up and Z together, let go one after the other.
        at = s.length()
        s.send(b"\x1b[A\x1b[=103K")
        s.send(b"z\x1b[=44K")
        at, _ = self.wait_for_picture(s, at, ["up", "b"])
        time.sleep(1.0)
        self.assertTrue(all(lit == {"up", "b"} for lit in self.lit_since(s, at)))
        s.send(b"\x1b[=44k")
        at, _ = self.wait_for_picture(s, at, ["up"])
        s.send(b"\x1b[=103k")
        at, _ = self.wait_for_picture(s, at, [])

        # A usual byte with no report (pasted, say) still holds its button for its frames.
        s.send(b"z")
        at, _ = self.wait_for_picture(s, at, ["b"])
        at, _ = self.wait_for_picture(s, at, [])

        # A key still down as the BBS ends the door: the reports go off before the farewell.
        s.send(b"\x1b[C\x1b[=106K")
        at, _ = self.wait_for_picture(s, at, ["right"])
        s.proc.send_signal(signal.SIGTERM)
        self.assertEqual(s.wait_exit(), 0)
        s.wait_for(FAREWELL)
        got = s.received()
        self.assertEqual(got.count(ds.KEY_REPORTS_ON), 1)
        self.assertEqual(got.count(ds.KEY_REPORTS_OFF), 1)
        off = got.index(ds.KEY_REPORTS_OFF)
        self.assertIsNone(ds.PICTURE_RE.search(got, off), "a picture after the reports went off")
        self.assertLess(off, got.index(FAREWELL))
        self.assertNotIn(b"\x1b[=2h", got)

    def test_a_caller_who_hangs_up_mid_game_still_gets_saved(self):
        s = self.start()
        at = self.enter_game(s)
        # Half a second of game, long enough for the ROM to count frames.
        s.wait_for(ds.PICTURE_RE, at)
        time.sleep(0.5)
        s.hang_up()
        self.assertEqual(s.wait_exit(), 0)
        with open(os.path.join(self.work, SAVES, "Tolvane_Test.srm"), "rb") as f:
            srm = f.read()
        self.assertEqual(len(srm), 8192)
        self.assertGreater(int.from_bytes(srm[:4], "little"), 0, "the ROM counted frames")
        self.assertGreater(os.path.getsize(os.path.join(self.work, SAVES, "Tolvane_Test.state")), 0)
        self.assertEqual([line for line in self.exit_trace() if line.startswith(b"play:")], EXIT_LINES)

    def test_ending_signals_mid_game_save_the_game_and_return_0(self):
        # Autosaves every second show how fast the ROM counts frames in real time,
        # so the saved battery RAM can be dated against the moment of the signal.
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=sig.name):
                self.tearDown()
                self.setUp()
                s = self.start(ini="sram_autosave_seconds=1\r\n")
                self.enter_game(s)
                seen, rate = self.watch_autosaves(3)
                sent_at = time.time()
                s.proc.send_signal(sig)
                self.assertEqual(s.wait_exit(), 0)
                _, frames = self.srm_frames()
                last_at, last_frames = seen[-1]
                at_signal = last_frames + rate * (sent_at - last_at)
                self.assertLessEqual(abs(frames - at_signal), rate,
                                     "battery RAM within a second of the signal (%d frames a second)" % rate)
                self.assertGreater(os.path.getsize(os.path.join(self.work, SAVES, "Tolvane_Test.state")), 0)
                trace = self.exit_trace()
                self.assertEqual([line for line in trace if line.startswith(b"play:")], EXIT_LINES)
                self.assertEqual(trace[len(EXIT_LINES):], [b"door: ended by " + sig.name.encode(),
                                                           b"door: door_close begin", b"door: door_close end",
                                                           b"door: process return"])
                self.assertIn(b"Ended by " + sig.name.encode(), self.run_log())
                s.wait_for(FAREWELL)  # the reader may still be behind the door's last bytes
                self.assertTrue(s.received().endswith(FAREWELL))

    def test_a_door_killed_outright_keeps_battery_ram_autosaved_within_its_period(self):
        # The period is 30 s by default; 2 s here, and the game runs well past
        # several periods, so the check scales: at most one period old.
        period = 2
        s = self.start(ini="sram_autosave_seconds=%d\r\n" % period)
        self.enter_game(s)
        seen, rate = self.watch_autosaves(4)
        gaps = [b[0] - a[0] for a, b in zip(seen, seen[1:])]
        self.assertTrue(all(period - 0.5 < gap < period + 0.5 for gap in gaps), "autosave gaps %r" % gaps)
        time.sleep(period * 0.7)  # somewhere between two autosaves
        killed_at = time.time()
        s.proc.send_signal(signal.SIGKILL)
        self.assertEqual(s.wait_exit(), -signal.SIGKILL)
        _, frames = self.srm_frames()
        last_at, last_frames = seen[-1]
        at_kill = last_frames + rate * (killed_at - last_at)
        self.assertGreater(frames, last_frames - 1, "no older than the last autosave seen")
        self.assertLessEqual(at_kill - frames, rate * (period + 0.5), "at most one period of play lost")
        self.assertFalse(os.path.exists(os.path.join(self.work, SAVES, "Tolvane_Test.state")),
                         "the state is not autosaved")

    def test_ending_signals_in_the_menu_and_on_how_to_play_say_farewell_and_return_0(self):
        for screen in ("menu", "how to play"):
            for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
                with self.subTest(screen=screen, signal=sig.name):
                    self.tearDown()
                    self.setUp()
                    s = self.start()
                    at = s.wait_for(TITLE)
                    if screen == "how to play":
                        s.send(b"\r")
                        at = s.wait_for(HOWTO_CHOICES, at)
                    time.sleep(0.3)  # the screen waits for keys
                    s.proc.send_signal(sig)
                    self.assertEqual(s.wait_exit(), 0)
                    s.wait_for(FAREWELL, at)
                    self.assertTrue(s.received().endswith(FAREWELL))
                    self.assertEqual(self.exit_trace(), [b"door: ended by " + sig.name.encode(),
                                                         b"door: door_close begin", b"door: door_close end",
                                                         b"door: process return"])

    def test_a_missing_core_says_so_and_goes_back_to_the_menu(self):
        s = self.start(module=os.path.join(self.work, "no_such_core.so"))
        at = s.wait_for(TITLE)
        s.send(b"\r")
        at = self.pass_howto(
            s, at, b"\x1b[2J\x1b[H\x1b[1;31mCORE LOAD FAILED\r\nLoadLibrary(fceumm_libretro.dll) failed")
        at = s.wait_for(TITLE, at, timeout=15)  # the menu again, after the pause
        saves = os.path.join(self.work, SAVES)
        self.assertTrue(os.path.isdir(saves))
        self.assertEqual(os.listdir(saves), [])
        trace = os.path.join(self.work, "tolvane-exit.log")
        self.assertFalse(os.path.exists(trace) and b"play:" in open(trace, "rb").read())
        s.send(b"\x11")
        s.wait_for(FAREWELL, at)
        self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    DOOR, CORE, ROM, LAYOUT, CORE_PICTURES = (os.path.abspath(p) for p in sys.argv[1:6])
    unittest.main(argv=[sys.argv[0]] + sys.argv[6:], verbosity=2)
