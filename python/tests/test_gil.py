"""The GIL is released while the engine runs: a computation held at the test gate inside its
released region waits for another Python thread, which can only run without the GIL."""
import threading
import time
import unittest

import numpy as np

import spectra


class gil_released(unittest.TestCase):
    def test_other_thread_runs_during_the_computation(self):
        seen_inside = []
        done = threading.Event()

        def opener():
            # Polls with sleeps that release the GIL; the answer, not the timing, decides.
            while not spectra._test_gate_entered():
                if done.is_set():
                    return  # the computation ended without waiting for this thread
                time.sleep(0.001)
            seen_inside.append(True)
            spectra._test_open_gate()

        spectra._test_arm_gate()
        helper = threading.Thread(target=opener, daemon=True)
        helper.start()
        res = spectra.response_spectra(np.ones(100), 0.01, [0.1, 1.0])
        done.set()
        helper.join()
        self.assertTrue(spectra._test_gate_was_opened(), "the computation held the GIL")
        self.assertEqual(seen_inside, [True])
        self.assertEqual(res["sa"].shape, (2,))

    def test_unarmed_gate_lets_computations_through(self):
        spectra.response_spectra(np.ones(10), 0.01, [0.1])
        self.assertFalse(spectra._test_gate_entered())


if __name__ == "__main__":
    unittest.main()
