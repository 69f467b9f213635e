#!/bin/sh
# The demo: makes a sample image of its own and runs kelpix on it.
set -eu
build=${1:-build}
top=$(pwd)
rm -rf demo && mkdir demo && cd demo
"$top/$build/kelpix-sample" SAMPLE.BIN --module NCR.ROM@0800:0=12000 --module LOGO.BMP@4000:0=3000
echo "\$ kelpix SAMPLE.BIN /D"
"$top/$build/kelpix" SAMPLE.BIN /D

# Adding, releasing and adding again, with option ROMs made for the demo.
"$top/$build/kelpix-sample" --rom VGA.ROM 16384
"$top/$build/kelpix-sample" --rom SCSI.ROM 8192
"$top/$build/kelpix-sample" --bitmap OEMLOGO.BMP 136 48
echo
echo "\$ kelpix SAMPLE.BIN /vga VGA.ROM /ncr release"
"$top/$build/kelpix" SAMPLE.BIN /vga VGA.ROM /ncr release
echo
echo "\$ kelpix SAMPLE.BIN /ncr SCSI.ROM /logo OEMLOGO.BMP"
"$top/$build/kelpix" SAMPLE.BIN /ncr SCSI.ROM /logo OEMLOGO.BMP
echo
echo "\$ kelpix SAMPLE.BIN /D"
"$top/$build/kelpix" SAMPLE.BIN /D

# Reading the result back: every module decoded and checked, then written out.
echo
echo "\$ kelpix --check SAMPLE.BIN"
"$top/$build/kelpix" --check SAMPLE.BIN
echo
echo "\$ kelpix --extract SAMPLE.BIN"
"$top/$build/kelpix" --extract SAMPLE.BIN
