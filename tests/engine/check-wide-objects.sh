#!/bin/sh
# The engine's wider builds (AVX2, AVX-512) must define nothing global outside
# their own namespace: an inline function left out of line there, global and
# weak, is a copy the linker could pick for baseline callers too, and the
# binary would then fault on processors without those instructions. (The
# build makes such copies local to the object; local ones are let through.)
# Nor may they run code at start-up or shut-down, which runs on every
# processor: a sanitizer build's own functions (local, priority 99:
# _sub_I_00099_n, _sub_D_00099_n), registering the object with the runtime,
# are the only ones let through.
# Contraction is off, so they must hold no fused multiply-add either.
# Usage: check-wide-objects.sh namespace object [namespace object ...]
if [ $# -lt 2 ]; then
    echo "usage: $0 namespace object [namespace object ...]"
    exit 2
fi
status=0
while [ $# -ge 2 ]; do
    space=$1
    object=$2
    shift 2
    if [ ! -f "$object" ]; then
        echo "$object: no such object"
        status=1
        continue
    fi
    # Global: the upper-case kinds, u (unique) and i (indirect function).
    foreign=$(nm -C --defined-only "$object" | awk '$2 ~ /^[A-Zui]$/ && $2 !~ /^[UN]$/' | grep -v " pluvo::$space::")
    if [ -n "$foreign" ]; then
        echo "$object defines global symbols outside pluvo::$space:"
        echo "$foreign"
        status=1
    fi
    startup=$(nm --defined-only "$object" | awk '$3 ~ /^_GLOBAL__/ || ($3 ~ /^_sub_[ID]_/ && $3 !~ /^_sub_[ID]_00099_[0-9]+$/)')
    if [ -n "$startup" ]; then
        echo "$object runs code at start-up or shut-down:"
        echo "$startup"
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
