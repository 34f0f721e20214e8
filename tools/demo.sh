#!/usr/bin/env bash
# Builds qarlent and runs it on the bundled example: a gauged inflow, minus an
# abstraction, plus a tributary scaled by 0.35, negatives zeroed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tools/deps.sh
cmake -S . -B build >/dev/null
cmake --build build --target qarlent -j "$(nproc)" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp examples/*.dat "$work"/
echo "== console, replies piped from examples/replies.txt =="
status=0
(cd "$work" && "$root/build/qarlent" < "$root/examples/replies.txt") || status=$?
echo "== exit status: $status"
echo "== answer file combined.dat =="
cat "$work/combined.dat"
