"""cmake --install puts the package where the interpreter looks under the prefix."""

from __future__ import annotations

import os
import subprocess
import sys
import sysconfig

import pytest

BUILD = os.environ.get("SORVELIN_BUILD")


@pytest.mark.skipif(not BUILD, reason="SORVELIN_BUILD names no build folder")
def test_installed_package_imports_from_the_prefix(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", BUILD, "--prefix", str(prefix)], check=True, capture_output=True,
                   timeout=120)
    folder = sysconfig.get_path("platlib", "posix_prefix", vars={"base": str(prefix), "platbase": str(prefix)})
    code = ("import sorvelin, sorvelin.distributed\n"
            "print(sorvelin.__file__)\n"
            "print(sorvelin.convert(b'<P>x').outcome)\n")
    environment = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    done = subprocess.run([sys.executable, "-S", "-c", f"import sys; sys.path.insert(0, {folder!r})\n" + code],
                          capture_output=True, text=True, env=environment, timeout=60)
    assert done.returncode == 0, done.stderr
    where, outcome = done.stdout.split()
    assert where == os.path.join(folder, "sorvelin", "__init__.py")
    assert outcome == "completed"
    for name in ("_sorvelin.pyi", "py.typed", "distributed.py"):
        assert os.path.exists(os.path.join(folder, "sorvelin", name))
