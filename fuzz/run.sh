#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan and UBSan) and runs them
# side by side, each for SECONDS on a scratch copy of its seed corpus, so the
# repository is not changed; fails on any finding (a crash, a failed check,
# a timeout).
# Usage: fuzz/run.sh [SECONDS] [TARGET...]   targets: record_reader replies names render csv check chart_text arguments
# The build tree is build-fuzz or $QARLENT_FUZZ_BUILD; a tree already
# configured with -DQARLENT_FUZZ=ON (tools/test.sh passes its sanitizer tree)
# is built as it is, any other is configured first. At most
# $QARLENT_FUZZ_JOBS targets run at once (by default every target, up to
# one a processor). Findings (the inputs and the fuzzer's log) are kept in
# $QARLENT_FUZZ_FINDINGS, by default <build tree>/findings.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(record_reader replies names render csv check chart_text arguments)
build=${QARLENT_FUZZ_BUILD:-$root/build-fuzz}
findings=${QARLENT_FUZZ_FINDINGS:-$build/findings}
at_once=${QARLENT_FUZZ_JOBS:-$(nproc)}
[ "$at_once" -le ${#targets[@]} ] || at_once=${#targets[@]}

# Longest input per target: data lines past the kept 4096 bytes, reply lines
# past 8191 characters, texts past the 255 of a name.
max_len() {
  case $1 in
    record_reader | check) echo 16384 ;;
    replies) echo 12000 ;;
    names) echo 300 ;;
    csv) echo 8192 ;;
    arguments) echo 512 ;;
    chart_text) echo 300 ;;
    *) echo 16 ;;
  esac
}

if ! grep -qx 'QARLENT_FUZZ:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
  echo "== fuzz targets: configure in $build"
  cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DQARLENT_FUZZ=ON -DQARLENT_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
echo "== fuzz targets: build in $build"
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

work=$(mktemp -d "${TMPDIR:-/tmp}/qarlent-fuzz-run-XXXXXX")
# An interrupted run stops its fuzzers (each one's process id is in its
# directory while it runs) before their scratch copies go.
stop() {
  local pid
  for pid in "$work"/*/pid; do
    [ -e "$pid" ] && kill "$(cat "$pid")" 2>/dev/null || true
  done
  wait
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# fuzz TARGET: one fuzzer run; its exit status in $work/TARGET/status.
fuzz() {
  local target=$1 dir=$work/$1 status=0
  mkdir -p "$dir/corpus" "$dir/artifacts" "$dir/tmp"
  cp "$root/fuzz/corpus/$target/"* "$dir/corpus/"
  (cd "$dir" && TMPDIR=$dir/tmp exec "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=20 \
    -max_len="$(max_len "$target")" -artifact_prefix="$dir/artifacts/" -print_final_stats=1 corpus) \
    >"$dir/log" 2>&1 &
  echo $! >"$dir/pid"
  wait $! || status=$?
  rm "$dir/pid"
  echo "$status" >"$dir/status"
}

echo "== fuzzing ${targets[*]}: $seconds s each, $at_once at once"
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$at_once" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz "$target" &
  running=$((running + 1))
done
wait

failed=()
for target in "${targets[@]}"; do
  dir=$work/$target
  echo "== fuzz_$target: $seconds s"
  if [ "$(cat "$dir/status" 2>/dev/null)" = 0 ]; then
    grep -E '^Done|stat::number_of_executed_units|stat::peak_rss_mb' "$dir/log" || true
  else
    failed+=("$target")
    mkdir -p "$findings/$target"
    cp "$dir/log" "$dir/artifacts/"* "$findings/$target/" 2>/dev/null || true
    tail -n 40 "$dir/log"
    echo "fuzz_$target: FINDING, kept in $findings/$target"
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "== fuzzing found faults in: ${failed[*]}"
  exit 1
fi
echo "== fuzzing: every target ran clean for $seconds s ($SECONDS s in all)"
