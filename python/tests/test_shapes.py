"""Shapes, dtypes, memory layouts and the inputs left as they were."""
import unittest

import numpy as np

import spectra
from helpers import SPECTRA, bits

DT = 0.01
PERIODS = np.array([0.0, 0.1, 0.5, 2.0])


def records(count=3, samples=800):
    t = np.arange(samples) * DT
    return np.stack([np.sin((5.0 + k) * t) * np.exp(-0.3 * t) * 0.2 for k in range(count)])


class shapes(unittest.TestCase):
    def test_axes_dropped_as_documented(self):
        acc = records()
        # (acc, damping, expected shape)
        cases = [
            (acc[0], 0.05, (4,)),
            (acc[0], [0.05], (1, 4)),
            (acc[0], np.array([0.02, 0.05, 0.1]), (3, 4)),
            (acc, 0.05, (3, 4)),
            (acc, np.float32(0.05), (3, 4)),
            (acc, [0.02, 0.05], (3, 2, 4)),
            (acc[:1], 0.05, (1, 4)),
            (acc[:0], 0.05, (0, 4)),
        ]
        for a, damping, shape in cases:
            with self.subTest(acc=a.shape, damping=damping):
                res = spectra.response_spectra(a, DT, PERIODS, damping)
                self.assertEqual(sorted(res), sorted(SPECTRA + ("units",)))
                for s in SPECTRA:
                    self.assertEqual(res[s].shape, shape)
                    self.assertEqual(res[s].dtype, np.float64)

    def test_rows_and_cells_agree(self):
        acc = records()
        full = spectra.response_spectra(acc, DT, PERIODS, [0.02, 0.05])
        for r in range(3):
            for d, damping in enumerate([0.02, 0.05]):
                one = spectra.response_spectra(acc[r], DT, PERIODS, damping)
                for s in SPECTRA:
                    np.testing.assert_array_equal(bits(one[s]), bits(full[s][r, d]))

    def test_chosen_spectra_only(self):
        acc = records()[0]
        self.assertEqual(list(spectra.response_spectra(acc, DT, PERIODS, spectra="sd")), ["sd", "units"])
        res = spectra.response_spectra(acc, DT, PERIODS, spectra=["psa", "sa", "psa"])
        self.assertEqual(sorted(res), ["psa", "sa", "units"])

    def test_any_dtype_and_layout_same_values(self):
        acc = records()
        reference = spectra.response_spectra(acc, DT, PERIODS, [0.05, 0.1])
        wide = np.zeros((3, 1600))
        wide[:, ::2] = acc
        readonly = acc.copy()
        readonly.flags.writeable = False
        # Every one holds the same float64 values as acc.
        layouts = {
            "fortran": np.asfortranarray(acc),
            "strided columns": wide[:, ::2],
            "rows backwards": acc[::-1].copy()[::-1],
            "samples backwards": acc[:, ::-1].copy()[:, ::-1],
            "read-only": readonly,
            "list": acc.tolist(),
            "float32 of exact values": np.round(acc * 1024).astype(np.float32) / 1024,
        }
        for name, a in layouts.items():
            with self.subTest(layout=name):
                expected = reference
                if name.startswith("float32"):
                    expected = spectra.response_spectra(np.asarray(a, np.float64), DT, PERIODS,
                                                        [0.05, 0.1])
                res = spectra.response_spectra(a, DT, PERIODS, np.array([0.05, 0.1])[::1])
                for s in SPECTRA:
                    np.testing.assert_array_equal(bits(res[s]), bits(expected[s]))
        ints = spectra.response_spectra(np.array([0, 1, -2, 3, 0], np.int16), DT, [0.2])
        floats = spectra.response_spectra(np.array([0.0, 1.0, -2.0, 3.0, 0.0]), DT, [0.2])
        np.testing.assert_array_equal(bits(ints["sa"]), bits(floats["sa"]))

    def test_strided_periods_and_dampings(self):
        acc = records()[0]
        periods = np.repeat(PERIODS, 2)[::2]
        dampings = np.array([0.02, 9.0, 0.05, 9.0])[::2]
        res = spectra.response_spectra(acc, DT, periods, dampings)
        ref = spectra.response_spectra(acc, DT, PERIODS.copy(), [0.02, 0.05])
        np.testing.assert_array_equal(bits(res["sa"]), bits(ref["sa"]))

    def test_inputs_never_modified(self):
        acc = records()
        periods = PERIODS.copy()
        dampings = np.array([0.02, 0.05])
        saved = [acc.copy(), periods.copy(), dampings.copy()]
        for precision in ("double", "single"):
            spectra.response_spectra(acc, DT, periods, dampings, precision=precision, tail=1.0)
        for before, after in zip(saved, [acc, periods, dampings]):
            np.testing.assert_array_equal(bits(before), bits(after))

    def test_threads_change_nothing(self):
        acc = records(5, 500)
        reference = spectra.response_spectra(acc, DT, PERIODS, threads=1)
        for threads in (None, 0, 2, 7):
            res = spectra.response_spectra(acc, DT, PERIODS, threads=threads)
            np.testing.assert_array_equal(bits(res["sd"]), bits(reference["sd"]))

    def test_nan_samples_are_refused(self):
        acc = records()[0].copy()
        acc[10] = np.nan
        with self.assertRaisesRegex(ValueError, r"acc= holds nan at \[10\]"):
            spectra.response_spectra(acc, DT, [0.5])


if __name__ == "__main__":
    unittest.main()
