"""The Python client against the real viewer, and against a scripted peer for
what a headless viewer cannot produce (picking reports)."""

import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "clients", "python"))
from qz3d import Pick, Viewer  # noqa: E402

QZ3D = os.environ.get("QZ3D_BINARY", "qz3d")
SCENE = ("<set_camera><frustum fov=40 near=1 far=500/><position x=0 y=0 z=40/>"
         "<pointat x=0 y=0 z=0/></set_camera>\n"
         "<def_box name=crate length=10 width=10 height=10 r=1 g=0 b=0/>\n"
         "<inst_obj name=c1 kind=crate x=0 y=0 z=0 xang=0 yang=0 zang=0/>\n")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class RealViewer:
    """qz3d started headless on a socket; its output collected in a file."""

    def __init__(self, port, frames):
        self.dir = tempfile.TemporaryDirectory()
        self.log = open(os.path.join(self.dir.name, "out.txt"), "w+")
        self.proc = subprocess.Popen(
            [QZ3D, "-offscreen", "-windowsz_x", "100", "-windowsz_y", "60", "-soc", str(port),
             "-frames", str(frames), "-fixed_period", "0.02"],
            cwd=self.dir.name, stdout=self.log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)

    def finish(self, timeout=60):
        try:
            status = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            status = self.proc.wait()
        self.log.seek(0)
        output = self.log.read()
        self.log.close()
        self.dir.cleanup()
        return status, output


class AgainstTheViewer(unittest.TestCase):
    def test_streams_a_scene_asks_the_time_and_ends_the_link(self):
        port = free_port()
        viewer = RealViewer(port, frames=300)
        times = []
        with Viewer(port=port, timeout=30) as v:  # connects before the viewer listens, and retries
            v.send(SCENE)
            # Until the clock runs, so that EndOfSocket reaches a frame's read-ahead.
            while len(times) < 2 or times[-1] <= 0:
                times.append(v.time())
                time.sleep(0.005)
            self.assertEqual(v.picks(timeout=0), [])
        status, output = viewer.finish()
        self.assertEqual(status, 0, output)
        self.assertTrue(all(isinstance(t, float) for t in times))
        self.assertEqual(times, sorted(times))
        self.assertGreater(times[-1], 0)
        self.assertIn("QZ3D closing socket.\n", output)
        self.assertNotIn("Error", output)
        self.assertNotIn("Warning", output)

    def test_live_orbit_example_streams_its_simulation(self):
        port = free_port()
        viewer = RealViewer(port, frames=1000000)
        example = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "live_orbit.py")
        run = subprocess.run([sys.executable, example, "--port", str(port), "--steps", "5", "--dt", "0.1"],
                             capture_output=True, text=True, timeout=120)
        viewer.proc.terminate()
        status, output = viewer.finish()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(status, 0, output)
        self.assertIn("QZ3D closing socket.\n", output)
        self.assertNotIn("Error", output)

    def test_no_viewer_gives_timeout_error(self):
        started = time.monotonic()
        with self.assertRaises(TimeoutError):
            Viewer(port=free_port(), timeout=0.3)
        self.assertLess(time.monotonic() - started, 5)


class ScriptedPeer(threading.Thread):
    """Plays the viewer: answers <time/>, sends the given reports, records what came in."""

    def __init__(self, reports):
        super().__init__(daemon=True)
        self.server = socket.create_server(("127.0.0.1", 0))
        self.port = self.server.getsockname()[1]
        self.reports = reports
        self.chunks = []

    def run(self):
        conn, _ = self.server.accept()
        with conn:
            conn.sendall(self.reports.encode())
            while True:
                data = conn.recv(4096).decode()
                if not data or data == "EndOfSocket":
                    self.chunks.append(data)
                    break
                self.chunks.append(data)
                if data.endswith("<time/>"):
                    conn.sendall(b"<SelectedObject name=late x=0 y=0 z=0 />\nT= 12.5\n")
        self.server.close()


class AgainstAScriptedPeer(unittest.TestCase):
    def test_picks_and_time_answers_are_told_apart(self):
        peer = ScriptedPeer("<SelectedObject name=tower x=1 y=2 z=3 />\n"
                            "<SelectedObject name=ship_7 x=-0.5 y=1e+06 z=0 />\n")
        peer.start()
        with Viewer(port=peer.port) as v:
            first = v.picks(timeout=5)
            while len(first) < 2:
                first += v.picks(timeout=5)
            self.assertEqual(first, [Pick("tower", 1.0, 2.0, 3.0), Pick("ship_7", -0.5, 1e6, 0.0)])
            v.send("<inst_obj name=a kind=b/>\n")
            self.assertEqual(v.time(), 12.5)
            # A report that came with the answer waits for the next call.
            self.assertEqual(v.picks(), [Pick("late", 0.0, 0.0, 0.0)])
        peer.join(10)
        self.assertEqual(peer.chunks[-1], "EndOfSocket")  # on its own, after the close's time request
        self.assertTrue(peer.chunks[-2].endswith("<time/>"))

    def test_a_viewer_that_goes_away_is_reported(self):
        server = socket.create_server(("127.0.0.1", 0))
        port = server.getsockname()[1]
        v = Viewer(port=port, timeout=2)
        server.accept()[0].close()
        server.close()
        with self.assertRaises(ConnectionError):
            v.time()
        v.close()  # does not raise


if __name__ == "__main__":
    unittest.main()
