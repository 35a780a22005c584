"""Client for the QZ3D viewer's live link (standard library only).

    from qz3d import Viewer
    with Viewer.launch(["-offscreen", "-frames", "200"]) as v:
        v.define_box("crate", 10, 10, 10, r=1, g=0, b=0)
        v.place("c1", "crate")
        v.move("c1", 20, 0, 0, t1=0, t2=2)
        t = v.time()
        for pick in v.picks(timeout=0):
            print(pick.name, pick.x, pick.y, pick.z)

The viewer is the server (started with -soc PORT); Viewer(port=...) connects
to one that runs, Viewer.launch(...) starts one. Leaving the block sends
EndOfSocket, closes the connection and stops a launched viewer.
"""

import contextlib
import math
import numbers
import os
import re
import select
import shutil
import socket
import subprocess
import time as _time
from collections import Counter, namedtuple
from dataclasses import dataclass, field

__all__ = ["Viewer", "Pick", "Reply", "Status", "Camera", "ViewerError", "parse_reply", "__version__"]


def _read_version():
    # Beside the module in the source tree (and where CMake installs it);
    # else the installed package's own record.
    beside = os.path.join(os.path.dirname(os.path.abspath(__file__)), "VERSION")
    try:
        with open(beside) as f:
            return f.read().strip()
    except OSError:
        pass
    try:
        from importlib.metadata import version
        return version("qz3d")
    except Exception:
        return "unknown"


__version__ = _read_version()

Pick = namedtuple("Pick", "name x y z")

_PICK = re.compile(r"<SelectedObject name=(\S+) x=(\S+) y=(\S+) z=(\S+) />")
_REPLY = re.compile(r"ctl (\S+) (?:(ok|error) )?T=(\S+)(?: (.*))?$")

# ======================================================================
# Tag text
# ======================================================================

# A name is one word: these end it in one tag or another (the attribute
# separators, the end of the tag, the start of the next).
_NAME_ENDS = frozenset(" \t\r\n,=\"/<>\0")
# A file name may hold directories.
_FILE_ENDS = _NAME_ENDS - {"/"}


def _checked(word, ends, what):
    if not isinstance(word, str):
        raise TypeError("%s must be a str, not %r" % (what, word))
    if not word:
        raise ValueError("%s is empty" % what)
    bad = sorted(set(word) & ends)
    if bad:
        raise ValueError("%s %r holds %r, which ends a name in the viewer's tags" % (what, word, "".join(bad)))
    return word


def check_name(name, what="name"):
    """The name, unchanged, when the viewer reads it as one word; ValueError otherwise."""
    return _checked(name, _NAME_ENDS, what)


def number(value):
    """A number as the viewer reads it back exactly: ints plainly, floats by repr."""
    if isinstance(value, numbers.Integral):
        return str(int(value))
    if not isinstance(value, numbers.Real):
        raise TypeError("not a number: %r" % (value,))
    value = float(value)
    if not math.isfinite(value):
        raise ValueError("the viewer takes finite numbers only, not %r" % value)
    return repr(value)


def integer(value):
    """A whole number for the viewer's integer attributes (they stop at a point or an exponent)."""
    if not isinstance(value, numbers.Real):
        raise TypeError("not a number: %r" % (value,))
    if not isinstance(value, numbers.Integral) and (not math.isfinite(value) or value != int(value)):
        raise ValueError("a whole number is needed, not %r" % (value,))
    return number(int(value))


def _attrs(pairs):
    return "".join(" %s=%s" % pair for pair in pairs)


def tag(word, *attrs):
    """One tag: <word name=value ... /> with the space that keeps a final name whole."""
    return "<%s%s />" % (word, _attrs(attrs))


def _times(t1, t2, duration, names=("T1", "T2", "duration")):
    """The times of a timed tag: (suffix, attributes) for the absolute or the _rel form."""
    if duration is not None:
        if t1 is not None or t2 is not None:
            raise TypeError("give either t1 and t2 or duration, not both")
        return "_rel", [(names[2], number(duration))]
    if t1 is None or t2 is None:
        raise TypeError("give t1 and t2, or duration")
    return "", [(names[0], number(t1)), (names[1], number(t2))]


def _xyz(x, y, z, names=("x", "y", "z")):
    return list(zip(names, map(number, (x, y, z))))


def _rgb(r, g, b):
    return _xyz(r, g, b, ("r", "g", "b"))


# The viewer picks the axis of a scale tag from "_x", "_y" and "_z" anywhere
# in its text, the instance name included.
def _scale_axis(text):
    return ("_x" in text) + 2 * ("_y" in text) + 3 * ("_z" in text)


# ======================================================================
# Replies
# ======================================================================


@dataclass(frozen=True)
class Reply:
    """One reply line: ctl <word> ok|error T=<time> ..., or a ctl message."""

    word: str  # the tag word without ctl_, or "message"
    kind: str  # "ok", "error" or "message"
    time: float  # simulation time at which the command took effect
    fields: dict = field(default_factory=dict)  # field=value pairs of an ok reply, as text
    msg: str = ""  # the message of an error reply or a ctl message

    @property
    def ok(self):
        return self.kind == "ok"

    def number(self, name):
        return float(self._field(name))

    def _field(self, name):
        try:
            return self.fields[name]
        except KeyError:
            raise ValueError("reply 'ctl %s' has no field %s" % (self.word, name)) from None


def parse_reply(line):
    """The Reply of one line (without its line feed), or None when it is no reply."""
    match = _REPLY.match(line.rstrip("\r"))
    if not match:
        return None
    word, status, t, rest = match.groups()
    if (status is None) != (word == "message"):
        return None
    try:
        when = float(t)
    except ValueError:
        return None
    rest = rest or ""
    if status == "ok":
        fields = dict(pair.partition("=")[::2] for pair in rest.split())
        return Reply(word, "ok", when, fields)
    if not rest.startswith("msg="):
        return None
    return Reply(word, status or "message", when, {}, rest[4:])


@dataclass(frozen=True)
class Status:
    time: float
    rate: float
    paused: bool
    following: str  # None while nothing is followed
    instances: int
    events: int

    @classmethod
    def from_reply(cls, reply):
        following = reply._field("following")
        return cls(reply.time, reply.number("rate"), reply._field("paused") == "1",
                   None if following == "-" else following,
                   int(reply._field("instances")), int(reply._field("events")))


@dataclass(frozen=True)
class Camera:
    time: float
    x: float  # position
    y: float
    z: float
    ax: float  # the point it aims at
    ay: float
    az: float
    fov: float  # vertical field of view, degrees

    @classmethod
    def from_reply(cls, reply):
        return cls(reply.time, *(reply.number(n) for n in ("x", "y", "z", "ax", "ay", "az", "fov")))


class ViewerError(Exception):
    """The viewer refused a command, or (when subscribed) printed an error."""

    def __init__(self, replies, note=""):
        self.replies = list(replies)
        self.msg = self.replies[0].msg if self.replies else note
        lines = ["%s at T=%g: %s" % ("ctl_" + r.word if r.kind == "error" else "viewer", r.time, r.msg)
                 for r in self.replies]
        super().__init__("; ".join(lines + ([note] if note else [])))


# ======================================================================
# The connection
# ======================================================================


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Viewer:
    """One connection to a viewer listening on host:port."""

    def __init__(self, port, host="127.0.0.1", timeout=10.0, *, process=None):
        """Connects, retrying until the viewer listens; TimeoutError after timeout seconds.

        process: the viewer's Popen when this client started it; it is
        stopped on close.
        """
        self.timeout = timeout
        self.process = process
        self._sock = self._connect(host, port, timeout, process)
        self._pending = b""  # received text not yet split into lines
        self._picks = []
        self._times = []
        self._replies = []  # replies no call has claimed yet
        self._owed = Counter()  # replies due to commands that do not wait, by word
        self._errors = []  # error replies and messages not raised yet
        self._refused = []  # messages of error replies, whose console echo is not raised again
        self._warnings = []
        self._batch = None  # text collected by batch(), or None
        self._batch_owed = Counter()

    @classmethod
    def launch(cls, args=(), binary=None, *, timeout=10.0, cwd=None, stdout=None, stderr=None):
        """Starts a viewer (binary, else qz3d on the PATH) with args and -soc on a free port, and connects.

        stdout and stderr go to subprocess.Popen; close() stops the viewer.
        """
        if isinstance(args, str):
            raise TypeError("args is a list of words, e.g. ['-offscreen', 'scene.dat']")
        program = shutil.which(binary or "qz3d")
        if program is None:
            raise FileNotFoundError("no viewer %r (on the PATH); name it with binary=" % (binary or "qz3d"))
        port = _free_port()
        # Absolute, as cwd would otherwise change what a relative path names.
        process = subprocess.Popen([os.path.abspath(program), *args, "-soc", str(port)], cwd=cwd,
                                   stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr)
        try:
            return cls(port, timeout=timeout, process=process)
        except BaseException:
            _stop(process)
            raise

    @staticmethod
    def _connect(host, port, timeout, process):
        deadline = _time.monotonic() + timeout
        while True:
            try:
                sock = socket.create_connection((host, port), timeout=max(0.1, timeout))
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                sock.settimeout(None)
                return sock
            except OSError as error:
                if process is not None and process.poll() is not None:
                    raise ConnectionError("the viewer ended with status %d before it listened" % process.returncode)
                if _time.monotonic() >= deadline:
                    raise TimeoutError("no QZ3D viewer listening on %s:%d (%s)" % (host, port, error)) from None
                _time.sleep(0.05)

    # ---- script text ----

    def send(self, text):
        """Sends script text as it stands (no 0 bytes; the viewer stops at one).

        Inside a batch() block the text joins the block's one write.
        """
        if self._batch is not None:
            self._batch.append(text)
            return
        with self._talking():
            self._write(text.encode("utf-8"))

    @contextlib.contextmanager
    def batch(self):
        """Collects what the helpers and send() write in the block and sends it in one write on leaving.

        A block left by an exception sends nothing. A call that waits for an
        answer inside the block sends what was collected so far with its own tag.
        """
        if self._batch is not None:  # nested: the outer block writes
            yield self
            return
        self._batch, self._batch_owed = [], Counter()
        try:
            yield self
            text, self._batch = "".join(self._batch), None
            if text:
                with self._talking():
                    self._owed += self._batch_owed
                    self._write(text.encode("utf-8"))
        finally:
            self._batch = None

    def _emit(self, text, owes=None):
        """Sends one tag and its line feed, or adds it to the open batch."""
        if self._batch is not None:
            self._batch.append(text + "\n")
            if owes:
                self._batch_owed[owes] += 1
            return
        with self._talking():
            if owes:
                self._owed[owes] += 1
            self._write((text + "\n").encode("utf-8"))

    def _flush_with(self, text):
        """Writes the open batch's text followed by text, in one write."""
        if self._batch is not None:
            text = "".join(self._batch) + text
            self._owed += self._batch_owed
            self._batch, self._batch_owed = [], Counter()
        self._write(text.encode("utf-8"))

    # ---- answers ----

    def time(self, timeout=None):
        """The viewer's simulation time, from the "T= ..." answer to <time/>.

        Waits at most timeout seconds (the connection's timeout by default):
        the viewer answers only once it has read everything sent before.
        """
        with self._talking():
            t = self._ask_time(timeout)
        self._raise_pending()
        return t

    def _ask_time(self, timeout):
        # No line feed after the tag: nothing must be left unread behind the
        # answer, so that EndOfSocket can later arrive on its own.
        self._flush_with("<time/>")
        deadline = _time.monotonic() + (self.timeout if timeout is None else timeout)
        while not self._times:
            left = deadline - _time.monotonic()
            if left <= 0 or not self._receive(left):
                raise TimeoutError("the viewer did not answer the time request")
        return self._times.pop(0)

    def wait_ready(self, timeout=None):
        """Waits until the viewer has read everything sent and its clock runs; returns the time."""
        deadline = _time.monotonic() + (self.timeout if timeout is None else timeout)
        while True:
            t = self.time(max(0.0, deadline - _time.monotonic()))
            if t > 0:
                return t
            if _time.monotonic() >= deadline:
                raise TimeoutError("the viewer's clock did not start")
            _time.sleep(0.005)

    def picks(self, timeout=0):
        """The objects the user picked since the last call, as Pick records.

        With timeout > 0, waits up to that long for a first one.
        """
        deadline = _time.monotonic() + timeout
        with self._talking():
            while self._receive(0):
                pass
            while not self._picks and _time.monotonic() < deadline:
                if not self._receive(deadline - _time.monotonic()):
                    break
        self._raise_pending()
        found, self._picks = self._picks, []
        return found

    def replies(self):
        """Replies that no helper waited for (control tags sent with send()), since the last call."""
        with self._talking():
            while self._receive(0):
                pass
        found, self._replies = self._replies, []
        return found

    def warnings(self):
        """The viewer's warning lines received since the last call (after subscribe())."""
        found, self._warnings = self._warnings, []
        return found

    # ---- scene helpers: one tag each ----

    def define_box(self, name, length=1.0, width=1.0, height=1.0, *, r=0.3, g=0.3, b=0.3, transp=1.0):
        """A box shape: length along z, width along x, height along y."""
        self._define("def_box", name, r, g, b, transp,
                     [("length", number(length)), ("width", number(width)), ("height", number(height))])

    def define_sphere(self, name, radius=1.0, *, r=0.3, g=0.3, b=0.3, transp=1.0, nslices=10, nlayers=8, nhemi=2):
        """A sphere shape (nhemi=1: the half on the +z side)."""
        self._define("def_sphere", name, r, g, b, transp,
                     [("radius", number(radius)), ("nhemi", integer(nhemi)), ("nslices", integer(nslices)),
                      ("nlayers", integer(nlayers))])

    def define_cylinder(self, name, radius=1.0, height=1.0, *, r=0.3, g=0.3, b=0.3, transp=1.0, nslices=20):
        """A closed cylinder shape along y, centred on its origin."""
        self._define("def_cylinder", name, r, g, b, transp,
                     [("radius", number(radius)), ("height", number(height)), ("nslices", integer(nslices))])

    def _define(self, word, name, r, g, b, transp, sizes):
        self._emit(tag(word, ("name", check_name(name)), *_rgb(r, g, b), ("transp", number(transp)), *sizes))

    def place(self, name, kind, x=0.0, y=0.0, z=0.0, *, xang=0.0, yang=0.0, zang=0.0, t=None, face_camera=False):
        """Places an instance of a shape, at once or at simulation time t."""
        check_name(name)
        check_name(kind, "kind")
        if t is None and ("_at" in name or "_at" in kind):
            raise ValueError("the viewer reads '_at' in %r as a timed placement: give t" % (name + " " + kind))
        attrs = [("name", name), ("kind", kind)]
        if t is not None:
            attrs.append(("T", number(t)))
        attrs += _xyz(x, y, z) + _xyz(xang, yang, zang, ("xang", "yang", "zang"))
        if face_camera:
            attrs.append(("face", "camera"))
        self._emit(tag("inst_obj", *attrs))

    def move(self, obj, x, y, z, *, t1=None, t2=None, duration=None):
        """Moves an instance in a straight line to (x, y, z), from t1 to t2 or over duration from now."""
        rel, times = _times(t1, t2, duration)
        self._emit(tag("mo" + rel, ("obj", check_name(obj)), *times, *_xyz(x, y, z)))

    def rotate(self, obj, x, y, z, *, t1=None, t2=None, duration=None):
        """Turns an instance to the angles (degrees) about x, y and z."""
        rel, times = _times(t1, t2, duration)
        self._emit(tag("ro" + rel, ("obj", check_name(obj)), *times, *_xyz(x, y, z)))

    def orbit(self, obj, x, y, z, ang, *, axis="y", t1=None, t2=None, duration=None):
        """Turns an instance by ang degrees about the axis through the centre (x, y, z)."""
        if axis not in ("x", "y", "z"):
            raise ValueError("axis is 'x', 'y' or 'z', not %r" % (axis,))
        rel, times = _times(t1, t2, duration)
        self._emit(tag("orbit" + axis + rel, ("obj", check_name(obj)), *times, *_xyz(x, y, z),
                       ("ang", number(ang))))

    def attach(self, rider, carrier, *, t1=None, t2=None, duration=None):
        """Keeps rider at carrier's position from t1 to t2 (or over duration from now)."""
        rel, times = _times(t1, t2, duration)
        words = [check_name(rider, "rider"), check_name(carrier, "carrier")] + [v for _, v in times]
        self._emit("<attach_obj%s %s />" % (rel, " ".join(words)))

    def scale(self, obj, factor, *, t=None, axis=None):
        """Sets an instance's scale (of all axes, or of axis 'x', 'y' or 'z') at t, or at once."""
        if axis not in (None, "x", "y", "z"):
            raise ValueError("axis is None, 'x', 'y' or 'z', not %r" % (axis,))
        word = "scaleobj" + ("_rel" if t is None else "") + ("_" + axis if axis else "")
        text = tag(word, ("name", check_name(obj)), ("T1", number(0 if t is None else t)), ("s", number(factor)))
        if _scale_axis(text) != (0 if axis is None else "xyz".index(axis) + 1):
            raise ValueError("the viewer reads '_x', '_y' or '_z' in %r as a scale axis" % obj)
        self._emit(text)

    def remove(self, obj, *, t=None):
        """Removes an instance at t, or at once."""
        word = "rmobj" if t is not None else "rmobj_rel"
        self._emit(tag(word, ("name", check_name(obj)), ("T1", number(0 if t is None else t))))

    def beam(self, obj1, obj2, *, t1, t2, r=1.0, g=1.0, b=1.0):
        """A 3-pixel beam between two instances, following them, from t1 to t2."""
        self._emit(tag("beam", ("obj1", check_name(obj1, "obj1")), ("obj2", check_name(obj2, "obj2")),
                       ("t1", number(t1)), ("t2", number(t2)), *_rgb(r, g, b)))

    def line(self, start, end, *, t1=None, t2=None, duration=None, r=1.0, g=1.0, b=1.0, thickness=1.0):
        """A line between two fixed points (x, y, z), from t1 to t2 or over duration from now."""
        rel, times = _times(t1, t2, duration, ("t1", "t2", "t1"))  # the _rel form reads t1 as the duration
        points = _xyz(*start, ("x1", "y1", "z1")) + _xyz(*end, ("x2", "y2", "z2"))
        self._emit(tag("drawline" + rel, *points, *times, *_rgb(r, g, b), ("thick", number(thickness))))

    def caption(self, name, text, x=0.0, y=0.0, z=0.0, *, r=0.5, g=0.8, b=0.5, scale=1.0, thickness=1.0,
                xang=0.0, yang=0.0, zang=0.0, face_camera=False):
        """Places text at once as the instance name (top left of the first letter at x, y, z)."""
        check_name(name)
        if not isinstance(text, str) or "<" in text or "\0" in text:
            raise ValueError("a caption's text is a str without '<' or 0 bytes: %r" % (text,))
        attrs = [("name", name), *_rgb(r, g, b), ("scale", number(scale)), ("thickness", number(thickness)),
                 *_xyz(x, y, z), *_xyz(xang, yang, zang, ("xang", "yang", "zang"))]
        if face_camera:
            attrs.append(("face", "camera"))
        self._emit("<text%s>%s</text>" % (_attrs(attrs), text))

    def time_display(self, name, x=0.0, y=0.0, z=0.0, *, kind=0, dt=1.0, tscale=1.0, r=0.5, g=0.8, b=0.5,
                     scale=1.0, thickness=1.0, xang=0.0, yang=0.0, zang=0.0):
        """A clock showing the simulation time × tscale in format kind, rewritten every dt seconds."""
        self._emit(tag("time_display", ("name", check_name(name)), *_rgb(r, g, b), ("scale", number(scale)),
                       ("thickness", number(thickness)), *_xyz(x, y, z),
                       *_xyz(xang, yang, zang, ("xang", "yang", "zang")), ("dt", number(dt)),
                       ("tscale", number(tscale)), ("kind", integer(kind))))

    def colour(self, obj, r, g, b, a=1.0, *, t=None, wait=False):
        """Gives an instance its own colour (a: alpha) from t on, or at once.

        Batched like the scene helpers; with wait=True returns the viewer's Reply.
        """
        return self._control("colour", [("obj", check_name(obj)), *_rgb(r, g, b), ("a", number(a))], t, wait)

    def colour_off(self, obj, *, t=None, wait=False):
        """Gives an instance back its shape's colour, from t on or at once."""
        return self._control("colour_off", [("obj", check_name(obj))], t, wait)

    # ---- control commands: each returns once the viewer has replied ----

    def pause(self, *, t=None, wait=True, timeout=None):
        return self._control("pause", [], t, wait, timeout)

    def play(self, *, t=None, wait=True, timeout=None):
        return self._control("play", [], t, wait, timeout)

    def set_rate(self, rate, *, t=None, wait=True, timeout=None):
        return self._control("rate", [("rate", number(rate))], t, wait, timeout)

    def step(self, frames=1, *, t=None, wait=True, timeout=None):
        """Advances frames frames' worth of clock, then holds it."""
        return self._control("step", [("frames", integer(frames))], t, wait, timeout)

    def seek(self, to, *, t=None, wait=True, timeout=None):
        return self._control("seek", [("to", number(to))], t, wait, timeout)

    def snapshot(self, file, *, t=None, wait=True, timeout=None):
        """Saves the next frame drawn as file (.ppm or .png, relative to the viewer's directory).

        Returns once the file is complete on disk.
        """
        return self._control("snapshot", [("file", _checked(file, _FILE_ENDS, "file name"))], t, wait, timeout)

    def camera(self, *, timeout=None):
        """The camera's position, aim point and field of view."""
        return Camera.from_reply(self._control("camera", [], None, True, timeout))

    def set_camera(self, *, x=None, y=None, z=None, ax=None, ay=None, az=None, fov=None, t=None, timeout=None):
        """Sets the camera values given (the rest stay); returns the camera after setting."""
        given = dict(x=x, y=y, z=z, ax=ax, ay=ay, az=az, fov=fov)
        attrs = [(k, number(v)) for k, v in given.items() if v is not None]
        return Camera.from_reply(self._control("camera", attrs, t, True, timeout))

    def follow(self, obj, mode="lookat", *, t=None, wait=True, timeout=None):
        """Follows an instance: mode 'lookat', 'chase' or 'orbit'."""
        return self._control("follow", [("obj", check_name(obj)), ("mode", check_name(mode, "mode"))], t, wait,
                             timeout)

    def unfollow(self, *, t=None, wait=True, timeout=None):
        return self._control("unfollow", [], t, wait, timeout)

    def fit(self, *objs, t=None, timeout=None):
        """Fits the view to the named instances (all without names), keeping the view direction."""
        return Camera.from_reply(self._control("fit", [("obj", check_name(o)) for o in objs], t, True, timeout))

    def trail(self, obj=None, *, kind=None, length=10.0, r=1.0, g=1.0, b=1.0, t=None, wait=True, timeout=None):
        """A trail behind an instance (or every instance of shape kind) over the last length seconds."""
        attrs = self._trail_target(obj, kind) + [("length", number(length)), *_rgb(r, g, b)]
        return self._control("trail", attrs, t, wait, timeout)

    def trail_off(self, obj=None, *, kind=None, t=None, wait=True, timeout=None):
        return self._control("trail_off", self._trail_target(obj, kind), t, wait, timeout)

    @staticmethod
    def _trail_target(obj, kind):
        if (obj is None) == (kind is None):
            raise TypeError("name either obj or kind")
        return [("obj", check_name(obj))] if obj is not None else [("kind", check_name(kind, "kind"))]

    def grid(self, on=True, *, t=None, wait=True, timeout=None):
        """Ground grid and axis triad on or off."""
        return self._control("grid", [("on", "1" if on else "0")], t, wait, timeout)

    def status(self, *, timeout=None):
        """The viewer's clock, rate, pause, followed instance and counts."""
        return Status.from_reply(self._control("status", [], None, True, timeout))

    def subscribe(self, *, timeout=None):
        """From now on the viewer's error lines raise ViewerError here; warning lines go to warnings()."""
        return self._control("subscribe", [], None, True, timeout)

    def _control(self, word, attrs, t, wait, timeout=None):
        if t is not None:
            attrs = attrs + [("T", number(t))]
        text = tag("ctl_" + word, *attrs)
        if not wait:
            self._emit(text, owes=word)
            return None
        with self._talking():
            self._flush_with(text + "\n")
            reply = self._await_reply(word, self.timeout if timeout is None else timeout)
        if not reply.ok:
            raise ViewerError([reply])
        self._raise_pending()
        return reply

    def _await_reply(self, word, timeout):
        deadline = _time.monotonic() + timeout
        while True:
            for i, reply in enumerate(self._replies):
                if reply.word == word:
                    del self._replies[i]
                    if not reply.ok:
                        self._refuse(reply)
                    return reply
            left = deadline - _time.monotonic()
            if left <= 0 or not self._receive(left):
                self._owed[word] += 1  # the late reply is not another call's
                raise TimeoutError("the viewer did not reply to ctl_%s" % word)

    # ---- errors ----

    @contextlib.contextmanager
    def _talking(self):
        """Raises what the viewer reported before; turns the end of a link after errors into ViewerError."""
        self._raise_pending()
        if self._sock is None:
            raise ConnectionError("the connection is closed")
        try:
            yield
        except ConnectionError:
            if self._errors:
                errors, self._errors = self._errors, []
                raise ViewerError(errors, "the viewer closed the connection") from None
            raise

    def _raise_pending(self):
        if self._errors:
            errors, self._errors = self._errors, []
            raise ViewerError(errors)

    def _refuse(self, reply):
        """An error reply: the console line it comes with is not raised a second time."""
        echo = [e for e in self._errors if e.kind == "message" and _same_message(e.msg, reply.msg)]
        if echo:
            self._errors.remove(echo[0])
        else:
            self._refused = (self._refused + [reply.msg])[-8:]

    def _take_message(self, reply):
        echo = [m for m in self._refused if _same_message(m, reply.msg)]
        if echo:
            self._refused.remove(echo[0])
        elif reply.msg.lower().startswith("warning"):
            self._warnings.append(reply.msg)
        else:
            self._errors.append(reply)

    # ---- closing ----

    def close(self):
        """Sends EndOfSocket, closes, and stops a launched viewer.

        Raises ViewerError only for errors the viewer reported and no call
        raised yet; a viewer that has gone already is no error.
        """
        error = None
        if self._sock is not None:
            self._batch = None
            try:
                try:
                    self._ask_time(None)  # everything sent so far has been read
                except (TimeoutError, ConnectionError):
                    pass
                self._write(b"EndOfSocket")
                self._wait_for_viewer_close(min(self.timeout, 5.0))
            except OSError:
                pass  # the viewer has gone already
            finally:
                self._sock.close()
                self._sock = None
            if self._errors:
                error, self._errors = ViewerError(self._errors), []
        if self.process is not None:
            _stop(self.process)
        if error is not None:
            raise error

    def __enter__(self):
        return self

    def __exit__(self, exc_type, *exc):
        try:
            self.close()
        except ViewerError:
            if exc_type is None:
                raise
        return False

    def _wait_for_viewer_close(self, timeout):
        deadline = _time.monotonic() + timeout
        while _time.monotonic() < deadline:
            try:
                self._receive(deadline - _time.monotonic())
            except ConnectionError:
                return

    # ---- bytes ----

    def _write(self, data):
        """Sends all of data, taking in what the viewer sends meanwhile.

        A viewer blocked on sending replies reads no more, so a client that
        only wrote could wait on it for ever.
        """
        view = memoryview(data)
        while view:
            readable, writable, _ = select.select([self._sock], [self._sock], [])
            if readable:
                self._receive(0)
            if writable:
                try:
                    view = view[self._sock.send(view, socket.MSG_DONTWAIT):]
                except BlockingIOError:
                    pass

    def _receive(self, timeout):
        """Takes what has arrived within timeout seconds; False when nothing did.

        ConnectionError once the viewer has closed the connection.
        """
        ready, _, _ = select.select([self._sock], [], [], max(0.0, timeout))
        if not ready:
            return False
        data = self._sock.recv(65536)
        if not data:
            raise ConnectionError("the viewer closed the connection")
        self._pending += data
        *lines, self._pending = self._pending.split(b"\n")
        for line in lines:
            self._take_line(line.decode("utf-8", "replace"))
        return True

    def _take_line(self, line):
        if line.startswith("T="):
            self._times.append(float(line[2:]))
            return
        if line.startswith("ctl "):
            reply = parse_reply(line)
            if reply is not None:
                self._take_reply(reply)
            return
        match = _PICK.search(line)
        if match:
            name, x, y, z = match.groups()
            self._picks.append(Pick(name, float(x), float(y), float(z)))

    def _take_reply(self, reply):
        if reply.kind == "message":
            self._take_message(reply)
        elif self._owed[reply.word] > 0:  # a command that did not wait
            self._owed[reply.word] -= 1
            if not reply.ok:
                self._refuse(reply)
                self._errors.append(reply)
        else:
            self._replies.append(reply)


def _same_message(a, b):
    return a == b or (a and b and (a in b or b in a))


def _stop(process, grace=5.0):
    if process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
