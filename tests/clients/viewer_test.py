"""The client against the real viewer, started by Viewer.launch headless."""

import os
import re
import subprocess
import tempfile
import time
import unittest

from clienttest import HEADLESS, QZ3D, SCENE, LaunchedViewer, complaints, qz3d, speaks_control


class SceneHelpers(unittest.TestCase):
    def test_the_viewer_reads_every_helper_as_meant(self):
        run = LaunchedViewer(self, ["-v", "11"])
        v = run.viewer
        with v.batch():
            v.send("<set_camera><frustum fov=40 near=1 far=1000/><position x=0 y=0 z=200/>"
                   "<pointat x=0 y=0 z=0/></set_camera>\n")
            v.define_box("crate", 10, 10, 10, r=1, g=0, b=0)
            v.define_sphere("ball", 4, r=0, g=1, b=0, nslices=12)
            v.define_cylinder("pipe", 2, 12, transp=0.5)
            v.place("c1", "crate", 0.1, -2.5, 1e-05, yang=90)
            v.place("s1", "ball", 30, 0, 0)
            v.place("p1", "pipe", -30, 0, 0)
            v.place("late", "ball", 0, 30, 0, t=0.2, face_camera=True)
        v.move("c1", 1 / 3, 0, 0, t1=0, t2=0.5)
        v.rotate("c1", 0, 720, 0, duration=0.5)
        v.orbit("s1", 0, 0, 0, 360, axis="z", t1=0, t2=1)
        v.attach("p1", "c1", t1=0, t2=1)
        v.scale("p1", 2, t=0.1)
        v.scale("s1", 0.5, axis="y")
        v.beam("c1", "s1", t1=0, t2=1, g=0)
        v.line((0, 0, 0), (0, 50, 0), t1=0, t2=1, thickness=2)
        v.line((0, 0, 0), (50, 0, 0), duration=0.5)
        v.caption("label", "Pier 4", 0, 20, 0, face_camera=True)
        v.time_display("clock", -40, -20, 0, kind=1, dt=0.25)
        self.assertGreater(v.wait_ready(), 0)
        while v.time() < 0.3:  # the timed placement has come and the scales have acted
            pass
        v.remove("late", t=0.32)
        v.remove("s1")
        start = v.time()
        while v.time() < start + 0.6:
            pass
        output = run.output()
        self.assertEqual(complaints(output), [], output)
        for line in ["Inst: c1 crate 0.1 -2.5 1e-05 0 90 0", "Inst: s1 ball 30 0 0 0 0 0",
                     "Inst_at: late ball T=0.2 0 30 0 0 0 0", "MO: c1  0 0.5   0.333333 0 0",
                     "RO: c1  0.5 0   0 720 0", "ORB: s1  0 1   0 0 0 z 360"]:
            self.assertIn(line + "\n", output)

    def test_time_and_wait_ready(self):
        run = LaunchedViewer(self)
        v = run.viewer
        v.send(SCENE)
        first = v.wait_ready()
        times = [v.time() for _ in range(5)]
        self.assertGreater(first, 0)
        self.assertEqual(times, sorted(times))
        self.assertEqual(v.picks(), [])
        output = run.output()
        self.assertIn("QZ3D closing socket.\n", output)
        self.assertEqual(complaints(output), [])

    def test_launch_stops_the_viewer_on_close(self):
        with tempfile.TemporaryDirectory() as d:
            # A relative binary names a file from here, not from the viewer's directory.
            with qz3d.Viewer.launch(HEADLESS, binary=os.path.relpath(QZ3D), cwd=d, stdout=subprocess.DEVNULL) as v:
                process = v.process
                self.assertIsNone(process.poll())
            self.assertIsNotNone(process.poll())

    def test_launch_reports_a_viewer_that_ends_before_it_listens_or_is_missing(self):
        with self.assertRaises(ConnectionError) as caught:
            qz3d.Viewer.launch(["-offscreen", "-frames", "x"], binary=QZ3D, stdout=subprocess.DEVNULL, timeout=30)
        self.assertIn("status 1", str(caught.exception))
        path = os.environ.get("PATH")
        os.environ["PATH"] = "/nonexistent"
        try:
            self.assertRaises(FileNotFoundError, qz3d.Viewer.launch, HEADLESS)
        finally:
            os.environ["PATH"] = path

    def test_the_package_version_is_the_viewers(self):
        with tempfile.TemporaryDirectory() as d:
            run = subprocess.run([QZ3D, "-h"], cwd=d, capture_output=True, text=True, timeout=60)
        banner = re.search(r"QZ3d - V(\S+)", run.stdout + run.stderr)
        self.assertIsNotNone(banner, run.stdout)
        self.assertEqual(banner.group(1), qz3d.__version__)


@unittest.skipUnless(speaks_control(), "the viewer does not answer control tags yet")
class ControlCommands(unittest.TestCase):
    def setUp(self):
        self.run_ = LaunchedViewer(self)
        self.v = self.run_.viewer
        self.v.send(SCENE)
        self.v.wait_ready()

    def finish(self):
        output = self.run_.output()
        self.assertEqual(complaints(output), [], output)
        return output

    def test_clock_commands(self):
        v = self.v
        paused = v.pause()
        self.assertEqual(paused.fields["paused"], "1")
        self.assertTrue(v.status().paused)
        self.assertEqual(v.time(), v.time())  # the clock holds
        self.assertEqual(v.set_rate(0.5).number("rate"), 0.5)
        stepped = v.step(5)
        self.assertEqual(stepped.fields["frames"], "5")
        status = v.status()
        self.assertTrue(status.paused)
        self.assertEqual(status.rate, 0.5)
        self.assertEqual(status.instances, 1)
        played = v.play()
        self.assertEqual(played.fields["paused"], "0")
        timed = v.pause(t=played.time + 0.5)
        self.assertAlmostEqual(timed.time, played.time + 0.5, delta=0.05)
        self.finish()

    def test_camera_and_snapshot(self):
        v = self.v
        camera = v.set_camera(x=0, y=0, z=60, fov=50)
        self.assertEqual((camera.z, camera.fov), (60, 50))
        self.assertEqual(v.camera().z, 60)
        v.snapshot("shot.ppm")
        with open(self.run_.path("shot.ppm"), "rb") as f:  # complete once the reply has come
            picture = f.read()
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", picture)
        self.assertIsNotNone(header)
        width, height = map(int, header.groups())
        self.assertEqual(len(picture), header.end() + 3 * width * height)
        self.finish()

    def test_errors_raise_and_colour_is_taken(self):
        v = self.v
        v.subscribe()
        v.colour("c1", 0, 0, 1)
        v.colour_off("c1", t=1)
        v.time()
        with self.assertRaises(qz3d.ViewerError) as refused:
            v.colour("nobody", 1, 0, 0, wait=True)
        self.assertIn("nobody", str(refused.exception))
        try:
            v.time()
        except qz3d.ViewerError:
            pass  # the refusal's console line, when it words it otherwise
        v.send("<mo obj=nobody T1=0 T2=1 x=0 y=0 z=0/>\n")
        # The viewer finds the instance missing when the motion is due, a
        # frame after reading it: a request after that raises the message.
        with self.assertRaises(qz3d.ViewerError) as printed:
            for _ in range(100):
                v.time()
                time.sleep(0.05)
        self.assertIn("nobody", str(printed.exception))
        self.run_.output()

if __name__ == "__main__":
    unittest.main()
