"""cmake --install puts a working package into the interpreter's platform
site-packages under the prefix."""

import os
import subprocess
import sys
import sysconfig

import pytest

from conftest import SOURCE_DIR

BUILD = os.environ.get("CHIEXTRACT_BUILD_DIR")


@pytest.mark.skipif(not BUILD, reason="run by CTest, which names the build directory")
def test_installed_package_imports_and_reduces(tmp_path):
    prefix = tmp_path / "prefix"
    cmake = os.environ.get("CMAKE_COMMAND", "cmake")
    done = subprocess.run([cmake, "--install", BUILD, "--prefix", str(prefix)],
                          capture_output=True, text=True, stdin=subprocess.DEVNULL)
    assert done.returncode == 0, done.stdout + done.stderr
    packages = list(prefix.glob("lib*/python*/*-packages/chiextract/__init__.py"))
    assert len(packages) == 1, packages
    site = packages[0].parent.parent
    # the interpreter's own platform site-packages, from lib/ on
    assert sysconfig.get_path("platlib").endswith("/" + str(site.relative_to(prefix)))
    script = ("import chiextract, sys; "
              "sp = chiextract.read_spectrum(sys.argv[1]); "
              "r = chiextract.reduce(sp.x, sp.mu, 30, 850, 50, 800); "
              "print(chiextract.__file__, r.nr)")
    env = dict(os.environ, PYTHONPATH=str(site))
    done = subprocess.run([sys.executable, "-c", script, str(SOURCE_DIR / "examples/feo/feo.dat")],
                          cwd=tmp_path, env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    installed, nr = done.stdout.split()
    assert installed.startswith(str(prefix)) and nr == "194"
