"""measures, fas, eas and histories against numpy's own computations, closed forms and
response_spectra; their units, shapes and errors."""
import math
import unittest

import numpy as np

import spectra

G = 9.80665


def record(n=3000, seed=1, scale=1.0):
    rng = np.random.default_rng(seed)
    t = np.arange(n)
    return rng.normal(scale=scale, size=n) * np.exp(-3.0 * t / n) * np.sin(np.pi * t / n)


def cumulative(values, dt):
    """The trapezoidal integral from 0 at every sample."""
    out = np.zeros_like(values)
    out[1:] = np.cumsum((values[:-1] + values[1:]) / 2 * dt)
    return out


class measures(unittest.TestCase):
    def test_against_numpy(self):
        dt = 0.01
        acc = record(scale=0.1)  # in g
        got = spectra.measures(acc, dt, units="g")
        a = acc * G
        v = cumulative(a, dt)
        d = cumulative(v, dt)
        husid = cumulative(a * a, dt)
        self.assertAlmostEqual(got["pga"], np.abs(acc).max(), delta=1e-15)
        self.assertAlmostEqual(got["pgv"] / np.abs(v).max(), 1, delta=1e-12)  # m/s for g
        self.assertAlmostEqual(got["pgd"] / np.abs(d).max(), 1, delta=1e-12)  # m
        self.assertAlmostEqual(got["ia"] / (math.pi / (2 * G) * husid[-1]), 1, delta=1e-12)
        self.assertAlmostEqual(got["cav"] / cumulative(np.abs(a), dt)[-1], 1, delta=1e-12)
        t = np.arange(len(a)) * dt
        for name, lo, hi in (("d5_75", 0.05, 0.75), ("d5_95", 0.05, 0.95), ("d20_80", 0.2, 0.8)):
            expected = np.interp(hi * husid[-1], husid, t) - np.interp(lo * husid[-1], husid, t)
            self.assertAlmostEqual(got[name], expected, delta=1e-9, msg=name)
        self.assertEqual(got["units"], {"pga": "g", "pgv": "m_s", "pgd": "m", "ia": "m_s",
                                        "d5_75": "s", "d5_95": "s", "d20_80": "s", "cav": "m_s",
                                        "cav5": "m_s", "cavstd": "m_s"})

    def test_sine_arias_intensity(self):
        dt, f, seconds, amplitude = 0.001, 2.0, 10.0, 150.0  # cm/s2
        t = np.arange(int(seconds / dt) + 1) * dt
        got = spectra.measures(amplitude * np.sin(2 * np.pi * f * t), dt, ["ia", "cav"],
                               units="cm/s2")
        self.assertAlmostEqual(got["ia"] / (math.pi / (2 * G) * (amplitude / 100) ** 2 * seconds / 2),
                               1, delta=1e-12)
        self.assertAlmostEqual(got["cav"] / (amplitude * seconds * 2 / math.pi), 1, delta=5e-5)
        self.assertEqual(got["units"]["cav"], "cm_s")

    def test_shapes_units_and_errors(self):
        acc = np.stack([record(seed=s) for s in range(4)])
        got = spectra.measures(acc, 0.01, ["pga", "d5_95"])
        self.assertEqual(got["pga"].shape, (4,))
        self.assertEqual(got["units"], {"pga": None, "d5_95": "s"})
        # Without units only what needs none.
        self.assertEqual(sorted(spectra.measures(acc[0], 0.01)),
                         sorted(["pga", "pgv", "pgd", "d5_75", "d5_95", "d20_80", "cav", "units"]))
        with self.assertRaisesRegex(ValueError, "ia needs the unit of acc"):
            spectra.measures(acc, 0.01, ["ia"])
        with self.assertRaisesRegex(ValueError, "unknown measure \"pgx\""):
            spectra.measures(acc, 0.01, ["pgx"])
        with self.assertRaisesRegex(ValueError, "measure of pairs: give acc_y="):
            spectra.measures(acc, 0.01, ["rotd50_pga"])
        with self.assertRaisesRegex(ValueError, "zeros has no significant duration"):
            spectra.measures(np.zeros(100), 0.01, ["d5_95"])
        with self.assertRaisesRegex(ValueError, "records of 1 sample, at least 2 are needed"):
            spectra.measures(np.array([0.5]), 0.01, ["d5_95"])

    def test_boxcar_durations(self):
        # A constant from sample 100 to 899 between zeros: D = (p2 - p1) 800 dt.
        acc = np.zeros(1000)
        acc[100:900] = 0.2
        got = spectra.measures(acc, 0.01, ["d5_75", "d5_95", "d20_80"])
        for name, share in (("d5_75", 0.70), ("d5_95", 0.90), ("d20_80", 0.60)):
            self.assertAlmostEqual(got[name], share * 8.0, delta=1e-9, msg=name)

    def test_one_and_many_threads(self):
        acc = np.stack([record(1500, s) for s in range(6)])
        y = acc[::-1].copy()
        names = ["pga", "pgv", "ia", "d5_95", "cav", "cav5", "cavstd"]
        one = spectra.measures(acc, 0.01, names, units="g", threads=1)
        pair_names = ["rotd50_pga", "rotd100_pgd", "gmrotd50", "gmroti50"]
        pairs_one = spectra.measures(acc, 0.01, pair_names, acc_y=y, units="g",
                                     periods=[0.1, 1.0], threads=1)
        at = [0.3, 1.0, 7.0]
        fas_one = spectra.fas(acc, 0.01, at, ko_bandwidth=40, threads=1)["fas"]
        eas_one = spectra.eas(acc, y, 0.01, at, threads=1)["eas"]
        for threads in (3, 8):
            many = spectra.measures(acc, 0.01, names, units="g", threads=threads)
            for name in names:
                np.testing.assert_array_equal(one[name], many[name], err_msg=name)
            pairs_many = spectra.measures(acc, 0.01, pair_names, acc_y=y, units="g",
                                          periods=[0.1, 1.0], threads=threads)
            for name in pair_names:
                np.testing.assert_array_equal(pairs_one[name], pairs_many[name], err_msg=name)
            np.testing.assert_array_equal(
                fas_one, spectra.fas(acc, 0.01, at, ko_bandwidth=40, threads=threads)["fas"])
            np.testing.assert_array_equal(eas_one,
                                          spectra.eas(acc, y, 0.01, at, threads=threads)["eas"])

    def test_pairs(self):
        dt = 0.01
        x, y = record(seed=5), record(seed=6, scale=0.5)
        got = spectra.measures(x, dt, ["rotd100_pga", "rotd50_pgv", "rotd0_pgd"], acc_y=y,
                               units="m/s2")
        self.assertEqual(got["units"], {"rotd100_pga": "m_s2", "rotd50_pgv": "m_s",
                                        "rotd0_pgd": "m"})
        angles = np.radians(np.arange(180))
        rotated = np.outer(np.cos(angles), x) + np.outer(np.sin(angles), y)
        self.assertAlmostEqual(got["rotd100_pga"], np.abs(rotated).max(), delta=1e-12)
        velocity = np.array([np.abs(cumulative(r, dt)).max() for r in rotated])
        self.assertAlmostEqual(got["rotd50_pgv"] / np.percentile(velocity, 50), 1, delta=1e-9)
        gm = spectra.measures(x, dt, ["gmrotd50", "gmroti50"], acc_y=y, periods=[0.1, 1.0, 2.0])
        self.assertEqual(gm["gmrotd50"].shape, (3,))
        self.assertIn(float(gm["gmroti50_angle"]), range(90))
        rot = spectra.rotd(x, y, dt, [0.1, 1.0, 2.0], percentiles=[0, 100])
        # The geometric mean of two perpendicular components lies between RotD00 and RotD100.
        self.assertTrue(np.all(gm["gmrotd50"] <= rot["rotd100"]))
        self.assertTrue(np.all(gm["gmrotd50"] >= rot["rotd00"]))
        with self.assertRaisesRegex(ValueError, "need periods="):
            spectra.measures(x, dt, ["gmrotd50"], acc_y=y)
        with self.assertRaisesRegex(ValueError, "measure of one record"):
            spectra.measures(x, dt, ["pga"], acc_y=y)


class fourier(unittest.TestCase):
    def test_pure_tone_and_numpy(self):
        n, m, dt = 4096, 300, 0.01
        acc = 0.7 * np.sin(2 * np.pi * m * np.arange(n) / n)
        f0 = m / (n * dt)
        got = spectra.fas(acc, dt, [f0, f0 / 2], units="g")
        self.assertEqual(got["units"], {"fas": "m_s"})
        self.assertAlmostEqual(got["fas"][0] / (0.7 * G * dt * n / 2), 1, delta=1e-12)
        noisy = record(5000, 3)
        spectrum = dt * np.abs(np.fft.rfft(noisy, 8192))
        freqs = np.fft.rfftfreq(8192, dt)
        at = np.array([0.3, 1.0, 12.5, 49.9])
        plain = spectra.fas(noisy, dt, at)["fas"]
        np.testing.assert_allclose(plain, np.interp(at, freqs, spectrum), rtol=1e-9)
        smooth = spectra.fas(noisy, dt, at, ko_bandwidth=40)["fas"]
        for f, value in zip(at, smooth):
            with np.errstate(divide="ignore", invalid="ignore"):
                x = 40 * np.log10(freqs[1:] / f)
                w = np.where(x == 0, 1.0, (np.sin(x) / x) ** 4)
            self.assertAlmostEqual(value / (np.sum(w * spectrum[1:]) / np.sum(w)), 1, delta=1e-9)
        with self.assertRaisesRegex(ValueError, "above the Nyquist frequency"):
            spectra.fas(noisy, dt, [50.01])

    def test_eas(self):
        x, y = record(2000, 1), record(2000, 2)
        at = [0.5, 2.0, 10.0]
        fx = spectra.fas(x, 0.01, at, ko_bandwidth=40)["fas"]
        self.assertTrue(np.array_equal(spectra.eas(x, x, 0.01, at, ko_bandwidth=40)["eas"], fx))
        both = spectra.eas(np.stack([x, y]), np.stack([y, x]), 0.01, at)["eas"]
        self.assertEqual(both.shape, (2, 3))
        np.testing.assert_array_equal(both[0], both[1])


class histories(unittest.TestCase):
    def test_peaks_are_the_spectra(self):
        acc = record(2000, 9)
        periods = [0.0, 0.2, 1.0]
        h = spectra.histories(acc, 0.01, periods, units="m/s2")
        s = spectra.response_spectra(acc, 0.01, periods, units="m/s2")
        self.assertEqual(h["acc"].shape, (3, 2000))
        self.assertEqual(h["units"], {"acc": "m_s2", "vel": "m_s", "dis": "m", "time": "s"})
        np.testing.assert_array_equal(np.abs(h["acc"]).max(axis=1), s["sa"])
        np.testing.assert_array_equal(np.abs(h["vel"]).max(axis=1), s["sv"])
        np.testing.assert_array_equal(np.abs(h["dis"]).max(axis=1), s["sd"])
        self.assertEqual(spectra.histories(acc, 0.01, 0.5)["dis"].shape, (2000,))
        with self.assertRaisesRegex(ValueError, "damping"):
            spectra.histories(acc, 0.01, 0.5, damping=1.0)
        with self.assertRaisesRegex(ValueError, "1-D"):
            spectra.histories(np.stack([acc, acc]), 0.01, 0.5)


if __name__ == "__main__":
    unittest.main()
