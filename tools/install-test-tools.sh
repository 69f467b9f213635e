#!/bin/sh
# Installs what the tests use when it is missing: the LZH decoders that check our members,
# ImageMagick for real bitmaps, Python to check the JSON the reading commands write, and
# packages that ship real option ROMs and a DOS executable; groff to render the manual page,
# git and make for the test that runs `make demo` on a copy of the tree; lld, which links the
# executable with the code its runs execute laid out together.
# Only root can install; anyone else gets a note, and the tests that need a missing tool say
# that they are skipped and why.
set -u
need=""
command -v lha >/dev/null 2>&1 || need="$need lhasa"
command -v bsdtar >/dev/null 2>&1 || need="$need libarchive-tools"
command -v 7zz >/dev/null 2>&1 || need="$need 7zip"
[ -x /usr/bin/convert ] && /usr/bin/convert -version >/dev/null 2>&1 || need="$need imagemagick"
command -v python3 >/dev/null 2>&1 || need="$need python3"
[ -d /usr/share/seabios ] || need="$need seabios"
[ -d /usr/lib/ipxe/qemu ] || need="$need ipxe-qemu"
[ -f /usr/lib/loadlin/loadlin.exe.gz ] || need="$need loadlin"
command -v cmake >/dev/null 2>&1 || need="$need cmake"
command -v g++ >/dev/null 2>&1 || need="$need g++"
command -v ld.lld >/dev/null 2>&1 || need="$need lld"  # lays out the code runs execute together
command -v make >/dev/null 2>&1 || need="$need make"
command -v git >/dev/null 2>&1 || need="$need git"
command -v groff >/dev/null 2>&1 || need="$need groff-base"
[ -f /usr/lib/x86_64-linux-gnu/cmake/GTest/GTestConfig.cmake ] || [ -d /usr/src/googletest ] || need="$need libgtest-dev"
# shellcheck disable=SC2086
exec sh "$(dirname "$0")/install-packages.sh" "test tools" $need
