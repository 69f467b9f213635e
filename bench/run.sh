#!/bin/sh
# The -lh5- encoder beside gzip -6 on option ROMs from Debian packages (seabios, ipxe-qemu)
# and generated text, and the peak memory of a kelpix run that adds a 64 KB ROM.
#   sh bench/run.sh [BUILD]
set -eu
build=${1:-build}
files=""
for f in /usr/share/seabios/vgabios-*.bin /usr/lib/ipxe/qemu/pxe-*.rom /usr/share/seabios/bios-256k.bin; do
    [ -f "$f" ] && files="$files $f"
done
[ -n "$files" ] || echo "note: no option ROMs found (packages seabios, ipxe-qemu); generated text only" >&2
# shellcheck disable=SC2086
exec "$build/kelpix-bench" --kelpix "$build/kelpix" --sample "$build/kelpix-sample" $files
