"""target, scale and select: the codes' spectra, the closed-form factor, and the same suite as
spectra-select on the same spectra, bit for bit."""
import csv
import io
import os
import subprocess
import unittest

import numpy as np

import spectra
from helpers import TemporaryFolder, bits, make_records, tool

ASCE = "asce7:SDS=1.0,SD1=0.6,TL=8"


class target(unittest.TestCase):
    def test_corners(self):
        got = spectra.target(ASCE, [0, 0.06, 0.12, 0.6, 1, 8, 10])
        np.testing.assert_allclose(got, [0.4, 0.7, 1, 1, 0.6, 0.075, 0.048], rtol=1e-15)
        ec8 = spectra.target("ec8:TYPE=1,GROUND=C,AG=0.25g", np.array([[0, 0.4], [1, 5]]))
        self.assertEqual(ec8.shape, (2, 2))
        np.testing.assert_allclose(ec8[0], [0.2875, 0.71875], rtol=1e-15)
        self.assertTrue(np.isnan(ec8[1, 1]))
        in_m = spectra.target(ASCE, [0.3], units="m/s2")
        self.assertAlmostEqual(in_m[0], 9.80665, places=12)

    def test_errors(self):
        for definition in ("asce7:SDS=1", "ec8:TYPE=1,GROUND=C,AG=0.25", "nga"):
            with self.subTest(definition=definition), self.assertRaises(ValueError):
                spectra.target(definition, [1.0])
        with self.assertRaises(ValueError):
            spectra.target(ASCE, [1.0], units="furlongs")


class scale(unittest.TestCase):
    def test_closed_form(self):
        rng = np.random.default_rng(7)
        periods = np.geomspace(0.05, 5, 40)
        t = spectra.target(ASCE, periods)
        sa = t * rng.uniform(0.3, 3, (50, 1)) * np.exp(rng.normal(0, 0.2, (50, 40)))
        out = spectra.scale(sa, periods, ASCE, (0.2, 2), limits=(0.25, 4))
        inside = (periods >= 0.2) & (periods <= 2)
        want = np.exp(np.mean(np.log(t[inside]) - np.log(sa[:, inside]), axis=1))
        np.testing.assert_allclose(out["scale"], np.clip(want, 0.25, 4), rtol=1e-13)
        self.assertTrue(np.array_equal(out["limited"], (want < 0.25) | (want > 4)))
        misfit = np.sqrt(np.mean(
            (np.log(out["scale"][:, None] * sa[:, inside]) - np.log(t[inside])) ** 2, axis=1))
        np.testing.assert_allclose(out["misfit"], misfit, rtol=1e-12)

    def test_errors(self):
        p = [0.1, 1.0]
        for args in (([1.0, 2.0, 3.0], p, ASCE, (0.1, 1)), ([1.0, 2.0], [1.0, 0.1], ASCE, (0.1, 1)),
                     ([1.0, 2.0], p, [1.0], (0.1, 1)), ([1.0, 2.0], p, ASCE, (1, 0.1)),
                     ([1.0, 2.0], p, ASCE, (5, 6))):
            with self.subTest(args=args), self.assertRaises(ValueError):
                spectra.scale(*args)


class select(TemporaryFolder):
    def test_known_best_suite_and_event_cap(self):
        periods = np.array([0.1, 0.2, 0.3, 0.5, 1, 2, 3, 5])
        t = 1 / (1 + periods)
        w = np.array([9, 1, -1, 1, -1, 1, -1, 9])
        a = np.array([2.0, 0.5, 1.5, 3.0, 1.1, 0.9, 0.7, 20.0, 1.2, 0.3, 1.0, 1.3])
        e = np.array([0.30, 0.05, 0.10, 0.02, 0.20, 0.25, 0.04, 0.01, 0.15, 0.50, 0.08, 0.06])
        sa = t * a[:, None] * np.exp(e[:, None] * w)
        events = ["A", "A", "A", "A", "B", "B", "B", "C", "C", "D", "", ""]
        out = spectra.select(sa, periods, t, count=5, range=(0.2, 3))
        self.assertEqual(list(out["records"]), [3, 6, 1, 11, 10])
        np.testing.assert_allclose(out["misfit"], e[[3, 6, 1, 11, 10]], rtol=1e-10)
        capped = spectra.select(sa, periods, t, count=5, range=(0.2, 3), events=events,
                                max_per_event=1)
        self.assertEqual(list(capped["records"]), [3, 6, 11, 10, 8])

    def test_same_suite_as_the_program(self):
        files = make_records(self.folder, 16, 1500)
        table = os.path.join(self.folder, "spectra.csv")
        subprocess.run([tool("SPECTRA_BATCH"), "-p", "0,nga", "-o", table, *files], check=True,
                       capture_output=True)
        with open(table) as f:
            rows = list(csv.DictReader(f))
        names = list(dict.fromkeys(r["record"] for r in rows))
        periods = np.array([float(r["period_s"]) for r in rows if r["record"] == names[0]])
        psa = np.array([[float(r["psa_g"]) for r in rows if r["record"] == n] for n in names])
        definition = "ec8:TYPE=1,GROUND=C,AG=0.1g"
        result = os.path.join(self.folder, "suite.csv")
        run = subprocess.run([tool("SPECTRA_SELECT"), table, "--target", definition, "--t1", "0.8",
                              "--count", "7", "--suite-factor", "-o", result],
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(result) as f:
            chosen = list(csv.DictReader(f))
        out = spectra.select(psa, periods, definition, count=7, range=(0.16, 1.6), criterion="ec8",
                             suite_factor=True)
        self.assertTrue(out["passed"])
        self.assertEqual([names[k] for k in out["records"]], [r["record"] for r in chosen])
        self.assertTrue(np.array_equal(bits(out["scale"]),
                                       bits([float(r["scale"]) for r in chosen])))
        self.assertIn("mean at T = 0", run.stdout)


if __name__ == "__main__":
    unittest.main()
