#!/usr/bin/env bash
# Makes a release from the committed tree: a fresh Release build of only what
# is installed (static programs), then into OUT_DIR (default dist/):
#   qarlent_VERSION_ARCH.deb              the Debian package
#   qarlent-VERSION-linux-MACHINE.tar.gz  the static programs, manual pages, README, LICENSE
#   qarlent-VERSION.tar.gz                the source (git archive of HEAD)
#   SHA256SUMS
# and checks the package and the archive with packaging/check.sh.
# Usage: packaging/release.sh [OUT_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
out=${1:-dist}
build=build-release
[ -z "$(git status --porcelain)" ] || echo "release: uncommitted changes are left out of the source tarball" >&2

tools/deps.sh --package
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQARLENT_TESTS=OFF -DQARLENT_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target package >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
if readelf -d "$build/qarlent" "$build/qarlent-check" "$build/qarlent-cli" | grep -q NEEDED; then
  echo "release: the programs load shared libraries; the binary archive must hold static ones" >&2
  exit 1
fi
mkdir -p "$out"
cp "$build/qarlent_${version}_$(dpkg --print-architecture).deb" "$out/"
packaging/archive.sh "$build" "$out" >/dev/null
git archive --format=tar --prefix="qarlent-$version/" HEAD | gzip -9n >"$out/qarlent-$version.tar.gz"
packaging/check.sh "$build"
(cd "$out" && sha256sum qarlent_"$version"_*.deb qarlent-"$version"-linux-*.tar.gz qarlent-"$version".tar.gz >SHA256SUMS)
ls -l "$out"
