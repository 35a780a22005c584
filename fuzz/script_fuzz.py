#!/usr/bin/env python3
"""Mutation fuzzer for qz3d scene scripts.

Takes the seed scripts, mutates them and runs the viewer headless on each
mutant. Exit status 0 or 1 is a normal end; a signal, a sanitizer report, a
timeout or a memory blow-up is a finding, saved with its output under the
findings folder. Standard library only.
"""

import argparse
import concurrent.futures
import glob
import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

TAGS = [
    "def_obj", "/def_obj", "col", "tri", "tri2", "/tri", "quad", "quad2", "/quad",
    "vrt", "MakeBox", "image", "/image", "slc", "def_sphere", "def_cylinder",
    "def_disk", "def_box", "inst_obj", "inst_obj_at", "/inst_obj", "mo", "mo_rel",
    "wayp", "ro", "ro_rel", "orbitx", "orbity", "orbitz", "orbitq", "orbitx_rel",
    "attach_obj", "attach_obj_rel", "camera_move", "camera_move_rel",
    "camera_point", "camera_point_rel", "rmobj", "rmobj_rel", "rmdef", "rmdef_rel",
    "scaleobj", "scaleobj_rel_y", "scaleobj_x_y", "beamxyz", "beam", "conebeam",
    "drawline", "drawline_rel", "def_text", "/def_text", "text", "/text",
    "put_text", "/put_text", "time_display", "set_camera", "/set_camera",
    "frustum", "position", "pointat", "bgcolor", "bgfgstate", "set_origin",
    "scale", "/scale", "offset", "autocenter", "beam_offset", "autopan",
    "include", "/include", "comment", "/comment", "time", "time/", "nop", "/end",
    "!--",
]

ATTRS = [
    "name", "kind", "obj", "obj1", "obj2", "T", "T1", "T2", "t1", "t2", "duration",
    "x", "y", "z", "x1", "y1", "z1", "x2", "y2", "z2", "xang", "yang", "zang",
    "r", "g", "b", "t", "transp", "radius", "height", "length", "width",
    "nhemi", "nslices", "nlayers", "nsegs", "fill", "xy", "thick", "thickness",
    "ang", "dir", "bw", "s", "face", "scale", "dt", "tscale", "fov", "near",
    "far", "xoffset", "yoffset",
]

NASTY = [
    "-5", "0", "-1", "1e38", "-1e38", "1e308", "nan", "NaN", "inf", "-inf",
    "100000000", "2147483647", "-2147483648", "4294967296", "99999999999999999999",
    "0x7fffffff", "1e-45", "", "=", "\"", "camera", "/", "<", ">", "\r", "\0",
]


def rand_word(rng):
    choice = rng.random()
    if choice < 0.1:
        return "A" * rng.choice([300, 1000, 30000, 40000])
    if choice < 0.4:
        return rng.choice(NASTY)
    if choice < 0.7:
        return str(rng.uniform(-1e4, 1e4))
    return "".join(rng.choice("abcxyz_019.-") for _ in range(rng.randint(1, 8)))


def rand_tag(rng):
    name = rng.choice(TAGS)
    parts = [name]
    for _ in range(rng.randint(0, 8)):
        if rng.random() < 0.7:
            parts.append(rng.choice(ATTRS) + "=" + rand_word(rng))
        else:
            parts.append(rand_word(rng))
    tail = "/" if rng.random() < 0.5 else ""
    contents = rand_word(rng) if rng.random() < 0.4 else ""
    return ("<" + " ".join(parts) + tail + ">" + contents + "\n").encode("latin-1")


def split_tags(data):
    """Pieces of the script, each starting at a '<'."""
    pieces, start = [], 0
    for i in range(1, len(data)):
        if data[i:i + 1] == b"<":
            pieces.append(data[start:i])
            start = i
    pieces.append(data[start:])
    return pieces


def mutate_once(rng, data):
    op = rng.randrange(16)
    n = len(data)
    if op == 0 and n:  # byte flips
        b = bytearray(data)
        for _ in range(rng.randint(1, 8)):
            b[rng.randrange(n)] ^= 1 << rng.randrange(8)
        return bytes(b)
    if op == 1 and n:  # truncation, often inside a tag
        lts = [i for i in range(n) if data[i:i + 1] == b"<"]
        cut = rng.choice(lts) + rng.randint(1, 12) if lts and rng.random() < 0.7 else rng.randrange(n)
        return data[:cut]
    pieces = split_tags(data)
    if op == 2 and pieces:  # duplicate a tag
        i = rng.randrange(len(pieces))
        pieces.insert(i, pieces[i] * rng.choice([1, 2, 50]))
        return b"".join(pieces)
    if op == 3 and len(pieces) > 1:  # delete a tag
        del pieces[rng.randrange(len(pieces))]
        return b"".join(pieces)
    if op == 4:  # insert a language tag with random attributes
        pieces.insert(rng.randrange(len(pieces) + 1), rand_tag(rng))
        return b"".join(pieces)
    if op == 5 and n:  # replace a number by a nasty value
        digits = [i for i in range(n) if data[i:i + 1].isdigit()]
        if digits:
            i = rng.choice(digits)
            j = i
            while j < n and (data[j:j + 1].isdigit() or data[j:j + 1] in b".-e"):
                j += 1
            return data[:i] + rng.choice(NASTY).encode() + data[j:]
    if op == 6:  # negative or enormous counts
        key = rng.choice([b"nslices", b"nlayers", b"nhemi", b"nsegs", b"fill"])
        val = rng.choice([b"-5", b"0", b"100000000", b"-100000000", b"2147483647", b"1"])
        tag = b"<def_sphere name=s%d %s=%s/>\n" % (rng.randrange(1000), key, val)
        if key in (b"nsegs", b"fill"):
            tag = b"<def_disk name=d%d %s=%s/>\n" % (rng.randrange(1000), key, val)
        pieces.insert(rng.randrange(len(pieces) + 1), tag)
        return b"".join(pieces)
    if op == 7:  # very long word or name
        long = rng.choice([b"N", b"x", b"9", b" "]) * rng.choice([30000, 26000, 50000])
        pos = rng.randrange(n + 1)
        return data[:pos] + long + data[pos:]
    if op == 8:  # unbalanced brackets
        pos = rng.randrange(n + 1)
        return data[:pos] + rng.choice([b"<", b">", b"<<", b">>", b"<" * 30000]) + data[pos:]
    if op == 9:  # CR and NUL bytes
        pos = rng.randrange(n + 1)
        return data[:pos] + rng.choice([b"\r", b"\0", b"\r\r\n", b"\0\0\0"]) + data[pos:]
    if op == 10:  # nested def_obj
        return data + b"<def_obj>outer\n<def_obj>inner\n<tri><vrt 0 0 0/><vrt 1 0 0/><vrt 0 1 0/></tri>\n</def_obj>\n"
    if op == 11 and len(pieces) > 1:  # swap two tags
        i, j = rng.randrange(len(pieces)), rng.randrange(len(pieces))
        pieces[i], pieces[j] = pieces[j], pieces[i]
        return b"".join(pieces)
    if op == 12:  # a tag larger than the tag buffers
        return data + b"<" + b"mo obj=" + b"q" * rng.choice([24990, 25000, 25010, 60000]) + b"/>" + b"c" * rng.choice([0, 25010])
    if op == 13:  # open blocks at end of input
        return data + rng.choice([b"<tri>", b"<quad>", b"<image>x.ppm", b"<set_camera>", b"<def_text>", b"<text>", b"<inst_obj>", b"<comment>", b"<!--"])
    if op == 14 and rng.random() < 0.3:  # includes of itself, a seed or a missing file
        name = rng.choice([b"in.dat", b"./in.dat", b"include_more.dat", b"absent.dat", b".", b"shapes.kpx", b""])
        return data + b"<include>" + name + rng.choice([b"</include>", b"", b"<nop/>"])
    if op == 14:  # splice from another position
        if n:
            i, j = sorted((rng.randrange(n), rng.randrange(n)))
            pos = rng.randrange(n + 1)
            return data[:pos] + data[i:j] + data[pos:]
    # op 15 or fall-through: several random tags
    for _ in range(rng.randint(1, 6)):
        pieces.insert(rng.randrange(len(pieces) + 1), rand_tag(rng))
    return b"".join(pieces)


def mutate(rng, seeds):
    data = rng.choice(seeds)
    for _ in range(rng.randint(1, 4)):
        data = mutate_once(rng, data)
    return data[:400000]


def rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def run_one(args, data, seed_id):
    work = tempfile.mkdtemp(prefix="qzfuzz_")
    try:
        path = os.path.join(work, "in.dat")
        with open(path, "wb") as f:
            f.write(data)
        # Let includes of the seed files resolve inside the run directory.
        for seed in args.seed_files:
            shutil.copy(seed, work)
        env = dict(os.environ, SDL_VIDEODRIVER="offscreen",
                   ASAN_OPTIONS="detect_leaks=0:abort_on_error=0:exitcode=99",
                   UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=98")

        def limits():
            os.setsid()
            if not args.asan:
                gib = args.mem_gib * 1024 ** 3
                resource.setrlimit(resource.RLIMIT_AS, (gib, gib))

        cmd = [args.qz3d, "-offscreen", "-frames", str(args.frames), "-fixed_period", "0.5", "in.dat"]
        start = time.time()
        proc = subprocess.Popen(cmd, cwd=work, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                preexec_fn=limits)
        out = []
        reader = threading.Thread(target=lambda: out.append(proc.stdout.read()))
        reader.start()
        verdict, peak = None, 0
        while proc.poll() is None:
            peak = max(peak, rss_kib(proc.pid))
            if time.time() - start > args.timeout:
                verdict = "timeout"
            elif peak > args.mem_gib * 1024 * 1024:
                verdict = "memory"
            if verdict:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
                break
            time.sleep(0.05)
        reader.join()
        text = out[0] if out else b""
        rc = proc.returncode
        if verdict is None:
            if b"ERROR: AddressSanitizer" in text or b"ERROR: LeakSanitizer" in text:
                verdict = "asan"
            elif b"runtime error:" in text:
                verdict = "ubsan"
            elif rc < 0:
                verdict = "signal%d" % -rc
            elif rc not in (0, 1):
                verdict = "exit%d" % rc
        return verdict, rc, text, data, time.time() - start, peak
    finally:
        shutil.rmtree(work, ignore_errors=True)


def save_finding(args, verdict, rc, text, data, index):
    folder = os.path.join(args.findings, "%s_%06d" % (verdict, index))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "in.dat"), "wb") as f:
        f.write(data)
    with open(os.path.join(folder, "output.txt"), "wb") as f:
        f.write(b"status %d\n" % rc + text[-20000:])
    return folder


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--qz3d", default=os.path.join(ROOT, "build-asan", "qz3d"))
    ap.add_argument("--asan", action="store_true", help="binary is sanitized: no RLIMIT_AS, watch RSS")
    ap.add_argument("--runs", type=int, default=1000)
    ap.add_argument("--max-seconds", type=float, default=280)
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 4)
    ap.add_argument("--timeout", type=float, default=20)
    ap.add_argument("--frames", type=int, default=5)
    ap.add_argument("--mem-gib", type=float, default=4)
    ap.add_argument("--seed", type=int, default=int(time.time()))
    ap.add_argument("--findings", default="/tmp/qz3d_findings")
    ap.add_argument("--replay", help="run one script file once and print the verdict")
    args = ap.parse_args()

    args.seed_files = sorted(glob.glob(os.path.join(ROOT, "tests", "fixtures", "*.dat")) +
                             glob.glob(os.path.join(ROOT, "examples", "*.dat")))
    if args.replay:
        with open(args.replay, "rb") as f:
            verdict, rc, text, _, secs, peak = run_one(args, f.read(), 0)
        sys.stdout.write(text.decode("latin-1")[-4000:])
        print("\nverdict=%s status=%d %.1fs peak_rss=%d KiB" % (verdict or "ok", rc, secs, peak))
        return 0 if verdict is None else 2

    seeds = [open(p, "rb").read() for p in args.seed_files]
    rng = random.Random(args.seed)
    inputs = [mutate(rng, seeds) for _ in range(args.runs)]
    deadline = time.time() + args.max_seconds
    counts, done = {}, 0
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        futures = {}
        it = iter(enumerate(inputs))
        for index, data in it:
            futures[pool.submit(run_one, args, data, index)] = index
            if len(futures) >= args.jobs * 2:
                break
        while futures:
            finished, _ = concurrent.futures.wait(futures, return_when=concurrent.futures.FIRST_COMPLETED)
            for fut in finished:
                index = futures.pop(fut)
                verdict, rc, text, data, secs, peak = fut.result()
                done += 1
                if done % 500 == 0:
                    print("%d runs, %.0f s" % (done, time.time() - (deadline - args.max_seconds)), flush=True)
                key = verdict or "ok"
                counts[key] = counts.get(key, 0) + 1
                if verdict:
                    print("finding %s run %d -> %s" % (verdict, index, save_finding(args, verdict, rc, text, data, index)), flush=True)
                if time.time() < deadline:
                    nxt = next(it, None)
                    if nxt:
                        futures[pool.submit(run_one, args, nxt[1], nxt[0])] = nxt[0]
    print("seed %d: %d runs, %s" % (args.seed, done, ", ".join("%s %d" % kv for kv in sorted(counts.items()))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
