#!/usr/bin/env python3
"""Resident memory of the viewer over a long moving scene.

Writes a script in which OBJECTS instances each make one move per simulation
second for SECONDS seconds (OBJECTS * SECONDS move events), runs qz3d headless
on it for FRAMES frames at a fixed period, and samples the resident size of
the process once a second. Prints the samples and the growth from the first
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


def write_script(path, objects, seconds):
    with open(path, "w") as f:
        f.write("<set_camera><frustum fov=40 near=1 far=5000/><position x=0 y=0 z=400/>"
                "<pointat x=0 y=0 z=0/></set_camera>\n")
        f.write("<def_box name=crate length=4 width=4 height=4 r=1 g=0.5 b=0/>\n")
        for k in range(objects):
            f.write(f"<inst_obj name=o{k} kind=crate x={k % 20 * 10 - 100} y={k // 20 * 10} z=0"
                    " xang=0 yang=0 zang=0/>\n")
        for t in range(seconds):
            for k in range(objects):
                x = (k * 7 + t * 13) % 200 - 100
                f.write(f"<mo obj=o{k} T1={t} T2={t + 1} x={x} y={(t * 3 + k) % 100 - 50} z=0/>\n")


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
        write_script(script, args.objects, args.seconds)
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
