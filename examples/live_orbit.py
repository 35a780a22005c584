#!/usr/bin/env python3
"""A small live simulation: a moon orbits a planet, computed here step by step
and streamed to a running viewer, which shows it as it arrives.

    qz3d -soc 5000 &
    python3 live_orbit.py --port 5000

Press "i" in the viewer and click a body: its name comes back as a pick.
"""

import argparse
import math
import os
import sys
import time

# The client beside this file in the source tree, or where the package installs it.
here = os.path.dirname(os.path.abspath(__file__))
for path in (os.path.join(here, "..", "clients", "python"), os.path.join(here, "..", "..", "..", "qz3d", "python")):
    sys.path.insert(0, path)
from qz3d import Viewer  # noqa: E402

SCENE = """<set_camera><frustum fov=40 near=1 far=2000/><position x=0 y=60 z=200/><pointat x=0 y=0 z=0/></set_camera>
<bgcolor r=0.02 g=0.02 b=0.08/>
<def_sphere name=planet r=0.2 g=0.5 b=1 radius=15 nslices=24 nlayers=12/>
<def_sphere name=moon r=0.8 g=0.8 b=0.7 radius=4 nslices=12 nlayers=6/>
<inst_obj name=earth kind=planet x=0 y=0 z=0 xang=0 yang=0 zang=0/>
<inst_obj name=luna kind=moon x=60 y=0 z=0 xang=0 yang=0 zang=0/>
"""


def moon_at(t, radius=60.0, period=20.0):
    a = 2 * math.pi * t / period
    return radius * math.cos(a), 8 * math.sin(a / 3), -radius * math.sin(a)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=5000)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--steps", type=int, default=200, help="simulation steps to stream")
    parser.add_argument("--dt", type=float, default=0.25, help="simulation seconds per step")
    args = parser.parse_args()
    with Viewer(port=args.port, host=args.host) as v:
        v.send(SCENE)
        for _ in range(args.steps):
            now = v.time()
            # Each step moves the moon to where it will be one step ahead of
            # the viewer's clock, so the motion stays smooth however the
            # simulation's own pace varies.
            x, y, z = moon_at(now + args.dt)
            v.send("<mo obj=luna T1=%g T2=%g x=%.2f y=%.2f z=%.2f/>\n" % (now, now + args.dt, x, y, z))
            for pick in v.picks(timeout=0):
                print("picked %s at (%g, %g, %g)" % pick)
            time.sleep(args.dt / 2)


if __name__ == "__main__":
    main()
