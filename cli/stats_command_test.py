#!/usr/bin/env python3
"""qarlent stats against numpy and pandas: random data files with gaps,
blank fields, flags, negative and non-finite values and repeated years are
exported with `qarlent export`; pandas merges the export as a run merges a
file (a repeated year summed in binary32, in file order), and every figure
of `qarlent stats --json` and `--csv` is computed again with numpy and
pandas, for calendar years, water years from October and a period, and
compared to 1e-12 relative (1e-9 absolute near zero: summation orders
differ). Then standard input, the warnings, usage errors and a failed
reading.

Usage: stats_command_test.py QARLENT_BIN
The random files come from fixed seeds and one fresh seed per run
(QARLENT_STATS_SEED chooses it); a failure names its seed.
"""
import io
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy
import pandas

QARLENT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.environ.get("QARLENT_BIN", "qarlent"))
FRESH_SEED = int(os.environ.get("QARLENT_STATS_SEED", numpy.random.SeedSequence().entropy % 2**32))
SEEDS = [1, 2, 3, 4, 5, FRESH_SEED]
PERCENTS = [5, 10, 25, 50, 75, 90, 95]
EXCEEDED = [1, 5, 10, 20, 30, 50, 70, 80, 90, 95, 99]
RELATIVE = 1e-12
ABSOLUTE = 1e-9


def value_text(rng, ties):
    """One value field of 7 columns: a number in one of the ways files write them."""
    if ties:
        return "%7.2f" % rng.choice([-1.0, 2.0, 3.5])
    shape = rng.integers(0, 6)
    value = rng.normal(40.0, 60.0)
    if shape == 0:
        return "%7.2f" % value
    if shape == 1:
        return "%7.3f" % (value / 10)
    if shape == 2:
        return "%7d" % round(value * 100)  # no point: two implied decimals
    if shape == 3:
        return "%7.1f" % (value * 10)
    if shape == 4:
        return "%7.4f" % (value / 100)
    return "%.1E" % abs(value)  # 7 columns: "4.2E+01"


def random_file(rng, path, ties=False, first=None, years=None, repeats=0.1):
    """A data file of random records: gaps, blanks, flags, negatives, a few
    infinities and NaNs, and repeated years later in the file."""
    if years is None:
        count = int(rng.integers(1, 45))
        first = int(rng.integers(1901, 2051 - count)) if first is None else first
        years = [y for y in range(first, first + count) if rng.random() > 0.15] or [first]
    records = list(years)
    for year in list(years):
        if rng.random() < repeats:
            records.append(year)  # held twice: a run sums it
    lines = []
    for year in records:
        fields = []
        for _ in range(12):
            roll = rng.random()
            if roll < 0.06:
                text = " " * 7
            elif roll < 0.075:
                text = str(rng.choice(["    INF", "    NAN", "   -INF"]))
            else:
                text = value_text(rng, ties)
            fields.append(text + str(rng.choice([" ", " ", " ", "+", "#", "*"])))
        lines.append("    %4d " % year + "".join(fields))
    with open(path, "w", newline="") as f:
        f.write("".join(line + ("\r\n" if rng.random() < 0.5 else "\n") for line in lines))


def merged(export):
    """The months of one file's export as a run merges them: per year and
    month the binary32 sum of its records in file order, blank when every
    record left it blank."""
    rows = {}
    for year, month, text, blank in zip(export.year, export.month, export.value, export.blank):
        value = numpy.float32(0.0) if blank == 1 else numpy.float32(float(text))
        total, all_blank = rows.get((year, month), (numpy.float32(0.0), True))
        with numpy.errstate(invalid="ignore", over="ignore"):
            rows[(year, month)] = (numpy.float32(total + value), all_blank and blank == 1)
    frame = pandas.DataFrame([(y, m, float(v), b) for (y, m), (v, b) in rows.items()],
                             columns=["year", "month", "value", "blank"])
    return frame.astype({"year": int, "month": int, "value": float, "blank": int})


def figures(series, years):
    """n, mean, sd, min and max with the earliest year, and percentiles of
    `series` (pandas), `years` the year of each value."""
    frame = pandas.DataFrame({"value": series.to_numpy(dtype=float), "year": years.to_numpy()}).sort_values(
        ["value", "year"], kind="stable")
    n = len(frame)
    out = {"n": n, "mean": frame.value.mean() if n else None, "sd": frame.value.std(ddof=1) if n > 1 else None}
    out["min"] = frame.value.iloc[0] if n else None
    out["min_year"] = int(frame.year.iloc[0]) if n else None
    if n:
        top = frame.value.max()
        out["max"] = top
        out["max_year"] = int(frame[frame.value == top].year.min())
    else:
        out["max"] = out["max_year"] = None
    values = numpy.percentile(frame.value.to_numpy(), PERCENTS) if n else [None] * len(PERCENTS)
    for percent, value in zip(PERCENTS, values):
        out["p%d" % percent] = value
    return out


def expected_statistics(export, year_start=1, period=None):
    """Every figure of one file, from its export, by numpy and pandas."""
    months = merged(export)
    records = export.groupby("year").size() // 12 if len(export) else pandas.Series(dtype=int)
    if year_start > 1:
        months["named"] = months.year + (months.month >= year_start).astype(int)
    else:
        months["named"] = months.year
    if period:
        first, last = period
    elif len(months):
        first, last = int(months.year.min()), int(months.year.max()) + (1 if year_start > 1 else 0)
    else:
        first = last = None
    span = months[(months.named >= first) & (months.named <= last)] if first else months.iloc[0:0]
    finite = span[(span.blank == 0) & numpy.isfinite(span.value)]
    out = {
        "first_year": first, "last_year": last, "records": int(records.sum()),
        "repeated_years": [int(y) for y, n in records.items() if n > 1],
        "months": 12 * (last - first + 1) if first else 0, "values": len(finite),
        "blank": int((span.blank == 1).sum()), "not_finite": int(((span.blank == 0) & ~numpy.isfinite(span.value)).sum()),
    }
    out["missing"] = out["months"] - out["values"]
    out["monthly"] = []
    for month in range(1, 13):
        one = finite[finite.month == month]
        out["monthly"].append(dict(month=month, **figures(one.value, one.year)))
    sums = finite.groupby("named").value.agg(["sum", "count"])
    complete = sums[sums["count"] == 12]
    named = range(first, last + 1) if first else []
    totals = pandas.Series(complete["sum"].to_numpy(), index=complete.index.to_numpy())
    out["annual"] = dict(
        year_start=year_start,
        totals=[{"year": int(y), "total": t} for y, t in totals.items()],
        incomplete=[y for y in named if y not in totals.index],
        **figures(totals, pandas.Series(totals.index)))
    # The same percentiles from pandas' own quantile: numpy and pandas agree.
    if len(totals):
        for percent, value in zip(PERCENTS, totals.quantile([p / 100 for p in PERCENTS])):
            assert math.isclose(value, out["annual"]["p%d" % percent], rel_tol=RELATIVE, abs_tol=ABSOLUTE)
    descending = numpy.sort(finite.value.to_numpy())[::-1]
    probability = numpy.arange(1, len(descending) + 1) / (len(descending) + 1)
    out["fdc"] = {"Q%d" % q: (numpy.interp(q / 100, probability, descending) if len(descending) else None)
                  for q in EXCEEDED}
    out["fdc"]["curve"] = [[p, v] for p, v in zip(probability, descending)]
    return out


class Compare:
    """Compares a figure tree to the expected one, naming the place of a difference."""

    def __init__(self, test, seed):
        self.test, self.seed = test, seed

    def __call__(self, actual, expected, where):
        if isinstance(expected, dict):
            self.test.assertEqual(sorted(actual), sorted(expected), "%s (seed %d)" % (where, self.seed))
            for key in expected:
                self(actual[key], expected[key], "%s.%s" % (where, key))
        elif isinstance(expected, list):
            self.test.assertEqual(len(actual), len(expected), "%s (seed %d)" % (where, self.seed))
            for i, (a, e) in enumerate(zip(actual, expected)):
                self(a, e, "%s[%d]" % (where, i))
        elif expected is None or (isinstance(expected, float) and math.isnan(expected)):
            self.test.assertIsNone(actual, "%s (seed %d)" % (where, self.seed))
        elif isinstance(expected, str):
            self.test.assertEqual(actual, expected, "%s (seed %d)" % (where, self.seed))
        elif isinstance(expected, (int, numpy.integer)) and not isinstance(expected, bool):
            self.test.assertEqual(actual, int(expected), "%s (seed %d)" % (where, self.seed))
        else:
            self.test.assertIsNotNone(actual, "%s (seed %d)" % (where, self.seed))
            self.test.assertTrue(
                math.isclose(actual, float(expected), rel_tol=RELATIVE, abs_tol=ABSOLUTE),
                "%s: %r, numpy and pandas %r (seed %d)" % (where, actual, float(expected), self.seed))


class Stats(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qarlent-stats-")
        self.addCleanup(shutil.rmtree, self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def run_qarlent(self, *arguments, stdin=None):
        return subprocess.run([QARLENT, *arguments], cwd=self.dir, input=stdin, capture_output=True)

    def files(self, seed):
        """Random files of one seed: mixed values, ties, the first and last
        years of the table, one year alone, and an empty file."""
        rng = numpy.random.default_rng(seed)
        names = []
        for i in range(4):
            names.append("random%d.dat" % i)
            random_file(rng, self.path(names[-1]))
        random_file(rng, self.path("ties.dat"), ties=True)
        random_file(rng, self.path("ends.dat"), years=[1901, 1902, 2049, 2050])
        random_file(rng, self.path("alone.dat"), years=[int(rng.integers(1901, 2051))])
        open(self.path("empty.dat"), "w").close()
        return names + ["ties.dat", "ends.dat", "alone.dat", "empty.dat"]

    def exported(self, names):
        done = self.run_qarlent("export", *names)
        self.assertEqual(done.returncode, 0, done.stderr)
        table = pandas.read_csv(io.BytesIO(done.stdout), dtype={"value": str, "file": str},
                                keep_default_na=False)
        return {name: table[table.file == name] for name in names}

    def test_every_figure_agrees_with_numpy_and_pandas(self):
        for seed in SEEDS:
            names = self.files(seed)
            exports = self.exported(names)
            compare = Compare(self, seed)
            rng = numpy.random.default_rng(seed + 1000)
            first = int(rng.integers(1901, 2000))
            for options, year_start, period in [
                    ([], 1, None),
                    (["--year-start", "10"], 10, None),
                    (["-y", "4", "--period", "%d-%d" % (first, first + 50)], 4, (first, first + 50)),
                    (["--period", "2050"], 1, (2050, 2050))]:
                done = self.run_qarlent("stats", "--json", *options, *names)
                self.assertEqual(done.returncode, 0, done.stderr)
                result = json.loads(done.stdout)
                self.assertEqual(result["year_start"], year_start)
                self.assertEqual([f["path"] for f in result["files"]], names)
                expected = {name: expected_statistics(exports[name], year_start, period) for name in names}
                for name, actual in zip(names, result["files"]):
                    del actual["path"], actual["standard_input"]
                    compare(actual, expected[name], "%s %s" % (name, " ".join(options)))

                # The CSV holds the same figures, one a row.
                done = self.run_qarlent("stats", "--csv", "--curve", *options, *names)
                self.assertEqual(done.returncode, 0, done.stderr)
                rows = pandas.read_csv(io.BytesIO(done.stdout), dtype=str, keep_default_na=False)
                self.assertEqual(list(rows.columns), ["file", "section", "period", "statistic", "value"])
                for name in names:
                    self.compare_csv(compare, rows[rows.file == name], expected[name], name)

    def compare_csv(self, compare, rows, expected, name):
        def number(text):
            return None if text == "" else float(text)

        def of(section, period=""):
            part = rows[(rows.section == section) & (rows.period == period)]
            return {s: number(v) for s, v in zip(part.statistic, part.value)}

        summary = of("summary")
        for key in ["first_year", "last_year", "records", "months", "values", "missing", "blank", "not_finite"]:
            compare(summary[key], expected[key], name + " csv summary " + key)
        compare(summary["repeated_years"], len(expected["repeated_years"]), name + " csv repeated")
        for month in range(1, 13):
            figures = dict(expected["monthly"][month - 1])
            del figures["month"]
            compare(of("monthly", str(month)), figures, "%s csv month %d" % (name, month))
        annual = dict(expected["annual"])
        totals = rows[(rows.section == "annual") & (rows.period != "")]
        compare([[int(p), number(v)] for p, v in zip(totals.period, totals.value)],
                sorted([[t["year"], t["total"]] for t in annual["totals"]] + [[y, None] for y in annual["incomplete"]]),
                name + " csv totals")
        figures = of("annual")
        compare(figures.pop("complete_years"), len(annual["totals"]), name + " csv complete")
        compare(figures.pop("incomplete_years"), len(annual["incomplete"]), name + " csv incomplete")
        for key in ["year_start", "totals", "incomplete"]:
            del annual[key]
        compare(figures, annual, name + " csv annual")
        fdc = rows[rows.section == "fdc"]
        compare([[float(p), s, number(v)] for p, s, v in zip(fdc.period, fdc.statistic, fdc.value)],
                [[q / 100, "Q%d" % q, expected["fdc"]["Q%d" % q]] for q in EXCEEDED], name + " csv fdc")
        curve = rows[rows.section == "curve"]
        compare([[float(p), float(v)] for p, v in zip(curve.period, curve.value)], expected["fdc"]["curve"],
                name + " csv curve")

    def test_standard_input_the_table_and_the_warnings(self):
        rng = numpy.random.default_rng(FRESH_SEED)
        random_file(rng, self.path("flows.dat"), years=[1970, 1971, 1973], repeats=0)
        with open(self.path("flows.dat"), "a") as f:
            f.write("    1971 " + "   1.00 " * 12 + "\n")  # 1971 again, at line 4
        by_name = self.run_qarlent("stats", "--json", "flows.dat")
        with open(self.path("flows.dat"), "rb") as f:
            by_pipe = self.run_qarlent("stats", "--json", "-", stdin=f.read())
        self.assertEqual(by_name.returncode, 0)
        # The reading's finding: the year again, its records added as a run merges them.
        warning = b"flows.dat:4:5: warning: year 1971 is already on line 2: a run adds the two records\n"
        self.assertIn(warning, by_name.stderr)
        self.assertNotIn(b"error:", by_name.stderr)
        self.assertIn(warning.replace(b"flows.dat", b"standard input"), by_pipe.stderr)
        named, piped = json.loads(by_name.stdout), json.loads(by_pipe.stdout)
        self.assertEqual((piped["files"][0].pop("path"), piped["files"][0].pop("standard_input")), ("-", True))
        self.assertEqual((named["files"][0].pop("path"), named["files"][0].pop("standard_input")), ("flows.dat", False))
        self.assertEqual(named, piped)
        self.assertEqual(named["files"][0]["repeated_years"], [1971])

        # The table shows the same figures, the water years named as they are.
        table = self.run_qarlent("stats", "-y", "10", "flows.dat", "-o", "table.txt")
        self.assertEqual((table.returncode, table.stdout), (0, b""))
        with open(self.path("table.txt")) as f:
            text = f.read()
        self.assertIn("flows.dat: water years October-September, named by the calendar year they end in: 1970-1974\n", text)
        water = json.loads(self.run_qarlent("stats", "--json", "-y", "10", "flows.dat").stdout)["files"][0]
        january = [line.split() for line in text.splitlines() if line.split()[:1] == ["January"]][0]
        self.assertEqual(int(january[1]), water["monthly"][0]["n"])
        self.assertEqual(float(january[2]), water["monthly"][0]["mean"])
        q95 = [line.split() for line in text.splitlines() if line.split()[:1] == ["Q95"]]
        self.assertEqual(len(q95), 1)
        self.assertEqual((q95[0][1], float(q95[0][2])), ("95%", water["fdc"]["Q95"]))

    def test_usage_errors_and_a_failed_reading_write_nothing(self):
        with open(self.path("flows.dat"), "w") as f:
            f.write("    1970 " + "   1.00 " * 12 + "\n" + "    1971    1.X0 \n")
        with open(self.path("old.json"), "w") as f:
            f.write("old")
        for arguments, status, message in [
                (["--csv", "--json", "flows.dat"], 2, "qarlent stats: --csv and --json exclude each other\n"),
                (["--period", "1980-1970", "flows.dat"], 2,
                 "qarlent stats: --period: the period '1980-1970' ends before it starts\n"),
                (["-y", "10", "--period", "1900-2051", "flows.dat"], 2,
                 "qarlent stats: --period: the period '1900-2051' is not within 1901-2051\n"),
                ([], 2, "qarlent stats: no data file given\n"),
                (["-", "-"], 2, "qarlent stats: standard input ('-') can be read only once\n"),
                (["flows.dat"], 1, None), (["--lenient", "flows.dat"], 4, None)]:
            done = self.run_qarlent("stats", "-o", "old.json", *arguments)
            self.assertEqual(done.returncode, status, (arguments, done.stderr))
            if message:
                self.assertEqual(done.stderr.decode(), message)
            else:
                # Strict: the error finding, then the refusal; lenient: the
                # finding as a warning, then the failure the run ends with.
                self.assertRegex(done.stderr.decode(),
                                 r"^flows\.dat:2:1[0-9]: (error|warning): [^\n]+\nqarlent stats: [^\n]+\n$")
            with open(self.path("old.json")) as f:
                self.assertEqual(f.read(), "old")
        self.assertEqual(sorted(os.listdir(self.dir)), ["flows.dat", "old.json"])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
