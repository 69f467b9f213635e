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
if [ "$status" -ne 0 ]; then
    ctest --rerun-failed --output-on-failure || true
fi
exit "$status"
