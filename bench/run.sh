#!/usr/bin/env bash
# Whole-process benchmarks of qarlent against wc -l and cat on the same
# files, in the page cache, run alternately so that the machine's drift
# cancels; prints MB/s, records/s, the ratios (medians) and peak memory.
#
# Then the field shapes: one file per shape of the value fields (SIZE_MB
# each, written and removed in turn) and a mixed one, each read on the path
# chosen at start-up and on slower fast paths (the vector paths off),
# alternating with wc -l on the same file.
#
# Usage: bench/run.sh            (1 GB files, 2000 files, 7 rounds)
#   SIZE_MB=100 RUNS=3 bench/run.sh     a quicker run
# Settings (environment): SIZE_MB (size of the big file and of each shape's
# file, default 1000), FILES (files of 150 years in one run, default 2000),
# RUNS (rounds, default 7), SHAPES (default "point0 point1 point2 point3
# point4 implied mixed"; "none" skips them), PATHS (the fast paths each
# shape is read on, default "auto sse2 scalar"; auto is the start-up
# choice), BUILD_DIR (default build-bench, configured and built when
# needed), DATA_DIR (where the data goes; default a new directory under
# ${TMPDIR:-/tmp}, removed at the end), KEEP=1 keeps it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
size_mb=${SIZE_MB:-1000}
files=${FILES:-2000}
runs=${RUNS:-7}
build=${BUILD_DIR:-$root/build-bench}

echo "== building qarlent and the benchmark tools in $build (Release)"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQARLENT_BENCHMARKS=ON -DQARLENT_TESTS=OFF >/dev/null
cmake --build "$build" --target qarlent qarlent-bench-data qarlent-bench-measure -j "$(nproc)" >/dev/null
qarlent=$build/qarlent
measure=$build/bench/qarlent-bench-measure
make_data=$build/bench/qarlent-bench-data

if [ -n "${DATA_DIR:-}" ]; then
  data=$DATA_DIR
  mkdir -p "$data"
else
  data=$(mktemp -d "${TMPDIR:-/tmp}/qarlent-bench.XXXXXX")
  [ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$data"' EXIT
fi
cd "$data"

echo "== data in $data"
line_bytes=107           # 105 columns and CR LF
cycle=$((150 * line_bytes))  # one file of 150 years
[ -s big.dat ] && [ "$(stat -c %s big.dat)" -ge $((size_mb * 1000000)) ] || "$make_data" big.dat $((size_mb * 1000000)) 1
"$make_data" small.dat 1000000 2
mkdir -p many typical
[ -s many/f$(printf %04d "$files") ] || "$make_data" many/f $cycle 100 "$files"
"$make_data" typical/t $cycle 7 3

# The scripted sessions: answer file, then each data file with factor 1 and
# "add another", then no zeroing.
session() {  # session ANSWER FILE...
  local answer=$1; shift
  printf '%s\n' "$answer"
  local count=$#
  local i=0
  for name in "$@"; do
    i=$((i + 1))
    printf '%s\n1\n%s\n' "$name" "$([ $i -lt $count ] && echo y || echo n)"
  done
  printf 'n\n'
}
session answer.dat big.dat >big.replies
session answer.dat small.dat >small.replies
session answer.dat many/f* >many.replies
session answer.dat typical/t* >typical.replies

cat big.dat small.dat many/* typical/* >/dev/null  # into the page cache

# run NAME INPUT COMMAND...: one timed run, its figures appended to NAME.times
run() {
  local name=$1 input=$2; shift 2
  "$measure" "$input" /dev/null "$@" 2>>"$name.times"
  local status
  status=$(tail -n 1 "$name.times" | cut -d' ' -f5)
  if [ "$status" != 0 ]; then
    echo "$name: exit status $status" >&2
    exit 1
  fi
}
rm -f ./*.times
echo "== $runs rounds, each command alternating with its reference"
for ((round = 1; round <= runs; round++)); do
  run big big.replies "$qarlent"
  run wc /dev/null wc -l big.dat
  run many many.replies "$qarlent"
  run cat /dev/null cat many/*
  run typical typical.replies "$qarlent"
  run true typical.replies true
  run small small.replies "$qarlent"
  printf '.'
done
echo

# Median of column COLUMN of NAME.times.
median() { cut -d' ' -f"$2" "$1.times" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
max_of() { cut -d' ' -f"$2" "$1.times" | sort -g | tail -n 1; }

big_bytes=$(stat -c %s big.dat)
big_records=$((big_bytes / line_bytes))
many_bytes=$(cat many/* | wc -c)
many_records=$((many_bytes / line_bytes))

# Peak memory: GNU time's report when it is there, else the wrapper's getrusage.
peak_kib() {  # peak_kib REPLIES
  if [ -x /usr/bin/time ] && /usr/bin/time -v true 2>/dev/null; then
    /usr/bin/time -v "$qarlent" <"$1" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }'
  else
    "$measure" "$1" /dev/null "$qarlent" 2>&1 | cut -d' ' -f4
  fi
}
big_rss=$(peak_kib big.replies)
small_rss=$(peak_kib small.replies)

awk -v runs="$runs" \
    -v q_big="$(median big 1)" -v wc_big="$(median wc 1)" -v q_big_user="$(median big 2)" -v q_big_sys="$(median big 3)" \
    -v q_many="$(median many 1)" -v cat_many="$(median cat 1)" \
    -v q_typical="$(median typical 1)" -v t_true="$(median true 1)" \
    -v big_bytes="$big_bytes" -v big_records="$big_records" -v many_bytes="$many_bytes" -v many_records="$many_records" \
    -v files="$files" -v big_rss="$big_rss" -v small_rss="$small_rss" '
BEGIN {
  printf "\nmedians of %d runs (wall-clock seconds)\n", runs
  printf "%-38s %9s %9s %8s %10s %12s\n", "case", "qarlent", "reference", "ratio", "MB/s", "records/s"
  printf "%-38s %9.4f %9.4f %7.2fx %10.0f %12.0f\n", sprintf("one file of %.0f MB (vs wc -l)", big_bytes / 1e6), \
         q_big, wc_big, q_big / wc_big, big_bytes / 1e6 / q_big, big_records / q_big
  printf "%-38s %9.4f %9.4f %7.2fx %10.0f %12.0f\n", sprintf("%d files of 150 years (vs cat)", files), \
         q_many, cat_many, q_many / cat_many, many_bytes / 1e6 / q_many, many_records / q_many
  printf "%-38s %9.4f %9.4f %+7.2fms\n", "typical session, 3 files (vs true)", q_typical, t_true, (q_typical - t_true) * 1000
  printf "\nbig file: user %.3f s, system %.3f s\n", q_big_user, q_big_sys
  printf "peak memory: %d KiB with the big file, %d KiB with 1 MB: difference %d KiB\n", big_rss, small_rss, big_rss - small_rss
  printf "\ntargets: big file <= 2x wc -l; many files <= 3x cat; typical within 1 ms of true;\n"
  printf "         peak memory difference < 64 KiB, both < 8192 KiB\n"
}'

# The field shapes, each file written, put in the page cache, timed and removed in turn.
shapes=${SHAPES:-point0 point1 point2 point3 point4 implied mixed}
[ "$shapes" = none ] && shapes=
paths=${PATHS:-auto sse2 scalar}
[ -n "$shapes" ] && printf '\n== field shapes, %d MB each: %d rounds, each path alternating with wc -l\n' "$size_mb" "$runs"
for shape in $shapes; do
  "$make_data" --shape="$shape" "$shape.dat" $((size_mb * 1000000)) 1
  session answer.dat "$shape.dat" >"$shape.replies"
  cat "$shape.dat" >/dev/null
  for ((round = 1; round <= runs; round++)); do
    for path in $paths; do
      if [ "$path" = auto ]; then
        run "$shape.auto" "$shape.replies" "$qarlent"
      else
        QARLENT_FAST_PATH=$path run "$shape.$path" "$shape.replies" "$qarlent"
      fi
    done
    run "$shape.wc" /dev/null wc -l "$shape.dat"
  done
  [ "${KEEP:-0}" = 1 ] || rm -f "$shape.dat"
  printf '.'
done
if [ -n "$shapes" ]; then
  echo
  # Wall-clock seconds, then processor seconds (user and system), which
  # a machine shared with other work disturbs less.
  cpu_median() { awk '{ print $2 + $3 }' "$1.times" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
  for clock in wall cpu; do
    printf '\n%-9s' "$clock"
    for path in $paths; do printf ' %18s' "$path"; done
    printf ' %9s   (medians: seconds, ratio to wc -l)\n' "wc -l"
    for shape in $shapes; do
      if [ $clock = wall ]; then wc_time=$(median "$shape.wc" 1); else wc_time=$(cpu_median "$shape.wc"); fi
      printf '%-9s' "$shape"
      for path in $paths; do
        if [ $clock = wall ]; then t=$(median "$shape.$path" 1); else t=$(cpu_median "$shape.$path"); fi
        awk -v t="$t" -v w="$wc_time" 'BEGIN { printf " %9.4f (%5.2fx)", t, t / w }'
      done
      printf ' %9.4f\n' "$wc_time"
    done
  done
  printf '\ntargets: every shape <= 2x wc -l on the start-up choice; the vector paths off <= 5x\n'
fi
