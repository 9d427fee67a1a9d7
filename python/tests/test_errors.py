"""Bad arguments raise ValueError with the engine's message; the module never crashes."""
import unittest

import numpy as np

import spectra

ACC = np.sin(np.arange(400) * 0.1)


class bad_arguments(unittest.TestCase):
    def test_value_errors(self):
        good = dict(acc=ACC, dt=0.01, periods=[0.1, 1.0])
        # (changed arguments, a part of the message)
        cases = [
            (dict(acc=np.zeros((2, 3, 4))), "1-D (one record) or 2-D"),
            (dict(acc=np.float64(1.0)), "not 0-D"),
            (dict(acc=np.zeros(0)), "at least 2 are needed"),
            (dict(acc=np.zeros((2, 0))), "at least 2 are needed"),
            (dict(acc=["a", "b"]), "convertible to an array of float64"),
            (dict(dt=-0.01), "dt= must be a sampling interval in s above 0"),
            (dict(dt=0.0), "dt= must be a sampling interval in s above 0"),
            (dict(dt=float("nan")), "dt= must be a sampling interval in s above 0"),
            (dict(periods=[0.1, float("nan")]), "a period must be 0 or more and finite"),
            (dict(periods=[-1.0]), "a period must be 0 or more and finite"),
            (dict(periods=[float("inf")]), "a period must be 0 or more and finite"),
            (dict(periods=[]), "no periods"),
            (dict(periods=[[0.1, 0.2]]), "periods must be a number or 1-D"),
            (dict(damping=1.0), "a damping ratio must be at least 0 and below 1"),
            (dict(damping=[0.05, -0.01]), "a damping ratio must be at least 0 and below 1"),
            (dict(damping=float("nan")), "a damping ratio must be at least 0 and below 1"),
            (dict(damping=[]), "no dampings"),
            (dict(damping=[[0.05]]), "damping must be a number or 1-D"),
            (dict(spectra=("sa", "pga")), "unknown spectrum \"pga\""),
            (dict(spectra=()), "spectra names none"),
            (dict(spectra=(1,)), "spectra must be names"),
            (dict(precision="float"), "precision must be"),
            (dict(start="zero"), "start must be"),
            (dict(tail=-1.0), "it must be 0 or more and finite"),
            (dict(tail=float("inf")), "it must be 0 or more and finite"),
            (dict(threads=-1), "threads must be 0 or more"),
        ]
        for change, message in cases:
            with self.subTest(change=change):
                with self.assertRaises(ValueError) as caught:
                    spectra.response_spectra(**{**good, **change})
                self.assertIn(message, str(caught.exception))

    def test_wrong_types_raise_type_error(self):
        with self.assertRaises(TypeError):
            spectra.response_spectra(ACC, "0.01", [0.1])
        with self.assertRaises(TypeError):
            spectra.response_spectra(ACC, 0.01, [0.1], threads=1.5)

    def test_legacy_periods_bad_precision(self):
        with self.assertRaisesRegex(ValueError, "precision must be"):
            spectra.legacy_periods("half")


if __name__ == "__main__":
    unittest.main()
