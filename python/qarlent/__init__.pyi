import os
from dataclasses import dataclass
from typing import Any, Optional, Sequence, Union

import numpy as np
import pandas as pd

_Path = Union[str, os.PathLike]

__version__: str
MONTHS: tuple[str, ...]

class DataError(ValueError):
    file: Optional[str]
    line: Optional[int]
    column: Optional[int]
    kind: str
    message: str
    status: int
    def __init__(self, message: str, *, file: Optional[str] = ..., line: Optional[int] = ...,
                 column: Optional[int] = ..., kind: str = ..., status: int = ...) -> None: ...

@dataclass(frozen=True)
class Finding:
    file: str
    line: Optional[int]
    column: Optional[int]
    kind: str
    message: str

@dataclass
class CombineResult:
    rows: pd.DataFrame
    average: np.float32
    summary: dict[str, Any]
    findings: list[str]

@dataclass
class Statistics:
    summary: dict[str, Any]
    monthly: pd.DataFrame
    totals: pd.DataFrame
    annual: pd.Series
    incomplete: list[int]
    exceeded: pd.DataFrame
    curve: pd.DataFrame

def read(path: _Path, *, wide: bool = ..., lenient: bool = ...,
         years: Optional[tuple[int, int]] = ...) -> pd.DataFrame: ...
def write(df: pd.DataFrame, path: _Path) -> None: ...
def combine(sources: Sequence[Union[_Path, pd.DataFrame, tuple[Union[_Path, pd.DataFrame], Any]]], *,
            zero_negatives: bool = ..., days_in_month: bool = ..., answer: Optional[_Path] = ...,
            lenient: bool = ...) -> CombineResult: ...
def check(paths: Union[_Path, Sequence[_Path]]) -> list[Finding]: ...
def stats(path: _Path, *, year_start: int = ..., period: Optional[tuple[int, int]] = ...,
          lenient: bool = ...) -> Statistics: ...
