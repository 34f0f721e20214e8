#!/usr/bin/env bash
# The dialogue on the bundled example, run by qarlent and by its copy whose
# allocation functions end the run: the same output, standard error, status
# and answer file, so the run allocated nothing. The copy is first shown to
# stop at an allocation.
# Usage: no_allocation_test.sh QARLENT QARLENT_NO_ALLOCATION EXAMPLES_DIR
set -euo pipefail
[ $# -eq 3 ] || { echo "Usage: no_allocation_test.sh QARLENT QARLENT_NO_ALLOCATION EXAMPLES_DIR" >&2; exit 2; }
qarlent=$(realpath "$1") probe=$(realpath "$2") examples=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "no allocation: $*" >&2; exit 1; }

status=0
QARLENT_NO_ALLOCATION_SELF_TEST=1 "$probe" </dev/null >"$work/self.out" 2>"$work/self.err" || status=$?
[ "$status" -eq 99 ] && grep -qx 'qarlent_no_allocation: heap allocation: malloc' "$work/self.err" ||
  fail "the replaced malloc is not the one called (status $status: $(cat "$work/self.err"))"
[ ! -s "$work/self.out" ] || fail "the self-test ran past its allocation"

run() {  # run PROGRAM DIR
  mkdir -p "$2"
  cp "$examples"/* "$2/"
  local status=0
  (cd "$2" && "$1" <replies.txt >console.out 2>console.err) || status=$?
  echo "exit status $status" >"$2/status"
}
run "$qarlent" "$work/qarlent"
run "$probe" "$work/probe"
cat "$work/probe/console.err" >&2
grep -qx "exit status 0" "$work/qarlent/status" || fail "qarlent failed on the example: $(cat "$work/qarlent/status")"
[ -s "$work/qarlent/combined.dat" ] || fail "the example run wrote no answer"
diff -r "$work/qarlent" "$work/probe" || fail "the run without allocation differs from qarlent's"
