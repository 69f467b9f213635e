#!/bin/sh
# Runs two kelpix binaries on the same inputs and reports every difference in the compressed
# member (bios.rom), the image, the exit status, standard output and standard error.
#   sh bench/compare.sh REFERENCE CANDIDATE SAMPLE-BUILDER INPUT...
# Each run happens in a fresh directory of its own, with the input under the same name.
set -u
ref=$(realpath "$1") cand=$(realpath "$2") sample=$(realpath "$3")
shift 3
work=$(mktemp -d /tmp/kelpix-compare.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$sample" "$work/IMG.BIN" >/dev/null || exit 2
runs=0 bad=0
for input in "$@"; do
    for side in ref cand; do
        eval bin=\$$side
        d="$work/$side"
        rm -rf "$d" && mkdir "$d" && cp "$work/IMG.BIN" "$d/IMG.BIN" && cp "$input" "$d/INPUT.BIN"
        (cd "$d" && "$bin" IMG.BIN /other 5000:0 INPUT.BIN >out 2>err; echo $? >rc)
    done
    runs=$((runs + 1))
    for f in bios.rom IMG.BIN out err rc; do
        if [ -e "$work/ref/$f" ] || [ -e "$work/cand/$f" ]; then
            if ! cmp -s "$work/ref/$f" "$work/cand/$f"; then
                echo "DIFFERENT: $input ($f)"
                bad=$((bad + 1))
            fi
        fi
    done
    [ -e "$work/ref/bios.rom" ] || echo "note: no bios.rom for $input" >&2
done
echo "$runs inputs compared, $bad differences"
[ "$bad" -eq 0 ]
