"""The link itself: connecting to a viewer that runs, the example client, and
a scripted peer for what a headless viewer cannot produce (picking reports)."""

import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from clienttest import HEADLESS, QZ3D, ROOT, SCENE, PeerTest, complaints, speaks_control
from qz3d import Pick, Viewer
from qz3d import _free_port as free_port


class RealViewer:
    """qz3d started headless on a socket by the test; its output collected in a file."""

    def __init__(self, port, frames):
        self.dir = tempfile.TemporaryDirectory()
        self.log = open(os.path.join(self.dir.name, "out.txt"), "w+")
        self.proc = subprocess.Popen([QZ3D, *HEADLESS, "-soc", str(port), "-frames", str(frames)],
                                     cwd=self.dir.name, stdout=self.log, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL)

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
        self.assertEqual(complaints(output), [])

    def test_live_network_example_streams_its_simulation(self):
        port = free_port()
        viewer = RealViewer(port, frames=1000000)
        example = os.path.join(ROOT, "examples", "live_network.py")
        run = subprocess.run([sys.executable, example, "--port", str(port), "--steps", "5", "--dt", "0.1",
                              "--nodes", "5"], capture_output=True, text=True, timeout=120)
        viewer.proc.terminate()
        status, output = viewer.finish()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(status, 0, output)
        self.assertIn("QZ3D closing socket.\n", output)
        unknown = [] if speaks_control() else [line for line in complaints(output)
                                                if re.match(r"Error2: Reading line 'ctl_colour obj=n\d ", line)]
        self.assertEqual(complaints(output), unknown, output)
        # Every link's beam, every step, with both its nodes in the scene.
        self.assertNotIn("Unknown object instance", output)

    def test_no_viewer_gives_timeout_error(self):
        started = time.monotonic()
        with self.assertRaises(TimeoutError):
            Viewer(port=free_port(), timeout=0.3)
        self.assertLess(time.monotonic() - started, 5)


class AgainstAScriptedPeer(PeerTest):
    def test_picks_and_time_answers_are_told_apart(self):
        v = self.connect(greeting="<SelectedObject name=tower x=1 y=2 z=3 />\n"
                                  "<SelectedObject name=ship_7 x=-0.5 y=1e+06 z=0 />\n")
        self.peer.time_answer = "<SelectedObject name=late x=0 y=0 z=0 />\nT= 12.5\n"
        first = v.picks(timeout=5)
        while len(first) < 2:
            first += v.picks(timeout=5)
        self.assertEqual(first, [Pick("tower", 1.0, 2.0, 3.0), Pick("ship_7", -0.5, 1e6, 0.0)])
        v.send("<inst_obj name=a kind=b/>\n")
        self.assertEqual(v.time(), 12.5)
        # A report that came with the answer waits for the next call.
        self.assertEqual(v.picks(), [Pick("late", 0.0, 0.0, 0.0)])
        v.close()
        self.peer.finish(self)
        self.assertEqual(self.peer.chunks[-1], "EndOfSocket")  # on its own, after the close's time request
        self.assertTrue(self.peer.chunks[-2].endswith("<time/>"))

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
