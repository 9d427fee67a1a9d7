"""Several Python threads call the engine at once (the module releases the GIL): each gets what
it gets alone. The calls run in a child process with a time limit, a guard against a hang."""
import os
import subprocess
import sys
import textwrap
import unittest

CHILD = textwrap.dedent("""
    import threading
    import numpy as np
    import spectra

    rng = np.random.default_rng(7)
    acc = rng.standard_normal((3, 2500))
    acc_y = rng.standard_normal((3, 2500))
    periods = np.linspace(0.0, 3.0, 71)

    def spectra_of(threads):
        return spectra.response_spectra(acc, 0.01, periods, [0.02, 0.05], threads=threads)

    def rotd_of(threads):
        return spectra.rotd(acc, acc_y, 0.01, periods, [0.02, 0.05], threads=threads)

    alone = (spectra_of(1), rotd_of(1))
    failures = []

    def caller(k):
        for n in range(4):
            threads = (None, 1, 3)[(k + n) % 3]
            got = (spectra_of(threads), rotd_of(threads))
            for expected, result in zip(alone, got):
                for name, values in expected.items():
                    if values.tobytes() != result[name].tobytes():
                        failures.append(f"caller {k}, threads {threads}: {name} differs")

    callers = [threading.Thread(target=caller, args=(k,)) for k in range(4)]
    for t in callers:
        t.start()
    for t in callers:
        t.join()
    # One at a time from threads other than the main one.
    for k in range(6):
        t = threading.Thread(target=caller, args=(k,))
        t.start()
        t.join()
    print("\\n".join(failures) if failures else "same")
""")


class concurrent_callers(unittest.TestCase):
    def test_threads_at_once_get_the_serial_results(self):
        try:
            run = subprocess.run([sys.executable, "-c", CHILD], capture_output=True, text=True,
                                 timeout=300, env=os.environ)
        except subprocess.TimeoutExpired:
            self.fail("the concurrent calls hung")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.strip(), "same")


if __name__ == "__main__":
    unittest.main()
