#!/bin/sh
# Writes the structured inputs of the benchmark and of the output comparison into DIR: long
# repeats of the kinds a firmware image holds, where the match search finds its longest matches.
#   LOGO.BMP      a 640 x 480 16-colour bitmap of diagonal colour bands (kelpix-sample --bitmap)
#   LOGO-1M.BIN   that bitmap converted into the logo format (its logo module, extracted by
#                 KELPIX), repeated to 1 MiB: four bit planes a row, each of a short period
#   DIAG-1M.BIN   1 MiB of the bitmap's pixel rows, 640 pixels wide: 320-byte rows of diagonal bands
#   AB-1M.BIN     1 MiB of a 2-byte pattern
#   ZERO-1M.BIN   1 MiB of zero bytes
#   sh bench/structured-inputs.sh DIR KELPIX-SAMPLE KELPIX
set -eu
out=$1 sample=$(realpath "$2") kelpix=$(realpath "$3")
mib=1048576
mkdir -p "$out"
"$sample" --bitmap "$out/LOGO.BMP" 640 480
# The pixel rows of a taller bitmap of the same bands, behind its 118 bytes of headers.
"$sample" --bitmap "$out/diag.bmp" 640 3277
tail -c +119 "$out/diag.bmp" | head -c $mib >"$out/DIAG-1M.BIN"
rm -f "$out/diag.bmp"
# The converted logo, as the image's logo module holds it.
work=$(mktemp -d)
cp "$out/LOGO.BMP" "$work/LOGO.BMP"
(cd "$work" && "$sample" IMAGE.BIN --large >/dev/null && "$kelpix" IMAGE.BIN /logo LOGO.BMP >/dev/null 2>&1 &&
    "$kelpix" --extract IMAGE.BIN modules >/dev/null)
logo=$(ls "$work"/modules/*-LOGO.BMP)
: >"$out/LOGO-1M.BIN"
while [ "$(wc -c <"$out/LOGO-1M.BIN")" -lt $mib ]; do cat "$logo" >>"$out/LOGO-1M.BIN"; done
head -c $mib "$out/LOGO-1M.BIN" >"$work/logo" && mv "$work/logo" "$out/LOGO-1M.BIN"
rm -rf "$work"
yes ab | tr -d '\n' | head -c $mib >"$out/AB-1M.BIN"
head -c $mib /dev/zero >"$out/ZERO-1M.BIN"
