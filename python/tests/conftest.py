"""The tests run against the library named by VELKFILE_LIBRARY (the build's
own, from CTest and CI) and the tool named by VELKFILE_TOOL, when set."""

from __future__ import annotations

import os
import shutil
from pathlib import Path

import pytest


@pytest.fixture
def tool() -> str:
    found = os.environ.get("VELKFILE_TOOL") or shutil.which("velkfile")
    if not found:
        pytest.skip("the velkfile tool is not available")
    return found


@pytest.fixture
def example() -> Path:
    return Path(__file__).resolve().parents[2] / "examples" / "water.pkg"
