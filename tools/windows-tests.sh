#!/bin/sh
# The tests of the Windows build, run under wine one at a time (wine has crashed now and then
# with two at once), then the skipped tests and why each cannot apply there.
# usage: tools/windows-tests.sh WINDOWS_BUILD
set -eu
cd "$1"
export WINEDEBUG=-all
# wine's server and its services start here, outside ctest: started by the first test they
# would inherit ctest's output pipe, and ctest would wait for them until its timeout. A server
# left running by the build's test discovery is kept (wineserver -p then says so and fails).
wineserver -p 2>/dev/null || true
wine cmd /c exit >/dev/null 2>&1 || true
log=$(mktemp "${TMPDIR:-/tmp}/kelpix-windows-tests-XXXXXX")
trap 'rm -f "$log"' EXIT
status=0
ctest -j1 -V >"$log" 2>&1 || status=$?
grep -E '^ *[0-9]+/[0-9]+ Test +#' "$log" || true
echo "Skipped under Windows: $(grep -c '\*\*\*Skipped' "$log" || true) tests, each with its reason:"
awk '/\[ RUN      \]/ { name = $NF } / Skipped$/ { getline; sub(/^[0-9]+: /, ""); print "  " name ": " $0 }' "$log" | uniq
sed -n '/tests passed/,$p' "$log" | grep -v '(Skipped)$' | grep -v '^The following tests did not run:$'
# What failed is shown with its output and run once more. Under wine a few tests that start and
# kill processes against the clock fail now and then; one that passes on its second run is named
# here as unsteady under wine, and only a test that fails twice fails the step.
if [ "$status" -ne 0 ]; then
    echo "Failed on the first run, with their output:"
    awk '/\[ RUN      \]/ { name = $NF; text = "" } { text = text "\n" $0 } /\[  FAILED  \]/ && name != "" { print text; name = "" }' "$log" | tail -n 80
    status=0
    ctest --rerun-failed --output-on-failure || status=$?
    if [ "$status" -eq 0 ]; then
        echo "Unsteady under wine (failed once, passed on a second run):"
        sed -n '/The following tests FAILED:/,/Errors while running CTest/p' "$log" | grep -E '^\s+[0-9]+ - ' || true
    fi
fi
exit "$status"
