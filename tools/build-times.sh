#!/usr/bin/env bash
# Where a build's time went, from ninja's own log of it: the summed step times by part of the build (the engine,
# the test programs, the tools, the fuzz targets, the precompiled headers, the links and the sample data) and the
# costliest steps. Measure a cold build with the compiler cache off, in a fresh build folder:
#   CCACHE_DISABLE=1 /usr/bin/time -v cmake --build build/cold -j 3
#   tools/build-times.sh build/cold [steps]
# Step times are wall times: on a loaded machine they add up to more than the build's CPU time, but their shares
# still say which part costs what.
set -euo pipefail

dir="${1:-build/debug}"
steps="${2:-20}"
log="$dir/.ninja_log"
[ -f "$log" ] || { echo "no ninja log in $dir" >&2; exit 2; }

# A later build of the same output replaces the earlier entry.
awk -F'\t' -v steps="$steps" '
  /^#/ { next }
  { took[$4] = $2 - $1; step[$4] = $1 "/" $2 "/" $5; if ($2 > last) last = $2 }
  function part(out) {
    if (out ~ /\.gch$/) return "precompiled headers"
    if (out ~ /^CMakeFiles\/engine\.dir\//) return "engine"
    if (out ~ /^CMakeFiles\/test_[a-z]+\.dir\/.*\.o$/) return "tests"
    if (out ~ /^CMakeFiles\/fuzz_[a-z]+\.dir\/.*\.o$/) return "fuzz targets"
    if (out ~ /\.o$/) return "tools"
    if (out ~ /sample\//) return "sample data"
    return "links"
  }
  END {
    # A step with several outputs counts once.
    for (out in took) {
      if (counted[step[out]]++) continue
      total += took[out]; byPart[part(out)] += took[out]; count[part(out)]++
      shown[out] = took[out]
    }
    printf "summed step time %.0f s, wall %.0f s\n", total / 1000, last / 1000
    for (p in byPart)
      printf "  %7.0f s %5.1f%% %4d steps  %s\n", byPart[p] / 1000, 100 * byPart[p] / total, count[p], p | "sort -rn"
    close("sort -rn")
    print "costliest steps:"
    for (out in shown) printf "  %7.1f s  %s\n", shown[out] / 1000, out | ("sort -rn | head -" steps)
  }' "$log"
