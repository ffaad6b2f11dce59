#!/usr/bin/env bash
# Assembles and links the test application at 0x08002000 and wraps its raw image into a
# firmware container: make-test-firmware.sh SOURCE_DIR OUT_DIR PACK_TOOL VERSION
set -euo pipefail
src=$1 out=$2 pack=$3 version=$4
mkdir -p "$out"
arm-none-eabi-as -mcpu=cortex-m0 -mthumb -o "$out/app.o" "$src/app.S"
arm-none-eabi-ld -T "$src/app.ld" --no-warn-rwx-segments -o "$out/app.elf" "$out/app.o"
arm-none-eabi-objcopy -O binary "$out/app.elf" "$out/app.raw"
"$pack" --version "$version" "$out/app.raw" "$out/app.bin"
