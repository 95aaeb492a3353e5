# SPDX-License-Identifier: GPL-2.0-or-later
"""A caller's visit in the real SyncTERM, check by check: the menu above its
status bar, the how-to-play screen and its controller picture, the game in JPEG XL
pixel for pixel against the core's frame, the FLAC clips heard through the sound
server at the ROM's tone and the level they were sent at, the sound in step (no
silence inside the steady tone, and the octave that A plays heard soon after the
picture that shows A), held keys lighting the ROM's blocks, and Ctrl+Q twice out
to a closed connection. Each check is a line of
its own; a check whose screen was never reached fails as not reached."""

import base64
import math
import os
import re
import shutil
import statistics
import threading
import time

import core_frames
import door_session as ds
import game_flow
import screen_reading as sr
import sndfile_reader
import syncterm as st
import x_terminal as xt

# The clips play 3 dB under their own level, within 1.5 dB.
CLIP_DROP_DB, LEVEL_TOLERANCE_DB = 3.0, 1.5
TONE_TOLERANCE_HZ = 2.0
LISTEN_SECONDS = 2.0
# Windows of the recording whose level is judged one by one; quieter than this is silence.
WINDOW_SECONDS, SILENCE_DB = 0.05, -45.0
# At least this much of what was recorded must carry sound.
HEARD_SHARE = 0.8
# The sound in step: this much steady tone without a silence longer than
# STEP_GAP_S, then A held for a second, whose octave is heard at most STEP_LAG_S
# after its picture reached SyncTERM (SyncTERM draws it within milliseconds).
STEADY_SECONDS, STEP_GAP_S, STEP_LAG_S = 10.0, 0.001, 0.150
STEP_PRESSES = 4
# Quieter than this share of the tone's peak is silence.
QUIET_SHARE = 0.02
# With physical key reports a key held this long keeps its block lit throughout.
LONG_HOLD_SECONDS = 2.0

JXL_PICTURE = re.compile(rb"\x1b_SyncTERM:C;DrawJXLBlob;DX=(\d+);DY=(\d+);")
SIXEL_PICTURE = re.compile(rb"\x1bP[0-9;]*q")
FLAC_CLIP = re.compile(rb"\x1b_SyncTERM:A;LoadBlob;S=\d+;([A-Za-z0-9+/=]*)\x1b\\")
KEY_REPORTS_ON = b"\x1b[=1h"
KEY_REPORTS_OFF = b"\x1b[=1l"
KEY_BYTES_OFF = b"\x1b[=2h"
FLUSH = b"\x1b_SyncTERM:A;Flush;C=2\x1b\\"
PLAY_SCREEN = b"CONTROLS"


def is_red(rgb):
    r, g, b = rgb
    return r >= 120 and g <= 80 and b <= 80


def tone_of_rom(layout_header):
    """The test ROM's tone, as its layout header records it."""
    with open(layout_header) as f:
        m = re.search(r"\btone_hz\s*=\s*([0-9.]+)", f.read())
    if not m:
        raise ValueError("%s: no tone_hz" % layout_header)
    return float(m.group(1))


def level_db(samples):
    if not samples:
        return -math.inf
    rms = math.sqrt(sum(s * s for s in samples) / len(samples))
    return 20 * math.log10(rms / 32768) if rms else -math.inf


def frequency(samples, rate):
    """From the first rising zero crossing to the last, interpolated between
    samples: crossings less one over the time between them; None with fewer than 3."""
    times = [i + a / (a - b) for i, (a, b) in enumerate(zip(samples, samples[1:])) if a < 0 <= b]
    if len(times) < 3:
        return None
    return (len(times) - 1) * rate / (times[-1] - times[0])


def heard(samples, rate):
    """(share of windows with sound, median level in dBFS, median tone in Hz) of a recording."""
    n = int(WINDOW_SECONDS * rate)
    windows = [samples[i:i + n] for i in range(0, len(samples) - n + 1, n)]
    loud = [w for w in windows if level_db(w) > SILENCE_DB]
    if not loud:
        return 0.0, -math.inf, None
    tones = [f for f in (frequency(w, rate) for w in loud) if f]
    return (len(loud) / len(windows), statistics.median(level_db(w) for w in loud),
            statistics.median(tones) if tones else None)


def quiet_runs(samples, floor):
    """(start, length) of each run of samples no louder than floor between the
    first and the last louder one."""
    loud = [i for i, v in enumerate(samples) if abs(v) > floor]
    runs, start = [], None
    for i in range(loud[0], loud[-1] + 1) if loud else ():
        if abs(samples[i]) <= floor:
            start = i if start is None else start
        elif start is not None:
            runs.append((start, i - start))
            start = None
    return runs


def octave_onset(samples, rate, tone_hz, run=8):
    """The sample at which the tone rose an octave: the first of `run` half periods
    in a row at most three quarters as long as tone_hz's; None if it never did."""
    half = rate / tone_hz / 2
    crossings = [i for i in range(1, len(samples)) if (samples[i - 1] < 0) != (samples[i] < 0)]
    short = 0
    for k in range(1, len(crossings)):
        short = short + 1 if crossings[k] - crossings[k - 1] <= half * 0.75 else 0
        if short == run:
            return crossings[k - run]
    return None


def clips_sent(data):
    """The FLAC clips in the door's bytes, decoded by libsndfile."""
    out = []
    for m in FLAC_CLIP.finditer(data):
        blob = base64.b64decode(m.group(1), validate=True)
        if blob[:4] != b"fLaC":
            raise AssertionError("a clip that is not FLAC (%r)" % blob[:4])
        out.append(sndfile_reader.decode(blob)[1])
    return out


class Steps:
    """The visit's state between checks: what has been reached so far."""

    def __init__(self, display, term, relay, sound, host, layout, tone, docs, save_failure):
        # docs: a folder for syncterm-menu.png and syncterm-game.png, or None
        self.display, self.term, self.relay, self.pulse, self.host = display, term, relay, sound, host
        self.layout, self.tone, self.docs = layout, tone, docs
        self.visit = game_flow.Visit(display, term, layout, None, save_failure, syncterm=True)
        self.reached = "start"
        self.game_from = None

    def need(self, stage):
        order = ["start", "menu", "how-to", "game", "left"]
        if order.index(self.reached) < order.index(stage):
            raise AssertionError("not reached: the visit stopped before %s" % stage)

    def red_status_cells(self, shot):
        """Columns of the status bar (row 25, below the door's rows) that are mostly
        red, as SyncTERM paints it once the connection is closed."""
        found = []
        for c in range(1, st.COLUMNS + 1):
            x, y = self.term.cell(st.ROWS, c)
            cell = shot.region(x, y, self.term.cell_w, self.term.cell_h)
            red = sum(is_red(cell[i:i + 3]) for i in range(0, len(cell), 3))
            if red * 2 > self.term.cell_w * self.term.cell_h:
                found.append(c)
        return found

    # ---- The checks ----

    def menu(self):
        _, shot = self.visit.read_menu(want_selected=0)
        # The door learnt 24 rows: its footer is on 23 and 24, and SyncTERM's own bar
        # below is whole, blue from end to end.
        bar = sr.blue_cells(shot, self.term, st.ROWS)
        if len(bar) < 70:
            raise AssertionError("the status bar shows blue in %d cells only: %s" % (len(bar), bar))
        if self.docs:
            self.term.window_shot(shot).save_png(os.path.join(self.docs, "syncterm-menu.png"))
        self.reached = "menu"

    def how_to(self):
        self.need("menu")
        since = len(self.relay.got())
        self.visit.choose_test_rom()
        # The controller picture may come in either format; its colours are read as
        # SyncTERM shows that one.
        deadline = time.monotonic() + 20
        kind = None
        while kind is None and time.monotonic() < deadline:
            sent = self.relay.got()[since:]
            at = sent.find(b"HOW TO PLAY")
            if at >= 0:
                if JXL_PICTURE.search(sent, at):
                    kind, self.visit.table = "JPEG XL", st.identity_table()
                elif SIXEL_PICTURE.search(sent, at):
                    kind, self.visit.table = "sixel", st.sixel_table()
            time.sleep(0.05)
        if kind is None:
            raise AssertionError("no controller picture sent after the how-to-play title")
        print("  SyncTERM how-to: the controller picture in %s" % kind)
        # The game's bytes start here: Enter on the how-to screen starts it at once.
        self.game_from = since
        self.visit.how_to_play()
        self.visit.table = self.term.colour_table
        self.reached = "how-to"

    def game(self):
        self.need("how-to")
        self.visit.wait("the play screen", lambda shot: self.visit.text_at(shot, 4, (1, "CONTROLS"), (71, "TO QUIT")))
        self.reached = "game"
        deadline = time.monotonic() + 20
        while True:
            sent = self.relay.got()
            game = sent[sent.rfind(PLAY_SCREEN):]
            if JXL_PICTURE.search(game) or SIXEL_PICTURE.search(game) or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        places = set(JXL_PICTURE.findall(game))
        x, y = self.term.cell(2, 12)
        want = {(b"%d" % (x - self.term.x), b"%d" % (y - self.term.y))}
        if places != want:
            raise AssertionError("JPEG XL pictures at %s, expected only at %s" % (sorted(places), sorted(want)))
        if SIXEL_PICTURE.search(game):
            raise AssertionError("a sixel picture in the game, beside the JPEG XL ones")
        self.visit.game_picture((), "the ROM's picture with no button held")

    def sound(self):
        self.need("game")
        samples = self.pulse.record(LISTEN_SECONDS)
        share, level, tone = heard(samples, self.pulse.RATE)
        clips = clips_sent(self.relay.got()[self.game_from:])
        if len(clips) < 5:
            raise AssertionError("%d FLAC clips sent in the game" % len(clips))
        # The last clips sent are the steady tone (the first may start late).
        sent_level = statistics.median(level_db(c) for c in clips[-5:])
        print("  SyncTERM sound: clips at %.2f dBFS, heard %.0f%% of %.1f s at %.2f dBFS, %s Hz"
              % (sent_level, share * 100, LISTEN_SECONDS, level,
                 "%.1f" % tone if tone else "no tone"))
        if share < HEARD_SHARE:
            raise AssertionError("sound in %.0f%% of %.1f s, want %.0f%%" % (share * 100, LISTEN_SECONDS,
                                                                            HEARD_SHARE * 100))
        if tone is None or abs(tone - self.tone) > TONE_TOLERANCE_HZ:
            raise AssertionError("heard a tone of %s Hz, the ROM plays %.1f Hz" % (tone, self.tone))
        drop = sent_level - level
        if abs(drop - CLIP_DROP_DB) > LEVEL_TOLERANCE_DB:
            raise AssertionError("heard %.2f dB under the clips' level, want %.1f +- %.1f dB"
                                 % (drop, CLIP_DROP_DB, LEVEL_TOLERANCE_DB))

    def sound_in_step(self):
        self.need("game")
        rate = self.pulse.RATE
        # Steady tone: no silence inside it.
        steady = self.pulse.record(STEADY_SECONDS)
        peak = statistics.median(sorted(abs(v) for v in steady)[-len(steady) // 4:]) if steady else 0
        runs = quiet_runs(steady, peak * QUIET_SHARE)
        longest = max((n for _, n in runs), default=0) / rate
        gaps = [(a / rate, n / rate) for a, n in runs if n > STEP_GAP_S * rate]
        print("  SyncTERM sound in step: longest silence %.2f ms in %.0f s of tone" % (longest * 1000, STEADY_SECONDS))
        if gaps:
            raise AssertionError("silences inside the tone: %s" % ", ".join(
                "%.2f ms at %.3f s" % (n * 1000, a) for a, n in gaps[:10]))
        # A press: its octave against the picture that shows A. A press during
        # which the door flushed the sound (an answer came late: SyncTERM was busy)
        # measures the flush, not the timing, and is tried again.
        lags = []
        for _ in range(STEP_PRESSES):
            lag = self.press_heard()
            if lag is not None:
                lags.append(lag)
                break
        if not lags:
            raise AssertionError("the door flushed the sound during each of %d presses" % STEP_PRESSES)
        if lags[0] > STEP_LAG_S:
            raise AssertionError("the octave heard %.0f ms after the picture showing A, want %.0f ms at most"
                                 % (lags[0] * 1000, STEP_LAG_S * 1000))

    def press_heard(self):
        """Holds A for a second: how long after the picture showing A reached SyncTERM
        its octave was heard; None when the door flushed the sound meanwhile."""
        recorded = {}
        recorder = threading.Thread(target=lambda: recorded.update(got=self.pulse.record_timed(3.0)))
        recorder.start()
        time.sleep(0.8)
        mark = len(self.relay.got())
        pressed = time.monotonic()
        self.term.key_down("x")
        try:
            time.sleep(1.0)
        finally:
            self.term.key_up("x")
        recorder.join()
        samples, began = recorded["got"]
        sent = self.relay.got()
        if FLUSH in sent[mark:]:
            print("  SyncTERM sound in step: the door flushed the sound during the press; once more")
            return None
        # The first picture from the press on that shows A lit (whole, or a part
        # drawn over A's block), and when SyncTERM got it.
        cx, cy = self.layout.centre("A")
        left, top = self.term.cell(2, 12)
        cx, cy = cx + left - self.term.x, cy + top - self.term.y
        lit = bytes(self.layout.on_colour("A"))
        shown = None
        for m in JXL_PICTURE.finditer(sent, mark):
            end = sent.find(b"\x1b\\", m.end())
            w, h, rgb = ds.decode_jxl(base64.b64decode(sent[m.end():end]))
            x, y = cx - int(m.group(1)), cy - int(m.group(2))
            if 0 <= x < w and 0 <= y < h and rgb[(y * w + x) * 3:(y * w + x) * 3 + 3] == lit:
                shown = self.relay.passed_at(end - 1)
                break
        onset = octave_onset(samples, self.pulse.RATE, self.tone)
        if shown is None or onset is None:
            raise AssertionError("A %s and its octave %s" % ("shown" if shown else "never shown",
                                                            "heard" if onset is not None else "never heard"))
        heard = began + onset / self.pulse.RATE
        print("  SyncTERM sound in step: A shown %.0f ms after the key, its octave heard %.0f ms after the picture"
              % ((shown - pressed) * 1000, (heard - shown) * 1000))
        return heard - shown

    def keys(self):
        self.need("game")
        # The reports go on right after the play screen, which may have come before
        # game_from was taken (the how-to step's Enter starts the game).
        sent = self.relay.got()
        physical = KEY_REPORTS_ON in sent[sent.rfind(PLAY_SCREEN):]
        for key, block in game_flow.PAD_KEYS:
            self.term.key_down(key)
            try:
                self.visit.game_picture({block}, "%s lit while %s is down" % (block, key), 10)
            finally:
                self.term.key_up(key)
            self.visit.game_picture((), "%s dark after %s came up" % (block, key), 10)
        chord = [key for key, _ in game_flow.CHORD]
        lit = {block for _, block in game_flow.CHORD}
        self.term.key_down(*chord)
        try:
            shot = self.visit.game_picture(lit, "%s lit together" % ", ".join(sorted(lit)), 10)
        finally:
            self.term.key_up(*chord)
        if self.docs:
            self.term.window_shot(shot).save_png(os.path.join(self.docs, "syncterm-game.png"))
        self.visit.game_picture((), "all dark after the chord", 10)
        # This SyncTERM lists physical key reports: a door that does not ask for them
        # plays it with the fixed hold, which the long holds below would not catch.
        if not physical:
            raise AssertionError("the door asked for no physical key reports after the play screen")
        # With reports, a block follows its key: lit in every screenshot while held
        # past the door's own hold, and out soon after the key comes up.
        for key, block in (("x", "A"), ("Right", "Right")):
            lit = self.visit.game_check({block})
            self.term.key_down(key)
            try:
                self.visit.game_picture({block}, "%s lit while %s is down" % (block, key), 10)
                until = time.monotonic() + LONG_HOLD_SECONDS
                shots = 0
                while time.monotonic() < until:
                    shot = self.display.shot()
                    shots += 1
                    ok, why = lit(shot)
                    if not ok:
                        self.visit.save_failure(shot)
                        raise AssertionError("%s went dark while %s was held (screenshot %d): %s"
                                             % (block, key, shots, why))
            finally:
                self.term.key_up(key)
            self.visit.game_picture((), "%s out after %s came up" % (block, key), 2)
            print("  SyncTERM keys: %s held %.0f s, %s lit in all %d screenshots"
                  % (key, LONG_HOLD_SECONDS, block, shots))

    def leave(self):
        self.need("game")
        self.term.keys("ctrl+q")
        self.visit.read_menu(want_selected=self.visit.rom_entry)
        self.term.keys("ctrl+q")

        def closed(shot):
            ok, why = self.visit.text_at(shot, 1, 1, game_flow.FAREWELL)
            if not ok:
                return False, why
            inked = [r for r in range(3, self.term.rows + 1) if sr.inked_columns(shot, self.term, r)]
            if inked:
                return False, "rows %s still show something" % inked
            red = self.red_status_cells(shot)
            return len(red) >= 70, "the status bar is red in %d cells, not as a closed connection" % len(red)

        self.visit.wait("the farewell line and the connection closed", closed)
        self.host.wait_for_line(r"node \d+: door ended with exit code 0$", 10)
        # The reports went off as the game ended, and the usual key bytes were never
        # suppressed: a door that left them off would strand the caller at the BBS.
        sent = self.relay.got()
        game = sent[sent.rfind(KEY_REPORTS_ON):]
        if game.count(KEY_REPORTS_OFF) != 1 or KEY_BYTES_OFF in sent:
            raise AssertionError("after the game: %d key reports off, key bytes suppressed: %s"
                                 % (game.count(KEY_REPORTS_OFF), KEY_BYTES_OFF in sent))
        self.reached = "left"


CHECKS = [("menu above its status bar", "menu"), ("how-to screen", "how_to"),
          ("game in JPEG XL", "game"), ("sound", "sound"), ("sound in step", "sound_in_step"),
          ("held keys", "keys"),
          ("Ctrl+Q twice leaves", "leave")]


def run(tally, program, paths, artifacts, docs):
    """Runs the visit's checks into tally (terminal_e2e.Tally): one line each, named SyncTERM."""
    names = ["SyncTERM %s" % name for name, _ in CHECKS]
    if not program or not os.access(program, os.X_OK):
        where = "%s is missing" % program if program else "its build failed"
        tally.run("SyncTERM", lambda: fail(
            "not built (%s; tools/build-syncterm.sh builds it from ../shared/third_party/)" % where))
        return
    display = sound = host = relay = term = None
    work = None
    try:
        # Its own X server, without the keyboard's auto-repeat: a held key sends
        # one key and nothing more until it comes up.
        display = xt.Display(1024, 640, ["-ardelay", "60000", "-arinterval", "60000"])
        sound = st.SoundServer()
        layout = core_frames.CoreFrames(paths["core_pictures"], paths["core"], paths["rom"], paths["layout"])
        work = game_flow.make_door_dir(paths["rom"], paths["core"])
        host = game_flow.Host(paths["host"], work)
        relay = st.Relay(host.port)
        term = st.SyncTerm(display, program, relay.port, sound)
        steps = Steps(display, term, relay, sound, host, layout, tone_of_rom(paths["layout"]), docs, None)
        print("  SyncTERM: window %dx%d at (%d,%d), cells %dx%d"
              % (term.width, term.height, term.x, term.y, term.cell_w, term.cell_h))
    except Exception as e:
        for name in names:
            tally.run(name, lambda e=e: fail("could not start: %s" % e))
        for part in (term, relay, host, sound, display):
            if part:
                part.close()
        if work:
            shutil.rmtree(work, ignore_errors=True)
        return
    told = False
    try:
        for (name, method), line in zip(CHECKS, names):
            png = os.path.join(artifacts, "syncterm-%s-failed.png" % method.replace("_", "-"))
            steps.visit.save_failure = lambda shot, png=png: shot.save_png(png)
            if not tally.run(line, getattr(steps, method)) and not told:
                told = True
                print("  tolvane-host said:\n    " + "\n    ".join(host.log[-8:]))
    finally:
        term.close()
        relay.close()
        host.close()
        sound.close()
        display.close()
        shutil.rmtree(work, ignore_errors=True)


def fail(why):
    raise AssertionError(why)
