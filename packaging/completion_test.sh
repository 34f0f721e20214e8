#!/usr/bin/env bash
# The bash completion against the programs themselves, so that it cannot go
# stale: it offers every subcommand that `qarlent --help` lists and, for
# each command, exactly the options its --help lists, the choices of each
# option that has them, and file names elsewhere.
# Usage: packaging/completion_test.sh QARLENT QARLENT_CHECK COMPLETION_DIR
set -euo pipefail
qarlent=$(realpath "$1") qarlent_check=$(realpath "$2") completions=$(cd "$3" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# The subcommands of `qarlent`.
subcommands='batch check combine export import plot report stats'

# complete_words PROGRAM WORD...: what the completion of PROGRAM offers for
# the last WORD ('' for a new word), sorted, one per line; run in $work.
complete_words() {
  local program=$1
  shift
  (cd "$work" && bash --norc --noprofile -c '
    source "$1/$2"
    function=$(complete -p "$2" | sed -n "s/.*-F \([^ ]*\) .*/\1/p")
    shift 2
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE="${COMP_WORDS[*]}"
    COMP_POINT=${#COMP_LINE}
    "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}"' completion "$completions" "$program" "$program" "$@") | sed '/^$/d' | sort -u
}

# The options a --help text lists: the -x and --long words of each entry's
# first column ("  -o,--output OUT   Write..." or "  -q, --quiet  show..."),
# not those of examples or prose.
options_of() {
  sed -nE 's/^ +(-[^ ].*)$/\1/p' | sed -E 's/   *.*//' |
    { grep -oE '(^|[ ,])--?[A-Za-z][-A-Za-z0-9]*' || true; } | sed 's/^[ ,]*//' | sort -u
}

# help COMMAND...: the --help text of qarlent COMMAND, run in $work.
help() { (cd "$work" && "$qarlent" "$@" --help </dev/null); }

expect_same() {  # expect_same WHAT EXPECTED_FILE ACTUAL_FILE
  diff -u "$2" "$3" >"$work/diff" && return
  fail "$1 (- listed by --help, + completed): update packaging/completion/"
  cat "$work/diff" >&2
}

touch "$work/gauged_inflow.dat" "$work/-dash.dat"
mkdir "$work/data"

# qarlent alone: the subcommands and options its --help lists.
help >"$work/help" || fail "qarlent --help failed"
awk '/^Subcommands:/ { listing = 1; next } listing && NF == 0 { listing = 0 } listing { print $1 }' \
  "$work/help" | sort >"$work/built"
[ "$(tr '\n' ' ' <"$work/built")" = "$subcommands " ] ||
  fail "qarlent --help lists the subcommands $(tr '\n' ' ' <"$work/built")instead of $subcommands"
{ cat "$work/built"; options_of <"$work/help"; } | sort -u >"$work/expected"
complete_words qarlent qarlent '' >"$work/actual"
expect_same "qarlent: subcommands and options" "$work/expected" "$work/actual"

# Each built subcommand: its options, the choices of options that have them
# (CLI11 shows them as "NAME:{a,b,c}"), file names, and nothing after a
# source's "=" (a factor).
while read -r subcommand; do
  help "$subcommand" >"$work/help" || fail "qarlent $subcommand --help failed"
  options_of <"$work/help" >"$work/expected"
  complete_words qarlent qarlent "$subcommand" - >"$work/actual"
  expect_same "qarlent $subcommand: options" "$work/expected" "$work/actual"
  sed -nE 's/^ *(-[A-Za-z],)?(--[-A-Za-z0-9]+) .*:\{([^}]*)\}.*/\2 \3/p' "$work/help" |
    while read -r option choices; do
      tr ',' '\n' <<<"$choices" | sort >"$work/expected"
      complete_words qarlent qarlent "$subcommand" "$option" '' >"$work/actual"
      expect_same "qarlent $subcommand $option: choices" "$work/expected" "$work/actual"
    done
  [ "$(complete_words qarlent qarlent "$subcommand" gau)" = gauged_inflow.dat ] ||
    fail "qarlent $subcommand: file names are not completed"
  [ "$(complete_words qarlent qarlent "$subcommand" -- -da)" = -dash.dat ] ||
    fail "qarlent $subcommand: after --, a name beginning with - is not completed as a file"
  [ -z "$(complete_words qarlent qarlent "$subcommand" gauged_inflow.dat = '')" ] ||
    fail "qarlent $subcommand: a factor after = is completed"
done <"$work/built"

# qarlent-check: its options; file and directory names, also after --.
"$qarlent_check" --help | options_of >"$work/expected"
complete_words qarlent-check qarlent-check - >"$work/actual"
expect_same "qarlent-check: options" "$work/expected" "$work/actual"
[ "$(complete_words qarlent-check qarlent-check da)" = data ] || fail "qarlent-check: directory names are not completed"
[ "$(complete_words qarlent-check qarlent-check -- -da)" = -dash.dat ] ||
  fail "qarlent-check: after --, a name beginning with - is not completed as a file"

[ "$failures" -eq 0 ] || {
  echo "$failures completion check(s) failed" >&2
  exit 1
}
echo "completion: subcommands $(tr '\n' ' ' <"$work/built")checked against their --help"
