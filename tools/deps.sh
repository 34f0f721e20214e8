#!/usr/bin/env bash
# Installs what building and testing QARLENT needs, when it is missing.
# Usage: tools/deps.sh [--test | --package]
#   --package: the tools that build and check the Debian package and the archives
#   --test: those, and the test, benchmark and fuzzing tools
set -euo pipefail

missing=()
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_file() { [ -e "$1" ]; }

have_cmd cmake || missing+=(cmake)
have_cmd g++ || missing+=(g++)
have_cmd make || missing+=(make)
have_file /usr/include/CLI/CLI.hpp || missing+=(libcli11-dev)  # the command line's parser (header-only)
have_file /usr/include/nlohmann/json.hpp || missing+=(nlohmann-json3-dev)  # the run summary's JSON (header-only)
have_file /usr/include/nettle/sha2.h || missing+=(nettle-dev)  # the inputs' SHA-256 in the report (static library)
# The Python module (python/), which the package holds: pybind11 and Python's headers.
have_file /usr/include/pybind11/pybind11.h || missing+=(pybind11-dev python3-pybind11)
have_file "$(/usr/bin/python3 -c 'import sysconfig; print(sysconfig.get_path("include"))' 2>/dev/null)/Python.h" ||
  missing+=(python3-dev)
if [ "${1:-}" = "--test" ] || [ "${1:-}" = "--package" ]; then
  have_cmd dpkg-shlibdeps || missing+=(dpkg-dev)
  have_cmd file || missing+=(file)
  have_cmd lintian || missing+=(lintian)
  have_cmd git || missing+=(git)
fi
if [ "${1:-}" = "--test" ]; then
  have_file /usr/include/gtest/gtest.h || missing+=(libgtest-dev)
  have_file /usr/include/benchmark/benchmark.h || missing+=(libbenchmark-dev)
  have_cmd clang++ || missing+=(clang)
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || missing+=(libclang-rt-dev)
  have_cmd setpriv || missing+=(util-linux)
  # Charts and the report: an XML parser reads them back, real renderers draw them.
  have_file /usr/include/pugixml.hpp || missing+=(libpugixml-dev)
  have_file /usr/include/png.h || missing+=(libpng-dev)
  have_cmd rsvg-convert || missing+=(librsvg2-bin)
  have_cmd chromium || missing+=(chromium)
  # CSV export and import: pandas reads and writes the tables.
  /usr/bin/python3 -c 'import pandas' >/dev/null 2>&1 || missing+=(python3-pandas)
  # The Python module's tests and its pip build from the source tree.
  /usr/bin/python3 -c 'import numpy' >/dev/null 2>&1 || missing+=(python3-numpy)
  /usr/bin/python3 -c 'import pytest' >/dev/null 2>&1 || missing+=(python3-pytest)
  /usr/bin/python3 -c 'import setuptools, wheel' >/dev/null 2>&1 || missing+=(python3-setuptools python3-wheel)
  /usr/bin/python3 -c 'import ensurepip' >/dev/null 2>&1 || missing+=(python3-venv)
  /usr/bin/python3 -m pip --version >/dev/null 2>&1 || missing+=(python3-pip)
  # The answer file's fault injection tests run the program under strace.
  have_cmd strace || missing+=(strace)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
