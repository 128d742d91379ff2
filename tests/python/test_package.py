"""The package's version and its factory data, found from the module's own place."""

import os
import re
import subprocess
import sys

import veltrano

from conftest import BUILD_DIR, SOURCE_DIR


def project_version():
    text = (SOURCE_DIR / "CMakeLists.txt").read_text()
    return re.search(r"project\(Veltrano VERSION ([0-9.]+)", text).group(1)


def test_version_is_the_projects_in_module_and_command_line(velt_program):
    version = project_version()
    assert veltrano.__version__ == version
    out = subprocess.run([sys.executable, "-m", "veltrano", "--version"], check=True,
                         capture_output=True, text=True).stdout
    assert out == f"veltrano {version}\n"
    velt = subprocess.run([str(velt_program), "--version"], check=True, capture_output=True,
                          text=True).stdout
    assert velt.strip() == f"velt {version}"


def test_unknown_argument_is_a_usage_error():
    res = subprocess.run([sys.executable, "-m", "veltrano", "--frobnicate"],
                         capture_output=True, text=True)
    assert res.returncode == 2
    assert "usage: python -m veltrano" in res.stderr


def test_factory_database_is_found_beside_the_module(monkeypatch):
    monkeypatch.delenv("VELT_DB", raising=False)
    monkeypatch.delenv("VELT_HOME", raising=False)
    # From another directory, the build's data directory above the package.
    monkeypatch.chdir("/")
    db = veltrano.EmissionDB()
    assert os.path.samefile(db.path, BUILD_DIR / "data" / "veltdb_libs_orig.bin")
    assert len(db) > 1000


def test_velt_db_wins_over_the_packaged_database(monkeypatch, tmp_path):
    own = tmp_path / "my_lines.bin"
    own.write_bytes((BUILD_DIR / "data" / "veltdb_libs_orig.bin").read_bytes()[:26 * 5])
    monkeypatch.setenv("VELT_DB", str(own))
    db = veltrano.EmissionDB()
    assert db.path == str(own)
    assert len(db) == 5
