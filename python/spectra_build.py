"""Build backend of the Python module: CMake builds the module target alone, the standard library packs it."""

# It needs nothing from a package index: pip's build isolation installs nothing for it, and
# `--no-build-isolation` works as well. Settings (pip's -C KEY=VALUE): build-dir (kept, so that a
# second build only relinks), cmake-args (more -D options), jobs.

import base64
import hashlib
import os
import re
import shlex
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import zipfile

_SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_NAME = "spectra"
_SUMMARY = "Elastic response spectra of ground-motion records on numpy arrays"


def _version():
    with open(os.path.join(_SOURCE, "CMakeLists.txt"), encoding="utf-8") as f:
        found = re.search(r"project\(\s*spectra\s+VERSION\s+([0-9.]+)", f.read())
    if not found:
        raise RuntimeError("CMakeLists.txt: no project(spectra VERSION ...)")
    return found.group(1)


def _metadata():
    return (f"Metadata-Version: 2.1\nName: {_NAME}\nVersion: {_version()}\nSummary: {_SUMMARY}\n"
            "Requires-Dist: numpy\n")


def _tag():
    # The module is built for this interpreter: its ABI and platform name the wheel.
    impl = {"cpython": "cp", "pypy": "pp"}.get(sys.implementation.name, sys.implementation.name)
    interpreter = f"{impl}{sys.version_info[0]}{sys.version_info[1]}"
    soabi = sysconfig.get_config_var("SOABI") or ""
    found = re.match(r"cpython-(\d+)(\w*)-", soabi)
    abi = f"cp{found.group(1)}{found.group(2)}" if found else "none"
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"{interpreter}-{abi}-{platform}"


def _dist_info():
    return f"{_NAME}-{_version()}.dist-info"


def _setting(config_settings, key, default=None):
    value = (config_settings or {}).get(key, default)
    # pip passes a repeated key as a list.
    return " ".join(value) if isinstance(value, list) else value


def _run(command, env):
    print("+ " + shlex.join(command), file=sys.stderr, flush=True)
    subprocess.run(command, check=True, env=env, stdout=sys.stderr)


def _build_module(build_dir, stage_dir, config_settings):
    env = dict(os.environ)
    # pip's isolated environment hides the interpreter's own packages from child processes; the
    # configure step checks that numpy is there for the interpreter the module is built for.
    for name in ("PYTHONPATH", "PYTHONNOUSERSITE"):
        env.pop(name, None)
    configure = ["cmake", "-S", _SOURCE, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                 "-DSPECTRA_TESTS=OFF", "-DSPECTRA_PYTHON=ON", f"-DPython3_EXECUTABLE={sys.executable}",
                 "-DSPECTRA_PYTHON_INSTALL_DIR=."]
    configure += shlex.split(_setting(config_settings, "cmake-args", ""))
    _run(configure, env)
    jobs = _setting(config_settings, "jobs") or env.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
    _run(["cmake", "--build", build_dir, "--target", "spectra_python", "-j", jobs], env)
    _run(["cmake", "--install", build_dir, "--component", "python", "--prefix", stage_dir], env)


def _hash(data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"sha256={digest}"


def _pack_wheel(stage_dir, wheel_directory):
    tag = _tag()
    dist_info = _dist_info()
    wheel_file = (f"Wheel-Version: 1.0\nGenerator: spectra_build\nRoot-Is-Purelib: false\n"
                  f"Tag: {tag}\n")
    files = []
    for root, _, names in os.walk(stage_dir):
        for name in sorted(names):
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                files.append((os.path.relpath(path, stage_dir).replace(os.sep, "/"), f.read()))
    if not any(name.startswith(_NAME + ".") for name, _ in files):
        raise RuntimeError(f"the build installed no module {_NAME}: {[name for name, _ in files]}")
    files.append((f"{dist_info}/METADATA", _metadata().encode()))
    files.append((f"{dist_info}/WHEEL", wheel_file.encode()))
    record = "".join(f"{name},{_hash(data)},{len(data)}\n" for name, data in files)
    record += f"{dist_info}/RECORD,,\n"
    files.append((f"{dist_info}/RECORD", record.encode()))
    wheel_name = f"{_NAME}-{_version()}-{tag}.whl"
    with zipfile.ZipFile(os.path.join(wheel_directory, wheel_name), "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in files:
            info = zipfile.ZipInfo(name, date_time=(1980, 1, 1, 0, 0, 0))
            info.external_attr = (0o755 if name.endswith(".so") else 0o644) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, data)
    return wheel_name


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    dist_info = os.path.join(metadata_directory, _dist_info())
    os.makedirs(dist_info, exist_ok=True)
    with open(os.path.join(dist_info, "METADATA"), "w", encoding="utf-8") as f:
        f.write(_metadata())
    return _dist_info()


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    build_dir = _setting(config_settings, "build-dir")
    with tempfile.TemporaryDirectory(prefix="spectra-wheel-") as scratch:
        build_dir = os.path.abspath(build_dir) if build_dir else os.path.join(scratch, "build")
        stage_dir = os.path.join(scratch, "stage")
        _build_module(build_dir, stage_dir, config_settings)
        return _pack_wheel(stage_dir, wheel_directory)


def _source_files():
    try:
        listed = subprocess.run(["git", "-C", _SOURCE, "ls-files", "-z"], check=True,
                                capture_output=True).stdout.decode().split("\0")
        return sorted(name for name in listed if name and os.path.isfile(os.path.join(_SOURCE, name)))
    except (OSError, subprocess.CalledProcessError):
        names = []
        for root, dirs, files in os.walk(_SOURCE):
            dirs[:] = [d for d in dirs if not d.startswith((".", "build")) and d != "__pycache__"]
            names += [os.path.relpath(os.path.join(root, f), _SOURCE) for f in files]
        return sorted(names)


def build_sdist(sdist_directory, config_settings=None):
    base = f"{_NAME}-{_version()}"
    with tarfile.open(os.path.join(sdist_directory, base + ".tar.gz"), "w:gz",
                      format=tarfile.PAX_FORMAT) as tar:
        for name in _source_files():
            tar.add(os.path.join(_SOURCE, name), arcname=f"{base}/{name}", recursive=False)
        with tempfile.NamedTemporaryFile("w", encoding="utf-8", delete=False) as f:
            f.write(_metadata())
        try:
            tar.add(f.name, arcname=f"{base}/PKG-INFO")
        finally:
            os.unlink(f.name)
    return base + ".tar.gz"
