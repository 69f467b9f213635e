#!/bin/sh
# Makes the release files from a Linux build and a Windows build:
#   sh tools/dist.sh BUILD WINDOWS_BUILD DIST
# DIST/ then holds kelpix-VERSION-linux-x86_64.tar.gz (the static kelpix, stripped, its manual
# page, the README, LICENSE and the bash completion), kelpix-VERSION-win64.zip (kelpix.exe,
# stripped; README.txt, LICENSE.txt and README-Windows.txt with CR LF line ends), the Debian
# package and SHA256SUMS. Each archive holds one folder named as the archive, its files dated by
# the source's last commit (the Linux archive, owned by root and sorted, is then the same bytes
# from one source and build).
set -eu
build=$1 windows=$2 dist=$3
top=$(pwd)
version=$("$build/kelpix" --version | sed -n '1s/^KELPIX v//p')
[ -n "$version" ] || { echo "dist: $build/kelpix gives no version" >&2; exit 1; }
when=$(git -C "$top" log -1 --format=%ct 2>/dev/null || date +%s)

rm -rf "$dist"
mkdir -p "$dist"
stage=$(mktemp -d "${TMPDIR:-/tmp}/kelpix-dist-XXXXXX")
trap 'rm -rf "$stage"' EXIT

# Text with CR LF line ends, as Windows programs (Notepad among them) expect.
crlf() { awk '{ sub(/\r$/, ""); printf "%s\r\n", $0 }' "$1" > "$2"; }

linux=kelpix-$version-linux-x86_64
mkdir "$stage/$linux"
strip -o "$stage/$linux/kelpix" "$build/kelpix"
cp "$build/kelpix.1" "$top/README.md" "$top/LICENSE" "$build/kelpix.bash" "$stage/$linux/"
(cd "$stage" && tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$when" -cf - "$linux") |
    gzip -9n > "$dist/$linux.tar.gz"

win=kelpix-$version-win64
mkdir "$stage/$win"
x86_64-w64-mingw32-strip -o "$stage/$win/kelpix.exe" "$windows/kelpix.exe"
crlf "$top/README.md" "$stage/$win/README.txt"
crlf "$top/LICENSE" "$stage/$win/LICENSE.txt"
sed "s/@VERSION@/$version/" "$top/tools/README-Windows.txt" > "$stage/README-Windows.txt"
crlf "$stage/README-Windows.txt" "$stage/$win/README-Windows.txt"
touch -d "@$when" "$stage/$win" "$stage/$win"/*
stamp=$(date -u -d "@$when" '+%Y-%m-%d %H:%M:%S UTC')
(cd "$stage" && cmake -E tar cf "$top/$dist/$win.zip" --format=zip --mtime="$stamp" "$win")

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$stage/deb" >/dev/null
mv "$stage"/deb/*.deb "$dist/"

(cd "$dist" && sha256sum ./*.tar.gz ./*.zip ./*.deb | sed 's| \./| |' > SHA256SUMS)
ls -l "$dist"
