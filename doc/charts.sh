#!/bin/sh
# Makes the README's chart pictures (doc/chart-*.svg) from the bundled
# example with qarlent plot. A test runs it and compares the result with the
# committed pictures, so that they never go stale.
# Usage: doc/charts.sh QARLENT DIR     e.g. doc/charts.sh build/qarlent doc
set -eu
qarlent=$(realpath "$1")
out=$(realpath "$2")
cd "$(dirname "$0")/../examples"
"$qarlent" plot gauged_inflow.dat abstraction.dat tributary.dat \
  --title "Bundled example: monthly values" -o "$out/chart-monthly.svg"
"$qarlent" plot --kind annual gauged_inflow.dat abstraction.dat tributary.dat \
  --title "Bundled example: annual totals" -o "$out/chart-annual.svg"
"$qarlent" plot --kind heatmap tributary.dat \
  --title "Bundled example: tributary.dat by year and month" -o "$out/chart-heatmap.svg"
"$qarlent" plot --kind fdc --log gauged_inflow.dat tributary.dat \
  --title "Bundled example: flow duration curves" -o "$out/chart-fdc.svg"
"$qarlent" plot --kind regime gauged_inflow.dat tributary.dat \
  --title "Bundled example: monthly regimes" -o "$out/chart-regime.svg"
