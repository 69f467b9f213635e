#!/bin/sh
# Writes the inputs on which bench/compare.sh holds two kelpix binaries against each other:
# real option ROMs and system BIOSes, text, slices of executables cut at the sizes where the
# encoder changes course (its first read of 8448 bytes, every slide of 8192, the 256-byte
# look-ahead), runs of one byte around the longest match, repeats at the edge of the
# dictionary, incompressible data that takes the stored form, large mixtures, 16-colour bitmaps
# (which kelpix converts into logos before it compresses them) and the long structured repeats
# of bench/structured-inputs.sh.
#   sh bench/compare-inputs.sh DIR [KELPIX-SAMPLE KELPIX]   (prints the number of files written)
# KELPIX-SAMPLE and KELPIX (default: the build folder's) make the bitmaps and the converted logo.
# The same machine gives the same files; files that are missing here are left out.
set -eu
out=$1
here=$(dirname "$0")
sample=${2:-$here/../build/kelpix-sample}
kelpix=${3:-$here/../build/kelpix}
mkdir -p "$out"
put() { cat >"$out/$1"; }  # put NAME: standard input becomes an input of that name

# Real inputs, whole.
for f in /usr/share/seabios/*.bin /usr/share/seabios/*.aml /usr/lib/ipxe/qemu/*.rom \
         /usr/share/common-licenses/*; do
    [ -f "$f" ] && [ ! -L "$f" ] && put "$(basename "$f")" <"$f"
done

# High-entropy bytes, the same every time: gzip output of text.
noise=$(mktemp)
trap 'rm -f "$noise"' EXIT
cat /usr/share/common-licenses/* /bin/ls | gzip -9 -n >"$noise"

# Slices at the encoder's edges, from an executable, from text and from noise.
sizes="0 1 2 3 4 5 17 255 256 257 258 259 511 4095 8190 8191 8192 8193 8446 8447 8448 8449 8450
       8703 8704 16383 16384 16385 16638 16639 16640 16641 16642 24575 24576 24577 24831 24832 24833
       32767 32768 40000 49151 49152 65535 65536"
for s in $sizes; do
    head -c "$s" /bin/ls | put "ls-$s"
    cat /usr/share/common-licenses/GPL-3 /usr/share/common-licenses/GPL-3 | head -c "$s" | put "text-$s"
    [ -f /usr/share/seabios/vgabios-stdvga.bin ] && head -c "$s" /usr/share/seabios/vgabios-stdvga.bin | put "vga-$s"
done
for s in 0 3 100 1000 8191 8192 8448 8449 16640 20000 70000; do
    head -c "$s" "$noise" | put "noise-$s"
done
# Executable slices that do not start at the beginning.
for skip in 1 4096 8191 30000 100000; do
    tail -c +"$skip" /bin/ls | head -c 60000 | put "ls-from-$skip"
done

# Runs of one byte around the match limit and the buffer's edges.
for s in 3 4 255 256 257 258 259 260 511 512 513 514 8191 8192 8193 8447 8448 8449 16640 20000 70000; do
    head -c "$s" /dev/zero | put "zero-$s"
    head -c "$s" /dev/zero | tr '\0' 'y' | put "y-$s"
done
# Short periods.
for period in ab abc abcd 0123456789 "the module "; do
    yes "$period" | tr -d '\n' | head -c 30000 | put "period-${#period}"
done

# A block of noise seen again at the dictionary's edge and just beyond it.
for d in 8189 8190 8191 8192 8193 8194 8448 16384; do
    { head -c 300 "$noise"; tail -c +400 "$noise" | head -c $((d - 300)); head -c 300 "$noise"; } | put "repeat-$d"
done
# Text with noise inside it, so that blocks change between text and stored-like data.
for k in 1 2 3; do
    { head -c $((k * 9000)) /usr/share/common-licenses/GPL-3; head -c $((k * 3000)) "$noise";
      head -c $((k * 9000)) /usr/share/common-licenses/LGPL-2.1; } | put "mixed-$k"
done
# Nearly compressible: noise whose output would just outgrow the input read so far.
for s in 200 2000 20000; do
    { head -c "$s" /usr/share/common-licenses/GPL-2; head -c 30000 "$noise"; } | put "text-then-noise-$s"
done
{ head -c 30000 "$noise"; head -c 100000 /usr/share/common-licenses/GPL-2; } | put "noise-then-text"

# Large mixtures, as one input each.
cat /usr/share/seabios/vgabios-*.bin | put "all-vga"
cat /usr/lib/ipxe/qemu/pxe-*.rom | put "all-pxe"
cat /usr/share/seabios/vgabios-*.bin /usr/lib/ipxe/qemu/pxe-*.rom /usr/share/common-licenses/GPL-3 /bin/ls | put "big-mix"
head -c 1048576 /bin/bash 2>/dev/null | put "bash-1m" || true

# Bitmaps of diagonal bands at the widths where a logo row changes shape (a partial last group
# of 8 pixels, an odd width, the widest row), and one whose pixels are noise.
if [ -x "$sample" ]; then
    for size in "640 480" "1 1" "3 7" "7 9" "9 3" "33 17" "64 64" "800 600" "5152 2" "0 4" "12 0"; do
        # shellcheck disable=SC2086
        "$sample" --bitmap "$out/bmp-$(echo $size | tr ' ' x)" $size
    done
    { head -c 118 "$out/bmp-64x64"; head -c 2048 "$noise"; } | put "bmp-noise-64x64"
fi
# The long structured repeats: a converted logo repeated to 1 MiB, diagonal rows, a 2-byte
# pattern, all zeros.
if [ -x "$sample" ] && [ -x "$kelpix" ]; then
    structured=$(mktemp -d)
    sh "$here/structured-inputs.sh" "$structured" "$sample" "$kelpix"
    for f in LOGO-1M.BIN DIAG-1M.BIN AB-1M.BIN ZERO-1M.BIN; do put "structured-$f" <"$structured/$f"; done
    head -c 100000 "$structured/LOGO-1M.BIN" | put "structured-logo-100k"
    rm -rf "$structured"
fi
ls "$out" | wc -l
