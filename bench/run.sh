#!/bin/sh
# `make bench`: the -lh5- encoder in process beside gzip -6's sizes (kelpix-bench), then whole
# kelpix processes beside their peers on the same inputs (kelpix-versus-peers): CPU time of
# alternating runs (user + system), instruction counts of the whole process from valgrind's
# callgrind, peak resident memory.
#   edits     /vga of option ROMs from Debian packages (seabios, ipxe-qemu), a licence text, a
#             60 KB slice of an executable and an empty file; /other of a 1 MiB mixture of them
#             all and of the structured inputs (bench/structured-inputs.sh: a converted logo
#             repeated to 1 MiB, 320-byte diagonal rows, a 2-byte pattern, all zeros); /logo of
#             a 640 x 480 bitmap. The peer is gzip -6 -k of the same file.
#   reading   --check and --extract of an image with six modules, beside lha, 7zz and gzip
#             doing the same with the same members.
# All of it with the files on /tmp's file system, then the /vga edits of the VGA BIOSes once
# more with the files on tmpfs (/dev/shm; CPU only, as the instructions are the same), each part
# with the durable save measured alone.
# Between the two, the stronger encoder of --best beside the classic one (kelpix-best-bench:
# sizes, gain, ms per KB) and --repack of a full 128 KB image (bench/repack.sh).
#   sh bench/run.sh [BUILD] [PAIRS] [KELPIX]
# With KELPIX, another build's kelpix binary takes the place of BUILD's in the process
# comparison, and the in-process table (which shows BUILD's own encoder) is left out.
set -eu
build=$(realpath "${1:-build}")
pairs=${2:-9}
kelpix=${3:-}
roms="" vga=""
for f in /usr/share/seabios/vgabios-*.bin /usr/lib/ipxe/qemu/pxe-*.rom; do
    [ -f "$f" ] && [ ! -L "$f" ] && roms="$roms $f"
done
for f in /usr/share/seabios/vgabios-*.bin; do
    [ -f "$f" ] && [ ! -L "$f" ] && vga="$vga $f"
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
sh "$(dirname "$0")/structured-inputs.sh" "$work" "$build/kelpix-sample" "$build/kelpix"

if [ -n "$kelpix" ]; then kelpix=$(realpath "$kelpix"); else kelpix=$build/kelpix; fi
# The image of the reading rows: the sample image with a VGA BIOS, the logo, the text as CPU
# microcode, ACPI tables and the executable's slice added, and the system BIOS: six modules.
(
    cd "$work"
    "$build/kelpix-sample" READ.BIN --large >/dev/null
    modules=""
    [ -f /usr/share/seabios/vgabios-stdvga.bin ] && cp /usr/share/seabios/vgabios-stdvga.bin VGA.BIN && modules="/vga VGA.BIN"
    [ -f /usr/share/seabios/acpi-dsdt.aml ] && cp /usr/share/seabios/acpi-dsdt.aml DSDT.BIN && modules="$modules /acpi DSDT.BIN"
    # shellcheck disable=SC2086
    "$kelpix" READ.BIN $modules /logo LOGO.BMP /cpucode GPL-3.TXT /other 5000:0 LS-60K.BIN >/dev/null 2>&1
)

if [ "$kelpix" = "$build/kelpix" ]; then
    # shellcheck disable=SC2086
    "$build/kelpix-bench" $roms /usr/share/seabios/bios-256k.bin
    # The stronger encoder (--best) beside the classic one, and --repack of a full image.
    echo
    # shellcheck disable=SC2086
    "$build/kelpix-best-bench" $roms $([ -f "$work/GPL-3.TXT" ] && echo "$work/GPL-3.TXT") "$work/LS-60K.BIN"
    sh "$(dirname "$0")/repack.sh" "$build"
    echo
fi
echo
# shellcheck disable=SC2086
"$build/kelpix-versus-peers" --kelpix "$kelpix" --sample "$build/kelpix-sample" --pairs "$pairs" \
    "$work/EMPTY.BIN" $roms "$work/GPL-3.TXT" "$work/LS-60K.BIN" --other "$work/MIX-1M.BIN" \
    --logo "$work/LOGO.BMP" --other "$work/LOGO-1M.BIN" --other "$work/DIAG-1M.BIN" \
    --other "$work/AB-1M.BIN" --other "$work/ZERO-1M.BIN" --reading "$work/READ.BIN" --save-cost
if [ -n "$vga" ] && [ -d /dev/shm ]; then
    echo
    # shellcheck disable=SC2086
    "$build/kelpix-versus-peers" --kelpix "$kelpix" --sample "$build/kelpix-sample" --pairs "$pairs" \
        --dir /dev/shm --no-callgrind $vga --save-cost
fi
