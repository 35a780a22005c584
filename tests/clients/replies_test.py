"""Reply lines and the control helpers, against a scripted peer that answers
as the viewer does; the pick and time lines that come in between."""

import socket
import threading
import unittest

from clienttest import PeerTest
from qz3d import Camera, Pick, Reply, Status, ViewerError, parse_reply

STATUS = "ctl status ok T=2.5 rate=0.5 paused=1 following=boat_7 instances=12 events=3\n"
CAMERA = "ctl camera ok T=1 x=0 y=50 z=300 ax=0 ay=0 az=0 fov=40\n"


class Parser(unittest.TestCase):
    def test_reply_lines(self):
        cases = [
            ("ctl pause ok T=3.25 paused=1", Reply("pause", "ok", 3.25, {"paused": "1"})),
            ("ctl unfollow ok T=0", Reply("unfollow", "ok", 0.0, {})),
            ("ctl snapshot ok T=1e+06 file=shots/a.png\r", Reply("snapshot", "ok", 1e6, {"file": "shots/a.png"})),
            ("ctl rate error T=4 msg=Error: bad rate 'x' = no number",
             Reply("rate", "error", 4.0, {}, "Error: bad rate 'x' = no number")),
            ("ctl message T=-0.5 msg=Warning: sphere mesh cut off", Reply("message", "message", -0.5, {},
                                                                         "Warning: sphere mesh cut off")),
            ("ctl follow error T=1 msg=", Reply("follow", "error", 1.0, {}, "")),
        ]
        for line, reply in cases:
            with self.subTest(line=line):
                self.assertEqual(parse_reply(line), reply)
        not_replies = ["T= 12.5", "<SelectedObject name=a x=1 y=2 z=3 />", "ctl pause ok", "ctl pause ok T=x",
                       "ctl pause maybe T=1", "ctl message ok T=1 msg=x", "ctl rate error T=1 oops", "control x"]
        for line in not_replies:
            self.assertIsNone(parse_reply(line), line)

    def test_status_and_camera_records(self):
        self.assertEqual(Status.from_reply(parse_reply(STATUS.strip())), Status(2.5, 0.5, True, "boat_7", 12, 3))
        idle = parse_reply("ctl status ok T=0 rate=1 paused=0 following=- instances=0 events=0")
        self.assertIsNone(Status.from_reply(idle).following)
        self.assertEqual(Camera.from_reply(parse_reply(CAMERA.strip())), Camera(1.0, 0, 50, 300, 0, 0, 0, 40))
        with self.assertRaises(ValueError):
            Camera.from_reply(parse_reply("ctl camera ok T=1 x=0"))


def answering(table):
    """A peer's answer function: the reply lines for the first table word the tag begins with."""
    def answer(tag):
        for word, lines in table.items():
            if tag.startswith(word):
                return lines
        return ""
    return answer


class ControlHelpers(PeerTest):
    def test_each_command_sends_its_tag_and_returns_its_reply(self):
        cases = [
            (lambda v: v.pause(), "ctl_pause /", "ctl pause ok T=1 paused=1\n",
             Reply("pause", "ok", 1, {"paused": "1"})),
            (lambda v: v.play(t=5), "ctl_play T=5 /", "ctl play ok T=5 paused=0\n",
             Reply("play", "ok", 5, {"paused": "0"})),
            (lambda v: v.set_rate(0.25), "ctl_rate rate=0.25 /", "ctl rate ok T=1 rate=0.25\n",
             Reply("rate", "ok", 1, {"rate": "0.25"})),
            (lambda v: v.step(3), "ctl_step frames=3 /", "ctl step ok T=1.06 frames=3\n",
             Reply("step", "ok", 1.06, {"frames": "3"})),
            (lambda v: v.seek(2.55), "ctl_seek to=2.55 /", "ctl seek ok T=2.6 to=2.55\n",
             Reply("seek", "ok", 2.6, {"to": "2.55"})),
            (lambda v: v.snapshot("shots/a.png"), "ctl_snapshot file=shots/a.png /",
             "ctl snapshot ok T=1 file=shots/a.png\n", Reply("snapshot", "ok", 1, {"file": "shots/a.png"})),
            (lambda v: v.camera(), "ctl_camera /", CAMERA, Camera(1, 0, 50, 300, 0, 0, 0, 40)),
            (lambda v: v.set_camera(y=50, fov=40), "ctl_camera y=50 fov=40 /", CAMERA,
             Camera(1, 0, 50, 300, 0, 0, 0, 40)),
            (lambda v: v.follow("boat_7", "chase"), "ctl_follow obj=boat_7 mode=chase /",
             "ctl follow ok T=1 obj=boat_7 mode=chase\n", Reply("follow", "ok", 1, {"obj": "boat_7", "mode": "chase"})),
            (lambda v: v.unfollow(), "ctl_unfollow /", "ctl unfollow ok T=1\n", Reply("unfollow", "ok", 1, {})),
            (lambda v: v.fit(), "ctl_fit /", CAMERA.replace("camera", "fit"), Camera(1, 0, 50, 300, 0, 0, 0, 40)),
            (lambda v: v.fit("a", "b"), "ctl_fit obj=a obj=b /", CAMERA.replace("camera", "fit"),
             Camera(1, 0, 50, 300, 0, 0, 0, 40)),
            (lambda v: v.trail("a", length=5, g=0), "ctl_trail obj=a length=5 r=1.0 g=0 b=1.0 /",
             "ctl trail ok T=1 obj=a\n", Reply("trail", "ok", 1, {"obj": "a"})),
            (lambda v: v.trail_off(kind="boat"), "ctl_trail_off kind=boat /", "ctl trail_off ok T=1 kind=boat\n",
             Reply("trail_off", "ok", 1, {"kind": "boat"})),
            (lambda v: v.grid(False), "ctl_grid on=0 /", "ctl grid ok T=1 on=0\n", Reply("grid", "ok", 1, {"on": "0"})),
            (lambda v: v.status(), "ctl_status /", STATUS, Status(2.5, 0.5, True, "boat_7", 12, 3)),
            (lambda v: v.subscribe(), "ctl_subscribe /", "ctl subscribe ok T=0\n", Reply("subscribe", "ok", 0, {})),
            (lambda v: v.colour("a", 1, 0, 0, wait=True), "ctl_colour obj=a r=1 g=0 b=0 a=1.0 /",
             "ctl colour ok T=1 obj=a\n", Reply("colour", "ok", 1, {"obj": "a"})),
        ]
        for call, sent, line, result in cases:
            with self.subTest(sent=sent):
                v = self.connect(answering({sent.split()[0]: line}))
                self.assertEqual(call(v), result)
                self.assertEqual(self.peer.tags, [sent])
                v.close()
                self.peer.finish(self)

    def test_picks_and_replies_that_come_in_between_are_kept(self):
        picks = ["<SelectedObject name=p%d x=%d y=0 z=0 />\n" % (i, i) for i in range(4)]
        # Replies, picks and a time answer in one stream, one line split over two sends.
        table = {"ctl_status": picks[0] + STATUS[:20], "ctl_camera": STATUS[20:] + picks[1] + CAMERA + picks[2],
                 "nop": picks[3]}
        v = self.connect(answering(table), greeting="ctl pause ok T=0 paused=1\n")
        v.send("<ctl_status />\n")  # a command sent as text: its reply waits in replies()
        self.assertEqual(v.camera(), Camera(1, 0, 50, 300, 0, 0, 0, 40))
        v.send("<nop/>\n")
        self.assertEqual(v.time(), 12.5)
        self.assertEqual(v.picks(), [Pick("p%d" % i, i, 0.0, 0.0) for i in range(4)])
        self.assertEqual([r.word for r in v.replies()], ["pause", "status"])

    def test_replies_of_commands_that_do_not_wait_go_to_none_that_waits(self):
        # Every colour answers; the third one is refused.
        answers = iter(["ctl colour ok T=1 obj=a\n", "ctl colour ok T=1 obj=b\n",
                        "ctl colour error T=1 msg=Error: no instance 'c'\n", "ctl colour ok T=2 obj=d\n"])
        v = self.connect(lambda tag: next(answers) if tag.startswith("ctl_colour") else "")
        with v.batch():
            for name in "abc":
                v.colour(name, 1, 0, 0)
        # The one that waits takes its own reply, not one of theirs, and the
        # refusal is raised as soon as it has come.
        with self.assertRaises(ViewerError) as caught:
            v.colour("d", 0, 1, 0, wait=True)
        self.assertEqual(caught.exception.msg, "Error: no instance 'c'")
        self.assertEqual(v.replies(), [])
        self.assertEqual(v.time(), 12.5)  # raised once

    def test_a_client_that_only_writes_takes_in_the_replies_meanwhile(self):
        # The peer, like the viewer, reads no more while its replies wait to be
        # sent: a client that did not read them while writing would never finish.
        v = self.connect(answering({"ctl_colour": "ctl colour ok T=1 obj=a pad=%s\n" % ("x" * 200)}), timeout=30,
                         buffers=32768)
        for option in (socket.SO_RCVBUF, socket.SO_SNDBUF):  # small, so that it shows with little data
            v._sock.setsockopt(socket.SOL_SOCKET, option, 32768)
        done = threading.Event()

        def write():
            with v.batch():
                for _ in range(20000):
                    v.colour("a", 1, 0, 0)
            v.time()
            done.set()

        threading.Thread(target=write, daemon=True).start()
        finished = done.wait(60)
        if not finished:
            v._sock.shutdown(socket.SHUT_RDWR)  # lets both go
        self.assertTrue(finished, "the client and the peer wait on each other")
        self.assertEqual(v.replies(), [])

    def test_a_refused_command_raises_with_the_viewers_message(self):
        v = self.connect(answering({"ctl_rate": "ctl rate error T=3 msg=Error: bad rate 'x'\n"}))
        with self.assertRaises(ViewerError) as caught:
            v.set_rate(-1)
        self.assertEqual(caught.exception.msg, "Error: bad rate 'x'")
        self.assertIn("ctl_rate at T=3", str(caught.exception))

    def test_subscribed_errors_raise_at_the_next_call_and_warnings_are_kept(self):
        table = {"ctl_subscribe": "ctl subscribe ok T=0\n",
                 "mo ": "ctl message T=1 msg=Warning: slow\nctl message T=1 msg=Error2: Reading line 'mo x'\n",
                 # a refused command's console line comes with its reply: raised once, not twice
                 "ctl_follow": "ctl message T=2 msg=Error: no instance 'q'\nctl follow error T=2 msg=Error: no "
                               "instance 'q'\n"}
        v = self.connect(answering(table))
        v.subscribe()
        v.send("<mo x/>\n")
        with self.assertRaises(ViewerError) as caught:
            v.time()
        self.assertEqual(caught.exception.msg, "Error2: Reading line 'mo x'")
        self.assertEqual(v.warnings(), ["Warning: slow"])
        with self.assertRaises(ViewerError):
            v.follow("q")
        self.assertEqual(v.time(), 12.5)

    def test_a_stream_ended_after_an_error_raises_the_error(self):
        v = self.connect(answering({"bad": "ctl message T=1 msg=Error4: Missing/bad closing tag\n"}))
        v.send("<bad/>\n")
        v._sock.shutdown(socket.SHUT_WR)  # the peer answers, sees the end and closes
        self.peer.finish(self)
        with self.assertRaises(ViewerError) as caught:
            v.picks()
        self.assertIn("Error4: Missing/bad closing tag", str(caught.exception))
        self.assertIn("the viewer closed the connection", str(caught.exception))

    def test_a_reply_that_comes_too_late_is_not_taken_for_the_next_one(self):
        sent = []

        def answer(tag):
            sent.append(tag)
            if tag == "ctl_status /" and len(sent) == 1:
                return ""  # the first one is answered only with the second's reply
            return STATUS.replace("T=2.5", "T=%d" % len(sent)) * (2 if len(sent) == 2 else 1)

        v = self.connect(answer)
        with self.assertRaises(TimeoutError):
            v.status(timeout=0.2)
        self.assertEqual(v.status().time, 2)
        self.assertEqual(v.replies(), [])


if __name__ == "__main__":
    unittest.main()
