#!/bin/sh
# Installs what `make bench` uses when it is missing: valgrind for instruction counts, GNU time
# for peak memory, gzip, lha and 7zz to compare with, the packages that ship real option ROMs, and
# lld, which links the executable as a user's build is linked (CMakeLists.txt, KELPIX_LINK_ORDER). Only
# root can install; anyone else gets a note, and the bench leaves out what it cannot measure.
set -u
need=""
command -v valgrind >/dev/null 2>&1 || need="$need valgrind"
command -v ld.lld >/dev/null 2>&1 || need="$need lld"  # lays out the code runs execute together
[ -x /usr/bin/time ] || need="$need time"
command -v gzip >/dev/null 2>&1 || need="$need gzip"
command -v lha >/dev/null 2>&1 || need="$need lhasa"
command -v 7zz >/dev/null 2>&1 || need="$need 7zip"
[ -d /usr/share/seabios ] || need="$need seabios"
[ -d /usr/lib/ipxe/qemu ] || need="$need ipxe-qemu"
# shellcheck disable=SC2086
exec sh "$(dirname "$0")/install-packages.sh" "bench tools" $need
