#!/bin/sh
# Lists the writable variables that the viewer's own libraries define (data
# and bss symbols, local ones included), one name a line, for the reset test.
out=$1
nm=$2
shift 2
"$nm" --defined-only "$@" | awk '$2 ~ /^[bBdD]$/ { print $3 }' | sort -u > "$out"
