#!/bin/sh
# Installs what the Windows build and its check under wine need when it is missing: the
# mingw-w64 cross compilers (POSIX threads), wine, and the GoogleTest sources built for the
# Windows tests.
set -u
need=""
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || need="$need g++-mingw-w64-x86-64-posix"
command -v wine >/dev/null 2>&1 || need="$need wine64 wine"
[ -f /usr/src/googletest/CMakeLists.txt ] || need="$need googletest"
# shellcheck disable=SC2086
exec sh "$(dirname "$0")/install-packages.sh" "Windows build tools" $need
