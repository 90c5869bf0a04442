#!/usr/bin/env python3
"""Plays a short visit through the built door with --record and renders the
menu and a question screen as pictures for the README.

    python3 tools/screenshot/record_visit.py BUILD_DIR OUT_DIR

Needs BUILD_DIR/karov, BUILD_DIR/karov-snapshot and Debian's ansilove."""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

DOOR_SYS = ["COM1:", "38400", "8", "1", "38400", "Y", "N", "Y", "Y", "NELL ODARA", "TARRAN",
            "555-0100", "555-0101", "", "20", "12", "12/20/26", "3600", "60", "GR"]


def main():
    build, out = sys.argv[1], sys.argv[2]
    here = os.path.dirname(os.path.abspath(__file__))
    data = os.path.join(here, "..", "..", "data")
    game = tempfile.mkdtemp(prefix="karov-shot-")
    for name in os.listdir(data):
        shutil.copy(os.path.join(data, name), game)
    with open(os.path.join(game, "DOOR.SYS"), "w", newline="") as f:
        f.write("".join(line + "\r\n" for line in DOOR_SYS))
    recording = os.path.join(game, "visit.ans")
    caller, door = socket.socketpair()
    proc = subprocess.Popen([os.path.join(build, "karov"), "--line=fd:%d" % door.fileno(),
                             "--console=none", "--record=" + recording, "DOOR.SYS"],
                            cwd=game, pass_fds=[door.fileno()], stdin=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    door.close()
    caller.settimeout(0.3)
    got = bytearray()

    def until(text, limit=20):
        end = time.time() + limit
        while text not in got and time.time() < end:
            try:
                chunk = caller.recv(65536)
                if not chunk:
                    return
                got.extend(chunk)
            except socket.timeout:
                pass

    def settle():
        until(b"\x00never", 0.6)

    until(b"continue")
    caller.send(b"\r")
    until(b"WELCOME")
    until(b"continue: ", 5)
    caller.send(b"\r")
    until(b"Your Choice")
    settle()
    menu = len(got)
    caller.send(b"A\r")
    until(b"continue")
    caller.send(b"\r")
    until(b"Enter your guess")
    settle()
    question = len(got)
    caller.close()
    proc.wait(timeout=20)
    os.makedirs(out, exist_ok=True)
    for name, mark in (("menu", menu), ("question", question)):
        screen = os.path.join(game, name + ".ans")
        with open(screen, "wb") as f:
            subprocess.run([os.path.join(build, "karov-snapshot"), recording, str(mark)],
                           stdout=f, check=True)
        subprocess.run(["ansilove", "-o", os.path.join(out, name + ".png"), screen],
                       stdout=subprocess.DEVNULL, check=True)
    shutil.rmtree(game)


if __name__ == "__main__":
    main()
