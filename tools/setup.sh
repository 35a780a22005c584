#!/usr/bin/env bash
# Installs the Debian packages the viewer, its tests and benchmarks need, when missing.
set -euo pipefail
packages=(cmake ninja-build g++ libsdl2-dev libgl-dev libglu1-mesa-dev libgl1-mesa-dri libegl-dev
          libegl-mesa0 netpbm xvfb xdotool groff-base libgtest-dev libbenchmark-dev python3 zlib1g-dev
          libexpat1-dev clang libclang-rt-14-dev python3-venv python3-wheel-whl parallel lintian
          chromium)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# A machine's own Node.js (with its npm) is used as it is: Debian's npm
# would conflict with it.
command -v node >/dev/null && command -v npm >/dev/null || missing+=(nodejs npm)
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The glTF validator and the web viewer library, at the versions the lock file pins.
gltf_tools="$(cd "$(dirname "$0")" && pwd)/gltf"
[ -d "$gltf_tools/node_modules" ] || (cd "$gltf_tools" && npm ci --no-audit --no-fund)
