"""The module qarlent against the programs' own bytes: read against
`qarlent export`, write against `qarlent import`, combine against `qarlent
combine` (answer bytes, --json summary, average), check against
`qarlent-check`, stats against `qarlent stats --json`, on random data files;
failures as DataError with the facts the checker names; the caller's
floating-point mode and signal dispositions left as they were; calls from
several threads; the README's example.

The programs come from QARLENT_BIN and QARLENT_CHECK_BIN (CTest sets them).
"""
import ctypes
import faulthandler
import io
import json
import os
import random
import re
import shutil
import signal
import subprocess
import threading

import numpy as np
import pandas as pd
import pytest

import qarlent

QARLENT = os.path.abspath(shutil.which(os.environ.get("QARLENT_BIN", "qarlent")))
QARLENT_CHECK = os.path.abspath(shutil.which(os.environ.get("QARLENT_CHECK_BIN", "qarlent-check")))
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
EXAMPLES = os.path.join(ROOT, "examples")
MONTHS = list(qarlent.MONTHS)


def bits(values):
    """binary32 bit patterns, for exact comparison."""
    return np.asarray(values, dtype=np.float32).view(np.uint32).tolist()


def text_bits(texts):
    """The bit patterns of the binary32 that decimal texts read back to."""
    return bits([np.float32(float(t)) for t in texts])


def same_values(values, texts):
    """float32 values against export's texts: bit for bit, a NaN (whose
    payload the text does not carry) as a NaN."""
    values = np.asarray(values, dtype=np.float32)
    numbers = np.asarray([float(t) for t in texts], dtype=np.float32)
    nan = np.isnan(numbers)
    return np.array_equal(np.isnan(values), nan) and bits(values[~nan]) == bits(numbers[~nan])


# Fields as files hold them beyond the plain shapes, and fields a run refuses.
ODD_FIELDS = ["1.5E+02", "  -0.00", " 1 2 5 ", "    NaN", "  -inf ", "0.0001 ", "   1+2 ", "  1.5-2", "  1.5E ",
              "     . ", "    -.5", "      5"]
REFUSED_FIELDS = ["1.0E+39", "  12,50", "  1.2.3", "   abc "]


def run(*arguments, cwd=None):
    return subprocess.run(list(arguments), cwd=cwd, capture_output=True)


def value_field(rng, wide_values):
    """A value field of 7 columns as files hold them: two decimals, one,
    none (two implied decimals), blank, a sign, leading blanks."""
    kind = rng.random()
    if kind < 0.05:
        return " " * 7
    if kind < 0.07:
        return rng.choice(ODD_FIELDS)
    limit = 9999.99 if wide_values else 999.99
    value = rng.uniform(-limit / 10, limit) if rng.random() < 0.9 else rng.uniform(-9.99, 9.99)
    if kind < 0.75:
        text = f"{value:.2f}"
    elif kind < 0.9:
        text = f"{value:.1f}"
    else:
        text = str(int(abs(value)))[:7]  # no point: two implied decimals
    return text[-7:].rjust(7) if len(text) <= 7 else f"{rng.uniform(0, 999):.2f}".rjust(7)


def random_data_file(path, rng, *, wide_values=False, broken=False):
    """Random records (years in any order, a year now and then twice,
    flags, blanks, an unkept flag, odd fields), sometimes an end of the data
    with lines after it; `broken`: a field a run refuses somewhere."""
    first = rng.randint(1901, 2030)
    years = list(range(first, min(2050, first + rng.randint(1, 20)) + 1))
    rng.shuffle(years)
    if rng.random() < 0.3:
        years.append(years[0])
    lines = []
    for year in years:
        line = f"    {year:4d} "
        for _ in range(12):
            line += value_field(rng, wide_values) + rng.choice("   +#*" + ("x" if rng.random() < 0.05 else ""))
        lines.append(line.rstrip() if rng.random() < 0.2 else line)
    if broken:
        at, month = rng.randrange(len(lines)), rng.randint(1, 12)
        lines[at] = lines[at].ljust(105)
        lines[at] = lines[at][:8 * month + 1] + rng.choice(REFUSED_FIELDS) + lines[at][8 * month + 8:]
    if rng.random() < 0.2:
        lines.append("")
        lines.append("    1999    1.00")
    ending = rng.choice(["\r\n", "\n"])
    with open(path, "w", newline="") as f:
        f.write(ending.join(lines) + ending)


@pytest.fixture
def workdir(tmp_path):
    for name in os.listdir(EXAMPLES):
        shutil.copy(os.path.join(EXAMPLES, name), tmp_path)
    return tmp_path


@pytest.fixture
def random_files(tmp_path):
    rng = random.Random(20270102)
    paths = []
    for i in range(25):
        path = tmp_path / f"random{i}.dat"
        random_data_file(path, rng)
        paths.append(str(path))
    return paths


@pytest.fixture
def broken_files(tmp_path):
    rng = random.Random(20270103)
    paths = []
    for i in range(10):
        path = tmp_path / f"broken{i}.dat"
        random_data_file(path, rng, broken=True)
        paths.append(str(path))
    return paths


def exported(path, *, wide=False):
    """export's table of `path`, or the place of the error it stops at."""
    done = run(QARLENT, "export", "--lenient", *(["--wide"] if wide else []), path)
    if done.returncode != 0:
        # (read leniently, the findings are warnings; the error is where the run stops)
        return re.search(rf"^{re.escape(path)}:(\d+):(\d+): error: ", done.stderr.decode(), re.M).groups()
    return pd.read_csv(io.BytesIO(done.stdout), keep_default_na=False, na_values={c: [""] for c in
                       ["value", "annual", *MONTHS]}, dtype=str)


# ---------------------------------------------------------------- read


def test_read_gives_the_values_flags_and_blanks_export_gives(random_files, broken_files):
    refused = 0
    for path in random_files + broken_files:
        csv = exported(path)
        if isinstance(csv, tuple):  # the run stops there, and so does read
            with pytest.raises(qarlent.DataError) as raised:
                qarlent.read(path, lenient=True)
            assert (str(raised.value.line), str(raised.value.column)) == csv
            refused += 1
            continue
        df = qarlent.read(path, lenient=True)
        assert list(df.columns) == ["year", "month", "value", "flag", "blank"]
        assert df.value.dtype == np.float32
        assert df.year.tolist() == csv.year.astype(int).tolist()
        assert df.month.tolist() == csv.month.astype(int).tolist()
        assert df.blank.tolist() == (csv.blank == "1").tolist()
        assert df.flag.tolist() == csv.flag.tolist()
        kept = ~df.blank.to_numpy()
        assert same_values(df.value[kept], csv.value[kept])
        assert df.value[~kept].isna().all()
    assert refused == len(broken_files)


def test_read_wide_gives_export_wides_columns_and_annual_totals(random_files):
    for path in random_files:
        csv = exported(path, wide=True)
        if isinstance(csv, tuple):
            continue
        df = qarlent.read(path, wide=True, lenient=True)
        assert list(df.columns) == list(csv.columns)
        assert df.year.tolist() == csv.year.astype(int).tolist()
        assert same_values(df.annual, csv.annual)
        for key in MONTHS:
            blank = (csv[key + "_blank"] == "1").to_numpy()
            assert df[key + "_blank"].tolist() == blank.tolist()
            assert same_values(df[key][~blank], csv[key][~blank])
            assert df[key + "_flag"].tolist() == csv[key + "_flag"].tolist()


def test_read_is_strict_and_lenient_notes_what_a_run_passes_over(tmp_path):
    path = tmp_path / "notes.dat"
    path.write_bytes(b"    1990    1.00x   2.00\r\n    1990    3.00\r\n\r\n    1991    1.00\r\n")
    # A record after the empty line that ends the data: an error, as every front end refuses it.
    with pytest.raises(qarlent.DataError) as raised:
        qarlent.read(path)
    assert (raised.value.line, raised.value.status) == (3, 1)  # the empty line after which records go on
    checked = subprocess.run([QARLENT_CHECK, str(path)], capture_output=True).stdout.decode()
    assert f"{path}:3:1: error: " in checked
    df = qarlent.read(path, lenient=True)
    messages = [(f.line, f.column, f.kind) for f in df.attrs["findings"]]
    assert (1, 17, "warning") in messages  # the flag a run does not keep
    assert (2, 5, "warning") in messages  # 1990 twice
    assert all(kind == "warning" for _, _, kind in messages)
    assert df.year.unique().tolist() == [1990]


def test_read_takes_the_years_of_the_table_as_the_command_line_does(workdir, tmp_path):
    path = workdir / "gauged_inflow.dat"
    assert qarlent.read(path, years=(1901, 2050)).equals(qarlent.read(path))
    # A scenario to 2100: an error in the default table, read with its years.
    future = tmp_path / "future.dat"
    future.write_bytes(b"    2049    1.25\r\n    2051    2.50\r\n")
    with pytest.raises(qarlent.DataError) as raised:
        qarlent.read(future)
    assert raised.value.line == 2
    df = qarlent.read(future, years=(2000, 2100), lenient=True)
    assert df.year.unique().tolist() == [2049, 2051]
    exported = run(QARLENT, "export", "--lenient", "--years", "2000-2100", str(future))
    assert exported.returncode == 0
    with pytest.raises(ValueError):
        qarlent.read(future, years=(2100, 2000))


# ---------------------------------------------------------------- errors

BROKEN = [
    # (file bytes, kind, line, column)
    (b"    1990    1.00    2.x0\r\n", "invalid_character", 1, 23),
    (b"    1990    1.00\r\n    19a1    1.00\r\n", "invalid_character", 2, 7),
    (b"    1990    1.00\r\n    1890    1.00\r\n", "year_outside_table", 2, 5),
    (b"    1990 9999e99\r\n", "out_of_range", 1, None),
]


@pytest.mark.parametrize("content,kind,line,column", BROKEN)
def test_a_broken_file_raises_with_the_facts_the_checker_and_combine_name(tmp_path, content, kind, line, column):
    path = tmp_path / "broken.dat"
    path.write_bytes(content)
    with pytest.raises(qarlent.DataError) as raised:
        qarlent.read(path, lenient=True)
    error = raised.value
    assert (error.file, error.kind, error.line) == (str(path), kind, line)
    if column is not None:
        assert error.column == column
    # The checker names the same place as an error.
    checked = run(QARLENT_CHECK, str(path)).stdout.decode()
    assert f"{path}:{error.line}:{error.column}: error: " in checked
    # combine raises the same, and the command line says the same line with the same status.
    with pytest.raises(qarlent.DataError) as combined:
        qarlent.combine([str(path)], answer=str(tmp_path / "answer.dat"), lenient=True)
    assert (combined.value.message, combined.value.status) == (error.message, error.status)
    # Read strictly, as by default, the file is refused at the checker's error, status 1.
    with pytest.raises(qarlent.DataError) as strict:
        qarlent.read(path)
    assert strict.value.status == 1 and f"{strict.value.message.split(': ')[0]}: error: " in checked
    # (as the dialogue reads: lenient, the run's own status)
    done = run(QARLENT, "combine", "--lenient", "-o", str(tmp_path / "answer.dat"), str(path))
    assert done.returncode == error.status
    assert done.stderr.decode().rstrip("\n").split("\n")[-1] == "qarlent combine: " + error.message
    assert not (tmp_path / "answer.dat").exists()
    # The checker's findings of it as objects.
    assert any(f.kind == "error" and (f.line, f.column) == (error.line, error.column) for f in qarlent.check(path))


def test_a_file_that_cannot_be_read_raises(tmp_path):
    with pytest.raises(qarlent.DataError) as missing:
        qarlent.read(tmp_path / "missing.dat")
    assert (missing.value.kind, missing.value.line, missing.value.status) == ("system", None, 12)
    with pytest.raises(qarlent.DataError) as directory:
        qarlent.read(tmp_path)
    assert directory.value.kind in ("directory", "system")


# ---------------------------------------------------------------- write


def test_write_is_byte_for_byte_what_import_writes(random_files, tmp_path):
    for path in random_files:
        # The same table as pandas writes it (a NaN as an empty cell).
        csv = tmp_path / "table.csv"
        exported(path, wide=True).astype({key: np.float64 for key in MONTHS}).to_csv(csv, index=False)
        imported = tmp_path / "imported.dat"
        done = run(QARLENT, "import", str(csv), "-o", str(imported))
        if done.returncode != 0:  # a year given twice: import refuses the table, and so does write
            with pytest.raises(ValueError):
                qarlent.write(qarlent.read(path, wide=True, lenient=True), tmp_path / "refused.dat")
            assert not (tmp_path / "refused.dat").exists()
            continue
        for wide in (False, True):
            written = tmp_path / f"written-{wide}.dat"
            qarlent.write(qarlent.read(path, wide=wide, lenient=True), written)
            assert written.read_bytes() == imported.read_bytes()


def test_write_refuses_what_import_refuses(tmp_path):
    table = pd.DataFrame({"year": [1990, 1990], "month": [1, 2], "value": [1.0, 12345678.0], "flag": ["", "+"]})
    with pytest.raises(ValueError, match="row 1"):
        qarlent.write(table, tmp_path / "wide.dat")
    with pytest.raises(ValueError):
        qarlent.write(pd.DataFrame({"year": [1800], "month": [1], "value": [1.0]}), tmp_path / "old.dat")
    assert list(tmp_path.iterdir()) == []


# ---------------------------------------------------------------- combine


def random_combination(rng, files):
    sources, arguments = [], []
    for path in rng.sample(files, rng.randint(1, 4)):
        choice = rng.random()
        if choice < 0.3:
            sources.append(path)
            arguments.append(path)
        elif choice < 0.7:
            factor = rng.choice([-1, 0.35, 2.5, -0.2, 1e-3, "0.1"])
            sources.append((path, factor))
            arguments.append(f"{path}={factor}")
        else:
            factors = [rng.choice([0, 1, -0.5, 0.25, 0.0864]) for _ in range(12)]
            sources.append((path, factors))
            arguments.append(f"{path}=" + ":".join(str(f) for f in factors))
    return sources, arguments


def test_combine_writes_and_returns_what_combine_writes_and_prints(random_files, tmp_path):
    rng = random.Random(7)
    compared = rewritten = 0
    for _ in range(30):
        sources, arguments = random_combination(rng, random_files)
        zero, days = rng.random() < 0.3, rng.random() < 0.3
        options = (["--zero-negatives"] if zero else []) + (["--days-in-month"] if days else [])
        answer, expected = tmp_path / "answer.dat", tmp_path / "expected.dat"
        done = run(QARLENT, "combine", "--json", "-o", str(expected), *options, *arguments)
        if done.returncode != 0:
            with pytest.raises(qarlent.DataError) as raised:
                qarlent.combine(sources, zero_negatives=zero, days_in_month=days, answer=answer)
            assert raised.value.status == done.returncode
            assert not answer.exists()
            continue
        result = qarlent.combine(sources, zero_negatives=zero, days_in_month=days, answer=answer)
        assert answer.read_bytes() == expected.read_bytes()
        summary = json.loads(done.stdout)
        summary["answer"]["path"] = str(answer)
        assert result.summary == summary
        if summary["average"]["value"] is None:  # JSON has no infinity or NaN
            assert not np.isfinite(result.average)
        else:
            assert bits([result.average]) == text_bits([summary["average"]["value"]])
        assert result.findings == summary["warnings"]
        # The rows are the run's values: written again, they are the answer
        # (where every value is finite: write takes a NaN for a blank field).
        assert result.rows.year.tolist() == list(range(summary["answer"]["first_year"],
                                                       summary["answer"]["last_year"] + 1))
        assert result.rows.annual.dtype == np.float32
        if np.isfinite(result.rows[MONTHS].to_numpy()).all():
            # The same fields and flags; the annual total is import's, added
            # from the values as written (two decimals), as a run reading the
            # file back adds it, so it may differ from the run's in the last digit.
            qarlent.write(result.rows, tmp_path / "rows.dat")
            written = (tmp_path / "rows.dat").read_bytes().split(b"\r\n")
            assert [row[:105] for row in written] == [row[:105] for row in expected.read_bytes().split(b"\r\n")]
            rewritten += 1
        answer.unlink()
        compared += 1
    assert compared >= 10 and rewritten >= 5


def test_combine_without_an_answer_writes_nothing_and_takes_tables(workdir, monkeypatch):
    monkeypatch.chdir(workdir)
    run(QARLENT, "combine", "-o", "expected.dat", "gauged_inflow.dat", "abstraction.dat=-1", "tributary.dat=0.35")
    before = sorted(os.listdir(workdir))
    gauged = qarlent.read("gauged_inflow.dat")
    tributary = qarlent.read("tributary.dat", wide=True)
    result = qarlent.combine([gauged, ("abstraction.dat", -1), (tributary, 0.35)])
    assert sorted(os.listdir(workdir)) == before
    qarlent.combine([gauged, ("abstraction.dat", -1), (tributary, 0.35)], answer="tables.dat")
    assert (workdir / "tables.dat").read_bytes() == (workdir / "expected.dat").read_bytes()
    assert result.summary["sources"][0]["path"] == "<DataFrame 1>"
    assert result.summary["sources"][2]["factor_text"] == "0.35"


def test_combine_refuses_a_value_too_wide_unless_lenient(tmp_path):
    big = tmp_path / "big.dat"
    big.write_bytes(b"    1990 9999.99 9999.99\r\n")
    answer, expected = tmp_path / "answer.dat", tmp_path / "expected.dat"
    done = run(QARLENT, "combine", "-o", str(expected), f"{big}=1000")
    with pytest.raises(qarlent.DataError) as raised:
        qarlent.combine([(big, 1000)], answer=answer)
    assert (raised.value.kind, raised.value.status) == ("too_wide", done.returncode) == ("too_wide", 1)
    assert not answer.exists() and not expected.exists()
    assert run(QARLENT, "combine", "--lenient", "-o", str(expected), f"{big}=1000").returncode == 0
    qarlent.combine([(big, 1000)], answer=answer, lenient=True)
    assert answer.read_bytes() == expected.read_bytes()


def test_combine_refuses_what_the_command_line_refuses(workdir):
    with pytest.raises(ValueError, match="factor"):
        qarlent.combine([(workdir / "gauged_inflow.dat", "x")])
    with pytest.raises(ValueError):
        qarlent.combine([(workdir / "gauged_inflow.dat", [1, 2])])


# ---------------------------------------------------------------- check, stats


def test_check_gives_the_findings_qarlent_check_prints(random_files, broken_files, tmp_path):
    broken = tmp_path / "broken.dat"
    broken.write_bytes(b"    1990    1.0x    2.00\r\n    19x0\r\n\t\r\n")
    paths = random_files[:10] + broken_files + [str(broken), str(tmp_path / "missing.dat")]
    printed = run(QARLENT_CHECK, *paths).stdout.decode().splitlines()
    finding = re.compile(r"^(\d+:\d+:)? (error|warning): ")
    lines = [line for line in printed if any(line.startswith(p + ":") and finding.match(line[len(p) + 1:])
                                             for p in paths)]
    assert len(lines) < len(printed)  # the summary lines are not findings
    findings = qarlent.check(paths)
    assert [str(f) for f in findings] == lines
    assert any(f.kind == "error" and f.file == str(broken) for f in findings)
    assert all(isinstance(f, qarlent.Finding) for f in findings)


def test_stats_gives_the_figures_of_stats_json(random_files):
    for path in random_files[:10]:
        for year_start in (1, 10):
            # (random files may hold errors: both read them as the dialogue does)
            figures = json.loads(run(QARLENT, "stats", "--lenient", "--json", "-y", str(year_start),
                                     path).stdout)["files"][0]
            got = qarlent.stats(path, year_start=year_start, lenient=True)
            names = ["n", "mean", "sd", "min", "min_year", "max", "max_year", "p5", "p10", "p25", "p50", "p75",
                     "p90", "p95"]
            # The same code on the same numbers: equal, a missing figure NaN for JSON's null.
            as_json = got.monthly[["month"] + names].astype(object)
            as_json = as_json.where(as_json.notna(), None)
            assert as_json.to_dict("records") == figures["monthly"]
            assert got.totals.to_dict("records") == figures["annual"]["totals"]
            assert got.incomplete == figures["annual"]["incomplete"]
            annual = {k: (None if isinstance(v, float) and np.isnan(v) else v) for k, v in got.annual.items()}
            assert annual == {k: figures["annual"][k] for k in names}
            exceeded = {f"Q{int(p)}": (None if np.isnan(q) else q) for p, q in got.exceeded.itertuples(index=False)}
            assert exceeded == {k: v for k, v in figures["fdc"].items() if k != "curve"}
            assert [list(point) for point in got.curve.itertuples(index=False)] == figures["fdc"]["curve"]
            assert (got.summary["first"], got.summary["last"]) == (figures["first_year"], figures["last_year"])
            assert got.summary["repeated"] == figures["repeated_years"]


def test_stats_against_numpy(workdir):
    got = qarlent.stats(workdir / "gauged_inflow.dat")
    flows = qarlent.read(workdir / "gauged_inflow.dat", wide=True)
    january = flows.jan.to_numpy(dtype=np.float64)
    # Summation orders differ: a relative tolerance of 1e-12.
    assert got.monthly.loc[0, "mean"] == pytest.approx(january.mean(), rel=1e-12)
    assert got.monthly.loc[0, "sd"] == pytest.approx(january.std(ddof=1), rel=1e-12)
    assert got.monthly.loc[0, "p25"] == pytest.approx(np.percentile(january, 25), rel=1e-12)


# ---------------------------------------------------------------- the process


def test_the_callers_floating_point_mode_and_signals_stay(workdir):
    libm = ctypes.CDLL("libm.so.6")
    FE_UPWARD, FE_TONEAREST = 0x800, 0
    handlers = {s: signal.getsignal(s) for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGPIPE,
                                                 signal.SIGXFSZ)}
    sources = [workdir / "gauged_inflow.dat", (workdir / "abstraction.dat", -1), (workdir / "tributary.dat", 0.35)]
    expected = qarlent.combine(sources, answer=workdir / "nearest.dat")
    assert libm.fesetround(FE_UPWARD) == 0
    try:
        upward = qarlent.combine(sources, answer=workdir / "upward.dat")
        read = qarlent.read(workdir / "tributary.dat", wide=True)
        assert libm.fegetround() == FE_UPWARD
    finally:
        libm.fesetround(FE_TONEAREST)
    assert (workdir / "upward.dat").read_bytes() == (workdir / "nearest.dat").read_bytes()
    assert bits(upward.rows.annual) == bits(expected.rows.annual)
    assert bits(read.annual) == bits(qarlent.read(workdir / "tributary.dat", wide=True).annual)
    assert {s: signal.getsignal(s) for s in handlers} == handlers


def test_calls_from_several_threads_agree(random_files):
    expected = {path: qarlent.read(path, wide=True, lenient=True) for path in random_files}
    failures = []

    def work(paths):
        try:
            for path in paths * 4:
                if not qarlent.read(path, wide=True, lenient=True).equals(expected[path]):
                    failures.append(path)
                qarlent.combine([path, (path, -0.5)], lenient=True)
        except Exception as error:  # noqa: BLE001 - reported below
            failures.append(repr(error))

    threads = [threading.Thread(target=work, args=(random_files[i::4],)) for i in range(8)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert failures == []


@pytest.mark.parametrize("call", [qarlent.read, qarlent.check, qarlent.combine, qarlent.stats])
def test_file_reading_releases_the_gil(tmp_path, call):
    # The call waits for a FIFO's writer, and this thread writes only if
    # the call lets the GIL go; held, both wait, and the watchdog ends the test.
    fifo = tmp_path / "fifo.dat"
    os.mkfifo(fifo)
    got = []
    faulthandler.dump_traceback_later(30, exit=True)  # ends the process with status 1
    try:
        reader = threading.Thread(target=lambda: got.append(call(str(fifo))))
        reader.start()
        with open(fifo, "wb") as writer:
            writer.write(b"    1990    1.00\r\n")
        reader.join()
    finally:
        faulthandler.cancel_dump_traceback_later()
    assert len(got) == 1


def test_every_function_has_its_docstring():
    for name in ["read", "write", "combine", "check", "stats", "DataError", "Finding", "CombineResult",
                 "Statistics"]:
        assert len(getattr(qarlent, name).__doc__ or "") > 80, name


def test_the_readmes_python_example_runs(workdir, monkeypatch):
    readme = os.environ.get("QARLENT_README", os.path.join(ROOT, "README.md"))
    with open(readme, encoding="utf-8") as f:
        blocks = [b for b in re.findall(r"```python\n(.*?)```", f.read(), re.S) if "import qarlent" in b]
    assert blocks, "the README has no Python example"
    monkeypatch.chdir(workdir)
    for block in blocks:
        exec(compile(block, "README.md", "exec"), {})
