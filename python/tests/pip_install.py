"""Installs the module with pip into a new virtual environment, offline, and computes a spectrum.

Usage: pip_install.py SOURCE_DIR SCRATCH_DIR. Exits 77 (skipped) where venv or pip is missing.
"""

import base64
import hashlib
import os
import shutil
import subprocess
import sys
import zipfile

SKIP = 77


def run(command, **kwargs):
    print("+ " + " ".join(command), flush=True)
    return subprocess.run(command, **kwargs)


def check_wheel(path):
    """Checks that RECORD lists every file of the wheel with its hash and size."""
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        record_name = next(n for n in names if n.endswith(".dist-info/RECORD"))
        dist_info = record_name.rsplit("/", 1)[0]
        listed = {}
        for line in z.read(record_name).decode().splitlines():
            name, digest, size = line.rsplit(",", 2)
            listed[name] = (digest, size)
        assert sorted(listed) == sorted(names), (sorted(listed), sorted(names))
        for name in names:
            if name == record_name:
                assert listed[name] == ("", ""), listed[name]
                continue
            data = z.read(name)
            digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
            assert listed[name] == (f"sha256={digest}", str(len(data))), (name, listed[name])
        wheel = z.read(f"{dist_info}/WHEEL").decode()
        metadata = z.read(f"{dist_info}/METADATA").decode()
    assert "Root-Is-Purelib: false" in wheel, wheel
    tag = os.path.basename(path)[:-4].split("-", 2)[2]
    assert f"Tag: {tag}\n" in wheel, (tag, wheel)
    assert "Name: spectra\n" in metadata and "Requires-Dist: numpy\n" in metadata, metadata
    modules = [n for n in names if n.startswith("spectra.") and n.endswith(".so")]
    assert len(modules) == 1 and len(names) == 4, names


CHECK = r"""
import math, os, sys, warnings
import numpy as np
import spectra
assert spectra.__file__.startswith(sys.prefix), (spectra.__file__, sys.prefix)
hooks = [n for n in dir(spectra) if n.startswith("_test")]
assert not hooks, hooks
dt = 0.01
t = np.arange(2000) * dt
acc = 0.3 * np.sin(2 * math.pi * t)
res = spectra.response_spectra(acc, dt, [0.2, 1.0], damping=0.05)
psa = res["psa"]
assert psa.shape == (2,) and np.all(np.isfinite(psa)) and psa[1] > psa[0] > 0, psa
print("spectra", spectra.__version__, "psa", psa)
"""


def main():
    source, scratch = sys.argv[1], sys.argv[2]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    venv = os.path.join(scratch, "venv")
    made = run([sys.executable, "-m", "venv", "--system-site-packages", venv],
               capture_output=True, text=True)
    if made.returncode != 0:
        print(f"skipped: {sys.executable} -m venv fails (Debian's python3-venv missing?):\n"
              f"{made.stderr}")
        return SKIP
    python = os.path.join(venv, "bin", "python")
    if run([python, "-m", "pip", "--version"]).returncode != 0:
        print("skipped: the virtual environment has no pip (Debian's python3-pip missing?)")
        return SKIP
    env = dict(os.environ)
    # Offline: pip may use no package index at all.
    env.update(PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1", PYTHONDONTWRITEBYTECODE="1")
    env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "2")
    env.pop("PYTHONPATH", None)
    build = f"build-dir={os.path.join(scratch, 'build')}"
    wheels = os.path.join(scratch, "wheels")

    # The wheel without build isolation, checked whole.
    run([python, "-m", "pip", "wheel", "--no-deps", "--no-build-isolation", "--config-settings", build, "-w", wheels,
         source], env=env, check=True)
    built = os.listdir(wheels)
    assert len(built) == 1, built
    check_wheel(os.path.join(wheels, built[0]))

    # `pip install .` as the README says (isolated; the kept build folder only relinks).
    run([python, "-m", "pip", "install", "--config-settings", build, source], env=env, check=True, cwd=scratch)
    run([python, "-c", CHECK], env=env, check=True, cwd=scratch)
    return 0


if __name__ == "__main__":
    sys.exit(main())
