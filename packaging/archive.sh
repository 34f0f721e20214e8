#!/usr/bin/env bash
# Makes the binary archive qarlent-VERSION-linux-MACHINE.tar.gz from a built
# tree: what `cmake --install` puts under a prefix (programs, the command
# line's program in libexec/qarlent/, manual pages,
# completion, examples), with README.md and LICENSE at the top. The same
# bytes on every run for the same build (sorted, owner 0, the last commit's
# time, gzip -9n).
# Usage: packaging/archive.sh BUILD_DIR OUT_DIR   (prints the archive's path)
set -euo pipefail
[ $# -eq 2 ] || { echo "Usage: packaging/archive.sh BUILD_DIR OUT_DIR" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "archive: $build is not a configured build tree" >&2; exit 2; }
name=qarlent-$version-linux-$(uname -m)
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage/$name" --strip >/dev/null
install -m 644 "$root/README.md" "$root/LICENSE" "$stage/$name/"
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" -cf - "$name" |
  gzip -9n >"$out/$name.tar.gz"
echo "$out/$name.tar.gz"
