#!/usr/bin/env bash
# Builds QARLENT and runs every test: the unit and end-to-end suites with
# GCC and with Clang, the suites again under AddressSanitizer and
# UndefinedBehaviorSanitizer, and each fuzz target for a short while.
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
packaging/check.sh build
[ "${1:-}" = "--quick" ] && exit 0
suite build-clang -DCMAKE_CXX_COMPILER=clang++
suite build-sanitize -DCMAKE_CXX_COMPILER=clang++ -DQARLENT_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQARLENT_BENCHMARKS=OFF
if [ -x fuzz/run.sh ]; then
  echo "== fuzzing, ${QARLENT_FUZZ_SECONDS:-30} s per target"
  fuzz/run.sh "${QARLENT_FUZZ_SECONDS:-30}"
fi
echo "== all tests passed"
