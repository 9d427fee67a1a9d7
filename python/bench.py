"""Times spectra.response_spectra on one 33000-sample record at the program's 2991 periods against
the same recurrence in numpy, vectorised over the periods.

Run from the source tree after a build: PYTHONPATH=build/python python3 python/bench.py
"""
import os
import time

import numpy as np

import spectra

DT = 0.005
SAMPLES = 33000
DAMPING = 0.05


def record():
    """A deterministic decaying mix of sines, in g."""
    t = np.arange(SAMPLES) * DT
    envelope = np.where(t < 2.0, t / 2.0, np.exp(-0.05 * (t - 2.0)))
    return 0.3 * envelope * (np.sin(9.0 * t) + 0.5 * np.sin(21.0 * t + 1.0) + 0.25 * np.sin(3.1 * t))


def numpy_spectra(acc, dt, periods, h):
    """Peak |acceleration|, |velocity|, |displacement| by the exact piecewise-linear recurrence
    (the coefficients of RESP, in double), one numpy vector over the periods per sample."""
    w = 2.0 * np.pi / periods
    w2 = w * w
    hw = h * w
    wd = np.sqrt(1.0 - h * h) * w
    wdt = wd * dt
    e = np.exp(-hw * dt)
    cwdt = np.cos(wdt)
    swdt = np.sin(wdt)
    a11 = (hw * swdt / wd + cwdt) * e
    a12 = e * swdt / wd
    a21 = -(e * w2 * swdt / wd)
    a22 = (cwdt - hw * swdt / wd) * e
    ss = -(hw * swdt) - wd * cwdt
    cc = -(hw * cwdt) + wd * swdt
    s1 = (e * ss + wd) / w2
    c1 = (e * cc + hw) / w2
    s2 = (e * dt * ss + hw * s1 + wd * c1) / w2
    c2 = (e * dt * cc + hw * c1 - wd * s1) / w2
    s3 = dt * s1 - s2
    c3 = dt * c1 - c2
    b11 = -(s2 / wdt)
    b12 = -(s3 / wdt)
    b21 = (hw * s2 - wd * c2) / wdt
    b22 = (hw * s3 - wd * c3) / wdt

    # The legacy start: relative velocity -a(1) dt, no displacement.
    x = np.zeros_like(periods)
    dx = np.full_like(periods, -acc[0] * dt)
    sa = np.zeros_like(periods)
    sv = np.zeros_like(periods)
    sd = np.zeros_like(periods)
    for m in range(1, len(acc)):
        x, dx = (a12 * dx + a11 * x + b12 * acc[m] + b11 * acc[m - 1],
                 a22 * dx + a21 * x + b22 * acc[m] + b21 * acc[m - 1])
        ddx = -2.0 * hw * dx - w2 * x
        np.maximum(sa, np.abs(ddx), out=sa)
        np.maximum(sv, np.abs(dx), out=sv)
        np.maximum(sd, np.abs(x), out=sd)
    return sa, sv, sd


def best_of(runs, f):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        out = f()
        best = min(best, time.perf_counter() - start)
    return best, out


def main():
    acc = record()
    periods = spectra.legacy_periods()
    processors = len(os.sched_getaffinity(0))
    print(f"record: {SAMPLES} samples, dt {DT} s; {len(periods)} periods; damping {DAMPING}; "
          f"{processors} processors")

    all_threads, res = best_of(5, lambda: spectra.response_spectra(acc, DT, periods, DAMPING))
    one_thread, _ = best_of(5, lambda: spectra.response_spectra(acc, DT, periods, DAMPING,
                                                                threads=1))
    vectorised, (sa, sv, sd) = best_of(1, lambda: numpy_spectra(acc, DT, periods, DAMPING))

    # The same recurrence: only the rounding of its coefficients differs.
    worst = max(np.max(np.abs(got - ref) / np.abs(ref))
                for got, ref in ((res["sa"], sa), (res["sv"], sv), (res["sd"], sd)))
    print(f"largest relative difference module vs numpy: {worst:.1e}")
    print(f"spectra.response_spectra, {processors} threads: {all_threads * 1e3:9.1f} ms")
    print(f"spectra.response_spectra, 1 thread:  {one_thread * 1e3:9.1f} ms")
    print(f"numpy, vectorised over the periods:  {vectorised * 1e3:9.1f} ms")
    print(f"ratio numpy / module: {vectorised / all_threads:.0f} ({processors} threads), "
          f"{vectorised / one_thread:.0f} (1 thread)")


if __name__ == "__main__":
    main()
