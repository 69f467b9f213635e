#!/bin/sh
# The Windows build against the native one: the same commands on the same inputs, one side run
# by the native kelpix, the other by kelpix.exe under wine. The images, bios.rom and every input
# must come out byte for byte the same, the exit statuses equal, and the printed text equal
# but for its line ends, which are CR LF, and only CR LF, on the Windows side. Then text on a
# console: a name in Cyrillic shown as its characters.
# usage: tools/windows-parity.sh NATIVE_BUILD WINDOWS_BUILD
set -eu
native=$(cd "$1" && pwd)/kelpix
windows=$(cd "$2" && pwd)/kelpix.exe
work=$(mktemp -d "${TMPDIR:-/tmp}/kelpix-parity-XXXXXX")
# wine's prefix is the caller's (make windows gives the Windows build's own), else one of this
# check's own. Its drive I: is a folder of this check while the check runs; whatever I: was before
# is put back at the end.
export WINEPREFIX="${WINEPREFIX:-$work/wine}" WINEDEBUG=-all
drive_i="$WINEPREFIX/dosdevices/i:"
old_drive_i=$(readlink "$drive_i" 2>/dev/null || true)
finish() {
    wineserver -k 2>/dev/null || true
    if [ -n "$old_drive_i" ]; then ln -sfn "$old_drive_i" "$drive_i"; else rm -f "$drive_i"; fi
    rm -rf "$work"
}
trap finish EXIT
mkdir -p "$work/linux" "$work/windows"
passed=0
failed=0

fail() { echo "FAILED: $*"; failed=$((failed + 1)); }

# The same inputs on both sides; drive I: gets its default SCSI module below.
for side in linux windows; do
    d="$work/$side"
    (cd "$d" && "$(dirname "$native")/kelpix-sample" IMAGE.BIN --module NCR.ROM@0800:0=12000 >/dev/null &&
        "$(dirname "$native")/kelpix-sample" --rom VGA.ROM 16384 >/dev/null &&
        "$(dirname "$native")/kelpix-sample" --rom A.ROM 4096 >/dev/null &&
        "$(dirname "$native")/kelpix-sample" --rom B.ROM 6144 >/dev/null &&
        "$(dirname "$native")/kelpix-sample" --rom Модуль.ROM 5120 >/dev/null &&
        "$(dirname "$native")/kelpix-sample" --bitmap VermoBmp.bmp 136 48 >/dev/null &&
        mkdir -p drive-i/EPROM)
done
for f in VGA.ROM A.ROM B.ROM Модуль.ROM VermoBmp.bmp; do
    cp "$work/linux/$f" "$work/windows/$f"
done
cp "$work/linux/VermoBmp.bmp" "$work/VermoBmp.bmp"  # the user's bitmap as it was
# wine sets a prefix up on its first run. One it could not set up (a full disk, a folder not
# owned by this user) is told here, with what wine said, rather than as a failed step below.
prefix_ready() { [ -f "$WINEPREFIX/system.reg" ] && [ -e "$WINEPREFIX/dosdevices/c:" ]; }
for _ in 1 2; do
    prefix_ready && break
    wineserver -k 2>/dev/null || true
    wine wineboot -i >"$work/wineboot.log" 2>&1 || true
done
if ! prefix_ready; then
    echo "FAILED: wine could not set up its prefix $WINEPREFIX (tried twice); the second time it said:"
    cat "$work/wineboot.log"
    df -h "$(dirname "$WINEPREFIX")" || true
    exit 1
fi
wineserver -p || true  # one wine server for every run of this check, ended on exit
ln -sfn "$work/windows/drive-i" "$drive_i"

# step NAME ARGUMENTS...: runs one command on both sides and compares what it left.
step() {
    name=$1
    shift
    (cd "$work/linux" && env KELPIX_DRIVE_I="$work/linux/drive-i" "$native" "$@" >../linux.out 2>../linux.err) &&
        linux_status=0 || linux_status=$?
    (cd "$work/windows" && env -u KELPIX_DRIVE_I wine "$windows" "$@" >../windows.out 2>../windows.err) &&
        windows_status=0 || windows_status=$?
    ok=1
    [ "$linux_status" = "$windows_status" ] || { fail "$name: exit status $linux_status here, $windows_status on Windows"; ok=0; }
    for f in IMAGE.BIN bios.rom VermoBmp.bmp VGA.ROM Модуль.ROM; do
        if [ -e "$work/linux/$f" ] || [ -e "$work/windows/$f" ]; then
            cmp -s "$work/linux/$f" "$work/windows/$f" || { fail "$name: $f differs"; ok=0; }
        fi
    done
    for stream in out err; do
        tr -d '\r' <"$work/windows.$stream" >"$work/windows.$stream.lf"
        cmp -s "$work/linux.$stream" "$work/windows.$stream.lf" ||
            { fail "$name: standard $stream differs but for line ends"; diff "$work/linux.$stream" "$work/windows.$stream.lf" | head -5; ok=0; }
        # every line feed has its CR, and no CR stands anywhere else
        lf=$(tr -cd '\n' <"$work/windows.$stream" | wc -c)
        crlf=$(grep -c "$(printf '\r')\$" "$work/windows.$stream" || true)
        cr=$(tr -cd '\r' <"$work/windows.$stream" | wc -c)
        [ "$lf" = "$crlf" ] && [ "$cr" = "$lf" ] ||
            { fail "$name: standard $stream on Windows has $lf line feeds, $crlf lines ending in CR LF, $cr CRs"; ok=0; }
    done
    [ "$ok" = 1 ] && { passed=$((passed + 1)); echo "same: $name (exit $linux_status)"; }
    return 0
}

step "listing" IMAGE.BIN /D
step "/vga" IMAGE.BIN /vga VGA.ROM
step "/other twice in one run" IMAGE.BIN /other 8000:0 A.ROM /other 9000:0 B.ROM
step "release" IMAGE.BIN /ncr release
step "/ncr with a file" IMAGE.BIN /ncr A.ROM
# The member that step left in bios.rom, for 0800:0, as the ready-made module on drive I:.
for side in linux windows; do cp "$work/linux/bios.rom" "$work/$side/drive-i/EPROM/NCR307.ROM"; done
step "default input from drive I:" IMAGE.BIN /ncr
step "Cyrillic file name" IMAGE.BIN /other A000:0 Модуль.ROM
step "/logo of a bitmap called VermoBmp.bmp" IMAGE.BIN /logo VermoBmp.bmp
step "listing at the end" IMAGE.BIN /D
cmp -s "$work/windows/VermoBmp.bmp" "$work/VermoBmp.bmp" || fail "the user's bitmap was changed"

# console NAME TEXT ARGUMENTS...: runs kelpix.exe on a terminal, where wine gives it a console,
# and looks for TEXT (UTF-8) in what the terminal received: a name in Cyrillic must reach a
# console as its characters, on standard output and on standard error alike.
console() {
    name=$1 text=$2
    shift 2
    command -v script >/dev/null 2>&1 || { echo "skipped: $name (no script(1) to give wine a terminal)"; return 0; }
    quoted=""
    for word in "$@"; do quoted="$quoted '$word'"; done
    (cd "$work/windows" && LANG=C.UTF-8 script -qec "wine '$windows' $quoted" /dev/null </dev/null >"$work/console.out" 2>&1) || true
    if grep -q "$text" "$work/console.out"; then
        passed=$((passed + 1))
        echo "same: $name"
    else
        fail "$name: the console did not show \"$text\""
        head -c 600 "$work/console.out" | od -c | head -12
    fi
}
cp "$work/windows/IMAGE.BIN" "$work/windows/Образ.BIN"
console "Cyrillic name on the console (standard output)" "Образ.BIN: 128 KB image" --check Образ.BIN
console "Cyrillic name on the console (standard error)" "Модуль.ROM is 5120 bytes long" Модуль.ROM /D
rm -f "$work/windows/Образ.BIN"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
