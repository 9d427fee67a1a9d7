"""read_record: the readers of spectra-batch, their records and their errors."""
import errno
import os
import unittest

import numpy as np

import spectra
from helpers import EXAMPLE_TABLE, TemporaryFolder, make_records


class read_record(TemporaryFolder):
    def test_formats(self):
        at2 = make_records(self.folder, 1, 333)[0]
        two = os.path.join(self.folder, "two_columns.csv")
        one = os.path.join(self.folder, "one_column.txt")
        # (path, arguments, units, dt, name)
        cases = [
            (at2, {}, "g", 0.005, at2),
            (at2, {"format": "at2"}, "g", 0.005, at2),
            (two, {}, None, 0.005, two),
            (one, {"dt": 0.02}, None, 0.02, one),
        ]
        for path, kwargs, units, dt, name in cases:
            with self.subTest(path=os.path.basename(path), kwargs=kwargs):
                got = spectra.read_record(path, **kwargs)
                self.assertEqual(len(got), 1)
                rec = got[0]
                acc, rec_dt, rec_units, rec_name = rec  # a plain tuple too
                self.assertEqual((rec_units, rec_dt, rec_name), (units, dt, name))
                self.assertEqual((rec.units, rec.dt, rec.name), (units, dt, name))
                self.assertEqual(acc.dtype, np.float64)
                self.assertEqual(acc.shape, (333,))
        first = spectra.read_record(at2)[0].acc
        np.testing.assert_array_equal(spectra.read_record(two)[0].acc, first)

    def test_table_gives_21_records(self):
        got = spectra.read_record(EXAMPLE_TABLE)
        self.assertEqual(len(got), 21)
        self.assertEqual(got[0].name, EXAMPLE_TABLE + "#ALB_N")
        self.assertEqual(got[20].name, EXAMPLE_TABLE + "#GLD_Z")
        self.assertEqual(got[0].dt, 0.01)  # the time column's step, in double
        self.assertEqual({len(r.acc) for r in got}, {4000})

    def test_channel_and_direction(self):
        knet = os.path.join(self.folder, "XYZ0010102030405.EW2")
        header = ["Origin Time       2001/02/03 04:05:00", "Sampling Freq(Hz) 100Hz",
                  "Dir.              5", "Scale Factor      3920(gal)/6182761"]
        lines = {1: header[0], 11: header[1], 13: header[2], 14: header[3]}
        with open(knet, "w") as f:
            f.write("".join(lines.get(i, "Memo.") + "\n" for i in range(1, 18)))
            f.write("  1  2  3  4 \n")
        bbp = os.path.join(self.folder, "ABC.acc.bbp")
        with open(bbp, "w") as f:
            f.write("#    time(sec)      N-S(cm/s/s)      E-W(cm/s/s)      U-D(cm/s/s)\n"
                    "0.00 1 2 3\n0.01 4 5 6\n")
        at2 = make_records(self.folder, 1, 20)[0]
        # (path, [(name, channel, direction) of each record])
        cases = [
            (knet, [(knet, "EW2", "horizontal")]),
            (bbp, [(bbp + "#N", "N", "horizontal"), (bbp + "#E", "E", "horizontal"),
                   (bbp + "#UP", "UP", "vertical")]),
            (at2, [(at2, None, None)]),
        ]
        for path, want in cases:
            with self.subTest(path=os.path.basename(path)):
                got = spectra.read_record(path)
                self.assertEqual([(r.name, r.channel, r.direction) for r in got], want)
                _, _, _, name = got[0]  # still four fields to unpack
                self.assertEqual(name, want[0][0])
                self.assertIn("channel=%r" % want[0][1], repr(got[0]))
                moved = got[0]._replace(dt=1.0)
                self.assertEqual((moved.dt, moved.channel, moved.direction),
                                 (1.0, want[0][1], want[0][2]))

    def test_system_errors_are_os_errors(self):
        missing = os.path.join(self.folder, "missing.AT2")
        # (path, OSError subclass, errno)
        cases = [
            (missing, FileNotFoundError, errno.ENOENT),
            (self.folder, IsADirectoryError, errno.EISDIR),
        ]
        for path, kind, code in cases:
            with self.subTest(path=path):
                with self.assertRaises(kind) as caught:
                    spectra.read_record(path)
                self.assertEqual(caught.exception.errno, code)
                self.assertEqual(caught.exception.filename, path)

    def test_bad_content_is_a_value_error(self):
        bad = os.path.join(self.folder, "bad.AT2")
        with open(bad, "w") as f:
            f.write("PEER NGA STRONG MOTION DATABASE RECORD\nX\nACCELERATION TIME SERIES IN "
                    "UNITS OF G\nNPTS=     3, DT=   .0050 SEC\n  1.0  zwei  3.0\n")
        empty = os.path.join(self.folder, "empty.txt")
        open(empty, "w").close()
        # (path, arguments, part of the message)
        cases = [
            (bad, {}, bad + ":5: "),
            (empty, {}, "empty file"),
            (bad, {"format": "csv"}, "format must be"),
        ]
        for path, kwargs, message in cases:
            with self.subTest(path=path, kwargs=kwargs):
                with self.assertRaises(ValueError) as caught:
                    spectra.read_record(path, **kwargs)
                self.assertIn(message, str(caught.exception))


if __name__ == "__main__":
    unittest.main()
