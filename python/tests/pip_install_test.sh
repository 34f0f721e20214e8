#!/usr/bin/env bash
# The README's install from the source tree, as a user makes it without
# network access: a copy of the committed and working files, a virtual
# environment that sees Debian's numpy and pandas, `pip install
# --no-build-isolation .`; then the installed module (not the build tree's)
# runs the bundled example and writes the answer `qarlent combine` writes.
# Usage: pip_install_test.sh SOURCE_ROOT QARLENT_BIN
set -euo pipefail
[ $# -eq 2 ] || { echo "Usage: pip_install_test.sh SOURCE_ROOT QARLENT_BIN" >&2; exit 2; }
root=$1
qarlent=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "pip install test: $*" >&2; exit 1; }

mkdir "$work/source"
# The files a checkout holds, without any build tree.
(cd "$root" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$work/source")
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
CMAKE_BUILD_PARALLEL_LEVEL=4 "$work/venv/bin/pip" install --no-build-isolation --no-index --no-cache-dir \
  "$work/source" >"$work/pip.log" 2>&1 || { cat "$work/pip.log"; fail "pip install failed"; }

mkdir "$work/run"
cp "$root"/examples/*.dat "$work/run/"
cd "$work/run"
"$qarlent" combine -q -o expected.dat gauged_inflow.dat abstraction.dat=-1 tributary.dat=0.35
env -u PYTHONPATH "$work/venv/bin/python" - "$work/venv" <<'PY' || fail "the installed module does not run"
import sys
import qarlent
assert qarlent.__file__.startswith(sys.argv[1]), qarlent.__file__
qarlent.combine(["gauged_inflow.dat", ("abstraction.dat", -1), ("tributary.dat", 0.35)], answer="module.dat")
PY
cmp module.dat expected.dat || fail "the installed module's answer differs from qarlent combine's"
