#!/usr/bin/env python3
"""Resident memory of the viewer over a long moving scene.

Has tools/gen-scene write its flat scene, in which OBJECTS instances each
make one move per simulation second for SECONDS seconds (OBJECTS * SECONDS
move events), runs qz3d headless on it for FRAMES frames at a fixed period,
and samples the resident size of the process once a second. Prints the samples and the growth from the first
tenth of the run to its end; memory that stays flat grows by little more than
the allocator's slack.

    tools/memory_flat.py --qz3d build/qz3d                 # 10^6 events, 10^5 frames
    tools/memory_flat.py --objects 10 --seconds 1000 --frames 10000   # a quick look
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

GEN_SCENE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gen-scene")


def resident_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--qz3d", default="build/qz3d")
    ap.add_argument("--objects", type=int, default=100)
    ap.add_argument("--seconds", type=int, default=10000)
    ap.add_argument("--frames", type=int, default=100000)
    args = ap.parse_args()
    qz3d = os.path.abspath(args.qz3d)
    period = args.seconds / args.frames  # the run covers every event
    with tempfile.TemporaryDirectory() as dir:
        script = os.path.join(dir, "moves.dat")
        subprocess.run([sys.executable, GEN_SCENE, "--scene", "flat", "--instances", str(args.objects),
                        "--seconds", str(args.seconds), "-o", script], check=True)
        cmd = [qz3d, "-offscreen", "-windowsz_x", "100", "-windowsz_y", "60", "-frames", str(args.frames),
               "-fixed_period", repr(period), script]
        start = time.time()
        proc = subprocess.Popen(cmd, cwd=dir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        samples = []
        while proc.poll() is None:
            kib = resident_kib(proc.pid)
            if kib:
                samples.append((time.time() - start, kib))
            time.sleep(1)
    if proc.returncode != 0 or len(samples) < 3:
        print(f"qz3d ended with status {proc.returncode} after {len(samples)} samples", file=sys.stderr)
        return 1
    for t, kib in samples[:: max(1, len(samples) // 20)]:
        print(f"{t:8.1f} s  {kib / 1024:8.1f} MiB")
    early = samples[len(samples) // 10][1]
    last = samples[-1][1]
    print(f"{args.objects * args.seconds} move events, {args.frames} frames in {samples[-1][0]:.0f} s: "
          f"resident {early / 1024:.1f} MiB after the first tenth, {last / 1024:.1f} MiB at the end "
          f"({(last - early) / 1024:+.1f} MiB)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
