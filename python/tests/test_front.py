"""What a user meets first: records along the last axis, short or non-finite ones, a plain number
of periods, the units of the results, messages in Python's terms and running out of memory."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest
import warnings

import numpy as np

import spectra

DT = 0.01
ACC = np.sin(np.arange(600) * 0.07) * np.exp(-np.arange(600) * 0.004)


class shapes(unittest.TestCase):
    def test_records_of_fewer_than_2_samples_are_refused(self):
        for acc in (ACC[:, None], np.zeros(1), np.zeros((3, 0))):
            with self.subTest(shape=acc.shape):
                with self.assertRaisesRegex(ValueError, r"samples are the last axis.*acc\.T"):
                    spectra.response_spectra(acc, DT, [0.5])
        with self.assertRaisesRegex(ValueError, r"acc_y of shape \(2, 1\)"):
            spectra.rotd(np.zeros((2, 100)), np.zeros((2, 1)), DT, [0.5])

    def test_short_records_warn_naming_the_shape(self):
        pair = np.stack([ACC, ACC[::-1]]).T  # samples x 2: two records of 600 samples, transposed
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            spectra.response_spectra(pair, DT, [0.5])
        self.assertEqual(len(caught), 1)
        self.assertIn("(600, 2)", str(caught[0].message))
        self.assertIn("acc.T", str(caught[0].message))
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            spectra.response_spectra(pair.T, DT, [0.5])
            spectra.response_spectra(ACC[:16], DT, [0.5])
        self.assertEqual(caught, [])

    def test_non_finite_samples_are_refused(self):
        for bad in (np.nan, np.inf, -np.inf):
            acc = np.stack([ACC, ACC]).copy()
            acc[1, 7] = bad
            with self.subTest(value=bad):
                with self.assertRaisesRegex(ValueError, r"acc= holds .* at \[1, 7\]"):
                    spectra.response_spectra(acc, DT, [0.5])
                with self.assertRaisesRegex(ValueError, r"acc_x= holds .* at \[1, 7\]"):
                    spectra.rotd(acc, acc[::-1].copy(), DT, [0.5])

    def test_periods_may_be_a_number(self):
        one = spectra.response_spectra(ACC, DT, 0.5)
        listed = spectra.response_spectra(ACC, DT, [0.5])
        self.assertEqual(one["sa"].shape, ())
        self.assertEqual(one["sa"], listed["sa"][0])
        both = spectra.rotd(np.stack([ACC, ACC]), np.stack([ACC[::-1], ACC]), DT, 0.5)
        self.assertEqual(both["rotd50"].shape, (2,))

    def test_different_pair_counts_raise(self):
        with self.assertRaisesRegex(ValueError, "as many records"):
            spectra.rotd(np.zeros((3, 100)), np.zeros((2, 100)), DT, [0.5])
        with self.assertRaisesRegex(ValueError, "both"):
            spectra.rotd(np.zeros((3, 100)), np.zeros(100), DT, [0.5])


class units(unittest.TestCase):
    def test_units_name_every_result_as_spectra_batch_does(self):
        # (units=, sa and psa, sv and psv, sd, factor of sv, psv and sd against units=None)
        cases = [
            ("g", "g", "m_s", "m", 9.80665),
            ("m/s2", "m_s2", "m_s", "m", 1.0),
            ("cm/s2", "cm_s2", "cm_s", "cm", 1.0),
            ("gal", "cm_s2", "cm_s", "cm", 1.0),
            ("mm/s2", "mm_s2", "mm_s", "mm", 1.0),
        ]
        bare = spectra.response_spectra(ACC, DT, [0.0, 0.5, 2.0])
        self.assertEqual(bare["units"], {k: None for k in ("sa", "sv", "sd", "psa", "psv")})
        for unit, acc_unit, vel_unit, dis_unit, factor in cases:
            with self.subTest(units=unit):
                res = spectra.response_spectra(ACC, DT, [0.0, 0.5, 2.0], units=unit)
                self.assertEqual(res["units"], {"sa": acc_unit, "sv": vel_unit, "sd": dis_unit,
                                                "psa": acc_unit, "psv": vel_unit})
                for name in ("sa", "psa"):
                    np.testing.assert_array_equal(res[name], bare[name])
                for name in ("sv", "sd", "psv"):
                    np.testing.assert_array_equal(res[name], bare[name] * factor)
                pair = spectra.rotd(ACC, ACC[::-1], DT, [0.5], units=unit)
                self.assertEqual(pair["units"], {"rotd00": acc_unit, "rotd50": acc_unit,
                                                 "rotd100": acc_unit, "rotd00_angle": "deg",
                                                 "rotd100_angle": "deg"})
        pair = spectra.rotd(ACC, ACC[::-1], DT, [0.5])
        self.assertIsNone(pair["units"]["rotd50"])
        self.assertEqual(pair["units"]["rotd00_angle"], "deg")

    def test_unknown_unit_refused(self):
        with self.assertRaisesRegex(ValueError, r"units= must be one of g, m/s2"):
            spectra.response_spectra(ACC, DT, [0.5], units="furlongs/s2")

    def test_help_states_the_rules(self):
        for text in ("units=", "m_s", "9.80665", "acc.T", "MemoryError"):
            self.assertIn(text, spectra.__doc__)


class messages(unittest.TestCase):
    def test_reader_errors_name_python_arguments(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "one.txt")
            with open(path, "w") as f:
                f.write("0.1\n0.2\n0.3\n")
            with self.assertRaises(ValueError) as caught:
                spectra.read_record(path)
            self.assertIn("dt=", str(caught.exception))
            self.assertNotIn("--dt", str(caught.exception))

    def test_out_of_memory_raises_memory_error(self):
        child = textwrap.dedent("""
            import resource
            import numpy as np
            import spectra
            acc = np.ones((64, 1000))
            periods = np.linspace(0.01, 10, 2_000_000)
            soft, hard = resource.getrlimit(resource.RLIMIT_AS)
            resource.setrlimit(resource.RLIMIT_AS, (1 << 30, hard))
            try:
                spectra.response_spectra(acc, 0.01, periods)
            except MemoryError as e:
                print("MemoryError", e)
        """)
        run = subprocess.run([sys.executable, "-c", child], capture_output=True, text=True,
                             timeout=120)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("MemoryError", run.stdout)


if __name__ == "__main__":
    unittest.main()
