#!/bin/sh
# Builds the Debian package into a fresh directory and fails on every lintian
# error or warning; exits 77 (skipped) without lintian.
set -eu
build=$1
command -v lintian >/dev/null 2>&1 || { echo "lintian is not installed (tools/setup.sh): skipped"; exit 77; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" >/dev/null
deb=$(ls "$out"/*.deb)
report=$(lintian --tag-display-limit 0 "$deb" 2>/dev/null | grep -E '^[EW]: ' || true)
[ -z "$report" ] && exit 0
echo "$report"
exit 1
