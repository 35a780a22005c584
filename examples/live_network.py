#!/usr/bin/env python3
"""A live network: nodes drift about, the links between them carry traffic,
and each link is drawn as a beam coloured by its load (green idle, red full)
while each node takes the colour of the busiest link it has.

    python3 live_network.py                  # starts qz3d (on the PATH) itself
    qz3d -soc 5000 & python3 live_network.py --port 5000

Press "i" in the viewer and click a node: its name comes back as a pick.
"""

import argparse
import math
import os
import random
import shlex
import sys
import time

# The client beside this file in the source tree, or where the package installs it.
here = os.path.dirname(os.path.abspath(__file__))
for path in (os.path.join(here, "..", "clients", "python"), os.path.join(here, "..", "..", "..", "qz3d", "python")):
    sys.path.insert(0, path)
from qz3d import Viewer  # noqa: E402

CAMERA = ("<set_camera><frustum fov=45 near=1 far=3000/><position x=0 y=160 z=320/>"
          "<pointat x=0 y=0 z=0/></set_camera>\n<bgcolor r=0.02 g=0.02 b=0.08/>\n")


class Network:
    """Nodes on a ring, each drifting on a small circle of its own; links to
    the next two nodes round the ring; traffic that waxes and wanes."""

    def __init__(self, nodes, seed=1):
        rng = random.Random(seed)
        self.names = ["n%d" % i for i in range(nodes)]
        self.home = [(120 * math.cos(2 * math.pi * i / nodes), rng.uniform(-20, 20),
                      120 * math.sin(2 * math.pi * i / nodes)) for i in range(nodes)]
        self.phase = [rng.uniform(0, 2 * math.pi) for _ in range(nodes)]
        self.links = [(i, (i + k) % nodes) for i in range(nodes) for k in (1, 2) if nodes > k]
        self.rhythm = [(rng.uniform(0.2, 1.0), rng.uniform(0, 2 * math.pi)) for _ in self.links]

    def position(self, i, t):
        x, y, z = self.home[i]
        a = 0.4 * t + self.phase[i]
        return x + 15 * math.cos(a), y + 10 * math.sin(1.7 * a), z + 15 * math.sin(a)

    def loads(self, t):
        """Each link's load at time t, from 0 to 1."""
        return [0.5 + 0.5 * math.sin(speed * t + phase) for speed, phase in self.rhythm]


def load_colour(load):
    """Green at no load through yellow to red at full load."""
    return min(1.0, 2 * load), min(1.0, 2 * (1 - load)), 0.0


def set_up(v, net):
    with v.batch():
        v.send(CAMERA)
        v.define_sphere("router", 6, r=0.6, g=0.6, b=0.7, nslices=16, nlayers=8)
        for i, name in enumerate(net.names):
            v.place(name, "router", *net.position(i, 0))
        v.caption("title", "Link load", -150, 90, 0, r=1, g=1, b=1, scale=2)
        v.time_display("clock", 110, 90, 0, kind=1, scale=2)


def stream(v, net, steps, dt):
    for _ in range(steps):
        now = v.time()
        # Each step sets where the nodes will be one step ahead of the
        # viewer's clock and what the links carry until then, so the picture
        # stays smooth however the simulation's own pace varies.
        then = now + dt
        loads = net.loads(then)
        busiest = [0.0] * len(net.names)
        with v.batch():  # one write a step
            for i, name in enumerate(net.names):
                v.move(name, *net.position(i, then), t1=now, t2=then)
            for (a, b), load in zip(net.links, loads):
                v.beam(net.names[a], net.names[b], t1=now, t2=then + dt / 2, **dict(zip("rgb", load_colour(load))))
                busiest[a] = max(busiest[a], load)
                busiest[b] = max(busiest[b], load)
            for name, load in zip(net.names, busiest):
                v.colour(name, *load_colour(load))
        for pick in v.picks(timeout=0):
            print("picked %s at (%g, %g, %g)" % pick)
        time.sleep(dt / 2)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, help="connect to a viewer listening here (default: start one)")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--binary", help="the viewer to start (default: qz3d on the PATH)")
    parser.add_argument("--viewer-args", default="", help="options for the viewer started, e.g. '-offscreen'")
    parser.add_argument("--nodes", type=int, default=12)
    parser.add_argument("--steps", type=int, default=400, help="simulation steps to stream")
    parser.add_argument("--dt", type=float, default=0.25, help="simulation seconds per step")
    args = parser.parse_args()
    if args.port is None:
        v = Viewer.launch(shlex.split(args.viewer_args), binary=args.binary)
    else:
        v = Viewer(port=args.port, host=args.host)
    net = Network(args.nodes)
    with v:
        set_up(v, net)
        stream(v, net, args.steps, args.dt)


if __name__ == "__main__":
    main()
