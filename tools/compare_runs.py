#!/usr/bin/env python3
"""Runs two builds of the qarlent dialogue on the same random data files and
replies and compares what each gives: standard output, standard error, exit
status and the answer file's bytes.

Usage: tools/compare_runs.py REFERENCE CANDIDATE [--runs N] [--seed S] [--keep DIR] [--stderr-apart] [--batch]

With --batch the runs are of the subcommands instead (combine, report, plot,
export and check, with random sources, factors and options), and every
file a run leaves is compared too.

Each run happens in a fresh scratch directory (one for each binary, with the
same files), so the runs cannot see each other. A difference prints the seed
of that run and the first bytes that differ; --keep keeps those directories.
A run whose factor replies have more than 19 significant digits may
differ on purpose: such a factor is now converted from every digit, where
the reference kept only the first 19. Such runs are counted apart when
they differ in nothing but those numbers (the answer file and the average
line of standard output), and
with --stderr-apart so are runs that differ in standard error alone (a
diagnostic worded anew). The exit status is 1 when any other run differs."""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

VALUE_SHAPES = [
    lambda r: f"{r.uniform(-999, 9999):7.2f}",
    lambda r: f"{r.randint(-99999, 999999):7d}",
    lambda r: " " * 7,
    lambda r: r.choice(["  12.34", "   1234", "      5", "    -.5", " 1 2 5 ", "1.5E+02", "   1+2 ",
                        "  1.5-2", "  1.5E ", "     . ", "    NaN", "  -inf ", "0.0001 ", "  -0.00"]),
]
BROKEN_VALUES = ["  12,50", " 1.2.3 ", " 12-3x ", "1.0E+39", "  1\t2  ", "   abc ", "1E-5000"]
FLAGS = [" ", " ", " ", " ", "+", "#", "*", "X", "-"]


def data_line(r):
    year = r.choice([f"{r.randint(1901, 2050):4d}"] * 8 + [f"{r.randint(1850, 2100):4d}", "   0", "    ",
                                                            "195.", "  57", "19 5"])
    line = r.choice(["    ", "ABCD", " 12 "]) + year + r.choice([" ", "x"])
    months = r.randint(0, 12)
    for _ in range(months):
        value = r.choice(VALUE_SHAPES)(r)[:7].rjust(7)
        if r.random() < 0.01:
            value = r.choice(BROKEN_VALUES)
        line += value + r.choice(FLAGS)
    if r.random() < 0.1:
        line += "".join(r.choice("abc 123") for _ in range(r.randint(0, 30)))
    return line


def data_file(r):
    lines = [data_line(r) for _ in range(r.randint(0, 12))]
    if r.random() < 0.2:
        lines.insert(r.randint(0, len(lines)), "")
    ends = r.choice(["\n", "\r\n", "\n", "\r"])
    text = ends.join(lines)
    if lines and r.random() < 0.8:
        text += ends
    return text.encode("latin-1")


def factor_reply(r):
    return r.choice([
        "1.0", "1", "2.5", "-1", "0", "0.5", "3*2", ", ", "/", "  \n1.5", "", "abc\n1", "1.5E+02", "NaN",
        "121600.0351562499999999", "331.0015411376953124999999", "1.000000000000000000001",
        f"{r.uniform(-10, 10):.{r.randint(0, 25)}f}", "'1'\n2", "1e-50", "-inf",
    ])


def significant_digits(reply):
    """Significant digits of the first value of a factor reply (0 for none)."""
    digits = ""
    for c in reply.strip().split("\n")[-1].strip().split(",")[0].split("/")[0].split(" ")[0]:
        if c in "eEdDqQ":
            break
        if c.isdigit():
            digits += c
    return len(digits.lstrip("0").rstrip("0"))


def scenario(r, names):
    """Replies (text) and the files to create {name: bytes}."""
    files = {}
    replies = []
    long_factors = []
    answer = r.choice(["answer.txt", "answer.txt", "", "out/answer.txt", "answer.txt ", " lead.txt", "dir/"])
    replies.append(answer)
    if answer == "":
        replies.append(r.choice(["", "named.txt"]))
        replies.append("named.txt")
    if r.random() < 0.1:
        files["answer.txt"] = b"old content that is longer than nothing\r\n" * r.randint(1, 200)
    for _ in range(r.randint(1, 3)):
        for _ in range(r.choice([0, 0, 0, 1, 2])):
            replies.append(r.choice(["missing.dat", "", "   ", "dir", "a//b"]))
        name = r.choice(names)
        files[name] = data_file(r)
        replies.append(name)
        factor = factor_reply(r)
        replies.append(factor)
        long_factors.append(significant_digits(factor) > 19)
        replies.append(r.choice(["Y", "y", "yes"]))
    replies[-1] = r.choice(["N", "n", "", "no"])
    replies.append(r.choice(["Y", "N", "y", ""]))
    text = "\n".join(replies) + "\n"
    if r.random() < 0.1:
        text = text[: r.randint(0, len(text))]  # replies that end early
    return text.encode("latin-1"), files, any(long_factors)


def without_average(stdout):
    """Standard output without its average line, which a factor's last digits can move."""
    return b"".join(line for line in stdout.splitlines(keepends=True) if not line.startswith(b"THE AVERAGE VALUE"))


def run_one(binary, directory, replies, files):
    os.makedirs(directory)
    os.makedirs(os.path.join(directory, "dir"))
    os.makedirs(os.path.join(directory, "out"))
    for name, content in files.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(content)
    done = subprocess.run([binary], input=replies, cwd=directory, capture_output=True, timeout=20)
    answer = {}
    for name in ("answer.txt", "named.txt", " lead.txt", "answer.txt ", "out/answer.txt"):
        path = os.path.join(directory, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                answer[name] = f.read()
    return done.stdout, done.stderr, done.returncode, answer


def factor_argument(r):
    """A SOURCE argument's factor part: none, one number or twelve."""
    one = lambda: (r.choice(["1,5", "x", ""]) if r.random() < 0.02 else
                   r.choice(["1", "-1", "0.35", "2.5", "86400", "0", "1e3", "-0.2", "nan", "inf", "0.0864"]))
    return r.choice(["", "", "=" + one(), "=" + one(), "=" + ":".join(one() for _ in range(12))])


def batch_scenario(r, names):
    """Arguments of one subcommand run, and the files to create {name: bytes}."""
    files = {name: data_file(r) for name in names if r.random() < 0.9}
    sources = [r.choice(names + ["missing.dat"] * (r.random() < 0.05)) + factor_argument(r)
               for _ in range(r.randint(1, 4))]
    options = [o for o, p in (("-z", 0.3), ("-d", 0.2)) if r.random() < p]
    command = r.choice(["combine", "combine", "combine", "report", "plot", "export", "check"])
    if command == "combine":
        out = r.choice(["answer.txt", "answer.txt", "-", "a.dat"])
        if r.random() < 0.2:
            files["answer.txt"] = b"old content\r\n" * r.randint(1, 20)
        arguments = ["combine", "-o", out] + options + [o for o, p in (("--json", 0.3), ("-q", 0.1)) if r.random() < p]
        arguments += sources
    elif command == "report":
        arguments = ["report", "-o", r.choice(["report.html", "-"])] + options + sources
    elif command == "plot":
        kind = r.choice(["monthly", "annual", "heatmap"])
        files_drawn = [s.split("=")[0] for s in sources][: 1 if kind == "heatmap" else 4]
        arguments = ["plot", "-k", kind, "-o", r.choice(["chart.svg", "-"])] + files_drawn
    elif command == "export":
        drawn = [s.split("=")[0] for s in sources]
        arguments = ["export"] + (["--wide"] if r.random() < 0.3 else []) + ["-o", r.choice(["out.csv", "-"])]
        arguments += drawn[:1] if "--wide" in arguments else drawn
    else:
        arguments = ["check"] + (["--quiet"] if r.random() < 0.3 else []) + [s.split("=")[0] for s in sources]
    return arguments, files


def run_batch_one(binary, directory, arguments, files):
    os.makedirs(directory)
    for name, content in files.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(content)
    done = subprocess.run([binary] + arguments, stdin=subprocess.DEVNULL, cwd=directory, capture_output=True,
                          timeout=20)
    left = {}
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                left[name] = f.read()
    return done.stdout, done.stderr, done.returncode, left


def main_batch(args, reference, candidate):
    names = ["a.dat", "b.dat", "flows.txt"]
    differing = 0
    statuses = {}
    scratch = tempfile.mkdtemp(prefix="qarlent-compare-")
    try:
        for n in range(args.runs):
            seed = args.seed * 1000003 + n
            r = random.Random(seed)
            arguments, files = batch_scenario(r, names)
            one = run_batch_one(reference, os.path.join(scratch, f"{n}-ref"), arguments, files)
            statuses[one[2]] = statuses.get(one[2], 0) + 1
            two = run_batch_one(candidate, os.path.join(scratch, f"{n}-new"), arguments, files)
            if one != two:
                differing += 1
                what = [part for part, a, b in zip(("stdout", "stderr", "status", "files"), one, two) if a != b]
                print(f"run {n} (seed {seed}, qarlent {' '.join(arguments)}) differs in {', '.join(what)}")
                for part, a, b in zip(("stdout", "stderr", "status", "files"), one, two):
                    if a != b:
                        print(f"  {part}: reference {a!r:.300}\n  {part}: candidate {b!r:.300}")
            shutil.rmtree(os.path.join(scratch, f"{n}-ref"))
            shutil.rmtree(os.path.join(scratch, f"{n}-new"))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"{args.runs} subcommand runs: {args.runs - differing} identical, {differing} differing")
    print("exit statuses of the reference: " + ", ".join(f"{s}: {c}" for s, c in sorted(statuses.items())))
    return 1 if differing else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("reference")
    parser.add_argument("candidate")
    parser.add_argument("--runs", type=int, default=1000)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--keep", help="keep the directories of differing runs here")
    parser.add_argument("--stderr-apart", action="store_true",
                        help="count runs that differ in standard error alone apart (a diagnostic worded anew)")
    parser.add_argument("--batch", action="store_true", help="run the subcommands instead of the dialogue")
    args = parser.parse_args()
    reference = os.path.abspath(args.reference)
    candidate = os.path.abspath(args.candidate)
    if args.batch:
        return main_batch(args, reference, candidate)
    names = ["a.dat", "b.dat", "flows.txt"]
    differing = 0
    expected = 0
    stderr_only = 0
    statuses = {}
    scratch = tempfile.mkdtemp(prefix="qarlent-compare-")
    try:
        for n in range(args.runs):
            seed = args.seed * 1000003 + n
            r = random.Random(seed)
            replies, files, long_factor = scenario(r, names)
            one = run_one(reference, os.path.join(scratch, f"{n}-ref"), replies, files)
            statuses[one[2]] = statuses.get(one[2], 0) + 1
            two = run_one(candidate, os.path.join(scratch, f"{n}-new"), replies, files)
            same_but_stderr = one[0] == two[0] and one[2] == two[2] and one[3] == two[3]
            if one == two:
                pass
            elif args.stderr_apart and same_but_stderr:
                stderr_only += 1
            elif (long_factor and without_average(one[0]) == without_average(two[0]) and one[2] == two[2]
                  and (args.stderr_apart or one[1] == two[1])):
                expected += 1
            else:
                differing += 1
                what = [part for part, a, b in zip(("stdout", "stderr", "status", "answer"), one, two) if a != b]
                print(f"run {n} (seed {seed}) differs in {', '.join(what)}")
                for part, a, b in zip(("stdout", "stderr", "status", "answer"), one, two):
                    if a != b:
                        print(f"  {part}: reference {a!r:.300}\n  {part}: candidate {b!r:.300}")
                if args.keep:
                    for side in ("ref", "new"):
                        shutil.copytree(os.path.join(scratch, f"{n}-{side}"), os.path.join(args.keep, f"{n}-{side}"))
                    with open(os.path.join(args.keep, f"{n}-replies"), "wb") as f:
                        f.write(replies)
            shutil.rmtree(os.path.join(scratch, f"{n}-ref"))
            shutil.rmtree(os.path.join(scratch, f"{n}-new"))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    same = args.runs - differing - expected - stderr_only
    print(f"{args.runs} runs: {same} identical, {expected} differing with a factor of more than 19 digits, "
          + (f"{stderr_only} differing in standard error alone, " if args.stderr_apart else "")
          + f"{differing} differing otherwise")
    print("exit statuses of the reference: " + ", ".join(f"{s}: {c}" for s, c in sorted(statuses.items())))
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
