#!/usr/bin/env python3
"""End-to-end run of the Windows door under wine, as a Windows BBS would start it.

tolvane-winhost.exe accepts this script's connection, writes DOOR32.SYS with the
socket handle and starts tolvane.exe with it inherited. This script is the
caller: it reads the screens, types keys and checks what the door leaves behind.
Prints one line per check and exits 0 when all pass.

    door_e2e.py BUILD_DIR WINE
"""
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

FAREWELL = b"\x1b[0m\x1b[2J\x1b[H\x1b[?25hReturning to BBS...\r\n"
STARTUP_WAIT = 180  # seconds; a 32-bit process under qemu takes several to start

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
        """Reads until text has arrived (after what was already taken); True if so."""
        deadline = time.monotonic() + timeout
        while text not in self.seen:
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            self.sock.settimeout(left)
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                return False
            if not data:
                return False
            self.seen += data
        return True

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


def lines_end_in_crlf(data):
    return data.endswith(b"\r\n") and data.count(b"\n") == data.count(b"\r\n") and b"\r\r" not in data


def main():
    build, wine = os.path.abspath(sys.argv[1]), sys.argv[2]
    door = os.path.join(build, "tolvane.exe")
    host = os.path.join(build, "tools", "winhost", "tolvane-winhost.exe")
    with tempfile.TemporaryDirectory(prefix="tolvane-win-e2e-") as work:
        os.mkdir(os.path.join(work, "roms"))
        names = ["Castle_Quest.nes", "Lost_Castle.NES"] + [f"Game_{i:02}.nes" for i in range(1, 21)]
        for name in names:
            with open(os.path.join(work, "roms", name), "wb") as f:
                f.write(b"NES\x1a" + bytes(12))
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
        check("exit trace has the shutdown steps",
              steps == [b"door: door_close begin", b"door: door_close end", b"door: process return"], repr(trace))
        check("exit trace lines end in CR LF", lines_end_in_crlf(trace), repr(trace))
        print(f"end-to-end run took {time.monotonic() - started:.1f} s")
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
