#!/bin/sh
# --repack of a full 128 KB image, timed as a whole kelpix process: an image made by
# kelpix-sample (a stored 12000-byte module) and filled by the classic encoder with the seabios
# VGA BIOSes, then made-up 4 KB option ROMs, each at a load segment of its own, until no more
# fit; then repacked, the best of three runs.
#   sh bench/repack.sh [BUILD]
set -eu
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d /tmp/kelpix-bench-repack.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/kelpix-sample" FULL.BIN --module NCR.ROM@0800:0=12000 >/dev/null
segment=128
for f in /usr/share/seabios/vgabios-*.bin; do
    [ -f "$f" ] && [ ! -L "$f" ] || continue
    "$build/kelpix" FULL.BIN /other "$(printf '%X00:0' "$segment")" "$f" >/dev/null 2>&1 || true
    segment=$((segment + 1))
done
for n in 1 2 3 4 5 6 7 8 9 10 11 12; do
    "$build/kelpix-sample" --rom "R$n.ROM" 4096 >/dev/null
    "$build/kelpix" FULL.BIN /other "$(printf '%X00:0' "$segment")" "R$n.ROM" >/dev/null 2>&1 || break
    segment=$((segment + 1))
done
best=""
for run in 1 2 3; do
    cp FULL.BIN RUN.BIN
    start=$(date +%s%N)
    "$build/kelpix" --repack RUN.BIN >/dev/null 2>REPACK.TXT
    end=$(date +%s%N)
    ms=$(( (end - start) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
done
modules=$(grep -c '^Module ' REPACK.TXT || true)
echo "--repack of a full 128 KB image ($modules modules), a whole process: ${best} ms (goal: at most 2000 ms)"
tail -1 REPACK.TXT
