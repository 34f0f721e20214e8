#!/usr/bin/env bash
# Builds QARLENT and runs every test: the unit and end-to-end suites with
# GCC (on every fast path) and with Clang, the suites again under
# AddressSanitizer and UndefinedBehaviorSanitizer and with the fast paths
# built out, and each fuzz target for a short while.
# Usage: tools/test.sh [--quick]   (--quick: the GCC suite only)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
tools/deps.sh --test

jobs=$(nproc)
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON

suite() {  # suite BUILD_DIR [cmake options...]
  local dir=$1; shift
  echo "== $dir: configure and build"
  cmake -S . -B "$dir" -DQARLENT_TESTS=ON -DQARLENT_WERROR=$werror -DQARLENT_BENCHMARKS=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "== $dir: tests"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 600
}

suite build
# The suite again on each slower fast path, the start-up choice lowered
# through the environment (the FastPaths tests cover every path each time).
for path in sse2 scalar off; do
  echo "== build: tests on the $path path"
  QARLENT_FAST_PATH=$path ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600 -E '^FastPaths\.Agree'
done
packaging/check.sh build
[ "${1:-}" = "--quick" ] && exit 0
suite build-clang -DCMAKE_CXX_COMPILER=clang++
suite build-sanitize -DCMAKE_CXX_COMPILER=clang++ -DQARLENT_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQARLENT_BENCHMARKS=OFF
# The fast paths compiled out: every test on the general field readers alone.
suite build-nofast -DQARLENT_FAST_PATH=off -DQARLENT_BENCHMARKS=OFF
if [ -x fuzz/run.sh ]; then
  echo "== fuzzing, ${QARLENT_FUZZ_SECONDS:-30} s per target"
  fuzz/run.sh "${QARLENT_FUZZ_SECONDS:-30}"
fi
echo "== all tests passed"
