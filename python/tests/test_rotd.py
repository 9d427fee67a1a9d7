"""rotd against spectra-batch --rotd on the same pair, bit for bit, and its shapes."""
import csv
import io
import subprocess
import unittest

import numpy as np

import spectra
from helpers import TemporaryFolder, bits, make_records, tool


class rotd(TemporaryFolder):
    def test_same_as_batch(self):
        files = make_records(self.folder, 2, 1500)
        x, y = (spectra.read_record(f)[0] for f in files)
        for precision in ("double", "single"):
            with self.subTest(precision=precision):
                out = subprocess.run(
                    [tool("SPECTRA_BATCH"), "--precision", precision, "--periods", "0,0.1,1,3",
                     "--rotd", "0,50,100", "--pair", ",".join(files), "--spectra", "psa"],
                    check=True, capture_output=True, text=True).stdout
                pair = [r for r in csv.reader(io.StringIO(out)) if "+" in r[0]]
                got = spectra.rotd(x.acc, y.acc, x.dt, [0, 0.1, 1, 3], 0.05, (0, 50, 100),
                                   precision=precision)
                self.assertEqual(len(pair), 4)
                for k, row in enumerate(pair):
                    # row: record, damping, period, psa, rotd00, rotd50, rotd100, two angles
                    for name, text in zip(("rotd00", "rotd50", "rotd100"), row[4:7]):
                        want = float(np.float32(text)) if precision == "single" else float(text)
                        self.assertEqual(bits(got[name][k]), bits(want), (name, k))
                    self.assertEqual(got["rotd00_angle"][k], float(row[7]))
                    self.assertEqual(got["rotd100_angle"][k], float(row[8]))

    def test_shapes_and_errors(self):
        rng = np.random.default_rng(4)
        x = rng.normal(size=(3, 400))
        y = rng.normal(size=(3, 400))
        out = spectra.rotd(x, y, 0.01, [0.2, 1.0], damping=[0.02, 0.05], percentiles=[50, 84.5])
        self.assertEqual(sorted(out), ["rotd00_angle", "rotd100_angle", "rotd50", "rotd84.5", "units"])
        self.assertEqual(out["rotd50"].shape, (3, 2, 2))
        self.assertEqual(spectra.rotd(x[0], y[0], 0.01, [1.0])["rotd100"].shape, (1,))
        with self.assertRaisesRegex(ValueError, "percentile"):
            spectra.rotd(x[0], y[0], 0.01, [1.0], percentiles=[101])
        with self.assertRaisesRegex(ValueError, "both"):
            spectra.rotd(x, y[0], 0.01, [1.0])


if __name__ == "__main__":
    unittest.main()
