#!/bin/sh
# Writes the link order of the kelpix executable (cmake/link-order.txt): the symbols of every
# function that the everyday runs execute, those of an edit first, one a line. The linker lays
# those functions out side by side at the start of the code (CMakeLists.txt, KELPIX_LINK_ORDER),
# so that a run maps the few pages that hold them instead of pages all over the executable,
# where the system maps code 64 KB around each page first touched: a /vga edit of a 256 KB image
# runs code on 78 pages, which the default order spreads over the whole 1 MB of code. A
# function missing from the list still links and runs, laid out among the others; the list only
# needs writing again when the code of an edit has changed much (`make link-order`).
#   sh tools/link-order.sh BUILD [OUT]
# BUILD holds kelpix and kelpix-sample; needs valgrind.
set -eu
build=$(realpath "${1:-build}")
out=$(realpath "${2:-$(dirname "$0")/../cmake/link-order.txt}")
work=$(mktemp -d /tmp/kelpix-link-order.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/kelpix-sample" BIOS.BIN --large >/dev/null
"$build/kelpix-sample" SMALL.BIN >/dev/null
"$build/kelpix-sample" --rom ROM.BIN 40960 >/dev/null
"$build/kelpix-sample" --bitmap LOGO.BMP 640 480 >/dev/null
head -c 20000 /dev/zero >ZERO.BIN  # long repeats take the match search's shorter way
n=0
# Each run on a fresh copy of its image; the profile of each is kept in order.
profile() {
    image=$1
    shift
    n=$((n + 1))
    [ -n "$image" ] && cp "$image" IMAGE.BIN
    rm -rf OUT bios.rom
    valgrind --tool=callgrind --demangle=no --callgrind-out-file="$work/run-$n.out" "$build/kelpix" "$@" \
        >/dev/null 2>&1 || true
}
profile BIOS.BIN IMAGE.BIN /vga ROM.BIN /cpucode ZERO.BIN
profile SMALL.BIN IMAGE.BIN /vga ROM.BIN
profile BIOS.BIN IMAGE.BIN /D
profile BIOS.BIN IMAGE.BIN /ncr ROM.BIN /vga release
profile BIOS.BIN IMAGE.BIN /logo LOGO.BMP
profile BIOS.BIN IMAGE.BIN /vga ROM.BIN /other 5000:0 ROM.BIN /cpucode ROM.BIN
cp IMAGE.BIN FULL.BIN
profile FULL.BIN --check IMAGE.BIN
profile FULL.BIN --extract IMAGE.BIN OUT
profile "" --version
profile ""
# The C library's string and memory functions come in forms for each kind of processor, one
# chosen at the start of the process, and under valgrind it chooses other forms than on the
# processor itself. The forms this processor runs come first (read by gdb, where it is there,
# from the slots the start fills in), then the functions of each profile in the order callgrind
# first names them ("fn=(id) name" or "cfn=(id) name"), each once; addresses without a symbol
# are left out.
{
    if command -v gdb >/dev/null 2>&1; then
        readelf -rW "$build/kelpix" | awk '$3 == "R_X86_64_IRELATIVE" { print $1 }' >slots.txt
        {
            echo 'set pagination off'
            echo 'break main'
            echo 'run --version >/dev/null'
            echo 'python'
            echo 'for line in open("slots.txt"):'
            echo '    chosen = int(gdb.parse_and_eval("*(unsigned long *) 0x" + line.strip()))'
            echo '    print("resolved " + gdb.execute("info symbol %d" % chosen, to_string=True).split()[0])'
            echo 'end'
            echo 'kill'
        } >resolved.gdb
        gdb -q -batch -x resolved.gdb "$build/kelpix" 2>/dev/null | sed -n 's/^resolved //p'
    fi
    # What the start and the C library's locks run that callgrind names no function of.
    printf '%s\n' frame_dummy register_tm_clones deregister_tm_clones ___pthread_mutex_lock __pthread_mutex_unlock_usercnt
    i=1
    while [ "$i" -le "$n" ]; do
        sed -n 's/^c\{0,1\}fn=([0-9]*) \(.*\)$/\1/p' "$work/run-$i.out"
        i=$((i + 1))
    done
} | grep -v '^0x' | awk '!seen[$0]++' >"$work/order.txt"
mv "$work/order.txt" "$out"
echo "$(wc -l <"$out") functions in $out"
