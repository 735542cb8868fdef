#!/bin/sh
# The engine's wider builds (AVX2, AVX-512) must define no code outside their
# own namespace: an inline function left out of line there would be a weak
# symbol the linker could pick for baseline callers too, and the binary would
# then fault on processors without those instructions.
# Contraction is off, so they must hold no fused multiply-add either.
# A sanitizer build adds its own start-up and shut-down functions to each
# object (local, priority 99: _sub_I_00099_n, _sub_D_00099_n), registering
# the object with the runtime; only those are let through.
# Usage: check-wide-objects.sh namespace object [namespace object ...]
status=0
while [ $# -ge 2 ]; do
    space=$1
    object=$2
    shift 2
    foreign=$(nm -C --defined-only "$object" | awk '$2 ~ /^[TtWw]$/ && ! ($2 == "t" && $3 ~ /^_sub_[ID]_00099_[0-9]+$/)' |
        grep -v " pluvo::$space::")
    if [ -n "$foreign" ]; then
        echo "$object defines code outside pluvo::$space:"
        echo "$foreign"
        status=1
    fi
    fused=$(objdump -d --no-show-raw-insn "$object" | grep -cE '\svfn?m(add|sub)')
    if [ "$fused" -ne 0 ]; then
        echo "$object holds $fused fused multiply-add instructions"
        status=1
    fi
    echo "$object: checked"
done
exit $status
