"""Builds the compiled module _veltrano with the suite's CMake build and packages it with
the factory emission-line database and the type stubs (with the module's docstrings). The version is the project's one
version, read from the top-level CMakeLists.txt."""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Distribution, setup
from setuptools.command.build_py import build_py

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
from stubs import docstrings_of, finish_stub  # noqa: E402  (beside this file)

ROOT = HERE.parent
# Files of the build's data directory that the package carries in veltrano/data.
DATA_FILES = ("veltdb_libs_orig.bin", "veltdb_libs_license.txt")


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    m = re.search(r"project\(\s*Veltrano\s+VERSION\s+([0-9][0-9.]*)", text)
    if not m:
        raise RuntimeError(f"{ROOT / 'CMakeLists.txt'}: no project version")
    return m.group(1)


def cmake_build_dir():
    """The build directory: VELT_CMAKE_BUILD_DIR (configured already or not), else
    python/build/cmake, configured here for a release build without tests."""
    given = os.environ.get("VELT_CMAKE_BUILD_DIR")
    build = Path(given).resolve() if given else HERE / "build" / "cmake"
    if not (build / "CMakeCache.txt").exists():
        cmd = ["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
               "-DVELT_TESTS=OFF", f"-DPython_EXECUTABLE={sys.executable}"]
        if shutil.which("ninja"):
            cmd += ["-G", "Ninja"]
        if shutil.which("ccache"):
            cmd += ["-DCMAKE_C_COMPILER_LAUNCHER=ccache", "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"]
        subprocess.check_call(cmd)
    return build


class BuildWithCMake(build_py):
    """build_py that adds the compiled module, its data and its stubs to the package."""

    def run(self):
        super().run()
        build = cmake_build_dir()
        jobs = os.environ.get("VELT_JOBS", str(os.cpu_count() or 1))
        subprocess.check_call(["cmake", "--build", str(build), "--parallel", jobs, "--target",
                               "velt_python", "velt_data_emission"])
        pkg = Path(self.build_lib) / "veltrano"
        modules = list((build / "python" / "veltrano").glob("_veltrano*.so"))
        if not modules:
            raise RuntimeError(f"{build}: the build made no module _veltrano")
        for so in modules:
            shutil.copy2(so, pkg)
        (pkg / "data").mkdir(exist_ok=True)
        for name in DATA_FILES:
            shutil.copy2(build / "data" / name, pkg / "data" / name)
        # Stubs of the compiled module, from its own signatures. (Debian's mypy is compiled,
        # so stubgen runs through its main function rather than "-m".)
        # It runs in the build's library directory, so the package it imports is the one
        # with the compiled module, not the sources beside this file.
        lib = str(Path(self.build_lib).resolve())
        subprocess.check_call([sys.executable, "-c", "from mypy.stubgen import main; main()",
                               "-q", "-p", "veltrano._veltrano", "-o", lib],
                              env=dict(os.environ, PYTHONPATH=lib), cwd=lib)
        stub = pkg / "_veltrano.pyi"
        if not stub.is_file():
            raise RuntimeError(f"stubgen wrote no {stub} (the module did not import)")
        # This stubgen leaves the docstrings out: they are taken from the module itself.
        docs = subprocess.check_output(
            [sys.executable, "-c", f"import sys; sys.path.append({str(HERE)!r}); "
             "import stubs; stubs.print_docstrings('veltrano._veltrano')"],
            env=dict(os.environ, PYTHONPATH=lib), cwd=lib, text=True)
        stub.write_text(finish_stub(stub.read_text(), docstrings_of(docs)))


class BinaryDistribution(Distribution):
    """The package holds a compiled module: its wheel is for one platform."""

    def has_ext_modules(self):
        return True


setup(version=project_version(), cmdclass={"build_py": BuildWithCMake},
      distclass=BinaryDistribution)
