#!/bin/sh
# Installs what the page's build and its browser test use when it is missing: Debian's
# emscripten (the compiler to WebAssembly, with Debian's acorn for its JavaScript passes), and
# Debian's chromium, its WebDriver and the Python bindings that drive it.
# Only root can install; anyone else gets a note, and the build or the test says what is missing.
set -u
need=""
command -v emcc >/dev/null 2>&1 || need="$need emscripten"
[ -d /usr/share/nodejs/acorn ] || need="$need node-acorn"
command -v cmake >/dev/null 2>&1 || need="$need cmake"
[ -x /usr/bin/chromium ] || need="$need chromium"
[ -x /usr/bin/chromedriver ] || need="$need chromium-driver"
[ -d /usr/lib/python3/dist-packages/selenium ] || need="$need python3-selenium"
[ -d /usr/share/seabios ] || need="$need seabios"
# shellcheck disable=SC2086
exec sh "$(dirname "$0")/install-packages.sh" "web tools" $need
