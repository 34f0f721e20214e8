#!/usr/bin/env python3
"""qarlent export and import as users run them: pandas reads the long and
the wide export of an answer file and of data files, and every value, flag
and annual total agrees bit for bit with the files; CSV that pandas writes
with a spreadsheet's usual settings imports to the same flow file; a CSV
with an error gives the error and no file; usage errors give status 2; an
interrupted system call changes nothing, and the file size limit is a
failure with its message, never the end of the process.

Usage: csv_commands_test.py QARLENT_BIN EXAMPLES_DIR
"""
import io
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy
import pandas

QARLENT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.environ.get("QARLENT_BIN", "qarlent"))
EXAMPLES = sys.argv[2] if len(sys.argv) > 2 else "examples"
MONTHS = ["jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"]


def bits(values):
    """The binary32 bit patterns of `values`, for exact comparison."""
    return numpy.asarray(values, dtype=numpy.float64).astype(numpy.float32).view(numpy.uint32).tolist()


def answer_rows(path):
    """Year, twelve value texts and twelve flags of each row of a flow file."""
    rows = []
    with open(path, "rb") as f:
        for line in f.read().decode("ascii").split("\r\n"):
            if not line.strip():
                continue
            values = [line[8 * m + 1:8 * m + 8] for m in range(1, 13)]
            flags = [line[8 * m + 8] if len(line) > 8 * m + 8 else " " for m in range(1, 13)]
            rows.append((int(line[4:8]), values, flags))
    return rows


class Commands(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qarlent-csv-commands-")
        self.addCleanup(shutil.rmtree, self.dir)  # also when the rest of setUp fails
        for name in os.listdir(EXAMPLES):
            shutil.copy(os.path.join(EXAMPLES, name), self.dir)
        # The bundled run: combined.dat = gauged - abstraction + 0.35 tributary.
        with open(os.path.join(self.dir, "replies.txt"), "rb") as replies:
            subprocess.run([QARLENT], stdin=replies, stdout=subprocess.DEVNULL, cwd=self.dir, check=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def run_qarlent(self, *arguments, stdin=None):
        return subprocess.run([QARLENT, *arguments], cwd=self.dir, input=stdin, capture_output=True)

    def test_pandas_reads_the_long_export_value_for_value(self):
        done = self.run_qarlent("export", "combined.dat", "gauged_inflow.dat", "-o", "long.csv")
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        flows = pandas.read_csv(self.path("long.csv"), keep_default_na=False, na_values={"value": [""]})
        self.assertEqual(list(flows.columns), ["file", "year", "month", "value", "flag", "blank"])
        for name in ["combined.dat", "gauged_inflow.dat"]:
            rows = flows[flows.file == name]
            expected = answer_rows(self.path(name))
            self.assertEqual(len(rows), 12 * len(expected))
            self.assertEqual(rows.year.tolist(), [year for year, _, _ in expected for _ in range(12)])
            self.assertEqual(rows.month.tolist(), list(range(1, 13)) * len(expected))
            self.assertEqual(bits(rows.value), bits([float(v) for _, values, _ in expected for v in values]))
            self.assertEqual(rows.flag.tolist(), [f.strip() for _, _, flags in expected for f in flags])
            self.assertEqual(rows.blank.tolist(), [0] * len(rows))

    def test_pandas_reads_the_wide_export_with_its_annual_totals(self):
        done = self.run_qarlent("export", "--wide", "combined.dat", "-o", "wide.csv")
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        wide = pandas.read_csv(self.path("wide.csv"), keep_default_na=False)
        expected = answer_rows(self.path("combined.dat"))
        self.assertEqual(wide.year.tolist(), [year for year, _, _ in expected])
        for m, month in enumerate(MONTHS):
            self.assertEqual(bits(wide[month]), bits([float(values[m]) for _, values, _ in expected]))
            self.assertEqual(wide[month + "_flag"].tolist(), [flags[m].strip() for _, _, flags in expected])
        # The annual total as a run adds the values: binary32, January first.
        totals = []
        for _, values, _ in expected:
            total = numpy.float32(0)
            for v in values:
                total = numpy.float32(total + numpy.float32(float(v)))
            totals.append(float(total))
        self.assertEqual(bits(wide.annual), bits(totals))

    def test_spreadsheet_settings_import_to_the_same_flow_file(self):
        self.run_qarlent("export", "gauged_inflow.dat", "-o", "long.csv")
        flows = pandas.read_csv(self.path("long.csv"))
        # As a European spreadsheet writes it: semicolons, decimal commas, a byte order mark, CR LF.
        flows.to_csv(self.path("european.csv"), sep=";", decimal=",", encoding="utf-8-sig", index=False,
                     lineterminator="\r\n")
        # As pandas writes it by default: commas, points, LF, the index as an unnamed first column.
        flows.to_csv(self.path("default.csv"))
        with open(self.path("european.csv"), "rb") as f:
            self.assertTrue(f.read().startswith(b"\xef\xbb\xbffile;year;month;value;flag;blank\r\n"))
        # A wide table made by pandas from the long one, tab-separated.
        values = flows.pivot(index="year", columns="month", values="value")
        values.columns = MONTHS
        flags = flows.pivot(index="year", columns="month", values="flag")
        flags.columns = [month + "_flag" for month in MONTHS]
        values.join(flags).to_csv(self.path("wide.csv"), sep="\t")
        for name in ["european.csv", "default.csv", "wide.csv"]:
            done = self.run_qarlent("import", name, "-o", name + ".dat")
            self.assertEqual((done.returncode, done.stderr), (0, b""), name)
            with open(self.path(name + ".dat"), "rb") as imported, open(self.path("gauged_inflow.dat"), "rb") as data:
                imported_rows = imported.read().split(b"\r\n")
                data_rows = data.read().split(b"\r\n")
            # The records byte for byte; the import adds the annual total after column 105.
            self.assertEqual([row[:105] for row in imported_rows], [row[:105] for row in data_rows], name)
            self.assertTrue(all(len(row) == 114 for row in imported_rows[:-1]), name)

    def test_tables_as_pandas_prints_and_names_them_import_to_the_same_flow_file(self):
        self.run_qarlent("export", "gauged_inflow.dat", "-o", "long.csv")
        flows = pandas.read_csv(self.path("long.csv"), keep_default_na=False)
        values = flows.pivot(index="year", columns="month", values="value")
        values.columns = MONTHS
        flags = flows.pivot(index="year", columns="month", values="flag")
        flags.columns = [month + "_flag" for month in MONTHS]
        wide = values.join(flags).reset_index()
        # The long table printed by to_string(), its index column unnamed (without the flags, which are
        # mostly empty strings and print as nothing).
        with open(self.path("printed.txt"), "w") as f:
            f.write(flows[["year", "month", "value"]].to_string())
        # With a named index: the pivot from the long table, and the wide table indexed by year.
        with open(self.path("pivot.txt"), "w") as f:
            f.write(flows.pivot(index="year", columns="month", values="value").to_string())
        with open(self.path("indexed.txt"), "w") as f:
            f.write(values.to_string())
        # Month columns as French, German and Spanish sheets name them, with a total pandas adds.
        names = {
            "french.csv": ["janv.", "févr.", "mars", "avr.", "mai", "juin", "juil.", "août", "sept.", "oct.", "nov.",
                           "déc."],
            "german.csv": ["Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August", "September",
                           "Oktober", "November", "Dezember"],
            "spanish.csv": ["ENE", "FEB", "MAR", "ABR", "MAY", "JUN", "JUL", "AGO", "SEPT", "OCT", "NOV", "DIC"],
        }
        for name, months in names.items():
            sheet = wide.rename(columns=dict(zip(MONTHS, months)))
            sheet["Total"] = values.sum(axis=1).round(2).values
            sheet.to_csv(self.path(name), sep=";", decimal=",", index=False, encoding="utf-8")
        with open(self.path("gauged_inflow.dat"), "rb") as data:
            data_rows = [row[:105] for row in data.read().split(b"\r\n")]
        for name in ["french.csv", "german.csv", "spanish.csv"]:
            done = self.run_qarlent("import", name, "-o", name + ".dat")
            self.assertEqual((done.returncode, done.stderr), (0, b""), name)
            with open(self.path(name + ".dat"), "rb") as imported:
                self.assertEqual([row[:105] for row in imported.read().split(b"\r\n")], data_rows, name)
        for name in ["printed.txt", "pivot.txt", "indexed.txt"]:
            done = self.run_qarlent("import", name, "-o", name + ".dat")
            self.assertEqual((done.returncode, done.stderr), (0, b""), name)
            self.assertEqual([values for _, values, _ in answer_rows(self.path(name + ".dat"))],
                             [values for _, values, _ in answer_rows(self.path("gauged_inflow.dat"))], name)
        # A total off by more than 12 x 0.005 is a warning, and the sum of the months is written.
        sheet = wide.rename(columns=dict(zip(MONTHS, names["german.csv"])))
        sheet["Sum"] = values.sum(axis=1).values + 0.07
        sheet.iloc[1:].to_csv(self.path("off.csv"), index=False)
        done = self.run_qarlent("import", "off.csv", "-o", "off.dat")
        self.assertEqual(done.returncode, 0)
        self.assertTrue(re.fullmatch(rb"off\.csv:2:\d+: warning: the total '[-0-9.]+' differs from the months' sum"
                                     rb" [-0-9.]+ by more than 12 x 0\.005: the flow file holds [-0-9.]+\n",
                                     done.stderr.split(b"\n", 1)[0] + b"\n"), done.stderr)
        self.assertEqual(done.stderr.count(b"\n"), len(sheet) - 1)
        with open(self.path("off.dat"), "rb") as f:
            self.assertEqual([row[:105] for row in f.read().split(b"\r\n")], data_rows[1:])

    def test_one_file_of_a_long_export_of_several_and_names_that_are_not_utf8(self):
        latin1 = b"caf\xe9.dat"
        shutil.copy(self.path("tributary.dat"), os.path.join(self.dir.encode(), latin1))
        done = subprocess.run([QARLENT, "export", "gauged_inflow.dat", latin1, "-o", "several.csv"], cwd=self.dir,
                              capture_output=True)
        # tributary's gap, a warning of the reading, its name shown escaped.
        self.assertEqual((done.returncode, done.stderr),
                         (0, b"caf\\xE9.dat:9:5: warning: year 1979 missing: a run writes a zero row for it\n"))
        flows = pandas.read_csv(self.path("several.csv"), keep_default_na=False)  # UTF-8, as pandas reads by default
        self.assertEqual(list(flows.columns), ["file", "year", "month", "value", "flag", "blank", "file_hex"])
        self.assertEqual(sorted(set(flows.file)), ["caf\ufffd.dat", "gauged_inflow.dat"])
        self.assertEqual(set(flows[flows.file == "gauged_inflow.dat"].file_hex), {""})
        self.assertEqual({bytes.fromhex(h) for h in flows[flows.file != "gauged_inflow.dat"].file_hex}, {latin1})
        # Without a choice: one error and the names to choose from; with --file, that file's rows.
        done = self.run_qarlent("import", "several.csv")
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"choose one with --file NAME\n", done.stderr)
        for name, data in [(b"gauged_inflow.dat", "gauged_inflow.dat"), (latin1, "tributary.dat")]:
            done = subprocess.run([QARLENT, "import", "--file", name, "several.csv", "-o", "one.dat"], cwd=self.dir,
                                  capture_output=True)
            self.assertEqual((done.returncode, done.stderr), (0, b""), name)
            with open(self.path("one.dat"), "rb") as imported, open(self.path(data), "rb") as original:
                self.assertEqual([row[:105] for row in imported.read().split(b"\r\n")],
                                 [row[:105] for row in original.read().split(b"\r\n")], name)
        os.remove(self.path("one.dat"))
        done = self.run_qarlent("import", "--file", "absent.dat", "several.csv", "-o", "one.dat")
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr, "several.csv:1:1: error: no rows of file 'absent.dat': the table holds "
                         "'gauged_inflow.dat', 'caf\\xE9.dat'\nqarlent import: nothing written\n".encode("latin-1"))
        self.assertFalse(os.path.exists(self.path("one.dat")))

    def test_import_export_import_gives_the_same_file(self):
        first = self.run_qarlent("import", "-", stdin=b'year month value\n 1950 1 -46\n"1950" "2" "0.525"')
        self.assertEqual(first.returncode, 0)
        for shape in [[], ["--wide"]]:
            exported = self.run_qarlent("export", *shape, "-", stdin=first.stdout)
            again = self.run_qarlent("import", "-", stdin=exported.stdout)
            self.assertEqual((again.returncode, again.stderr), (0, b""), shape)
            self.assertEqual(again.stdout, first.stdout, shape)
        self.assertTrue(first.stdout.endswith(b"   -45.48\r\n"), first.stdout)

    def test_a_csv_with_an_error_gives_the_error_and_no_file(self):
        with open(self.path("bad.csv"), "w") as f:
            f.write("year,month,value\n1950,1,12.5\n1950,2,1e5\n")
        done = self.run_qarlent("import", "bad.csv", "-o", "out.dat")
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr.decode(), "bad.csv:3:8: error: value '1e5' does not fit 7 columns at two decimals"
                         " (-999.99 to 9999.99)\nqarlent import: nothing written\n")
        self.assertFalse(os.path.exists(self.path("out.dat")))
        # Each kind of error, as a spreadsheet user would make it.
        kinds = {
            "year,month,value\n1950,1,10000\n": "bad.csv:2:8: error: value '10000' does not fit 7 columns",
            "year,month,value\n1900,1,1\n": "bad.csv:2:1: error: year '1900' is outside 1901-2050",
            "year,month,value\n1950,1,1\n1950,1,2\n": "bad.csv:3:6: error: month 1 of 1950 is already on line 2",
            "year;month;value\n1950;1;1.234,5\n": "bad.csv:2:8: error: value '1.234,5' is not a number",
            "year,month,value,flag\n1950,1,1,X\n": "bad.csv:2:10: error: flag 'X' is not blank",
        }
        for text, error in kinds.items():
            with open(self.path("bad.csv"), "w") as f:
                f.write(text)
            done = self.run_qarlent("import", "bad.csv", "-o", "out.dat")
            self.assertEqual(done.returncode, 1, text)
            self.assertTrue(done.stderr.decode().startswith(error), done.stderr)
            self.assertFalse(os.path.exists(self.path("out.dat")), text)
        # An existing output is left as it was.
        done = self.run_qarlent("import", "bad.csv", "-o", "combined.dat")
        self.assertEqual(done.returncode, 1)
        self.assertEqual(answer_rows(self.path("combined.dat"))[0][0], 1971)

    def test_export_reports_what_a_run_passes_over_and_fails_where_it_stops(self):
        with open(self.path("ends.dat"), "wb") as f:
            f.write(b"    1950    1.00\r\n\r\n    1951    2.00\r\n")
        # Records after the end of the data: an error, refused; --lenient exports what a run reads.
        done = self.run_qarlent("export", "ends.dat")
        self.assertEqual(done.returncode, 1)
        self.assertIn("ends.dat:2:1: error: ", done.stderr.decode())
        self.assertEqual(done.stdout, b"")
        done = self.run_qarlent("export", "--lenient", "ends.dat")
        self.assertEqual(done.returncode, 0)
        self.assertIn("ends.dat:2:1: warning: ", done.stderr.decode())
        self.assertNotIn("error:", done.stderr.decode())
        flows = pandas.read_csv(io.BytesIO(done.stdout))
        self.assertEqual(flows.year.unique().tolist(), [1950])
        with open(self.path("stops.dat"), "wb") as f:
            f.write(b"    1950    1.00\r\n    1850    2.00\r\n")
        done = self.run_qarlent("export", "--lenient", "gauged_inflow.dat", "stops.dat", "-o", "out.csv")
        self.assertEqual(done.returncode, 4)  # the level of a year outside the table, as a run ends
        self.assertTrue(done.stderr.decode().endswith("stops.dat:2:5: error: year 1850 is outside 1901-2050: a run "
                                                      "stops here\nqarlent export: nothing written\n"), done.stderr)
        self.assertFalse(os.path.exists(self.path("out.csv")))

    def test_a_scenario_past_2050_exports_and_imports_with_its_years(self):
        # 1950-2100, the years at the edges of the dialogue's table included.
        with open(self.path("scenario.dat"), "w") as f:
            for year in range(1950, 2101):
                f.write("    %4d " % year + "".join("%7.2f " % (year / 100 + m / 4) for m in range(12)) + "\n")
        refused = self.run_qarlent("export", "scenario.dat", "-o", "out.csv")
        self.assertEqual(refused.returncode, 1)  # an error of the reading: nothing written
        self.assertTrue(refused.stderr.decode().startswith("scenario.dat:102:5: error: year 2051 is outside 1901-2050"),
                        refused.stderr)
        self.assertFalse(os.path.exists(self.path("out.csv")))
        done = self.run_qarlent("export", "--years", "1950-2100", "scenario.dat", "-o", "out.csv")
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        flows = pandas.read_csv(self.path("out.csv"))
        self.assertEqual(flows.year.unique().tolist(), list(range(1950, 2101)))
        self.assertEqual(bits(flows[flows.year == 2100].value), bits([21 + m / 4 for m in range(12)]))
        outside = self.run_qarlent("import", "out.csv", "-o", "back.dat")
        self.assertEqual(outside.returncode, 1)
        self.assertIn("error: year '2051' is outside 1901-2050", outside.stderr.decode())
        self.assertFalse(os.path.exists(self.path("back.dat")))
        back = self.run_qarlent("import", "--years", "1950-2100", "out.csv", "-o", "back.dat")
        self.assertEqual(back.returncode, 0, back.stderr)
        self.assertEqual(back.stderr.decode(), "qarlent import: warning: the flow file holds years outside 1901-2050:"
                         " the dialogue and programs of 1901-2050 cannot read it\n")
        combined = self.run_qarlent("combine", "--years", "1950-2100", "-q", "-o", "combined.dat", "scenario.dat")
        self.assertEqual(combined.returncode, 0, combined.stderr)
        with open(self.path("back.dat"), "rb") as a, open(self.path("combined.dat"), "rb") as b:
            self.assertEqual(a.read(), b.read())
        narrow = self.run_qarlent("import", "--years", "1950-2099", "out.csv", "-o", "back2.dat")
        self.assertEqual(narrow.returncode, 1)
        self.assertIn("error: year '2100' is outside 1950-2099", narrow.stderr.decode())
        usage = self.run_qarlent("export", "--years", "2100-1950", "scenario.dat")
        self.assertEqual((usage.returncode, usage.stdout), (2, b""))

    def test_standard_streams_and_usage_errors(self):
        with open(self.path("tributary.dat"), "rb") as f:
            data = f.read()
        exported = self.run_qarlent("export", "-", stdin=data)
        self.assertEqual(exported.returncode, 0)
        imported = self.run_qarlent("import", "-", stdin=exported.stdout)
        self.assertEqual(imported.returncode, 0)
        self.assertEqual([row[:105] for row in imported.stdout.split(b"\r\n")],
                         [row[:105] for row in data.split(b"\r\n")])
        for arguments in [["export"], ["export", "--wide", "a.dat", "b.dat"], ["import"], ["import", "--bogus"],
                          ["export", "gauged_inflow.dat", "-o", "no/such/dir/out.csv"]]:
            done = self.run_qarlent(*arguments)
            self.assertEqual(done.returncode, 2, arguments)
            self.assertEqual(done.stderr.count(b"\n"), 1, done.stderr)
        for command in ["export", "import"]:
            done = self.run_qarlent(command, "--help")
            self.assertEqual(done.returncode, 0)
            self.assertIn(b"Exit status", done.stdout)

    def test_the_file_size_limit_fails_cleanly_and_keeps_the_old_output(self):
        with open(self.path("combined.dat"), "rb") as f:
            old = f.read()

        def limited():
            resource.setrlimit(resource.RLIMIT_FSIZE, (1024, 1024))

        for arguments in [["export", "gauged_inflow.dat", "tributary.dat", "-o", "combined.dat"],
                          ["import", "long.csv", "-o", "combined.dat"]]:
            if arguments[0] == "import":
                self.run_qarlent("export", "gauged_inflow.dat", "-o", "long.csv")
            done = subprocess.run([QARLENT, *arguments], cwd=self.dir, capture_output=True, preexec_fn=limited)
            self.assertEqual(done.returncode, 12, arguments)  # not the signal's 128 + SIGXFSZ
            self.assertEqual(done.stderr.split(b"\n")[-2], b"qarlent %s: cannot write 'combined.dat': File too large" %
                             arguments[0].encode(), arguments)
            with open(self.path("combined.dat"), "rb") as f:
                self.assertTrue(f.read() == old, arguments)

    def test_an_interrupted_system_call_changes_nothing(self):
        if shutil.which("strace") is None:
            self.skipTest("strace is not installed")
        self.run_qarlent("export", "gauged_inflow.dat", "-o", "long.csv")
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":")  # no leak check under a tracer
        check = os.path.join(os.path.dirname(QARLENT), "qarlent-check")
        calls = "openat,read,write,pread64,newfstatat,fstat,statx,access,fchmod,fsync,linkat,rename,lseek,fcntl"
        for program in [[QARLENT, "export", "gauged_inflow.dat", "-o", "out.csv"],
                        [QARLENT, "export", "--wide", "-", "-o", "out.csv"],
                        [QARLENT, "import", "long.csv", "-o", "out.csv"],
                        [check, "long.csv"], [check, "tributary.dat"]]:
            def run(*tracing):
                if os.path.exists(self.path("out.csv")):
                    os.remove(self.path("out.csv"))
                with open(self.path("tributary.dat"), "rb") as data:
                    done = subprocess.run(["strace", "-qq", *tracing, *program], cwd=self.dir, stdin=data, env=env,
                                          capture_output=True)
                if not os.path.exists(self.path("out.csv")):
                    return done.returncode, done.stdout, done.stderr, None
                with open(self.path("out.csv"), "rb") as written:
                    return done.returncode, done.stdout, done.stderr, written.read()

            clean = run("-o", self.path(".trace"), "-e", "trace=" + calls)
            with open(self.path(".trace")) as f:
                trace = f.read().splitlines()
            # The program's own calls: from the first one on a file of the test on.
            start = next(i for i, line in enumerate(trace) if re.search(r'"[^"]*(\.csv|\.dat|/dev/stdin)"', line))
            seen = {}
            for i, line in enumerate(trace):
                name = re.match(r"(\w+)\(", line).group(1)
                seen[name] = seen.get(name, 0) + 1
                # Findings and messages go through the C library's streams, which take an
                # interrupted write for a failure; a program without signal handlers never
                # sees one there.
                if i < start or line.startswith(("write(1,", "write(2,")):
                    continue
                interrupted = run("-o", "/dev/null", "-e", "trace=" + name, "-e",
                                  "inject=%s:error=EINTR:when=%d" % (name, seen[name]))
                self.assertEqual(interrupted, clean, "%s: EINTR for %s" % (program[1:], line))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
