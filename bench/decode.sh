#!/bin/sh
# The member decoder beside gzip -d on the benchmark corpus: option ROMs from Debian packages
# (seabios, ipxe-qemu) and generated text. Round trip first, then speeds, instruction counts
# and peak memory.
#   sh bench/decode.sh [BUILD] [PAIRS]
set -eu
build=${1:-build}
pairs=${2:-11}
files=""
for f in /usr/share/seabios/vgabios-*.bin /usr/lib/ipxe/qemu/pxe-*.rom /usr/share/seabios/bios-256k.bin; do
    [ -f "$f" ] && files="$files $f"
done
[ -n "$files" ] || echo "note: no option ROMs found (packages seabios, ipxe-qemu); generated text only" >&2
callgrind=""
command -v valgrind >/dev/null 2>&1 && callgrind=--callgrind
# shellcheck disable=SC2086
exec "$build/kelpix-decode-bench" --pairs "$pairs" $callgrind $files
