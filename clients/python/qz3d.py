"""Client for the QZ3D viewer's live link (standard library only).

    from qz3d import Viewer
    with Viewer(port=5000) as v:
        v.send('<def_box name=b/>\\n')
        t = v.time()
        for pick in v.picks(timeout=0):
            print(pick.name, pick.x, pick.y, pick.z)

The viewer is the server (started with -soc PORT); leaving the block sends
EndOfSocket and closes the connection.
"""

import re
import select
import socket
import time as _time
from collections import namedtuple

__all__ = ["Viewer", "Pick"]

Pick = namedtuple("Pick", "name x y z")

_PICK = re.compile(r"<SelectedObject name=(\S+) x=(\S+) y=(\S+) z=(\S+) />")


class Viewer:
    """One connection to a viewer listening on host:port."""

    def __init__(self, port, host="127.0.0.1", timeout=10.0):
        """Connects, retrying until the viewer listens; TimeoutError after timeout seconds."""
        self.timeout = timeout
        self._sock = self._connect(host, port, timeout)
        self._pending = b""  # received text not yet split into lines
        self._picks = []
        self._times = []

    @staticmethod
    def _connect(host, port, timeout):
        deadline = _time.monotonic() + timeout
        while True:
            try:
                sock = socket.create_connection((host, port), timeout=max(0.1, timeout))
                sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                sock.settimeout(None)
                return sock
            except OSError as error:
                if _time.monotonic() >= deadline:
                    raise TimeoutError("no QZ3D viewer listening on %s:%d (%s)" % (host, port, error)) from None
                _time.sleep(0.05)

    def send(self, text):
        """Sends script text as it stands (no 0 bytes; the viewer stops at one)."""
        self._sock.sendall(text.encode("utf-8"))

    def time(self, timeout=None):
        """The viewer's simulation time, from the "T= ..." answer to <time/>.

        Waits at most timeout seconds (the connection's timeout by default):
        the viewer answers only once it has read everything sent before.
        """
        # No line feed after the tag: nothing must be left unread behind the
        # answer, so that EndOfSocket can later arrive on its own.
        self.send("<time/>")
        deadline = _time.monotonic() + (self.timeout if timeout is None else timeout)
        while not self._times:
            left = deadline - _time.monotonic()
            if left <= 0 or not self._receive(left):
                raise TimeoutError("the viewer did not answer the time request")
        return self._times.pop(0)

    def picks(self, timeout=0):
        """The objects the user picked since the last call, as Pick records.

        With timeout > 0, waits up to that long for a first one.
        """
        deadline = _time.monotonic() + timeout
        while self._receive(0):
            pass
        while not self._picks and _time.monotonic() < deadline:
            if not self._receive(deadline - _time.monotonic()):
                break
        found, self._picks = self._picks, []
        return found

    def close(self):
        """Sends EndOfSocket and closes; the viewer may then listen for the next client."""
        if self._sock is None:
            return
        try:
            try:
                self.time()  # everything sent so far has been read
            except (TimeoutError, ConnectionError):
                pass
            self._sock.sendall(b"EndOfSocket")
            self._wait_for_viewer_close(min(self.timeout, 5.0))
        except OSError:
            pass  # the viewer has gone already
        finally:
            self._sock.close()
            self._sock = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def _wait_for_viewer_close(self, timeout):
        deadline = _time.monotonic() + timeout
        while _time.monotonic() < deadline:
            try:
                self._receive(deadline - _time.monotonic())
            except ConnectionError:
                return

    def _receive(self, timeout):
        """Takes what has arrived within timeout seconds; False when nothing did.

        ConnectionError once the viewer has closed the connection.
        """
        ready, _, _ = select.select([self._sock], [], [], max(0.0, timeout))
        if not ready:
            return False
        data = self._sock.recv(4096)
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
        match = _PICK.search(line)
        if match:
            name, x, y, z = match.groups()
            self._picks.append(Pick(name, float(x), float(y), float(z)))
