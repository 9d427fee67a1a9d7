"""response_spectra against spectra-batch on the same records and options, bit for bit."""
import unittest

import numpy as np

import spectra
from helpers import SPECTRA, TemporaryFolder, batch_table, bits, make_records

# (precision, start, tail, dampings, periods) as spectra-batch takes them.
CASES = [
    ("double", "legacy", 0.0, "0.05", "legacy"),
    ("single", "legacy", 0.0, "0.05", "legacy"),
    ("double", "rest", 0.0, "0,0.02,0.05,0.3", "0,0.01,0.1,0.37,1,2.5,10"),
    ("single", "rest", 0.0, "0,0.02,0.05,0.3", "0,0.01,0.1,0.37,1,2.5,10"),
    ("double", "legacy", 3.5, "0.05,0.1", "0.02,0.5,4,20"),
    ("single", "legacy", 3.5, "0.05,0.1", "0.02,0.5,4,20"),
    ("double", "legacy", 0.0, "0.05", "log:0.01:10:97"),
]


# The records are in g: spectra-batch gives Sv, PSV and Sd in m/s and m, each value times
# 9.80665 in double, rounded to single under the single rule.
def in_m(values, spectrum, precision):
    if spectrum in ("sa", "psa"):
        return values
    scaled = values * 9.80665
    return scaled.astype(np.float32).astype(np.float64) if precision == "single" else scaled


class same_as_batch(TemporaryFolder):
    def test_every_option(self):
        files = make_records(self.folder, 3, 1700)
        records = [spectra.read_record(f)[0] for f in files]
        for precision, start, tail, dampings, periods in CASES:
            with self.subTest(precision=precision, start=start, tail=tail, dampings=dampings,
                              periods=periods):
                rows = batch_table(files, "--precision", precision, "--start", start, "--tail",
                                   str(tail), "--damping", dampings, "--periods", periods)
                names = [r.name for r in records]
                damping = [float(d) for d in dampings.split(",")]
                if periods == "legacy":
                    grid = list(spectra.legacy_periods(precision))
                elif periods.startswith("log:"):
                    # Printed shortest in double, so read back exactly.
                    grid = [k[2] for k in rows if k[0] == names[0] and k[1] == damping[0]]
                else:
                    grid = [float(t) for t in periods.split(",")]
                # Under the single rule spectra-batch prints dampings and periods as singles.
                key = (lambda v: float(np.float32(v))) if precision == "single" else float
                self.assertEqual(len(rows), len(names) * len(damping) * len(grid))
                expected = {s: np.array([[[rows[(n, key(d), key(t))][s] for t in grid]
                                          for d in damping] for n in names]) for s in SPECTRA}
                kwargs = dict(precision=precision, start=start, tail=tail, damping=damping)
                stacked = spectra.response_spectra(np.stack([r.acc for r in records]),
                                                   records[0].dt, grid, **kwargs)
                for i, r in enumerate(records):
                    one = spectra.response_spectra(r.acc, r.dt, grid, **kwargs)
                    for s in SPECTRA:
                        np.testing.assert_array_equal(bits(in_m(one[s], s, precision)),
                                                      bits(expected[s][i]), s)
                for s in SPECTRA:
                    np.testing.assert_array_equal(bits(in_m(stacked[s], s, precision)),
                                                  bits(expected[s]), s)


if __name__ == "__main__":
    unittest.main()
