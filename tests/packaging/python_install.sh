#!/bin/sh
# pip installs the Python client into a fresh virtual environment, offline,
# and drives the built viewer with it from there.
set -eu
python=$1 source=$2 work=$3 binary=$4
rm -rf "$work"
mkdir -p "$work"
"$python" -m venv "$work/venv"
# Offline: the wheels Debian ships (python3-venv, python3-wheel-whl). The
# venv's own setuptools builds the package; this setuptools needs wheel too.
export PIP_NO_INDEX=1 PIP_FIND_LINKS=/usr/share/python-wheels PIP_DISABLE_PIP_VERSION_CHECK=1
"$work/venv/bin/pip" install -q wheel
# A copy, so that two builds testing at once do not build in one tree.
cp -RL "$source/clients/python" "$work/src"
"$work/venv/bin/pip" install -q --no-build-isolation "$work/src"
rm -rf "$work/src"
cd "$work"
"$work/venv/bin/python" - "$binary" "$(cat "$source/VERSION")" <<'PY'
import os, subprocess, sys
from importlib.metadata import version
import qz3d
binary, expected = sys.argv[1:]
assert os.path.dirname(qz3d.__file__).startswith(os.path.join(os.getcwd(), "venv")), qz3d.__file__
assert version("qz3d") == qz3d.__version__ == expected, (version("qz3d"), qz3d.__version__, expected)
with qz3d.Viewer.launch(["-offscreen", "-fixed_period", "0.02"], binary=binary, stdout=subprocess.DEVNULL) as v:
    v.define_box("crate", 10, 10, 10, r=1, g=0, b=0)
    v.place("c1", "crate")
    v.move("c1", 10, 0, 0, t1=0, t2=1)
    assert v.wait_ready() > 0
print("qz3d", qz3d.__version__, "installed and ran")
PY
