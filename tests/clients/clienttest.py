"""What the client's tests share: the client from the source tree, the built
viewer, and a scripted peer that plays the viewer's side of the link."""

import os
import re
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(ROOT, "clients", "python"))
import qz3d  # noqa: E402

QZ3D = os.environ.get("QZ3D_BINARY", "qz3d")
HEADLESS = ["-offscreen", "-windowsz_x", "100", "-windowsz_y", "60", "-fixed_period", "0.02"]
SCENE = ("<set_camera><frustum fov=40 near=1 far=500/><position x=0 y=0 z=40/>"
         "<pointat x=0 y=0 z=0/></set_camera>\n"
         "<def_box name=crate length=10 width=10 height=10 r=1 g=0 b=0/>\n"
         "<inst_obj name=c1 kind=crate x=0 y=0 z=0 xang=0 yang=0 zang=0/>\n")


def complaints(output):
    """Lines of the viewer's output that report an error or a warning."""
    return [line for line in output.splitlines()
            if re.search(r"error|warning|unexpected", line, re.IGNORECASE)]


class LaunchedViewer:
    """Viewer.launch with the built binary in a directory of its own, its output kept."""

    def __init__(self, testcase, args=(), timeout=30):
        self.dir = tempfile.TemporaryDirectory()
        self.log = open(os.path.join(self.dir.name, "out.txt"), "w+")
        self.viewer = qz3d.Viewer.launch([*HEADLESS, *args], binary=QZ3D, timeout=timeout, cwd=self.dir.name,
                                         stdout=self.log, stderr=subprocess.STDOUT)
        # A test that fails half way still stops its viewer, which would
        # otherwise run on after the test program.
        testcase.addCleanup(self.output)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def output(self):
        """The viewer's output once it has been closed; the directory goes with it."""
        if self.log.closed:
            return self.text
        self.viewer.close()
        self.log.seek(0)
        self.text = self.log.read()
        self.log.close()
        self.dir.cleanup()
        return self.text


def speaks_control():
    """Whether the built viewer answers <ctl_status /> (within 2 s); asked once."""
    global _speaks_control
    if _speaks_control is None:
        with tempfile.TemporaryDirectory() as d:
            with qz3d.Viewer.launch(HEADLESS, binary=QZ3D, cwd=d, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL) as v:
                try:
                    v.status(timeout=2)
                    _speaks_control = True
                except TimeoutError:
                    _speaks_control = False
    return _speaks_control


_speaks_control = None


class ScriptedPeer(threading.Thread):
    """Plays the viewer: answers <time/> and control tags as told, records what came in.

    answer(tag_text) returns the lines to send for one tag ("" for none);
    greeting is sent as soon as the client connects.
    """

    def __init__(self, answer=lambda tag: "", greeting="", buffers=None):
        super().__init__(daemon=True)
        self.server = socket.create_server(("127.0.0.1", 0))
        if buffers:  # the connection takes the listening socket's sizes
            for option in (socket.SO_RCVBUF, socket.SO_SNDBUF):
                self.server.setsockopt(socket.SOL_SOCKET, option, buffers)
        self.port = self.server.getsockname()[1]
        self.answer = answer
        self.greeting = greeting
        self.time_answer = "T= 12.5\n"
        self.chunks = []
        self.tags = []

    def text(self):
        return "".join(self.chunks)

    def run(self):
        conn, _ = self.server.accept()
        with conn:
            conn.sendall(self.greeting.encode())
            pending = ""
            while True:
                data = conn.recv(65536).decode()
                self.chunks.append(data)
                if not data or data == "EndOfSocket":
                    break
                pending += data
                while ">" in pending:
                    tag, _, pending = pending.partition(">")
                    tag = tag[tag.find("<") + 1:].strip()
                    self.tags.append(tag)
                    reply = self.time_answer if tag == "time/" else self.answer(tag)
                    if reply:
                        conn.sendall(reply.encode())
        self.server.close()

    def finish(self, test):
        self.join(10)
        test.assertFalse(self.is_alive(), "the client did not end the link")


class PeerTest(unittest.TestCase):
    """A client connected to a scripted peer for the test's length."""

    def connect(self, answer=lambda tag: "", greeting="", timeout=5, buffers=None):
        self.peer = ScriptedPeer(answer, greeting, buffers)
        self.peer.start()
        self.v = qz3d.Viewer(port=self.peer.port, timeout=timeout)
        self.addCleanup(self.v.close)
        return self.v
