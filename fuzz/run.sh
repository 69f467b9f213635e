#!/bin/sh
# Runs every fuzz target for a while, each from a small seed corpus made here.
#   sh fuzz/run.sh BUILD_DIR [SECONDS]
# FUZZ_TARGETS names the targets to run (e.g. "run inspect"); all of them when unset.
set -eu
build=$(realpath "$1")  # the seeds are made in folders of their own, which name it from there
seconds=${2:-30}
work=$(mktemp -d)
# The targets' scratch folders, on tmpfs where there is one (fuzz/scratch_file.h): a target that
# crashes leaves its folder behind, and this one goes with them.
KELPIX_FUZZ_TMP=$(mktemp -d /dev/shm/kelpix-fuzz-run-XXXXXX 2>/dev/null || mktemp -d)
export KELPIX_FUZZ_TMP
trap 'rm -rf "$work" "$KELPIX_FUZZ_TMP"' EXIT
all_targets="image bitmap executable lh5_decoder lh5_round_trip inspect option_rom run"
targets=${FUZZ_TARGETS:-$all_targets}
for target in $all_targets; do mkdir -p "$work/$target"; done

# Image seeds: eight bytes that describe the image (fuzz_image.cpp: marker, record and a system
# BIOS of 9000h bytes, the record's defaults, operations list, release, insert, insert), then
# a quarter that is the module file and three quarters that fill the module area, both taken
# from the sample images' module areas.
"$build/kelpix-sample" "$work/sample.bin" --module VGA.BIN@7000:0=3000 --module NCR.ROM@0800:0=900
"$build/kelpix-sample" "$work/large.bin" --large --module A.ROM@1000:0=4000 --second B.ROM@4000:0=700
printf '\016\000\044\377\377\000\260\344' > "$work/image/small"
tail -c +65537 "$work/sample.bin" | head -c 15020 >> "$work/image/small"
tail -c +65537 "$work/sample.bin" | head -c 45060 >> "$work/image/small"
printf '\017\000\044\377\377\000\260\344' > "$work/image/large"
head -c 16384 "$work/large.bin" >> "$work/image/large"
head -c 49152 "$work/large.bin" >> "$work/image/large"

"$build/kelpix-sample" --bitmap "$work/bitmap/banded.bmp" 24 6
"$build/kelpix-sample" --bitmap "$work/bitmap/odd.bmp" 13 3

printf 'MZ\220\000\003\000\000\000\002\000' > "$work/executable/mz"
head -c 40 /dev/zero >> "$work/executable/mz"
printf 'not an executable' > "$work/executable/plain"

# Decoder seeds: a member the compressor made, whole (form byte 1) and as a stream behind a
# built header (form byte 0, original size 6000, CRC 0); round-trip seeds: plain text and a
# recipe of literals and copies.
"$build/kelpix-sample" --rom "$work/rom.bin" 6000
(cd "$work" && "$build/kelpix" large.bin /other 5000:0 rom.bin >/dev/null 2>&1) || true
if [ -f "$work/bios.rom" ]; then
    printf '\001' > "$work/lh5_decoder/member"
    cat "$work/bios.rom" >> "$work/lh5_decoder/member"
    h=$(od -An -tu1 -N1 "$work/bios.rom" | tr -d ' ')
    printf '\000\160\027\000\000\000' > "$work/lh5_decoder/stream"
    tail -c +$((h + 3)) "$work/bios.rom" >> "$work/lh5_decoder/stream"
fi
printf '\000the module of the segment of the image of the boot block' > "$work/lh5_round_trip/text"
printf '\001\000a\000b\000c\200\012\000d\377\377\100\001' > "$work/lh5_round_trip/recipe"

# Inspector seeds: the module areas of the two sample images (form byte 0: 128 KB, 1: 256 KB).
printf '\000' > "$work/inspect/small"
dd if="$work/sample.bin" bs=4096 skip=16 count=11 status=none >> "$work/inspect/small"
printf '\001' > "$work/inspect/large"
dd if="$work/large.bin" bs=4096 count=32 status=none >> "$work/inspect/large"

# Option-ROM seeds: an ISA ROM from the sample maker; a PCI ROM of two 512-byte images (an x86
# one with its PCI data at 1Ch and a PnP header at 40h, then an EFI one with the last-image bit),
# written byte by byte; and the first 140000 bytes of packaged ROMs where they are installed.
"$build/kelpix-sample" --rom "$work/option_rom/isa" 2048
pci_image() {  # code type, indicator
    printf '\125\252\001\313'; head -c 20 /dev/zero
    printf '\034\000\100\000PCIR\206\200\016\020\000\000\030\000\000\000\000\002\001\000\001\000'
    printf "\\$1\\$2"; head -c 14 /dev/zero
    printf '$PnP\001\002\000\000\000\000'; head -c 4 /dev/zero; printf '\140\000\160\000'; head -c 14 /dev/zero
    printf 'KELPIX'; head -c 10 /dev/zero; printf 'Sample ROM'; head -c 390 /dev/zero
}
{ pci_image 000 000; pci_image 003 200; } > "$work/option_rom/pci"
for rom in /usr/share/seabios/vgabios-stdvga.bin /usr/lib/ipxe/qemu/efi-e1000.rom; do
    [ -f "$rom" ] && head -c 140000 "$rom" > "$work/option_rom/$(basename "$rom")"
done

# Whole-run seeds (fuzz_run.cpp): a command, the module areas of the two halves, then input
# files, in sections that a line "--KX--" separates. The images and members are kelpix's own:
# sample images with modules in both halves, edited by kelpix so that they hold -lh5- modules
# too, and the -lh5- members it leaves in bios.rom, for the steps to take ready-made.
mkdir "$work/make"
"$build/kelpix-sample" "$work/make/m.bin" --large
"$build/kelpix-sample" --rom "$work/make/A.ROM" 2500
"$build/kelpix-sample" --rom "$work/make/V.ROM" 3000
"$build/kelpix-sample" --bitmap "$work/make/C.BMP" 24 6
printf 'MZ\220\000\003\000\000\000\002\000' > "$work/make/X.EXE"
head -c 22 /dev/zero >> "$work/make/X.EXE"
printf 'the payload of a DOS executable, 60 bytes of made-up text.' >> "$work/make/X.EXE"
cp "$work/make/A.ROM" "$work/make/BADSUM.ROM"
printf '\001' | dd of="$work/make/BADSUM.ROM" bs=1 seek=100 conv=notrunc status=none
member() {  # SSSS:O FILE: the -lh5- member kelpix makes of FILE for that load address
    rm -f "$work/make/bios.rom"
    (cd "$work/make" && "$build/kelpix" m.bin /other "$1" "$2" >/dev/null 2>&1) || true
    cat "$work/make/bios.rom"
}
member 9000:0 V.ROM > "$work/make/9000.LZH"
member 7000:0 V.ROM > "$work/make/7000.LZH"
member 0800:0 A.ROM > "$work/make/0800.LZH"
member 4004:0 X.EXE > "$work/make/4004.LZH"
# Images: both halves with stored modules, then -lh5- modules added by kelpix; a first half
# nearly full, so that an insertion moves on to the second; a 128 KB image.
"$build/kelpix-sample" "$work/make/both.bin" --large --module A.ROM@1000:0=1500 --module NCR.ROM@0800:0=600 \
    --second B.ROM@4000:0=700 --second V.ROM@7000:0=500
(cd "$work/make" && "$build/kelpix" both.bin /other 5000:0 A.ROM /vsa 4004.LZH >/dev/null 2>&1) || true
"$build/kelpix-sample" "$work/make/full.bin" --large --module BIG.ROM@1000:0=63500 --second B.ROM@4000:0=700
(cd "$work/make" && "$build/kelpix" full.bin /other 8000:0 V.ROM >/dev/null 2>&1) || true
"$build/kelpix-sample" "$work/make/small.bin" --module VGA.BIN@7000:0=3000 --module NCR.ROM@0800:0=900
(cd "$work/make" && "$build/kelpix" small.bin /other 5000:0 A.ROM >/dev/null 2>&1) || true
"$build/kelpix-sample" "$work/make/bare.bin" --no-marker --module NCR.ROM@0800:0=900
area() {  # IMAGE HALF: that half's module area up to the end of its chain
    json=$("$build/kelpix" --check "$work/make/$1" --json) || true
    start=$(echo "$json" | grep -o '"area_start": [0-9]*' | sed -n "$(($2 + 1))p" | tr -dc 0-9)
    end=$(echo "$json" | grep -o '"chain_end": [0-9]*' | sed -n "$(($2 + 1))p" | tr -dc 0-9)
    tail -c +$((start + 1)) "$work/make/$1" | head -c $((end - start))
}
run_seed() {  # NAME "COMMAND" IMAGE [NAME FILE]...: a seed of the command over the image's areas
    # (the second half's too when the command has "+256")
    out="$work/run/$1"
    printf '%s' "$2" > "$out"
    printf '\n--KX--\n' >> "$out"
    area "$3" 0 >> "$out"
    printf '\n--KX--\n' >> "$out"
    case " $2 " in *" +256 "*) area "$3" 1 >> "$out" ;; esac
    shift 3
    while [ $# -ge 2 ]; do
        printf '\n--KX--\n%s\n' "$1" >> "$out"
        cat "$work/make/$2" >> "$out"
        shift 2
    done
}
run_seed both "+256 img.bin /vga A.ROM /ncr release /other 9000:0 B.LZH /D" both.bin A.ROM V.ROM B.LZH 9000.LZH
run_seed move "+256 img.bin /vga A.ROM /aha release /epa release /D" full.bin A.ROM V.ROM
run_seed small "img.bin /other 9000:0 A.ROM /logo C.BMP /vga B.LZH /D" small.bin A.ROM A.ROM C.BMP C.BMP \
    B.LZH 7000.LZH
run_seed repack "+256 --best --repack img.bin /ncr release" both.bin
run_seed check "+256 --check img.bin --json" both.bin
run_seed extract "+256 --extract img.bin OUT" both.bin
run_seed defaults "/ncr /cpucode /acpitbl /vsa /D" small.bin I/EPROM/NCR307.ROM 0800.LZH CPUCODE.EXE X.EXE \
    ACPITBL.EXE X.EXE DSDT.AML A.ROM I/EPROM/VSA66.BIN 4004.LZH
run_seed fix "--fix-rom-checksum img.bin /vga A.ROM /other C800:0 D.BIN" small.bin A.ROM BADSUM.ROM D.BIN V.ROM
run_seed itself "+256 LINK.BIN /other C800:0 img.bin /vga LINK.BIN /ncr B.LZH /ncr release" both.bin B.LZH 0800.LZH
# Images of other geometry: no decompression-block marker, no boot-block record, a record
# whose module-area end lies past the decompression block (which no step may edit).
run_seed bare "+nomarker img.bin /vga A.ROM /ncr release /D" bare.bin A.ROM V.ROM
run_seed norecord "+norecord img.bin /other 9000:0 A.ROM /D" small.bin A.ROM A.ROM
run_seed pastblock "+areaFFFF +blockC000 img.bin /vga A.ROM" small.bin A.ROM V.ROM
# The result in another file (a new one, a copy of the image), the comparison of the image with
# its copy, and --extract of some modules.
run_seed output "+256 --output NEW.BIN img.bin /vga A.ROM /ncr release" both.bin A.ROM V.ROM
run_seed copy "+256 -o COPY.BIN img.bin /other 9000:0 A.ROM /D" both.bin A.ROM A.ROM
run_seed diff "+256 --diff img.bin COPY.BIN --json" both.bin
run_seed only "+256 --extract img.bin OUT --only /vga --only 2 --force" both.bin
# Dry runs of an edit, a repack, and defaults whose payload a later step takes.
run_seed dry "+256 --dry-run img.bin /vga A.ROM /ncr release /other 9000:0 B.LZH /D" both.bin A.ROM V.ROM \
    B.LZH 9000.LZH
run_seed dryrepack "+256 -n --best --repack img.bin /aha release" both.bin
run_seed drydefaults "-n /acpitbl /acpi /cpucode" small.bin CPUCODE.EXE X.EXE ACPITBL.EXE X.EXE DSDT.AML A.ROM
# A file call of the run made to fail: in the middle of the compression, the commit, --extract.
run_seed fault "+fault50 +256 img.bin /vga A.ROM /ncr release /other 9000:0 B.LZH /D" both.bin A.ROM V.ROM B.LZH 9000.LZH
run_seed commit "+fault85 +256 img.bin /vga A.ROM /ncr release /other 9000:0 B.LZH /D" both.bin A.ROM V.ROM B.LZH 9000.LZH
run_seed extracting "+fault60 +256 --extract img.bin OUT" both.bin

# Each target runs from its seeds for the time given, in the seeds' folder, which it names as a
# user would, relative to the current directory (the new inputs it finds must land there, though
# a target makes a folder of its own the current directory). A crash, a leak, an input that runs
# longer than a unit may (-timeout) or too much memory ends the target with a status other than
# 0; its report is shown, the input that did it is kept, and the script ends with status 1 once
# every target has run.
programs=$build/fuzz
dictionary=$(cd "$(dirname "$0")" && pwd)/kelpix.dict
artifacts=$build/fuzz-artifacts
mkdir -p "$artifacts"
failed=""
for target in $targets; do
    echo "== fuzz_$target for ${seconds}s"
    log="$work/$target.log"
    seeds=$(ls "$work/$target" | wc -l)
    status=0
    # The decoder's members and the whole run's inputs need less room than an image's area.
    case $target in lh5_decoder|run) max_len=70000 ;; *) max_len=140000 ;; esac
    (cd "$work" && "$programs/fuzz_$target" -max_total_time="$seconds" -max_len=$max_len -timeout=60 -print_final_stats=1 \
        -dict="$dictionary" \
        -artifact_prefix="$artifacts/fuzz_$target-" "$target") >"$log" 2>&1 || status=$?
    grep -E 'stat::number_of_executed_units|stat::average_exec_per_sec|stat::peak_rss' "$log" || true
    if [ "$status" -ne 0 ]; then
        echo "fuzz_$target ended with status $status:"
        grep -E 'ERROR|SUMMARY|Test unit written|Timeout|out-of-memory' "$log" || tail -n 30 "$log"
        failed="$failed fuzz_$target"
    elif [ "$(ls "$work/$target" | wc -l)" -le "$seeds" ]; then
        echo "fuzz_$target put no new input into its corpus folder, named relative to the current directory"
        failed="$failed fuzz_$target"
    fi
done
if [ -n "$failed" ]; then
    echo "Failed:$failed (inputs kept in $artifacts)"
    exit 1
fi
