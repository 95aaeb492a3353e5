#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Speed of a whole game: plays the test ROM through the real door binary, started
as a BBS starts it, for a stretch of wall time, and reports:

  - emulated frames per second against the frame rate the core gives (read from the
    core by tolvane-core-run): from the sound (the clips' own length in emulated
    time) and from the ROM's own frame counter in battery RAM;
  - pictures per second that reached the caller (only those that show something
    new are sent), and the pictures that fell due by the door's own count in its
    run log, against render_fps;
  - the delay from a pad key to the first picture that shows its block lit, pressed
    about once a second all through the run (median, worst, and the medians of the
    first and the last third, which tell whether the delay grows);
  - the door's CPU time per game second, against the core alone running the same
    number of frames in the same run (tolvane-core-run, the median of three);
  - bytes per second sent, of them the sound's (every APC string), the door's peak
    memory and the time leaving takes;
  - the clips as SyncTERM plays them, from when each reached the caller (a channel
    plays its clips back to back, each from the later of its arrival and the end of
    the one before; a flush empties it): the least slack a clip had (sound still
    queued ahead of it as it arrived), the gaps between clips, and the sound queued
    ahead of the last clip (what the caller hears late, before SyncTERM's own
    output buffer);
  - how many status answers the door counted, with their median and worst delay,
    and the door's own line about the game in its run log, where it writes one.

The runs (--runs, comma-separated):
  N          a caller that reads everything at once and answers terminal queries as
             SyncTERM does (its libsndfile reading no FLAC), at render_fps N;
  Nflac      the same with a SyncTERM that reads FLAC: the clips come as FLAC;
  slowN      a caller that reads 64 KB a second and answers nothing (a raw socket
             client), at render_fps N: the game must go on and leaving must save;
  slowRk[@N] a caller on a link of R KB a second with a 64 KiB receive window that
             reads in small chunks as the bytes come and answers queries as SyncTERM
             does once it has read them (render_fps N, default 20);
  stallS[@N] a caller that answers as SyncTERM does, stops reading for S seconds in
             mid-game and then reads everything again: how much sound arrives in the
             first 3 s after, and how soon a key shows.
  menuS      the scrolling ROM (as sceneN, render_fps 20) to a SyncTERM that, a second
             in, goes on reading but answers nothing for S seconds, as SyncTERM does
             with its own menu open or its scrollback, then answers all it read: the
             pictures and bytes that arrived while it was silent, how soon a picture
             came after, and the pictures a second from 1 s after.
  duoN       the game opened with 2, a second caller's door joined as player 2 and a
             third's watching, all three reading everything and answering as SyncTERM
             does, at render_fps N: the host door's CPU (the figures above are the
             host's), the guests' CPU, and player 2's key delay (pressing the second
             joypad half a second after each of the host's presses) in player 2's
             own pictures, against the host's in the host's.
  sceneN     the scrolling ROM (--scroll-rom: every frame moved one pixel on) at
             render_fps N, a caller that reads everything at once and answers each
             query as soon as it has read it, as SyncTERM 1.10 without JPEG XL does,
             its system acknowledging as it normally does (delayed acknowledgements):
             sixel pictures; the pictures that fell due and were sent, how soon the
             answers came back (the door's run log), the door's CPU against the core's;
  scenejxlN  the same caller with the libjxl SyncTERM loads, saying it draws JPEG XL:
             every picture decoded with djxl and checked to be exactly a frame of
             the core's (a nearest-neighbour scaling of a frame in the core's own
             colours, each frame the one before moved on).
  spritesN, spritesjxlN
             the ROM of four sprites moving over a still scene (--sprites-rom) to
             the same callers: the caller's picture after every update checked to
             be exactly a scaled frame of the core's.
  sceneN@WxH, scenejxlN@WxH, and the same of sprites: a SyncTERM whose cells are
             W x H pixels (8x16 unless told), the pictures at the size the door
             fits to them (691x540 in 12x24 cells).
  A scene or sprites run goes twice, the second time with whole pictures
  ([video] parts=off, the run's name ending "whole"), and reports the bytes of
  the pictures and the door's CPU against the whole pictures' (_vs_whole_pct).

Not a test: run it by hand after a build (see README):
    python3 bench/play_bench.py --build build --core CORE.so --rom ROM.nes [--seconds 30]
        [--scroll-rom build/testrom/Tolvane_Scroll.nes]
"""

import argparse
import base64
import hashlib
import io
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import wave
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
import core_frames  # noqa: E402
import door_session as ds  # noqa: E402
import sndfile_reader  # noqa: E402

ROM_NAME = "Tolvane_Test.nes"
TITLE = b"Tolvane Test"
SCROLL_ROM_NAME = "Tolvane_Scroll.nes"
SCROLL_TITLE = b"Tolvane Scroll"
SPRITES_ROM_NAME = "Tolvane_Sprites.nes"
SPRITES_TITLE = b"Tolvane Sprites"
PLAY_SCREEN_END = b"\x1b[20;71HCtrl+R"
FAREWELL = b"Returning to BBS..."
FLUSH = b"\x1b_SyncTERM:A;Flush;C=2\x1b\\"
LAYOUT = os.path.join(HERE, "..", "tests", "support", "testrom_layout.h")

# The measured key is A; buttons pressed with it tag the press, so a picture that
# arrives late is still matched to the press that lit it. Opposite directions are
# never held together (a core may refuse them), which leaves 18 tags.
MEASURED = ("a", b"x")
TAGS = [{}]
for axis in ({"up": b"w", "down": b"s"}, {"left": b"a", "right": b"d"}, {"b": b"z"}):
    TAGS = [dict(t) for t in TAGS] + [dict(t, **{n: k}) for t in TAGS for n, k in axis.items()]
PRESS_EVERY = 1.0  # seconds; longer than a hold, so each press lights its own run of pictures

# What SyncTERM 1.10 (CTerm) answers, by the query's prefix, parameters and final byte.
SCREEN_ROWS, SCREEN_COLS = 25, 80
CTERM_DA = b"\x1b[=67;84;101;114;109;1;332c"
CTERM_FEATURES = b"\x1b[<0;1;2;3;4;5;6;7c"
# Its answers to the JPEG XL query: with the libjxl it loads, and without. (Its cell
# size it answers as "ESC [ = 3 ; height ; width n": 8x16 unless a run says.)
CTERM_JXL = {True: b"\x1b[=1;1-n", False: b"\x1b[=1;0-n"}
# A cursor move (kept so a position report tells where the cursor is), a query,
# SyncTERM's APC query of a libsndfile format, or its JPEG XL query.
TERMINAL_RE = re.compile(rb"\x1b\[(?:(\d*)(?:;(\d*))?H|([<=>?]?)([\d;]*)([nc]))"
                         rb"|\x1b_SyncTERM:Q;libsndfileFormat;(\d+);(\d+)\x1b\\"
                         rb"|(\x1b_SyncTERM:Q;JXL\x1b\\)")
QUERY_TAIL = 48  # longer than any query: bytes kept back in case one is split across reads
READ_CHUNK = 512  # bytes a slow link has carried before the terminal reads again
LINK_BURST = 2048  # what an idle slow link has ready at most


class Terminal(ds.DoorSession):
    """A caller's terminal on a link of link_rate bytes a second (None: as fast as
    the door sends), answering queries when it reads them, as SyncTERM does; it can
    stop reading for a while (stall) and go on (resume)."""

    def __init__(self, door_bin, workdir, link_rate=None, receive_window=None, answers=True, jxl=False,
                 flac=False, cell=(8, 16)):
        self.cell_answer = b"\x1b[=3;%d;%dn" % (cell[1], cell[0])
        self.link_rate = link_rate
        self.answers = answers
        self.jxl = jxl
        self.flac = flac
        self.reading = threading.Event()
        self.reading.set()
        self.send_lock = threading.Lock()
        self.cursor = (1, 1)
        self.queries = {}  # query bytes -> how many were answered
        self.muted = False  # reads on but holds its answers back
        self.held = b""
        super().__init__(door_bin, workdir, receive_buffer=receive_window)

    def _read(self):
        tokens, last = 0.0, time.monotonic()
        scanned = 0
        while True:
            self.reading.wait()
            want = 65536
            rate = self.link_rate
            if rate:
                now = time.monotonic()
                tokens, last = min(tokens + (now - last) * rate, LINK_BURST), now
                if tokens < READ_CHUNK:
                    time.sleep((READ_CHUNK - tokens) / rate)
                    continue
                want = int(tokens)
            try:
                block = self.client.recv(want)
            except OSError:
                block = b""
            tokens -= len(block)
            with self.lock:
                if not block:
                    self.closed = True
                    self.lock.notify_all()
                    return
                self.data += block
                self.arrivals.append((time.monotonic(), len(self.data)))
                replies, scanned = self._replies(scanned)
                self.lock.notify_all()
            if replies and self.answers:
                try:
                    self.answer(replies)
                except OSError:
                    pass

    def _replies(self, start):
        """The answers to the queries read since start, and where to look next time."""
        out = b""
        end = start
        for m in TERMINAL_RE.finditer(self.data, start):
            end = m.end()
            if m.group(8):
                self.queries[m.group(0)] = self.queries.get(m.group(0), 0) + 1
                out += CTERM_JXL[self.jxl]
                continue
            if m.group(6) is not None:
                reads = self.flac and (m.group(6), m.group(7)) == (b"23", b"1")
                self.queries[m.group(0)] = self.queries.get(m.group(0), 0) + 1
                out += b"\x1b[=7;101;%s;%s;%dn" % (m.group(6), m.group(7), 1 if reads else 0)
                continue
            if m.group(5) is None:
                self.cursor = (int(m.group(1) or 1), int(m.group(2) or 1))
                continue
            prefix, params, final = m.group(3), m.group(4), m.group(5)
            reply = b""
            if final == b"n" and not prefix and params == b"5":
                reply = b"\x1b[0n"
            elif final == b"n" and not prefix and params == b"6":
                reply = b"\x1b[%d;%dR" % self.cursor
            elif final == b"n" and not prefix and params == b"255":
                reply = b"\x1b[%d;%dR" % (SCREEN_ROWS, SCREEN_COLS)
            elif final == b"c" and not prefix and params in (b"", b"0"):
                reply = CTERM_DA
            elif final == b"c" and prefix == b"<" and params in (b"", b"0"):
                reply = CTERM_FEATURES
            elif final == b"n" and prefix == b"=" and params == b"3":
                reply = self.cell_answer
            if reply:
                self.queries[m.group(0)] = self.queries.get(m.group(0), 0) + 1
                out += reply
        return out, max(end, len(self.data) - QUERY_TAIL, start)

    def send(self, keys):
        with self.send_lock:
            self.client.sendall(keys)

    def answer(self, replies):
        with self.send_lock:
            if self.muted:
                self.held += replies
            else:
                self.client.sendall(replies)

    def mute(self):
        with self.send_lock:
            self.muted = True
        return time.monotonic()

    def unmute(self):
        """Answers again, first all that was held back."""
        with self.send_lock:
            self.muted = False
            held, self.held = self.held, b""
            if held:
                self.client.sendall(held)
        return time.monotonic()

    def stall(self):
        self.reading.clear()
        return time.monotonic()

    def resume(self):
        self.reading.set()
        return time.monotonic()


def proc_cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    return (int(fields[11]) + int(fields[12])) / ticks  # utime + stime


def proc_peak_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def core_run(args, frames):
    """(CPU seconds the core alone takes for frames, the frame rate it gives)."""
    out = subprocess.run([os.path.join(args.build, "tolvane-core-run"), args.core, args.rom,
                          str(int(frames))], capture_output=True, text=True, check=True).stdout
    return (float(re.search(r"([\d.]+) cpu_seconds", out).group(1)),
            float(re.search(r"([\d.]+) fps", out).group(1)))


QUEUED_RE = re.compile(rb"\x1b_SyncTERM:(?:A;Synth;S=199;W=SILENCE;T=(\d+)|A;Flush;C=2|"
                       rb"C;S;nesa\d\.(?:wav|flac);([A-Za-z0-9+/=]*)|A;LoadBlob;S=\d+;([A-Za-z0-9+/=]*))\x1b\\")


def as_syncterm_plays(session, data, start):
    """(least slack in ms, gaps, ms queued ahead of the last clip) of the clips from
    start on, played as SyncTERM plays a channel, from when each reached the caller.
    A clip right after a flush or a lead of silence starts the queue and has no
    slack of its own to count."""
    end, least, gaps, ahead, fresh = None, None, 0, None, True
    for m in QUEUED_RE.finditer(data, start):
        at = session.arrival_time(m.end() - 1)
        if m.group(0).endswith(b"Flush;C=2\x1b\\"):
            end, fresh = at, True
            continue
        if m.group(1):
            length = int(m.group(1)) / 1000
        else:
            length = clip_seconds(m, m.group(2) or m.group(3))
        begins = at if end is None else max(at, end)
        if m.group(1) is None:
            if not fresh:
                slack = begins - at
                least = slack if least is None else min(least, slack)
                gaps += begins > end + 1e-9
            ahead = begins - at
            fresh = False
        else:
            fresh = True
        end = begins + length
    return (least * 1000 if least is not None else None, gaps,
            ahead * 1000 if ahead is not None else None)


def clip_seconds(match, text=None):
    data = base64.b64decode(text if text is not None else match.group(2))
    if data[:4] == b"fLaC":
        info, _ = sndfile_reader.decode(data)
        return info["frames"] / info["samplerate"]
    clip = wave.open(io.BytesIO(data))
    return clip.getnframes() / clip.getframerate()


class Pictures:
    """Which blocks the pictures show lit, decoded with sixel2png. The test ROM's
    blocks are found by their place (tests/support/testrom_layout.h) and called lit
    where the picture differs from the first one, taken before any key."""

    def __init__(self, layout_path):
        with open(layout_path) as f:
            text = f.read()
        self.frame = (int(re.search(r"frame_width\s*=\s*(\d+)", text).group(1)),
                      int(re.search(r"frame_height\s*=\s*(\d+)", text).group(1)))
        self.centres = {name.lower(): (x + size // 2, y + size // 2)
                        for _, name, _, x, y, size in core_frames.layout_blocks(layout_path)}
        self.idle = None
        self.cache = {}

    def _samples(self, w, h, rgb):
        """The colour at each block's centre, and at the frame's top left corner."""
        out = {}
        for name, (x, y) in list(self.centres.items()) + [("corner", (4, 4))]:
            at = ((y * h // self.frame[1]) * w + x * w // self.frame[0]) * 3
            out[name] = rgb[at:at + 3]
        return out

    def find_idle(self, s, start):
        """Waits for the first picture from start on with every block alike and unlike
        the background, the ROM's screen with no button held, and keeps it."""
        for _ in range(200):
            m = s.wait_for(ds.PICTURE_RE, start, timeout=30)
            sixel = ds.PICTURE_RE.search(s.received(), start).group(1)
            got = self._samples(*ds.decode_sixel(sixel))
            if len({got[n] for n in self.centres}) == 1 and got["corner"] != got["a"]:
                self.idle = got
                return m
            start = m
        raise AssertionError("no picture showed the ROM's screen with no button held")

    def lit(self, rgb):
        """The blocks lit in the caller's game picture (461x360 RGB)."""
        key = hashlib.sha1(rgb).digest()
        if key not in self.cache:
            got = self._samples(461, 360, rgb)
            self.cache[key] = frozenset(n for n, c in got.items()
                                        if max(abs(a - b) for a, b in zip(c, self.idle[n])) > 24)
        return self.cache[key]


def press(s, k):
    """Sends press number k: A with k's tag; returns (when sent, the tag's buttons)."""
    tag = TAGS[k % len(TAGS)]
    at = time.monotonic()
    s.send(MEASURED[1] + b"".join(tag.values()))
    return at, frozenset(tag)


def own_blocks(lit, pad):
    """The lit blocks of one joypad (0: the first, 1: the second), named as the
    first joypad's are."""
    prefix = "p2 "
    if pad == 0:
        return frozenset(n for n in lit if not n.startswith(prefix))
    return frozenset(n[len(prefix):] for n in lit if n.startswith(prefix))


def key_delays(s, pics, start, presses, pad=0):
    """Per press (when sent, tag), the seconds to the arrival of the first picture
    of the run of pictures that shows it on joypad pad (None when no picture showed
    it)."""
    if not hasattr(s, "screen"):
        s.screen = ds.GameScreen()
    runs = []  # (arrival of the run's first picture, blocks lit in the run)
    current = None
    for end, rgb in s.screen.after(s.received(), start):
        lit = own_blocks(pics.lit(rgb), pad)
        if MEASURED[0] in lit:
            if current is None:
                current = [s.arrival_time(end - 1), set()]
            current[1] |= lit
        elif current is not None:
            runs.append(current)
            current = None
    if current is not None:
        runs.append(current)
    # Runs come in the order of the presses; one a skipped picture lost is passed over.
    delays = [None] * len(presses)
    i = 0
    for arrived, lit in runs:
        tag = frozenset(lit) - {MEASURED[0]}
        for j in range(i, len(presses)):
            sent, want = presses[j]
            if sent < arrived and want == tag:
                delays[j] = arrived - sent
                i = j + 1
                break
    return delays


def wait_for_presses(s, pics, start, presses, timeout, pad=0):
    """Waits (reading on) until every press has shown, or timeout; the delays."""
    deadline = time.monotonic() + timeout
    while True:
        delays = key_delays(s, pics, start, presses, pad)
        if all(d is not None for d in delays) or time.monotonic() > deadline or s.closed:
            return delays
        time.sleep(1.0)


def delay_stats(delays, prefix):
    seen = [d for d in delays if d is not None]
    third = max(1, len(delays) // 3)
    first = [d for d in delays[:third] if d is not None]
    last = [d for d in delays[-third:] if d is not None]
    ms = lambda v: (statistics.median(v) * 1000 if v else None)
    return {
        prefix + "key_ms_median": ms(seen),
        prefix + "key_ms_worst": max(seen) * 1000 if seen else None,
        prefix + "key_ms_first_third": ms(first),
        prefix + "key_ms_last_third": ms(last),
        prefix + "keys_not_shown": len(delays) - len(seen),
    }


def enter_game(s, title=TITLE, choice=b"\r"):
    at = s.wait_for(title)
    s.send(b"\r")
    howto = b"HOW TO PLAY:  " + title
    at = s.wait_for(re.compile(re.escape(howto) + b"|" + re.escape(PLAY_SCREEN_END)), at)
    if s.received()[:at].endswith(howto):
        s.send(choice)
        at = s.wait_for(PLAY_SCREEN_END, at, timeout=30)
    return at


def play_keys(s, until, first_k, presses, offset=0.0):
    """Presses about once a second until the monotonic time until, the first
    offset seconds later than it would be."""
    k = first_k
    while True:
        # A press a little off the whole second, so presses fall on every part of a frame.
        due = (presses[-1][0] if presses else time.monotonic() + offset) + PRESS_EVERY + 0.037 * (k % 7)
        if due >= until:
            time.sleep(max(0.0, until - time.monotonic()))
            return k
        time.sleep(max(0.0, due - time.monotonic()))
        presses.append(press(s, k))
        k += 1


class Guests:
    """Player 2's door and a watcher's in the host's game, each its own caller's
    terminal answering as SyncTERM does; player 2 presses the second joypad on a
    thread of its own."""

    def __init__(self, args, work):
        door = os.path.join(args.build, "tolvane")
        self.player2 = Terminal(door, work)
        self.p2_pictures = Pictures(args.layout)
        self.p2_first = self.join(self.player2, b"Join ")
        self.p2_first = self.p2_pictures.find_idle(self.player2, self.p2_first)
        self.watcher = Terminal(door, work)
        self.join(self.watcher, b"Watch ")
        self.presses = []
        self.thread = None

    @staticmethod
    def join(t, entry):
        at = t.wait_for(b"\x1b[44;1;37m 1. " + entry, timeout=30)
        t.send(b"\r")
        return t.wait_for(PLAY_SCREEN_END, at, timeout=30)

    def play(self, until):
        self.thread = threading.Thread(target=play_keys, args=(self.player2, until, 0, self.presses, 0.5))
        self.thread.start()

    def cpu(self):
        return proc_cpu_seconds(self.player2.proc.pid), proc_cpu_seconds(self.watcher.proc.pid)

    def delays(self, args):
        self.thread.join()
        delays = wait_for_presses(self.player2, self.p2_pictures, self.p2_first, self.presses, args.settle, pad=1)
        return delay_stats(delays, "p2_")

    def close(self):
        for t in (self.player2, self.watcher):
            try:
                t.send(b"\x11")
            except OSError:
                pass
            t.close()


def door_log_line(work):
    """The door's own line about the game in its run log, or ""."""
    log_path = os.path.join(work, "tolvane.log")
    if not os.path.exists(log_path):
        return ""
    with open(log_path, "rb") as f:
        lines = [ln for ln in f.read().decode("latin-1").splitlines() if " play: " in ln]
    return lines[-1] if lines else ""


def logged_answers(door_log):
    """The status answers the door counted, and their median and worst delay."""
    m = re.search(r"answers (\d+) median (\d+) ms worst (\d+) ms", door_log)
    if not m:
        return {}
    return {"answers": int(m.group(1)), "answer_ms_median": int(m.group(2)), "answer_ms_worst": int(m.group(3))}


def play_once(args, run):
    work = ds.door_dir(args.rom, ROM_NAME, args.core, render_fps=run["render_fps"])
    s = Terminal(os.path.join(args.build, "tolvane"), work, link_rate=run.get("link_rate"),
                 receive_window=run.get("window"), answers=run["answers"], flac=run.get("flac", False))
    pics = Pictures(args.layout)
    result = {"run": run["name"], "render_fps": run["render_fps"], "reader": run["reader"]}
    guests = None
    try:
        at = enter_game(s, choice=b"2" if run.get("duo") else b"\r")
        game_began = s.arrival_time(at - 1)
        first_picture = pics.find_idle(s, at)
        if run.get("duo"):
            guests = Guests(args, work)
            guests_cpu0 = guests.cpu()
        cpu0 = proc_cpu_seconds(s.proc.pid)
        t0 = time.monotonic()
        bytes0 = s.length()
        presses = []
        stall = run.get("stall")
        if stall:
            k = play_keys(s, t0 + args.stall_before, 0, presses)
            before = len(presses)
            stalled = s.stall()
            time.sleep(stall)
            resumed = s.resume()
            resumed_at = s.length()
            # The first press after comes a moment after reading resumes.
            time.sleep(0.5)
            presses.append(press(s, k))
            play_keys(s, resumed + args.stall_after, k + 1, presses)
        else:
            if guests:
                guests.play(t0 + args.seconds)
            play_keys(s, t0 + args.seconds, 0, presses)
        wall = time.monotonic() - t0
        cpu = proc_cpu_seconds(s.proc.pid) - cpu0
        if guests:
            guests_cpu = [b - a for a, b in zip(guests_cpu0, guests.cpu())]
        peak_kb = proc_peak_kb(s.proc.pid)
        window = s.received()
        delays = wait_for_presses(s, pics, first_picture, presses, args.settle)
        if guests:
            result.update(guests.delays(args))
        # The caller's link goes fast for the way out: leaving is measured, not the backlog.
        s.link_rate = None
        data = s.received()
        leave_at = len(data)
        s.send(b"\x11")  # Ctrl+Q: leave the game (saves), then Ctrl+Q leaves the menu
        game_ended = time.monotonic()  # keys reach the door at once, however slowly the caller reads
        menu_at = s.wait_for(TITLE, leave_at, timeout=300)
        leave_seconds = s.arrival_time(menu_at - 1) - game_ended
        s.send(b"\x11")
        s.wait_for(FAREWELL, leave_at, timeout=120)
        code = s.wait_exit(timeout=120)
        srm_path = os.path.join(work, "saves", "Ann_ONeil-2", "Tolvane_Test.srm")
        srm_frames = 0
        if os.path.exists(srm_path):
            with open(srm_path, "rb") as f:
                srm_frames = int.from_bytes(f.read(4), "little")
        state_saved = os.path.exists(os.path.join(work, "saves", "Ann_ONeil-2", "Tolvane_Test.state"))
        queries = dict(s.queries)
        # The door's own account of the game in its run log, where it writes one.
        door_log = door_log_line(work)
        sent = len(window) - bytes0
        pictures = picture_updates(list(ds.ANY_PICTURE_RE.finditer(window, bytes0)))
        clips = list(ds.CLIP_RE.finditer(window, bytes0))
        sound_sent = sum(len(m.group(0)) for m in ds.APC_RE.finditer(window, bytes0))
        clip_format = "flac" if base64.b64decode(clips[0].group(2))[:4] == b"fLaC" else "wav"
        clip_len = clip_seconds(clips[0])
        least_slack, clip_gaps, queued_ahead = as_syncterm_plays(s, window, 0)
        clip_ends = [m.end() for m in clips]
        # Emulated time between the first and the last clip of the stretch, against
        # the wall time between their arrivals: free of the rounding to whole clips.
        clip_span = s.arrival_time(clip_ends[-1] - 1) - s.arrival_time(clip_ends[0] - 1)
        if stall:
            late = [m for m in ds.CLIP_RE.finditer(data, resumed_at)
                    if s.arrival_time(m.end() - 1) <= resumed + 3.0]
            result.update({
                "stall_s": resumed - stalled,
                "clip_s_in_3s_after": sum(clip_seconds(m) for m in late),
                "pictures_in_3s_after": sum(1 for m in ds.ANY_PICTURE_RE.finditer(data, resumed_at)
                                            if s.arrival_time(m.end() - 1) <= resumed + 3.0),
                "flushes_after": data.count(FLUSH, resumed_at),
                # Still in the game: pictures after those 3 s, and no menu before leaving.
                "game_on_after": data.find(TITLE, resumed_at) < 0 and any(
                    s.arrival_time(m.end() - 1) > resumed + 3.0
                    for m in ds.ANY_PICTURE_RE.finditer(data, resumed_at)),
                "first_key_after_ms": delays[before] * 1000 if delays[before] is not None else None,
            })
            result.update(delay_stats(delays[:before], "before_"))
            result.update(delay_stats(delays[before:], "after_"))
        else:
            result.update(delay_stats(delays, ""))
    finally:
        s.close()
        if guests:
            guests.close()
        shutil.rmtree(work, ignore_errors=True)
    # The ROM's own count of the frames it ran, over the game's whole wall time: a
    # slow or stalled caller gets the clips late, so for it this is the true rate.
    srm_rate = srm_frames / (game_ended - game_began)
    clip_rate = (len(clip_ends) - 1) * clip_len / clip_span  # emulated seconds a second
    _, fps = core_run(args, 0)
    emulated_seconds = (srm_rate / fps if run["link_rate"] or stall else clip_rate) * wall
    # The core alone is timed three times and the median kept: on a shared machine
    # one run can be a third off.
    core_cpu = statistics.median(core_run(args, emulated_seconds * fps)[0] for _ in range(3))
    if guests:
        result.update({
            "p2_door_cpu_ms_per_game_s": guests_cpu[0] / max(emulated_seconds, 1e-9) * 1000,
            "watcher_door_cpu_ms_per_game_s": guests_cpu[1] / max(emulated_seconds, 1e-9) * 1000,
        })
    result.update({
        "wall_s": wall,
        "core_fps": fps,
        # Clips measure the speed only where they arrive as they are made.
        "frames_per_s": None if run["link_rate"] or stall else clip_rate * fps,
        "frame_rate_error_pct": None if run["link_rate"] or stall else (clip_rate - 1) * 100,
        "frames_per_s_rom_count": srm_rate,
        "rom_count_error_pct": (srm_rate / fps - 1) * 100,
        # Only pictures that show something new are sent: a still game sends few.
        "pictures_sent_per_s": pictures / wall,
        "door_cpu_ms_per_game_s": cpu / max(emulated_seconds, 1e-9) * 1000,
        "core_cpu_ms_per_game_s": core_cpu / max(emulated_seconds, 1e-9) * 1000,
        "door_over_core": cpu / core_cpu if core_cpu else float("inf"),
        "bytes_per_s": sent / wall,
        "clip_format": clip_format,
        "clip_s": clip_len,
        "clip_slack_ms_least": least_slack,
        "clip_gaps": clip_gaps,
        "sound_queued_ms_at_end": queued_ahead,
        "sound_bytes_per_s": sound_sent / wall,
        "queries_answered": sum(queries.values()),
        "peak_memory_kb": peak_kb,
        "leave_s": leave_seconds,
        "exit_code": code,
        "battery_ram_frames": srm_frames,
        "state_saved": state_saved,
    })
    # Every picture that fell due was sent or skipped (skipped: unchanged, or
    # overtaken by the next); the door's count of them against render_fps.
    m = re.search(r"play: ([\d.]+) game s, .*pictures (\d+) sent (\d+) skipped", door_log)
    if m:
        due = (int(m.group(2)) + int(m.group(3))) / float(m.group(1))
        result.update({"pictures_due_per_s": due,
                       "pictures_due_error_pct": (due / run["render_fps"] - 1) * 100})
    result.update(logged_answers(door_log))
    result["door_log"] = door_log
    return result


def picture_updates(matches):
    """The pictures sent as updates: the parts of one follow one another."""
    updates = 0
    for i, m in enumerate(matches):
        if i == 0 or matches[i - 1].end() != m.start():
            updates += 1
    return updates


def play_moving(args, run):
    """A stretch of a ROM that moves by itself (the scrolling scene, the sprites
    over a still scene): rates, bytes, CPU, and the caller's picture after every
    update checked."""
    rom, rom_name, title = run["rom"](args)
    work = ds.door_dir(rom, rom_name, args.core, render_fps=run["render_fps"], parts=run["parts"])
    s = Terminal(os.path.join(args.build, "tolvane"), work, jxl=run["jxl"], cell=run["cell"])
    result = {"run": run["name"], "render_fps": run["render_fps"], "reader": run["reader"]}
    size = picture_size(run["cell"])
    try:
        at = s.wait_for(title)
        s.send(b"\r")
        at = s.wait_for(b"ENTER = 1 player", at)
        s.send(b"\r")
        at = s.wait_for(PLAY_SCREEN_END, at, timeout=30)
        game_began = time.monotonic()
        at = s.wait_for(ds.ANY_PICTURE_RE, at, timeout=30)
        cpu0 = proc_cpu_seconds(s.proc.pid)
        t0 = time.monotonic()
        bytes0 = s.length()
        time.sleep(args.seconds)
        wall = time.monotonic() - t0
        cpu = proc_cpu_seconds(s.proc.pid) - cpu0
        window = s.received()
        s.send(b"\x11")
        game_ended = time.monotonic()
        at = s.wait_for(title, len(window), timeout=120)
        game_wall = time.monotonic() - game_began
        s.send(b"\x11")
        s.wait_for(FAREWELL, at, timeout=120)
        code = s.wait_exit(timeout=120)
        door_log = door_log_line(work)
    finally:
        s.close()
        shutil.rmtree(work, ignore_errors=True)
    matches = list(ds.ANY_PICTURE_RE.finditer(window, bytes0))
    updates = picture_updates(matches)
    sent = len(window) - bytes0
    picture_bytes = sum(m.end() - m.start() for m in matches)
    fw, fh, colours = core_frames.size_and_colours(
        os.path.join(args.build, "tests", "play", "core_pictures"), args.core, rom)
    # The door runs the game at the core's own speed; its run log says how much it ran.
    m = re.search(r"play: ([\d.]+) game s", door_log)
    emulated_seconds = wall * (float(m.group(1)) / game_wall if m else 1.0)
    _, fps = core_run_rom(args, rom, 0)
    core_cpu = statistics.median(core_run_rom(args, rom, emulated_seconds * fps)[0] for _ in range(3))
    result.update({
        "wall_s": wall,
        "pictures_sent_per_s": updates / wall,
        "bytes_per_s": sent / wall,
        "picture_bytes_per_s": picture_bytes / wall,
        "bytes_per_picture": picture_bytes / max(updates, 1),
        "other_bytes_per_s": (sent - picture_bytes) / wall,
        "door_cpu_ms_per_game_s": cpu / max(emulated_seconds, 1e-9) * 1000,
        "core_cpu_ms_per_game_s": core_cpu / max(emulated_seconds, 1e-9) * 1000,
        "door_over_core": cpu / core_cpu if core_cpu else float("inf"),
        "exit_code": code,
    })
    if run["jxl"] or run["check_all"]:
        # The caller's picture after each update, painted from the whole pictures
        # and parts, must be exactly a frame of the core's, scaled.
        check = core_frames.ScaledPictures(fw, fh, *size)
        screen = ds.GameScreen(cell=run["cell"], size=size)
        shown = [rgb for end, rgb in screen.paint(window) if end > bytes0]
        exact, moved, previous = 0, [], None
        sixel = not run["jxl"]
        for rgb in shown:
            frame = check.source(rgb)
            if frame is not None and (sixel or {rgb[i:i + 3] for i in range(0, len(rgb), 3)} <= colours):
                exact += 1
                if previous is not None:
                    moved.append(check.moved_by(previous, frame))
            previous = frame
        result["pictures_exact"] = "%d of %d" % (exact, len(shown))
        if run["scrolls"]:
            result["pictures_moved_on"] = "%d of %d" % (sum(1 for d in moved if d), len(moved))
        if run["jxl"]:
            jxl = [m for m in matches if m.group(6) is not None]
            result["djxl_ms_best_of_20"] = statistics.median(
                djxl_ms(base64.b64decode(m.group(6))) for m in jxl[::max(1, len(jxl) // 10)])
    # The whole game by the door's count: pictures due (sent or skipped) and the
    # share of them sent, and how soon the terminal answered.
    m = re.search(r"play: ([\d.]+) game s, .*pictures (\d+) sent (\d+) skipped", door_log)
    if m:
        due = int(m.group(2)) + int(m.group(3))
        result.update({
            "pictures_due_per_s": due / float(m.group(1)),
            "pictures_sent_of_due_pct": int(m.group(2)) / due * 100 if due else None,
        })
    result.update(logged_answers(door_log))
    result["door_log"] = door_log
    return result


def play_menu(args, run):
    """The moving scene to a SyncTERM that keeps reading but stops answering."""
    work = ds.door_dir(args.scroll_rom, SCROLL_ROM_NAME, args.core, render_fps=run["render_fps"])
    s = Terminal(os.path.join(args.build, "tolvane"), work)
    result = {"run": run["name"], "render_fps": run["render_fps"], "reader": run["reader"]}
    try:
        at = s.wait_for(SCROLL_TITLE)
        s.send(b"\r")
        at = s.wait_for(b"ENTER = 1 player", at)
        s.send(b"\r")
        at = s.wait_for(PLAY_SCREEN_END, at, timeout=30)
        at = s.wait_for(ds.PICTURE_RE, at, timeout=30)
        time.sleep(1.0)
        muted = s.mute()
        time.sleep(run["silence"])
        resumed = s.unmute()
        time.sleep(3.0)
        window = s.received()
        s.send(b"\x11")
        at = s.wait_for(SCROLL_TITLE, len(window), timeout=120)
        s.send(b"\x11")
        s.wait_for(FAREWELL, at, timeout=120)
        code = s.wait_exit(timeout=120)
        door_log = door_log_line(work)
        arrived = [s.arrival_time(m.start()) for m in ds.PICTURE_RE.finditer(window)]
        with s.lock:
            by_mute = max([n for t, n in s.arrivals if t < muted], default=0)
            by_resume = max([n for t, n in s.arrivals if t < resumed], default=0)
        silent_bytes = by_resume - by_mute
    finally:
        s.close()
        shutil.rmtree(work, ignore_errors=True)
    after = [t - resumed for t in arrived if t >= resumed]
    result.update({
        "silence_s": resumed - muted,
        "pictures_in_silence": sum(1 for t in arrived if muted <= t < resumed),
        "bytes_in_silence": silent_bytes,
        "first_picture_after_ms": after[0] * 1000 if after else None,
        "pictures_per_s_1s_after": sum(1 for t in after if 1.0 <= t < 2.0),
        "exit_code": code,
        "door_log": door_log,
    })
    result.update(logged_answers(door_log))
    return result


def djxl_ms(codestream, reps=20):
    """The caller's decode time of one picture: djxl on one thread, its own timing
    over reps decodes (the fastest, the one least disturbed by other work)."""
    with tempfile.TemporaryDirectory() as d:
        src = os.path.join(d, "p.jxl")
        with open(src, "wb") as f:
            f.write(codestream)
        out = subprocess.run(["djxl", src, "--num_threads=1", "--num_reps=%d" % reps],
                             capture_output=True, text=True, check=True)
    m = re.search(r"(\d+) x (\d+), geomean: [\d.]+ MP/s \[[\d.]+, ([\d.]+)\]", out.stdout + out.stderr)
    return int(m.group(1)) * int(m.group(2)) / (float(m.group(3)) * 1e6) * 1000


def core_run_rom(args, rom, frames):
    """core_run on a ROM that moves by itself."""
    out = subprocess.run([os.path.join(args.build, "tolvane-core-run"), args.core, rom,
                          str(int(frames))], capture_output=True, text=True, check=True).stdout
    return (float(re.search(r"([\d.]+) cpu_seconds", out).group(1)),
            float(re.search(r"([\d.]+) fps", out).group(1)))


def picture_size(cell):
    """The game picture on SyncTERM's 80x25 screen of cells cell: 461x360, made for
    472x368 pixels, scaled to the cells from row 2, column 12 to column 70 and row 25."""
    scale = min(Fraction(59 * cell[0], 472), Fraction((SCREEN_ROWS - 1) * cell[1], 368), Fraction(1024, 461))
    return int(461 * scale), int(360 * scale)


def parse_run(name):
    """What a run name asks for (see the list at the top)."""
    m = re.fullmatch(r"(\d+)(flac)?", name)
    if m:
        return {"name": name, "render_fps": int(m.group(1)), "link_rate": None, "answers": True,
                "flac": bool(m.group(2)), "reader": "reads everything"}
    m = re.fullmatch(r"slow(\d+)", name)
    if m:
        return {"name": name, "render_fps": int(m.group(1)), "link_rate": 64 * 1024, "window": 65536,
                "answers": False, "reader": "64 KB/s, no answers"}
    m = re.fullmatch(r"slow(\d+)k(?:@(\d+))?", name)
    if m:
        return {"name": name, "render_fps": int(m.group(2) or 20), "link_rate": int(m.group(1)) * 1024,
                "window": 65536, "answers": True, "reader": "%s KB/s link" % m.group(1)}
    m = re.fullmatch(r"duo(\d+)", name)
    if m:
        return {"name": name, "render_fps": int(m.group(1)), "link_rate": None, "answers": True, "duo": True,
                "reader": "with player 2 and a watcher"}
    m = re.fullmatch(r"(scene|sprites)(jxl)?(\d+)(?:@(\d+)x(\d+))?(whole)?", name)
    if m:
        scene = m.group(1) == "scene"
        cell = (int(m.group(4)), int(m.group(5))) if m.group(4) else (8, 16)
        return {"name": name, "render_fps": int(m.group(3)), "moving": True, "jxl": bool(m.group(2)),
                "parts": not m.group(6), "scrolls": scene, "check_all": not scene, "cell": cell,
                "rom": (lambda a: (a.scroll_rom, SCROLL_ROM_NAME, SCROLL_TITLE)) if scene else
                       (lambda a: (a.sprites_rom, SPRITES_ROM_NAME, SPRITES_TITLE)),
                "reader": "SyncTERM 1.10" + (" with JPEG XL" if m.group(2) else "") +
                          (", cells %dx%d" % cell if m.group(4) else "") +
                          (", whole pictures" if m.group(6) else "")}
    m = re.fullmatch(r"menu(\d+)", name)
    if m:
        return {"name": name, "render_fps": 20, "menu": True, "silence": float(m.group(1)),
                "reader": "answers nothing %s s" % m.group(1)}
    m = re.fullmatch(r"stall(\d+)(?:@(\d+))?", name)
    if m:
        return {"name": name, "render_fps": int(m.group(2) or 20), "link_rate": None, "window": 65536,
                "answers": True, "stall": float(m.group(1)), "reader": "stops %s s" % m.group(1)}
    raise SystemExit("unknown run %r" % name)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", default="build")
    p.add_argument("--core", required=True)
    p.add_argument("--rom", required=True)
    p.add_argument("--layout", default=LAYOUT, help="the test ROM's layout (testrom_layout.h)")
    p.add_argument("--scroll-rom", help="the scrolling ROM for the scene runs "
                   "(default: testrom/Tolvane_Scroll.nes in the build folder)")
    p.add_argument("--sprites-rom", help="the ROM of sprites over a still scene for the sprites runs "
                   "(default: testrom/Tolvane_Sprites.nes in the build folder)")
    p.add_argument("--seconds", type=float, default=30.0, help="play time of a run")
    p.add_argument("--stall-before", type=float, default=5.0, help="play before a stall")
    p.add_argument("--stall-after", type=float, default=10.0, help="play after a stall")
    p.add_argument("--settle", type=float, default=60.0,
                   help="longest wait after the play time for the pictures of the last keys")
    p.add_argument("--runs", default="20,60,slow20,slow60,slow32k,stall20,scene60,menu10",
                   help="comma-separated: N, slowN, slowRk[@N], stallS[@N], sceneN, scenejxlN, menuS "
                        "(see the top of this file)")
    args = p.parse_args()
    args.build = os.path.abspath(args.build)
    args.core = os.path.abspath(args.core)
    args.rom = os.path.abspath(args.rom)
    args.scroll_rom = os.path.abspath(args.scroll_rom or os.path.join(args.build, "testrom", SCROLL_ROM_NAME))
    args.sprites_rom = os.path.abspath(args.sprites_rom or os.path.join(args.build, "testrom", SPRITES_ROM_NAME))
    runs = []
    for name in args.runs.split(","):
        run = parse_run(name)
        if run.get("menu"):
            runs.append(play_menu(args, run))
            continue
        if not run.get("moving"):
            runs.append(play_once(args, run))
            continue
        runs.append(play_moving(args, run))
        if run["parts"]:
            # The same game with whole pictures, beside it.
            whole = play_moving(args, parse_run(name + "whole"))
            for k in ("picture_bytes_per_s", "door_cpu_ms_per_game_s"):
                runs[-1][k + "_vs_whole_pct"] = runs[-1][k] / whole[k] * 100 if whole[k] else None
            runs.append(whole)
    keys = []
    for r in runs:
        keys += [k for k in r if k not in keys and k != "door_log"]
    width = max(len(k) for k in keys)
    for k in keys:
        cells = []
        for r in runs:
            v = r.get(k)
            cells.append("%18.2f" % v if isinstance(v, float) else "%18s" % ("-" if v is None else v))
        print("%-*s %s" % (width, k, " ".join(cells)))
    for r in runs:
        if r["door_log"]:
            print("%s: %s" % (r["run"], r["door_log"]))


if __name__ == "__main__":
    main()
