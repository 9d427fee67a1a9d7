"""Shared pieces of the module's tests: synthetic records and the CSV of spectra-batch."""
import csv
import io
import os
import subprocess
import tempfile
import unittest

import numpy as np

SPECTRA = ("sa", "sv", "sd", "psa", "psv")
SOURCE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE_TABLE = os.path.join(SOURCE, "..", "..", "examples", "example.csv")


def tool(name):
    """Returns the path of a built program given by the environment, or skips the test."""
    path = os.environ.get(name)
    if not path or not os.access(path, os.X_OK):
        raise unittest.SkipTest(f"{name} not set to a built program: run the tests through ctest")
    return path


def make_records(folder, count, samples):
    """Writes `count` synthetic AT2 records of `samples` values into `folder`; returns their paths."""
    subprocess.run([tool("SPECTRA_MAKE_RECORDS"), folder, str(count), str(samples)], check=True,
                   stdout=subprocess.DEVNULL)
    return [os.path.join(folder, f"rec{k:05d}.AT2") for k in range(count)]


def batch_table(files, *options):
    """Runs spectra-batch with the long layout; returns {(record, damping, period): row}, the
    numbers parsed exactly (float32 first under --precision single, as they were printed)."""
    out = subprocess.run([tool("SPECTRA_BATCH"), "--layout", "long", *options, *files],
                         check=True, capture_output=True, text=True).stdout
    single = "single" in options
    parse = (lambda t: float(np.float32(t))) if single else float
    rows = {}
    for row in csv.DictReader(io.StringIO(out)):
        key = (row["record"], parse(row["damping"]), parse(row["period_s"]))
        # The columns name their units (sa_g, sv_m_s), or none where the records' unit is unknown.
        rows[key] = {name.split("_")[0]: parse(text) for name, text in row.items()
                     if name.split("_")[0] in SPECTRA}
    return rows


def bits(a):
    """Returns the bit patterns of float64 values, so that -0 and NaN compare exactly."""
    return np.ascontiguousarray(a, dtype=np.float64).view(np.uint64)


class TemporaryFolder(unittest.TestCase):
    """A test case with a fresh folder, removed afterwards."""

    def setUp(self):
        self._folder = tempfile.TemporaryDirectory()
        self.folder = self._folder.name
        self.addCleanup(self._folder.cleanup)
