#!/bin/sh
# Installs the build into a fresh prefix and checks that every piece lands
# where the package and the documentation say.
set -eu
build=$1 source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
status=0
expect() {
  [ -e "$prefix/$1" ] || { echo "missing: $1"; status=1; }
}
expect bin/qz3d
expect bin/qz3d-kpxpack
expect share/doc/qz3d/README.md
expect share/qz3d/python/qz3d.py
expect share/qz3d/python/VERSION
expect bin/qz3d-web
[ -d "$source/tools/gltf/node_modules/three" ] && expect share/qz3d/web/build/three.module.js
for f in "$source"/docs/*.md; do [ -e "$f" ] && expect "share/doc/qz3d/$(basename "$f")"; done
for f in "$source"/examples/*; do expect "share/doc/qz3d/examples/$(basename "$f")"; done
expect share/man/man1/qz3d.1.gz
expect share/man/man1/qz3d-kpxpack.1.gz
expect share/man/man1/qz3d-web.1.gz
expect share/doc/qz3d/copyright
expect share/doc/qz3d/changelog.gz
[ -x "$prefix/share/doc/qz3d/examples/live_network.py" ] || { echo "not executable: live_network.py"; status=1; }
exit $status
