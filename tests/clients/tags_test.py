"""The scene helpers' tag text, their checks on names and numbers, and batching."""

import unittest

from clienttest import PeerTest, qz3d


class TagText(PeerTest):
    def sent(self, call):
        """The text one helper call sends, as the peer received it."""
        v = self.connect()
        call(v)
        v.time()
        return self.peer.text()[:-len("<time/>")]

    def test_each_helper_writes_its_tag(self):
        cases = [
            (lambda v: v.define_box("crate", 10, 2.5, 1e-05, r=1, g=0, b=0.25),
             "<def_box name=crate r=1 g=0 b=0.25 transp=1.0 length=10 width=2.5 height=1e-05 />\n"),
            (lambda v: v.define_sphere("ball", 0.1, nslices=16, nlayers=8.0, transp=0.5),
             "<def_sphere name=ball r=0.3 g=0.3 b=0.3 transp=0.5 radius=0.1 nhemi=2 nslices=16 nlayers=8 />\n"),
            (lambda v: v.define_cylinder("pipe", 5, 30),
             "<def_cylinder name=pipe r=0.3 g=0.3 b=0.3 transp=1.0 radius=5 height=30 nslices=20 />\n"),
            (lambda v: v.place("c1", "crate", 1, -2, 1e+22, yang=90),
             "<inst_obj name=c1 kind=crate x=1 y=-2 z=1e+22 xang=0.0 yang=90 zang=0.0 />\n"),
            (lambda v: v.place("boat_at_sea", "hull", t=12.5, face_camera=True),
             "<inst_obj name=boat_at_sea kind=hull T=12.5 x=0.0 y=0.0 z=0.0 xang=0.0 yang=0.0 zang=0.0"
             " face=camera />\n"),
            (lambda v: v.move("c1", 1, 2, 3, t1=0, t2=1 / 3),
             "<mo obj=c1 T1=0 T2=0.3333333333333333 x=1 y=2 z=3 />\n"),
            (lambda v: v.move("c1", 1, 2, 3, duration=2), "<mo_rel obj=c1 duration=2 x=1 y=2 z=3 />\n"),
            (lambda v: v.rotate("c1", 0, 720, 0, t1=4, t2=5), "<ro obj=c1 T1=4 T2=5 x=0 y=720 z=0 />\n"),
            (lambda v: v.orbit("moon", 0, 0, 0, -360, axis="z", duration=60),
             "<orbitz_rel obj=moon duration=60 x=0 y=0 z=0 ang=-360 />\n"),
            (lambda v: v.orbit("moon", 1, 2, 3, 90, t1=0, t2=10),
             "<orbity obj=moon T1=0 T2=10 x=1 y=2 z=3 ang=90 />\n"),
            (lambda v: v.attach("flag", "boat", t1=0, t2=10), "<attach_obj flag boat 0 10 />\n"),
            (lambda v: v.attach("flag", "boat", duration=3), "<attach_obj_rel flag boat 3 />\n"),
            (lambda v: v.scale("c1", 2, t=12), "<scaleobj name=c1 T1=12 s=2 />\n"),
            (lambda v: v.scale("c1", 0.5, axis="y"), "<scaleobj_rel_y name=c1 T1=0 s=0.5 />\n"),
            (lambda v: v.remove("c1", t=90), "<rmobj name=c1 T1=90 />\n"),
            (lambda v: v.remove("c1"), "<rmobj_rel name=c1 T1=0 />\n"),
            (lambda v: v.beam("a", "b", t1=0, t2=10, g=0),
             "<beam obj1=a obj2=b t1=0 t2=10 r=1.0 g=0 b=1.0 />\n"),
            (lambda v: v.line((0, 0, 0), (0, 100, 0), t1=0, t2=10, r=0, thickness=2),
             "<drawline x1=0 y1=0 z1=0 x2=0 y2=100 z2=0 t1=0 t2=10 r=0 g=1.0 b=1.0 thick=2 />\n"),
            (lambda v: v.line((0, 0, 0), (1, 1, 1), duration=3),
             "<drawline_rel x1=0 y1=0 z1=0 x2=1 y2=1 z2=1 t1=3 r=1.0 g=1.0 b=1.0 thick=1.0 />\n"),
            (lambda v: v.caption("label", "Pier 4", 0, 10, 0, face_camera=True),
             "<text name=label r=0.5 g=0.8 b=0.5 scale=1.0 thickness=1.0 x=0 y=10 z=0 xang=0.0 yang=0.0"
             " zang=0.0 face=camera>Pier 4</text>\n"),
            (lambda v: v.time_display("clock", 80, -95, 300, kind=1, dt=0.5, tscale=60),
             "<time_display name=clock r=0.5 g=0.8 b=0.5 scale=1.0 thickness=1.0 x=80 y=-95 z=300 xang=0.0"
             " yang=0.0 zang=0.0 dt=0.5 tscale=60 kind=1 />\n"),
            (lambda v: v.colour("c1", 1, 0.5, 0), "<ctl_colour obj=c1 r=1 g=0.5 b=0 a=1.0 />\n"),
            (lambda v: v.colour("c1", 1, 0, 0, 0.5, t=3), "<ctl_colour obj=c1 r=1 g=0 b=0 a=0.5 T=3 />\n"),
            (lambda v: v.colour_off("c1", t=7), "<ctl_colour_off obj=c1 T=7 />\n"),
        ]
        for call, text in cases:
            with self.subTest(text=text):
                self.assertEqual(self.sent(call), text)
                self.v.close()
                self.peer.finish(self)

    def test_numbers_are_written_to_read_back_exactly(self):
        for value, text in [(0.1, "0.1"), (1 / 3, "0.3333333333333333"), (-0.0, "-0.0"), (7, "7"),
                            (True, "1"), (2.5e-300, "2.5e-300"), (123456789.0, "123456789.0")]:
            self.assertEqual(qz3d.number(value), text)
        for bad in [float("nan"), float("inf"), -float("inf")]:
            self.assertRaises(ValueError, qz3d.number, bad)
        self.assertRaises(TypeError, qz3d.number, "1")
        self.assertRaises(ValueError, qz3d.integer, 2.5)
        self.assertRaises(TypeError, qz3d.integer, "2")
        self.assertEqual(qz3d.integer(16.0), "16")


class NameChecks(PeerTest):
    def test_a_name_with_a_character_that_ends_one_is_refused_and_nothing_is_sent(self):
        v = self.connect()
        for bad in ["a b", "a\tb", "a\nb", "a,b", "a=b", 'a"b', "a/", "a/b", "a<b", "a>b", "a\0b", ""]:
            with self.subTest(name=bad):
                self.assertRaises(ValueError, v.place, bad, "crate")
                self.assertRaises(ValueError, v.place, "ok", bad)
                self.assertRaises(ValueError, v.move, bad, 0, 0, 0, t1=0, t2=1)
                self.assertRaises(ValueError, v.beam, "ok", bad, t1=0, t2=1)
                self.assertRaises(ValueError, v.attach, bad, "ok", t1=0, t2=1)
                self.assertRaises(ValueError, v.time_display, bad)
                self.assertRaises(ValueError, v.colour, bad, 1, 0, 0)
        self.assertRaises(TypeError, v.place, 7, "crate")
        v.time()
        self.assertEqual(self.peer.text(), "<time/>")

    def test_names_the_viewer_would_misread_in_one_tag(self):
        v = self.connect()
        # "_at" asks inst_obj for a time; "_x", "_y", "_z" anywhere choose a scale axis.
        self.assertRaises(ValueError, v.place, "boat_at_sea", "hull")
        self.assertRaises(ValueError, v.place, "b1", "hull_at")
        self.assertRaises(ValueError, v.scale, "pos_x", 2, t=1)
        self.assertRaises(ValueError, v.scale, "pos_y", 2, axis="x")
        v.scale("pos_x", 2, axis="x")
        self.assertRaises(ValueError, v.snapshot, "my shot.png")
        self.assertRaises(ValueError, v.caption, "c", "a<b")
        self.assertRaises(ValueError, v.orbit, "m", 0, 0, 0, 90, axis="w", t1=0, t2=1)
        self.assertRaises(TypeError, v.move, "m", 0, 0, 0, t1=0)
        self.assertRaises(TypeError, v.move, "m", 0, 0, 0, t1=0, t2=1, duration=1)
        self.assertRaises(TypeError, v.trail)
        v.time()
        self.assertEqual(self.peer.text(), "<scaleobj_rel_x name=pos_x T1=0 s=2 />\n<time/>")


class Batching(PeerTest):
    def count_writes(self, v):
        writes = []
        write = v._write
        v._write = lambda data: (writes.append(bytes(data)), write(data))
        return writes

    def test_one_write_per_call_and_per_block(self):
        v = self.connect()
        writes = self.count_writes(v)
        v.define_box("crate")
        self.assertEqual(len(writes), 1)
        with v.batch():
            v.place("c1", "crate")
            with v.batch():  # nested blocks write with the outer one
                v.move("c1", 1, 0, 0, t1=0, t2=1)
            v.send("<nop/>\n")
            v.colour("c1", 1, 0, 0)
            self.assertEqual(len(writes), 1)
        self.assertEqual(len(writes), 2)
        self.assertEqual(writes[1].count(b"\n"), 4)
        self.assertTrue(writes[1].startswith(b"<inst_obj name=c1 "))
        self.assertTrue(writes[1].endswith(b"<ctl_colour obj=c1 r=1 g=0 b=0 a=1.0 />\n"))

    def test_a_block_left_by_an_exception_sends_nothing(self):
        v = self.connect()
        with self.assertRaises(ValueError):
            with v.batch():
                v.place("c1", "crate")
                v.place("bad name", "crate")
        v.time()
        self.assertEqual(self.peer.text(), "<time/>")

    def test_a_call_that_waits_sends_the_collected_text_with_its_own(self):
        v = self.connect()
        writes = self.count_writes(v)
        with v.batch():
            v.place("c1", "crate")
            v.time()
            v.place("c2", "crate")
        self.assertEqual([w.count(b"<") for w in writes], [2, 1])
        self.assertTrue(writes[0].endswith(b"<time/>"))


if __name__ == "__main__":
    unittest.main()
