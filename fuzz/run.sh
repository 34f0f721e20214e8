#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan and UBSan) and runs each
# for SECONDS on a scratch copy of its seed corpus, so the repository is not
# changed; fails on any finding (a crash, a failed check, a timeout).
# Usage: fuzz/run.sh [SECONDS] [TARGET...]   targets: record_reader replies names render csv check chart_text arguments
# The build tree is build-fuzz or $QARLENT_FUZZ_BUILD; findings (the inputs
# and the fuzzer's log) are kept in $QARLENT_FUZZ_FINDINGS, by default
# <build tree>/findings.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(record_reader replies names render csv check chart_text arguments)
build=${QARLENT_FUZZ_BUILD:-$root/build-fuzz}
findings=${QARLENT_FUZZ_FINDINGS:-$build/findings}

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

echo "== fuzz targets: configure and build in $build"
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DQARLENT_FUZZ=ON -DQARLENT_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

work=$(mktemp -d "${TMPDIR:-/tmp}/qarlent-fuzz-run-XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=()
for target in "${targets[@]}"; do
  dir=$work/$target
  mkdir -p "$dir/corpus" "$dir/artifacts" "$dir/tmp"
  cp "$root/fuzz/corpus/$target/"* "$dir/corpus/"
  echo "== fuzz_$target: $seconds s"
  if (cd "$dir" && TMPDIR=$dir/tmp "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=20 \
        -max_len="$(max_len "$target")" -artifact_prefix="$dir/artifacts/" -print_final_stats=1 corpus) \
        >"$dir/log" 2>&1; then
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
echo "== fuzzing: every target ran clean for $seconds s"
