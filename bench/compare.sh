#!/bin/sh
# Runs two kelpix binaries on the same inputs and reports every difference in the compressed
# member (bios.rom), the image, the exit status, standard output and standard error.
#   sh bench/compare.sh [--pairs] REFERENCE CANDIDATE SAMPLE-BUILDER INPUT...
# Each run happens in a fresh directory of its own, with the input under the same name.
# With --pairs, every two neighbouring inputs are also compressed one after the other in one
# run, so that the second compression finds the buffers the first one left.
# bench/compare-inputs.sh writes a set of inputs for it.
set -u
pairs=no
if [ "${1:-}" = "--pairs" ]; then pairs=yes; shift; fi
ref=$(realpath "$1") cand=$(realpath "$2") sample=$(realpath "$3")
shift 3
work=$(mktemp -d /tmp/kelpix-compare.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$sample" "$work/IMG.BIN" >/dev/null || exit 2
runs=0 bad=0

# compare_run LABEL ARGUMENT...: runs both binaries on IMG.BIN with the arguments after it,
# in fresh directories holding the files named by the variables INPUT1 and INPUT2.
compare_run() {
    label=$1
    shift
    for side in ref cand; do
        eval bin=\$$side
        d="$work/$side"
        rm -rf "$d" && mkdir "$d" && cp "$work/IMG.BIN" "$d/IMG.BIN" && cp "$INPUT1" "$d/INPUT.BIN" &&
            { [ -z "$INPUT2" ] || cp "$INPUT2" "$d/INPUT2.BIN"; }
        (cd "$d" && "$bin" IMG.BIN "$@" >out 2>err; echo $? >rc)
    done
    runs=$((runs + 1))
    for f in bios.rom IMG.BIN out err rc; do
        if [ -e "$work/ref/$f" ] || [ -e "$work/cand/$f" ]; then
            if ! cmp -s "$work/ref/$f" "$work/cand/$f"; then
                echo "DIFFERENT: $label ($f)"
                bad=$((bad + 1))
            fi
        fi
    done
    [ -e "$work/ref/bios.rom" ] || echo "note: no bios.rom for $label" >&2
}

previous=""
for input in "$@"; do
    INPUT1=$input INPUT2=""
    compare_run "$input" /other 5000:0 INPUT.BIN
    if [ "$pairs" = yes ] && [ -n "$previous" ]; then
        INPUT1=$previous INPUT2=$input
        compare_run "$previous, then $input" /other 5000:0 INPUT.BIN /other 6000:0 INPUT2.BIN
    fi
    previous=$input
done
echo "$runs runs compared, $bad differences"
[ "$bad" -eq 0 ]
