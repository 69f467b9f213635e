#!/bin/sh
# `make bench`: the -lh5- encoder in process beside gzip -6's sizes (kelpix-bench), then whole
# kelpix and gzip -6 processes side by side on the same inputs (kelpix-versus-gzip): CPU time
# of alternating runs, instruction counts from valgrind's callgrind, peak resident memory.
# The inputs are option ROMs from Debian packages (seabios, ipxe-qemu), a licence text, a
# 60 KB slice of an executable, an empty file, and a 1 MB mixture of them all.
#   sh bench/run.sh [BUILD] [PAIRS] [KELPIX]
# With KELPIX, another build's kelpix binary takes the place of BUILD's in the process
# comparison, and the in-process table (which shows BUILD's own encoder) is left out.
set -eu
build=${1:-build}
pairs=${2:-9}
kelpix=${3:-}
roms=""
for f in /usr/share/seabios/vgabios-*.bin /usr/lib/ipxe/qemu/pxe-*.rom; do
    [ -f "$f" ] && [ ! -L "$f" ] && roms="$roms $f"
done
[ -n "$roms" ] || echo "note: no option ROMs found (packages seabios, ipxe-qemu); text and executable only" >&2
work=$(mktemp -d /tmp/kelpix-bench-inputs.XXXXXX)
trap 'rm -rf "$work"' EXIT
text=/usr/share/common-licenses/GPL-3
[ -f "$text" ] && cp "$text" "$work/GPL-3.TXT"
head -c 61440 /bin/ls >"$work/LS-60K.BIN"
: >"$work/EMPTY.BIN"
# shellcheck disable=SC2086
cat $roms "$work/GPL-3.TXT" /bin/ls 2>/dev/null | head -c 1048576 >"$work/MIX-1M.BIN"

if [ -z "$kelpix" ]; then
    kelpix=$build/kelpix
    # shellcheck disable=SC2086
    "$build/kelpix-bench" $roms /usr/share/seabios/bios-256k.bin
fi
# shellcheck disable=SC2086
"$build/kelpix-versus-gzip" --kelpix "$kelpix" --sample "$build/kelpix-sample" --pairs "$pairs" \
    "$work/EMPTY.BIN" $roms "$work/GPL-3.TXT" "$work/LS-60K.BIN" --other "$work/MIX-1M.BIN"
