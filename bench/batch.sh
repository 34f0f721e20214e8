#!/usr/bin/env bash
# An ensemble: COMBINATIONS answers of 5 data files each, chosen from a pool
# of 50 files of 150 years, written by `qarlent batch` (on all processors and
# on one), by a shell loop of `qarlent combine` and by the dialogue in a
# loop; the runs alternate so that the machine's drift cancels. Every loop's
# answers are compared byte for byte with the batch's. Prints the medians
# (wall-clock seconds) and the ratios of the loops to each batch run.
#
# Usage: bench/batch.sh                      (10000 combinations, 3 rounds)
#   COMBINATIONS=2000 RUNS=1 bench/batch.sh   a quicker run
# Settings (environment): COMBINATIONS (default 10000), RUNS (rounds,
# default 3), JOBS (threads of the parallel batch run, default nproc),
# BUILD_DIR (default build-bench, configured and built when needed, with
# BUILD_JOBS parallel jobs, default nproc),
# DATA_DIR (default a new directory under ${TMPDIR:-/tmp}, removed at the
# end; the answers go there too: put it on the disk to be measured).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
combinations=${COMBINATIONS:-10000}
runs=${RUNS:-3}
jobs=${JOBS:-$(nproc)}
build=${BUILD_DIR:-$root/build-bench}

echo "== building qarlent and the benchmark tools in $build (Release)"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQARLENT_BENCHMARKS=ON -DQARLENT_TESTS=OFF >/dev/null
cmake --build "$build" --target qarlent qarlent-cli qarlent-bench-data -j "${BUILD_JOBS:-$(nproc)}" >/dev/null
qarlent=$build/qarlent
make_data=$build/bench/qarlent-bench-data

if [ -n "${DATA_DIR:-}" ]; then
  data=$DATA_DIR
  mkdir -p "$data"
else
  data=$(mktemp -d "${TMPDIR:-/tmp}/qarlent-batch-bench.XXXXXX")
  trap 'rm -rf "$data"' EXIT
fi
cd "$data"
echo "== data in $data"

# The pool, and the plan: per answer five distinct files of the pool, each
# with a factor of two decimals; the same plan on every machine.
mkdir -p pool
[ -s pool/f0050 ] || "$make_data" pool/f $((150 * 107)) 27 50
awk -v n="$combinations" 'BEGIN {
  state = 12345
  for (a = 1; a <= n; a++) {
    line = sprintf("a%05d.dat", a)
    delete used
    for (k = 0; k < 5; k++) {
      do { state = (state * 1103515245 + 12345) % 2147483648; f = state % 50 + 1 } while (f in used)
      used[f] = 1
      state = (state * 1103515245 + 12345) % 2147483648
      line = line sprintf(" pool/f%04d=%.2f", f, (state % 100) / 100)
    }
    print line
  }
}' >plan.txt
{
  echo "answer,file,factor"
  awk '{ for (k = 2; k <= NF; k++) { split($k, p, "="); print "answers/" $1 "," p[1] "," p[2] } }' plan.txt
} >manifest.csv
# The dialogue's replies for each answer: the answer, each file, its factor
# and "add another", then no zeroing.
mkdir -p replies
awk '{
  out = "replies/" $1
  printf "dialogue/%s\n", $1 >out
  for (k = 2; k <= NF; k++) {
    split($k, p, "=")
    printf "%s\n%s\n%s\n", p[1], p[2], (k < NF ? "y" : "n") >out
  }
  printf "n\n" >out
  close(out)
}' plan.txt
cat pool/* >/dev/null  # into the page cache

now() { date +%s.%N; }
# timed NAME COMMAND...: one run, its wall-clock seconds appended to NAME.times
timed() {
  local name=$1; shift
  local start end
  start=$(now)
  "$@"
  end=$(now)
  echo "$end - $start" | bc >>"$name.times"
}
# Each run starts from an empty answer folder, emptied before the clock starts.
batch_run() {  # batch_run JOBS
  "$qarlent" batch --lenient -q -j "$1" manifest.csv
}
combine_loop() {
  while read -r answer s1 s2 s3 s4 s5; do
    "$qarlent" combine --lenient -q -o "loop/$answer" "$s1" "$s2" "$s3" "$s4" "$s5"
  done <plan.txt
}
dialogue_loop() {
  for replies in replies/*; do
    "$qarlent" <"$replies" >/dev/null
  done
}

rm -f ./*.times
echo "== $runs rounds of $combinations combinations: batch -j $jobs, batch -j 1, the combine loop, the dialogue loop"
for ((round = 1; round <= runs; round++)); do
  rm -rf answers && mkdir answers && sync
  timed batch_all batch_run "$jobs"
  rm -rf loop && mkdir loop && sync
  timed combine combine_loop
  rm -rf answers && mkdir answers && sync
  timed batch_one batch_run 1
  rm -rf dialogue && mkdir dialogue && sync
  timed dialogue dialogue_loop
  # The same answers, byte for byte, from all four.
  diff -r answers loop >/dev/null || { echo "the combine loop's answers differ from the batch's" >&2; exit 1; }
  diff -r answers dialogue >/dev/null || { echo "the dialogue's answers differ from the batch's" >&2; exit 1; }
  printf '.'
done
echo

median() { sort -g "$1.times" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
awk -v n="$combinations" -v jobs="$jobs" -v all="$(median batch_all)" -v one="$(median batch_one)" \
    -v loop="$(median combine)" -v dialogue="$(median dialogue)" 'BEGIN {
  printf "\nmedians of the rounds (wall-clock seconds), %d answers of 5 files each\n", n
  printf "%-28s %9s %12s %16s %17s\n", "run", "seconds", "answers/s", "combine loop / it", "dialogue loop / it"
  printf "%-28s %9.3f %12.0f %15.1fx %16.1fx\n", sprintf("batch -j %d", jobs), all, n / all, loop / all, dialogue / all
  printf "%-28s %9.3f %12.0f %15.1fx %16.1fx\n", "batch -j 1", one, n / one, loop / one, dialogue / one
  printf "%-28s %9.3f %12.0f\n", "shell loop of combine", loop, n / loop
  printf "%-28s %9.3f %12.0f\n", "dialogue in a loop", dialogue, n / dialogue
  printf "\ntargets: the combine loop / batch at least 50x on all cores of a 15-core machine\n"
  printf "         (3.3x the number of cores on a smaller one), at least 10x on one thread\n"
}'
