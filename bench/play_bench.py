#!/usr/bin/env python3
"""Speed of a whole game: plays the test ROM through the real door binary, started
as a BBS starts it, for a stretch of wall time with a caller that reads
everything, and reports:

  - emulated frames per second against the core's fps (from the sound: every
    clip is 0.2 s of emulated time, so five clips make an emulated second; and
    from the ROM's own frame counter in battery RAM);
  - pictures per second against render_fps;
  - the door's CPU time per game second, against the core alone running the same
    number of frames in the same run (tolvane-core-run);
  - bytes per second sent, and the door's peak memory;

at render_fps 20 and 60, and with a slow caller who reads 64 KB a second at
both (the game must go on, nothing may crash, and leaving must still save).

Not a test: run it by hand after a build (see README):
    python3 bench/play_bench.py --build build --core CORE.so --rom ROM.nes [--seconds 30]
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
import door_session as ds  # noqa: E402

ROM_NAME = "Tolvane_Test.nes"
TITLE = b"Tolvane Test"
PLAY_SCREEN_END = b"\x1b[20;71HCtrl+R"
FAREWELL = b"Returning to BBS..."
CLIP_SECONDS = 0.2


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


def run_core_alone(args, frames):
    """tolvane-core-run's (CPU seconds, the core's frame rate) for frames frames."""
    core = subprocess.run([os.path.join(args.build, "tolvane-core-run"), args.core, args.rom,
                           str(int(frames))], capture_output=True, text=True, check=True)
    m = re.search(r"([\d.]+) cpu_seconds ([\d.]+) fps", core.stdout)
    return float(m.group(1)), float(m.group(2))


def play_once(args, render_fps, read_rate=None):
    # The frame rate the core reports, which the door paces its frames by.
    _, core_fps = run_core_alone(args, 0)
    work = ds.door_dir(args.rom, ROM_NAME, args.core, render_fps=render_fps)
    s = ds.DoorSession(os.path.join(args.build, "tolvane"), work,
                       read_bytes_per_second=read_rate, receive_buffer=65536 if read_rate else None)
    try:
        at = s.wait_for(TITLE)
        s.send(b"\r")
        howto = b"HOW TO PLAY:  " + TITLE
        at = s.wait_for(re.compile(re.escape(howto) + b"|" + re.escape(PLAY_SCREEN_END)), at)
        if s.received()[:at].endswith(howto):
            s.send(b"\r")
            at = s.wait_for(PLAY_SCREEN_END, at, timeout=30)
        game_began = s.arrival_time(at - 1)
        cpu0 = proc_cpu_seconds(s.proc.pid)
        t0 = time.monotonic()
        bytes0 = s.length()
        time.sleep(args.seconds)
        wall = time.monotonic() - t0
        cpu = proc_cpu_seconds(s.proc.pid) - cpu0
        peak_kb = proc_peak_kb(s.proc.pid)
        data = s.received()
        sent = len(data) - bytes0
        pictures = len(ds.PICTURE_RE.findall(data, bytes0))
        clip_ends = [m.end() for m in ds.STORE_RE.finditer(data, bytes0)]
        clips = len(clip_ends)
        # Emulated time between the first and the last clip of the stretch, against
        # the wall time between their arrivals: free of the rounding to whole clips.
        clip_span = s.arrival_time(clip_ends[-1] - 1) - s.arrival_time(clip_ends[0] - 1)
        clip_rate = (clips - 1) * CLIP_SECONDS * core_fps / clip_span
        leave_at = len(data)
        s.send(b"\x11")  # Ctrl+Q: leave the game (saves), then Ctrl+Q leaves the menu
        # Keys reach the door at once, however slowly the caller reads.
        game_ended = time.monotonic()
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
    finally:
        s.close()
        shutil.rmtree(work, ignore_errors=True)
    # The ROM's own count of the frames it ran, over the game's whole wall time: a
    # slow caller gets the clips late, so for it this is the true rate.
    srm_rate = srm_frames / (game_ended - game_began)
    emulated_seconds = (srm_rate if read_rate else clip_rate) * wall / core_fps
    frames = emulated_seconds * core_fps
    core_cpu, _ = run_core_alone(args, frames)
    return {
        "render_fps": render_fps,
        "reader": "64 KB/s" if read_rate else "reads everything",
        "wall_s": wall,
        "frames_per_s": clip_rate,
        "core_fps": core_fps,
        "frame_rate_error_pct": (clip_rate / core_fps - 1) * 100,
        "frames_per_s_rom_count": srm_rate,
        "pictures_per_s": pictures / wall,
        "picture_rate_error_pct": (pictures / wall / render_fps - 1) * 100,
        "door_cpu_ms_per_game_s": cpu / max(emulated_seconds, 1e-9) * 1000,
        "core_cpu_ms_per_game_s": core_cpu / max(emulated_seconds, 1e-9) * 1000,
        "door_over_core": cpu / core_cpu if core_cpu else float("inf"),
        "bytes_per_s": sent / wall,
        "peak_memory_kb": peak_kb,
        "leave_s": leave_seconds,
        "exit_code": code,
        "battery_ram_frames": srm_frames,
        "state_saved": state_saved,
    }


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", default="build")
    p.add_argument("--core", required=True)
    p.add_argument("--rom", required=True)
    p.add_argument("--seconds", type=float, default=30.0)
    p.add_argument("--runs", default="20,60,slow20,slow60",
                   help="which runs: render_fps values; slowN for the 64 KB/s caller at render_fps N")
    args = p.parse_args()
    args.build = os.path.abspath(args.build)
    args.core = os.path.abspath(args.core)
    args.rom = os.path.abspath(args.rom)
    runs = [play_once(args, int(r[4:]), read_rate=64 * 1024) if r.startswith("slow") else play_once(args, int(r))
            for r in args.runs.split(",")]
    keys = list(runs[0].keys())
    width = max(len(k) for k in keys)
    for k in keys:
        cells = []
        for r in runs:
            v = r[k]
            cells.append("%14.2f" % v if isinstance(v, float) else "%14s" % v)
        print("%-*s %s" % (width, k, " ".join(cells)))


if __name__ == "__main__":
    main()
