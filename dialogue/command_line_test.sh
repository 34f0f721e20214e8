#!/usr/bin/env bash
# qarlent with arguments runs qarlent-cli: found beside it or in
# ../libexec/qarlent/, and when it is missing or cannot be run, one line
# naming it and status 127 or 126.
# Usage: command_line_test.sh QARLENT QARLENT_CLI
set -euo pipefail
[ $# -eq 2 ] || { echo "Usage: command_line_test.sh QARLENT QARLENT_CLI" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "command line hand-over: $*" >&2; exit 1; }
expected_version=$("$2" --version)

# expect DIR STATUS STDERR: qarlent --version run from DIR.
expect() {
  local status=0
  "$1/qarlent" --version >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq "$2" ] || fail "$1: status $status, not $2 ($(cat "$work/err"))"
  [ "$(cat "$work/err")" = "$3" ] || fail "$1: standard error '$(cat "$work/err")', not '$3'"
}

mkdir -p "$work/bin" "$work/libexec/qarlent" "$work/flat"
cp "$1" "$work/bin/qarlent"
expect "$work/bin" 127 "qarlent: cannot run qarlent-cli (looked for $work/bin/qarlent-cli and $work/bin/../libexec/qarlent/qarlent-cli): No such file or directory"
[ ! -s "$work/out" ] || fail "output without the command line"

cp "$2" "$work/libexec/qarlent/qarlent-cli"
expect "$work/bin" 0 ""
[ "$(cat "$work/out")" = "$expected_version" ] || fail "the installed layout's --version differs"

cp "$1" "$work/flat/qarlent"
cp "$2" "$work/flat/qarlent-cli"
expect "$work/flat" 0 ""
[ "$(cat "$work/out")" = "$expected_version" ] || fail "the build tree layout's --version differs"

# Not executable, for root too: found, so not looked for further.
chmod a-x "$work/flat/qarlent-cli"
expect "$work/flat" 126 "qarlent: cannot run $work/flat/qarlent-cli: Permission denied"
