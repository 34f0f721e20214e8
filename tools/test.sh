#!/usr/bin/env bash
# Builds QARLENT and runs every test: the unit and end-to-end suites with
# GCC (the tests that read records again on each slower fast path) and with
# Clang, the suites again under AddressSanitizer and
# UndefinedBehaviorSanitizer and with the fast paths built out, and the fuzz
# targets (built in the sanitizer tree) side by side for a minute each while
# the later trees build and test.
usage() {
  cat <<'USAGE'
Usage: tools/test.sh [--quick | --help]
Builds QARLENT and runs every test, each stage with its time:
  build           GCC: unit and end-to-end tests, then the tests labelled
                  `records` again on the sse2, scalar and off fast paths
  packaging       the Debian package and the archive (packaging/check.sh)
  build-clang     Clang: every test
  build-sanitize  Clang with AddressSanitizer and UndefinedBehaviorSanitizer:
                  every test, and the fuzz targets built
  build-nofast    the fast paths compiled out: every test
  fuzzing         every fuzz target at once, QARLENT_FUZZ_SECONDS (60) each,
                  beside the sanitizer tests, build-clang and build-nofast
Options:
  --quick   the GCC build, its fast paths and the package check only
  --help    this text
Warnings are errors when CI=true.
USAGE
}
set -euo pipefail
quick=false
case "${1:-}" in
  "") ;;
  --quick) quick=true ;;
  -h | --help)
    usage
    exit 0
    ;;
  *)
    usage >&2
    exit 2
    ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tools/deps.sh --test

jobs=$(nproc)
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON

# stage NAME COMMAND...: runs one stage and notes its time for the summary.
stage_times=()
stage() {
  local name=$1 start=$SECONDS
  shift
  "$@"
  stage_times+=("$(printf '%-40s %4d s' "$name" $((SECONDS - start)))")
  echo "== $name: $((SECONDS - start)) s"
}
summary() {
  echo "== stage times"
  printf '   %s\n' "${stage_times[@]}"
  echo "   total $SECONDS s"
}

configure_and_build() {  # configure_and_build BUILD_DIR [cmake options...]
  local dir=$1
  shift
  echo "== $dir: configure and build"
  cmake -S . -B "$dir" -DQARLENT_TESTS=ON -DQARLENT_WERROR=$werror -DQARLENT_BENCHMARKS=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}
run_tests() {  # run_tests BUILD_DIR [ctest options...]
  ctest --test-dir "$1" --output-on-failure -j "$jobs" --timeout 600 "${@:2}"
}
tests() {  # tests BUILD_DIR
  echo "== $1: tests"
  # The outputs' fault-injection suite runs once, in the GCC tree: it fails
  # every system call of each subcommand in turn, and under the sanitizers
  # the calls of their own run-time would be failed too.
  if [ "$1" = build ]; then
    run_tests "$1"
  else
    run_tests "$1" -E '^output_safety\.'
  fi
}
suite() {  # suite BUILD_DIR [cmake options...]
  stage "$1: configure and build" configure_and_build "$@"
  stage "$1: tests" tests "$1"
}

# The tests that read records again on each slower fast path, the start-up
# choice lowered through the environment (the FastPaths tests cover every
# path each time, and the other tests do the same work on every path).
slower_paths() {
  local path
  for path in sse2 scalar off; do
    echo "== build: tests on the $path path"
    QARLENT_FAST_PATH=$path run_tests build -L '^records$' -E '^FastPaths\.Agree'
  done
}

suite build
stage "build: tests on the slower fast paths" slower_paths
stage "packaging" packaging/check.sh build
if $quick; then
  summary
  exit 0
fi
# The fuzz targets share the sanitizer tree: the same compiler, checks and
# build type as the tests there, its libraries compiled once for both.
stage "build-sanitize: configure and build" configure_and_build build-sanitize -DCMAKE_CXX_COMPILER=clang++ \
  -DQARLENT_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQARLENT_BENCHMARKS=OFF -DQARLENT_FUZZ=ON

# The fuzzers (one process each) run while the other trees build and
# test; their report follows those.
fuzz_seconds=${QARLENT_FUZZ_SECONDS:-60}
fuzz_log=$root/build-sanitize/fuzz.log
fuzz_start=$SECONDS
echo "== fuzzing, $fuzz_seconds s per target, beside the stages below (log: $fuzz_log)"
QARLENT_FUZZ_BUILD=$root/build-sanitize fuzz/run.sh "$fuzz_seconds" >"$fuzz_log" 2>&1 </dev/null &
fuzz_pid=$!
# An ending before the fuzzers' report stops them.
trap 'kill "$fuzz_pid" 2>/dev/null || true' EXIT

stage "build-sanitize: tests" tests build-sanitize
suite build-clang -DCMAKE_CXX_COMPILER=clang++
# The fast paths compiled out: every test on the general field readers alone.
suite build-nofast -DQARLENT_FAST_PATH=off -DQARLENT_BENCHMARKS=OFF

fuzzing() {
  local status=0
  wait "$fuzz_pid" || status=$?
  trap - EXIT
  grep -v '^\[ *[0-9]*%\]' "$fuzz_log" || true  # the fuzz targets' build, already done, left out
  return $status
}
echo "== fuzzing: the report"
stage "fuzzing: its end awaited" fuzzing
stage_times+=("$(printf '%-40s %4d s' "(fuzzing: from its start to its end)" $((SECONDS - fuzz_start)))")
summary
echo "== all tests passed"
