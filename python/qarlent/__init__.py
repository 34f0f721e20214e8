"""Monthly flow files as pandas tables, with the core's exact numbers.

The functions read and write data files, run a combination, check files and
compute their statistics through the same code as the ``qarlent`` programs:
values are the binary32 numbers a run reads (``float32``), files are written
byte for byte as the programs write them, and every output appears whole or
not at all.

>>> import qarlent
>>> flows = qarlent.read("gauged_inflow.dat")            # doctest: +SKIP
>>> result = qarlent.combine(["gauged_inflow.dat", ("abstraction.dat", -1)],
...                          answer="combined.dat")     # doctest: +SKIP

Every call releases the GIL while it reads or writes files, may be made
from several threads at once, runs in the floating-point mode the core
needs and gives the caller's mode back, and changes no signal disposition.
"""

from __future__ import annotations

import json
import os
from dataclasses import dataclass, field
from typing import Any, Iterable, Optional, Sequence, Union

import numpy as np
import pandas as pd

from . import _core

__all__ = [
    "DataError",
    "Finding",
    "CombineResult",
    "Statistics",
    "read",
    "write",
    "combine",
    "check",
    "stats",
    "MONTHS",
    "__version__",
]

__version__: str = _core.VERSION

#: The month keys of the wide form, January first.
MONTHS = ("jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec")

_FULL_PERIOD = (_core.FIRST_YEAR, _core.LAST_YEAR)


class DataError(ValueError):
    """A data file that a run cannot read, or an answer it cannot write.

    Attributes:
        file: the file's name as given (``None`` when the failure names none).
        line: the 1-based line where the run stopped, or ``None``.
        column: the 1-based column of the offending byte or field, or ``None``.
        kind: what went wrong: ``"invalid_character"``, ``"out_of_range"``,
            ``"year_outside_table"``, ``"directory"``, ``"system"`` (a file
            that cannot be opened or read) or ``"too_wide"`` (an answer
            value wider than its columns).
        message: the one line the command line says for it
            (``FILE:LINE:COLUMN: WHAT``).
        status: the exit status the command line ends with for it.
    """

    def __init__(self, message: str, *, file: Optional[str] = None, line: Optional[int] = None,
                 column: Optional[int] = None, kind: str = "system", status: int = 12) -> None:
        super().__init__(message)
        self.file = file
        self.line = line
        self.column = column
        self.kind = kind
        self.message = message
        self.status = status

    @classmethod
    def _from_facts(cls, facts: dict) -> "DataError":
        return cls(facts["message"], file=os.fsdecode(facts["file"]) if facts["file"] else None,
                   line=facts["line"], column=facts["column"], kind=facts["kind"], status=facts["status"])


@dataclass(frozen=True)
class Finding:
    """One finding in a data file.

    Attributes:
        file: the file's name as given.
        line: the 1-based line, or ``None`` for the file as a whole.
        column: the 1-based column, or ``None``.
        kind: ``"error"`` (a run would stop, or misread data without a
            word) or ``"warning"`` (what a run passes over silently).
        message: what was found, without the place and the kind.
    """

    file: str
    line: Optional[int]
    column: Optional[int]
    kind: str
    message: str

    def __str__(self) -> str:
        place = self.file
        if self.line is not None:
            place += f":{self.line}"
            if self.column is not None:
                place += f":{self.column}"
        return f"{place}: {self.kind}: {self.message}"


def _finding(facts: tuple) -> Finding:
    file, line, column, kind, message = facts
    return Finding(os.fsdecode(file), line or None, column or None, kind, message)


def _flags(packed: bytes, rows: int) -> np.ndarray:
    """Flag bytes (blank for none) as strings, "" for none."""
    codes = np.frombuffer(packed, dtype="S1").reshape(rows, 12).astype(str)
    return np.where(codes == " ", "", codes)


def _wide(year: np.ndarray, value: np.ndarray, annual: np.ndarray, flags: np.ndarray,
          blank: Optional[np.ndarray]) -> pd.DataFrame:
    columns: dict = {"year": year.astype(np.int32)}
    for m, key in enumerate(MONTHS):
        columns[key] = value[:, m]
    columns["annual"] = annual
    for m, key in enumerate(MONTHS):
        columns[key + "_flag"] = flags[:, m]
    if blank is not None:
        for m, key in enumerate(MONTHS):
            columns[key + "_blank"] = blank[:, m]
    return pd.DataFrame(columns)


def read(path: Union[str, os.PathLike], *, wide: bool = False, lenient: bool = False,
         years: Optional[tuple] = None) -> pd.DataFrame:
    """Read a data or answer file as a run reads it.

    The records up to the end of the data, in file order (a year given twice
    stays twice, as ``qarlent export`` gives it). Values are the binary32
    numbers a run reads (``float32``); a blank value field is NaN with
    ``blank`` true (a run reads it as 0.0), as export's empty cell reads in
    pandas; a flag is ``"+"``, ``"#"``, ``"*"`` or ``""`` for none (a flag a
    run does not keep reads as none, with a finding).

    Args:
        path: the data file.
        wide: one row per record, with the columns of ``qarlent export
            --wide``: ``year``, ``jan`` ... ``dec``, ``annual`` (the twelve
            values added as a run adds them, blank fields 0.0), ``jan_flag``
            ... ``dec_flag``, ``jan_blank`` ... ``dec_blank``. Otherwise the
            long form: one row per record and month, ``year``, ``month``,
            ``value``, ``flag``, ``blank``.
        lenient: read as the dialogue does: an error finding (a field a
            run misreads, records after the end of the data, a shifted or
            separated table) is only a warning in ``df.attrs["findings"]``
            and the data are read up to where a run stops. By default such
            a file raises :class:`DataError` (status 1), as the batch front
            ends refuse it.
        years: ``(FIRST, LAST)``, the years of the run's table, as
            ``--years`` gives them to the command line (any four-digit
            years; ``None``: 1901-2050); a record of another year is an
            error.

    Returns:
        The table; ``df.attrs["findings"]`` holds the :class:`Finding`
        objects of what a run passes over (flags it does not keep, years
        given twice, lone CRs, lines after the end of the data).

    Raises:
        DataError: where a run stops reading the file (a character a field
            does not allow, a number beyond single precision, a year outside
            1901-2050, a file that cannot be read), with its file, line and
            column.
    """
    first, last = _FULL_PERIOD if years is None else (int(years[0]), int(years[1]))
    if not (1000 <= first <= last <= 9999):
        raise ValueError("years: (FIRST, LAST), four-digit years with FIRST <= LAST")
    got = _core.read(path, bool(lenient), first, last)
    if got["error"] is not None:
        raise DataError._from_facts(got["error"])
    year, value, blank = got["year"], got["value"], got["blank"]
    rows = len(year)
    value = np.where(blank, np.float32(np.nan), value).astype(np.float32)
    flags = _flags(got["flag"], rows)
    if wide:
        df = _wide(year, value, got["annual"], flags, blank)
    else:
        df = pd.DataFrame({
            "year": np.repeat(year, 12).astype(np.int32),
            "month": np.tile(np.arange(1, 13, dtype=np.int32), rows),
            "value": value.reshape(-1),
            "flag": flags.reshape(-1),
            "blank": blank.reshape(-1),
        })
    df.attrs["findings"] = [_finding(f) for f in got["findings"]]
    return df


def _long_columns(df: pd.DataFrame) -> tuple:
    """A table in either form as long columns: years, months, values, flags."""
    columns = {str(c).lower(): c for c in df.columns}
    if "file" in columns and df[columns["file"]].nunique() > 1:
        raise ValueError("a table may hold the rows of one file only")
    if "month" in columns:
        year = df[columns["year"]].to_numpy()
        month = df[columns["month"]].to_numpy()
        value = df[columns["value"]].to_numpy(dtype=np.float32)
        flag = df[columns["flag"]] if "flag" in columns else pd.Series([""] * len(df))
        flag = flag.to_numpy()
    elif all(key in columns for key in MONTHS):
        year = np.repeat(df[columns["year"]].to_numpy(), 12)
        month = np.tile(np.arange(1, 13), len(df))
        value = np.stack([df[columns[key]].to_numpy(dtype=np.float32) for key in MONTHS], axis=1).reshape(-1)
        flags = []
        for key in MONTHS:
            name = key + "_flag"
            flags.append(df[columns[name]].to_numpy() if name in columns else np.full(len(df), "", dtype=object))
        flag = np.stack(flags, axis=1).reshape(-1)
    else:
        raise ValueError("a table needs year, month and value columns (long form) "
                         "or year and jan ... dec (wide form)")
    codes = []
    for f in flag:
        text = "" if f is None or (isinstance(f, float) and np.isnan(f)) else str(f)
        if len(text) > 1:
            raise ValueError(f"flag {text!r}: a flag is one of '+', '#', '*' or none")
        codes.append(text or " ")
    blank = np.isnan(value)
    return (np.asarray(year, dtype=np.int64), np.asarray(month, dtype=np.int64), value,
            "".join(codes), blank)


def _render(df: pd.DataFrame) -> bytes:
    year, month, value, flag, blank = _long_columns(df)
    rendered, errors = _core.render(year, month, value, flag, blank)
    if errors:
        raise ValueError("the table cannot be written as a flow file: " + "; ".join(
            (f"row {row}: " if row is not None else "") + message for row, message in errors))
    return rendered


def write(df: pd.DataFrame, path: Union[str, os.PathLike]) -> None:
    """Write a table in either form as a flow file, as ``qarlent import`` does.

    The table is read by import's own reading (years 1901-2050, one row per
    year and month or per year, flags ``"+"``, ``"#"``, ``"*"`` or none,
    every value fitting 7 columns at two decimals) and rendered by its
    rendering: the answer-row layout, 114 columns and CR LF, the annual total
    added as a run adds it. A NaN value is a blank field (as import reads the
    empty cell pandas writes for it); the ``annual`` and ``blank`` columns
    are derived and not read. The file appears whole or not at all (written
    beside the target, synced and renamed over it).

    Raises:
        ValueError: a table import refuses, every problem named.
        OSError: the file cannot be written (the target is then untouched).
    """
    rendered = _render(df)
    try:
        _core.write_bytes(path, rendered)
    except RuntimeError as error:
        raise OSError(str(error)) from None


@dataclass
class CombineResult:
    """What one run of a combination gives.

    Attributes:
        rows: the answer rows in year order, gaps included, as a table of
            ``year``, ``jan`` ... ``dec``, ``annual`` and ``jan_flag`` ...
            ``dec_flag`` (values ``float32``, exactly the run's).
        average: the average line's value (``float32``): the mean of the
            annual totals as the run divides it.
        summary: the summary, as ``qarlent combine --json`` gives it.
        findings: the run's warnings, one line each.
    """

    rows: pd.DataFrame
    average: np.float32
    summary: dict
    findings: list = field(default_factory=list)


def _factor_text(factor: Any) -> str:
    if isinstance(factor, str):
        return factor
    if isinstance(factor, (bool, np.bool_)):
        raise TypeError("a factor is a number, a factor text or twelve of them")
    if isinstance(factor, (int, np.integer)):
        return str(int(factor))
    if isinstance(factor, (float, np.floating)):
        # The shortest decimal of the double: it reads back, as a factor
        # text, to the binary32 the double rounds to.
        return repr(float(factor))
    if isinstance(factor, Iterable):
        factors = [_factor_text(f) for f in factor]
        if len(factors) != 12 or any(":" in f for f in factors):
            raise ValueError("a factor per month takes twelve factors, January first")
        return ":".join(factors)
    raise TypeError(f"a factor is a number, a factor text or twelve of them, not {type(factor).__name__}")


def combine(sources: Sequence[Any], *, zero_negatives: bool = False, days_in_month: bool = False,
            answer: Optional[Union[str, os.PathLike]] = None, lenient: bool = False) -> CombineResult:
    """Run a combination, as ``qarlent combine`` runs it.

    Each source's values are multiplied by its factor and added month by
    month into one table of 1901-2050, in the order given.

    Args:
        sources: each a path (factor 1), ``(path, factor)``, ``(path,
            [twelve factors])`` (January first) or a DataFrame in either
            form of :func:`read` (``(DataFrame, factor)`` too). A factor is a
            number or a factor text as the command line takes it
            (``"0.35"``, ``"0:0:-0.2:..."``); a DataFrame is taken as
            :func:`write` would write it, and named ``<DataFrame N>`` (N its
            place among the sources, from 1) in the summary and in errors.
        zero_negatives: negative results become 0.0.
        days_in_month: each month's factor is first multiplied by the
            number of days of that month in the record's year.
        answer: where to write the answer rows, byte for byte what ``qarlent
            combine -o ANSWER`` writes (whole or not at all); ``None``
            writes nothing.
        lenient: accept an answer value too wide for its columns, as the
            dialogue does (the answer file then shows asterisks there).

    Returns:
        A :class:`CombineResult`.

    Raises:
        DataError: a data file the run stops at (its file, line and
            column), or (kind ``"too_wide"``, unless ``lenient``) an answer
            value too wide for its columns; nothing is written.
        ValueError: a source or factor the command line would refuse.
        OSError: the answer file cannot be written (it is then untouched).
    """
    if isinstance(sources, (str, os.PathLike, pd.DataFrame)):
        sources = [sources]
    given = []
    for place, source in enumerate(sources, start=1):
        factor: Any = 1
        if isinstance(source, tuple):
            if len(source) != 2:
                raise ValueError("a source is a path, (path, factor) or (path, [twelve factors])")
            source, factor = source
        text = _factor_text(factor)
        if isinstance(source, pd.DataFrame):
            given.append((f"<DataFrame {place}>", text, True, _render(source)))
        elif isinstance(source, (str, bytes, os.PathLike)):
            given.append((source, text, False, b""))
        else:
            raise TypeError(f"a source is a path or a DataFrame, not {type(source).__name__}")
    got = _core.combine(given, zero_negatives, days_in_month, answer, lenient)
    if got["usage"] is not None:
        raise ValueError(got["usage"])
    if got["error"] is not None:
        raise DataError._from_facts(got["error"])
    if got["unwritable"] is not None:
        raise DataError(got["unwritable"], kind="too_wide", status=1)
    if got["output"] is not None:
        raise OSError(got["output"])
    year = got["year"]
    rows = _wide(year, got["value"], got["annual"], _flags(got["flag"], len(year)), None)
    return CombineResult(rows=rows, average=np.float32(got["average"]), summary=json.loads(got["summary"]),
                         findings=list(got["warnings"]))


def check(paths: Union[str, os.PathLike, Sequence[Union[str, os.PathLike]]]) -> list:
    """Check data files as ``qarlent-check`` checks them.

    Every file is read to its end, going on after every problem; each
    problem is one :class:`Finding`, in file order, the files in the order
    given (``str(finding)`` is the line ``qarlent-check`` prints). A file
    that cannot be opened or read is a finding too, never an exception.

    Returns:
        A list of :class:`Finding`.
    """
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    findings = []
    for path in paths:
        (found,) = _core.check(path)
        findings.extend(_finding(f) for f in found)
    return findings


@dataclass
class Statistics:
    """The statistics of one data file, the figures of ``qarlent stats``.

    Attributes:
        summary: the span summarised (``first``, ``last``), the records,
            the ``repeated`` years, ``months``, ``values``, ``missing``,
            ``blank`` and ``not_finite``.
        monthly: one row per calendar month (``month`` 1-12): ``n``,
            ``mean``, ``sd``, ``min``, ``min_year``, ``max``, ``max_year``,
            ``p5`` ... ``p95``; NaN for a figure the values do not give.
        totals: the complete (calendar or water) years' totals: ``year``,
            ``total``.
        annual: the figures of the totals (a Series of the same names as
            ``monthly``'s columns).
        incomplete: the years of the span with a missing month.
        exceeded: the flows of the duration curve: ``percent``, ``flow``.
        curve: the duration curve: ``probability``, ``value``.
    """

    summary: dict
    monthly: pd.DataFrame
    totals: pd.DataFrame
    annual: pd.Series
    incomplete: list
    exceeded: pd.DataFrame
    curve: pd.DataFrame


def stats(path: Union[str, os.PathLike], *, year_start: int = 1,
          period: Optional[tuple] = None, lenient: bool = False) -> Statistics:
    """The statistics of a data file, as ``qarlent stats`` computes them.

    In double precision from the file's merged years (a year given twice
    summed as a run merges it), missing values left out of every figure.

    Args:
        path: the data file.
        year_start: 1 for calendar years; M (2-12) for water years from
            month M, named by the year they end in.
        period: ``(first, last)``: only those (calendar or water) years;
            ``None``: every year the file holds.

    Raises:
        DataError: where a run stops reading the file.
        ValueError: a year start outside 1-12 or a period outside the table.
    """
    if not 1 <= int(year_start) <= 12:
        raise ValueError("year_start: a month, 1 to 12")
    first, last = (0, 0) if period is None else (int(period[0]), int(period[1]))
    if period is not None:
        highest = _core.LAST_YEAR + (1 if year_start > 1 else 0)
        if not (_core.FIRST_YEAR <= first <= last <= highest):
            raise ValueError(f"period: FIRST <= LAST within {_core.FIRST_YEAR}-{highest}")
    got = _core.stats(path, int(year_start), first, last, bool(lenient))
    if got["error"] is not None:
        raise DataError._from_facts(got["error"])
    monthly = pd.DataFrame(got["monthly"])
    for name in ("n", "min_year", "max_year"):  # no year for a month without values
        monthly[name] = monthly[name].astype("Int64")
    monthly.insert(0, "month", np.arange(1, 13))
    return Statistics(
        summary=got["summary"],
        monthly=monthly,
        totals=pd.DataFrame(got["totals"], columns=["year", "total"]),
        annual=pd.Series(got["annual"]),
        incomplete=list(got["incomplete"]),
        exceeded=pd.DataFrame(got["exceeded"], columns=["percent", "flow"]),
        curve=pd.DataFrame(got["curve"], columns=["probability", "value"]),
    )
