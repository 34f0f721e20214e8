#!/bin/sh
# Test: the README's chart pictures are what doc/charts.sh makes now.
# Usage: chart/doc_charts_test.sh QARLENT
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$root/doc/charts.sh" "$1" "$work"
status=0
for picture in chart-monthly.svg chart-annual.svg chart-heatmap.svg chart-fdc.svg chart-regime.svg; do
  if ! cmp -s "$work/$picture" "$root/doc/$picture"; then
    echo "doc/$picture is stale: remake the pictures with doc/charts.sh build/qarlent doc"
    status=1
  fi
done
exit $status
