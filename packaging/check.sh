#!/usr/bin/env bash
# Builds the Debian package and the binary archive from a configured build
# tree and checks them as a user gets them: lintian, the files each holds
# (names, modes, owners), Depends against what the programs load, and the
# programs from an unpacked copy run on the bundled example, their output
# compared with the build tree's programs.
# Usage: packaging/check.sh BUILD_DIR
set -euo pipefail
[ $# -eq 1 ] || { echo "Usage: packaging/check.sh BUILD_DIR" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$build/qarlent_${version}_$(dpkg --print-architecture).deb
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package check: $*" >&2; exit 1; }

# The files installed, relative to the prefix, each with its mode.
expected_files() {
  local page name
  echo "-rwxr-xr-x bin/qarlent"
  echo "-rwxr-xr-x bin/qarlent-check"
  echo "-rwxr-xr-x libexec/qarlent/qarlent-cli"
  for page in "$root"/doc/*.[1-8].in; do
    name=$(basename "$page" .in)
    echo "-rw-r--r-- share/man/man${name##*.}/$name.gz"
  done
  echo "-rw-r--r-- share/bash-completion/completions/qarlent"
  echo "-rw-r--r-- share/bash-completion/completions/qarlent-check"
  echo "-rw-r--r-- share/doc/qarlent/changelog.gz"
  echo "-rw-r--r-- share/doc/qarlent/copyright"
  (cd "$root/examples" && find . -type f -printf '-rw-r--r-- share/doc/qarlent/examples/%P\n')
}

# run_example BIN_DIR OUT_DIR: both programs on the bundled example, in a
# copy of it; everything they print, their statuses and the answer file.
run_example() {
  local bin=$1 out=$2
  mkdir -p "$out"
  cp "$root"/examples/* "$out/"
  local status=0
  (cd "$out" && "$bin/qarlent" <replies.txt >console.out 2>console.err) || status=$?
  echo "qarlent exit status $status" >"$out/status"
  status=0
  (cd "$out" && "$bin/qarlent-check" ./*.dat >check.out 2>check.err) || status=$?
  echo "qarlent-check exit status $status" >>"$out/status"
  status=0
  (cd "$out" && "$bin/qarlent" check ./*.dat >subcommand-check.out 2>&1) || status=$?
  echo "qarlent check exit status $status" >>"$out/status"
  "$bin/qarlent" --version >"$out/version.out"
  "$bin/qarlent-check" --version >>"$out/version.out"
}

echo "== package: build"
cmake --build "$build" --target package -j 8 >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
[ -f "$deb" ] || fail "no $deb"
grep -E -A8 '^(CMake|CPack) (Warning|Error)' "$work/cpack.log" && fail "the package build warns"

echo "== package: lintian $(basename "$deb")"
status=0
# lintian keeps scratch folders in TMPDIR and leaves some behind: give it ours.
mkdir "$work/lintian-tmp"
TMPDIR="$work/lintian-tmp" lintian --fail-on error,warning --display-info "$deb" >"$work/lintian.log" 2>&1 || status=$?
grep -v 'running with root privileges' "$work/lintian.log" || true
[ "$status" -eq 0 ] || fail "lintian reports a warning or an error"

echo "== package: files"
python_module=$(compgen -G "$build/python/qarlent/_core.*.so" >/dev/null && echo yes || true)
{
  expected_files
  echo "-rw-r--r-- share/lintian/overrides/qarlent"
  if [ -n "$python_module" ]; then  # the Python module: the package's only
    for file in __init__.py __init__.pyi py.typed; do echo "-rw-r--r-- lib/python3/dist-packages/qarlent/$file"; done
    echo "-rw-r--r-- lib/python3/dist-packages/qarlent/$(basename "$build"/python/qarlent/_core.*.so)"
  fi
} | sed 's| | ./usr/|' | sort >"$work/expected"
dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' >"$work/listing"
awk '$2 != "root/root"' "$work/listing" | grep . && fail "files not owned by root"
awk '{ print $1, $3 }' "$work/listing" | sort >"$work/actual"
diff -u "$work/expected" "$work/actual" || fail "the package holds other files than expected (- expected, + in the package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"

echo "== package: Depends"
dpkg-deb -x "$deb" "$work/deb"
needed=$(readelf -d "$work/deb/usr/bin/qarlent" "$work/deb/usr/bin/qarlent-check" "$work/deb/usr/libexec/qarlent/qarlent-cli" |
  grep -c NEEDED || true)
depends=$(dpkg-deb -f "$deb" Depends)
if [ "$needed" -eq 0 ] && [ -n "$python_module" ]; then
  # Static programs: Depends is what the Python module loads, and only that.
  [[ $depends == *libc6* && $depends == *libstdc++6* ]] || fail "the Python module's Depends are missing: '$depends'"
  [ "$(dpkg-deb -f "$deb" Recommends | grep -c python3-pandas)" -eq 1 ] || fail "Recommends lacks the module's pandas"
elif [ "$needed" -eq 0 ]; then
  [ -z "$depends" ] || fail "static programs, yet Depends: $depends"
else
  [[ $depends == *libc6* ]] || fail "programs load shared libraries, yet Depends: '$depends'"
fi

# The completion needs bash-completion to be loaded.
recommends=$(dpkg-deb -f "$deb" Recommends)
[[ $recommends == *bash-completion* && $recommends == *librsvg2-bin* ]] ||
  fail "Recommends does not name bash-completion and librsvg2-bin: '$recommends'"

echo "== package: manual pages carry version $version"
for page in "$work"/deb/usr/share/man/man*/*.gz; do
  zcat "$page" | head -1 | grep -q "^\.TH .* $version\"" || fail "$(basename "$page") does not name version $version"
done

echo "== package: the unpacked programs on the bundled example"
run_example "$build" "$work/run-tree"
run_example "$work/deb/usr/bin" "$work/run-deb"
cmp "$work/deb/usr/share/doc/qarlent/examples/replies.txt" "$root/examples/replies.txt"
diff -r "$work/run-tree" "$work/run-deb" || fail "the packaged programs differ from the build tree's"
grep -qx "qarlent exit status 0" "$work/run-tree/status" || fail "the example run failed: $(cat "$work/run-tree/status")"
[ -s "$work/run-tree/combined.dat" ] || fail "the example run wrote no answer"

grep -qx "qarlent $version" <(head -1 "$work/run-deb/version.out") || fail "qarlent --version does not name $version"
for program in qarlent qarlent-check; do
  bash --norc --noprofile -c 'source "$1" && complete -p "$2"' completion \
    "$work/deb/usr/share/bash-completion/completions/$program" "$program" >/dev/null ||
    fail "the packaged completion does not complete $program"
done

if [ -n "$python_module" ]; then
  echo "== package: the unpacked Python module on the bundled example"
  (cd "$work/run-deb" && PYTHONPATH="$work/deb/usr/lib/python3/dist-packages" /usr/bin/python3 -c '
import qarlent, sys
assert qarlent.__file__.startswith(sys.argv[1]), qarlent.__file__
qarlent.combine(["gauged_inflow.dat", ("abstraction.dat", -1), ("tributary.dat", 0.35)], zero_negatives=True,
                answer="module.dat")
' "$work/deb/") || fail "the packaged Python module does not run"
  cmp "$work/run-deb/module.dat" "$work/run-deb/combined.dat" || fail "the packaged module's answer differs from the dialogue's"
  rm "$work/run-deb/module.dat"
fi

echo "== archive: build, files, programs"
archive=$("$root/packaging/archive.sh" "$build" "$work")
name=$(basename "$archive" .tar.gz)
[ "$name" = "qarlent-$version-linux-$(uname -m)" ] || fail "archive named $name"
{
  expected_files | sed "s| | $name/|"
  echo "-rw-r--r-- $name/README.md"
  echo "-rw-r--r-- $name/LICENSE"
} | sort >"$work/expected"
tar -tvzf "$archive" | awk '$1 !~ /^d/ { print $1, $6 }' | sort >"$work/actual"
diff -u "$work/expected" "$work/actual" || fail "the archive holds other files than expected (- expected, + in the archive)"
tar -C "$work" -xzf "$archive"
run_example "$work/$name/bin" "$work/run-archive"
diff -r "$work/run-tree" "$work/run-archive" || fail "the archived programs differ from the build tree's"
echo "== package and archive: all checks passed"
