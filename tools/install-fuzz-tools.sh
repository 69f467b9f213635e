#!/bin/sh
# Installs clang and its libFuzzer runtime for `make fuzz` when they are missing.
# Only root can install; anyone else gets a note, and `make fuzz` then fails at the build.
set -u
need=""
command -v clang++ >/dev/null 2>&1 || need="$need clang"
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need="$need libclang-rt-dev"
# shellcheck disable=SC2086
exec sh "$(dirname "$0")/install-packages.sh" "fuzz tools" $need
