"""The single rule on the program's periods: the interactive sweep's results, as spectra-batch
gives them for the bundled 21-record table, and the program's period grid itself."""
import unittest

import numpy as np

import spectra
from helpers import EXAMPLE_TABLE, SPECTRA, batch_table, bits


class legacy_periods(unittest.TestCase):
    def test_double_grid_is_j_over_200(self):
        t = spectra.legacy_periods()
        self.assertEqual(t.dtype, np.float64)
        self.assertEqual(t.shape, (2991,))
        np.testing.assert_array_equal(bits(t), bits(np.arange(10, 3001) / 200.0))

    def test_single_grid_is_index_times_stored_step(self):
        j = np.arange(10, 3001).astype(np.float32).astype(np.float64)
        expected = (j * np.float64(np.float32(0.005))).astype(np.float32).astype(np.float64)
        np.testing.assert_array_equal(bits(spectra.legacy_periods("single")), bits(expected))
        # The single grid is not the double one: 0.055 has no exact single.
        self.assertNotEqual(spectra.legacy_periods("single")[1], 0.055)


class single_rule_on_the_table(unittest.TestCase):
    def test_equals_the_sweep(self):
        records = spectra.read_record(EXAMPLE_TABLE)
        self.assertEqual(len(records), 21)
        periods = spectra.legacy_periods("single")
        dampings = [0.02, 0.05]
        rows = batch_table([EXAMPLE_TABLE], "--precision", "single", "--periods", "legacy",
                           "--damping", "0.02,0.05")
        key = lambda v: float(np.float32(v))
        acc = np.stack([r.acc for r in records])
        got = spectra.response_spectra(acc, records[0].dt, periods, dampings, precision="single")
        for s in SPECTRA:
            expected = np.array([[[rows[(r.name, key(d), t)][s] for t in periods]
                                  for d in dampings] for r in records])
            np.testing.assert_array_equal(bits(got[s]), bits(expected), s)
            # Each value a single, widened exactly.
            np.testing.assert_array_equal(got[s].astype(np.float32).astype(np.float64), got[s])


if __name__ == "__main__":
    unittest.main()
