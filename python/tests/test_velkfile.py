"""The Python package over the library's C interface."""

from __future__ import annotations

import errno
import json
import os
import shutil
import subprocess
import sys
import typing
from pathlib import Path

import pytest

import velkfile

PACKAGE = (
    b"[Property Package Details]\r\nObject Type=3\r\nProperty Package Name=Water\r\n"
    b"[Properties]\r\nNumber of Properties=2\r\nProperty1=Density\r\nProperty2=Enthalpy\r\n"
    b"[Density]\r\nCalcRoutine=IdealDensity\r\nObjectDisplayName=Ideal gas\r\n"
    b"[Flash]\r\nCalcRoutine=PTFlash\r\n"
    b"[Begin BKP File]\r\nraw one\r\nraw two\r\n[End BKP File]\r\n"
)


@pytest.fixture
def package(tmp_path: Path) -> Path:
    path = tmp_path / "Water.pkg"
    path.write_bytes(PACKAGE)
    return path


def test_version_is_the_loaded_librarys() -> None:
    assert velkfile.__version__ == velkfile.library_version()


def test_read_gives_what_the_tool_shows(
    tool: str, example: Path, package: Path, tmp_path: Path
) -> None:
    odd = tmp_path / "odd.pkg"
    odd.write_bytes(
        b"[Properties]\nNumber of Properties=4000000000\nProperty2=B\nProperty1=\n"
        b"[B]\nCalcRoutine=\"quoted\"\n[Begin BKP File]\nnot ended\n"
    )
    for path in (example, package, odd):
        shown = json.loads(
            subprocess.run([tool, "show", "--json", str(path)], check=True, capture_output=True).stdout
        )
        contents = velkfile.read(str(path))
        if isinstance(shown["backup"]["lines"], int):
            # The tool shows how many lines the block has, and the lines under texts.
            contents["backup"]["texts"] = contents["backup"]["lines"]
            contents["backup"]["lines"] = len(contents["backup"]["lines"])
        assert contents == shown


def test_the_field_names_are_the_librarys_field_list() -> None:
    # The C interface lists the fields in number order; FieldName is the one
    # copy of their names kept by hand, for type checkers.
    assert list(typing.get_args(velkfile.FieldName)) == list(velkfile._native.fields())


def test_read_gives_none_for_absent_fields(tmp_path: Path) -> None:
    path = tmp_path / "Steam.pkg"
    path.write_bytes(b"[Properties]\r\nNumber of Properties=2\r\nProperty1=Density\r\nProperty2=\r\n")
    contents = velkfile.read(path)
    assert contents["name"] == "Steam"
    assert contents["name_derived"] is True
    assert contents["description"] is None
    assert contents["object_type"] is None
    assert contents["property_count"] == 2
    assert contents["property_count_absurd"] is False
    assert contents["properties"] == [
        {"position": 1, "name": "Density", "routine": None, "display": None},
        {"position": 2, "name": "", "routine": None, "display": None},
    ]
    assert contents["property_list_stops_at"] == 2
    assert contents["flash"] == {"routine": None, "display": None}
    assert contents["backup"] == {"present": False, "lines": [], "end_marker": False}


def test_bytes_that_are_not_utf8_round_trip(package: Path) -> None:
    raw = b"Dichte \xe4\xff"
    with velkfile.edit(package) as e:
        e.set("description", raw.decode("utf-8", "surrogateescape"))
        e.embed_backup(["caf\xe9".encode("latin-1").decode("utf-8", "surrogateescape")])
    contents = velkfile.read(package)
    assert contents["description"].encode("utf-8", "surrogateescape") == raw
    assert b"Property Package Description=" + raw + b"\r\n" in package.read_bytes()
    assert contents["backup"]["lines"][0].encode("utf-8", "surrogateescape") == b"caf\xe9"


def test_failures_raise_error_with_their_cause(tmp_path: Path, package: Path) -> None:
    missing = tmp_path / "missing.pkg"
    cases = [
        ("read of a missing file", lambda: velkfile.read(missing), "not-found", errno.ENOENT),
        ("check of a missing file", lambda: velkfile.check(missing), "not-found", errno.ENOENT),
        ("read of a directory", lambda: velkfile.read(tmp_path), "not-regular-file", None),
    ]
    for name, call, code, system_error in cases:
        with pytest.raises(velkfile.Error) as raised:
            call()
        failure = raised.value
        assert failure.code == code, name
        if system_error is not None:
            assert failure.system_error == system_error, name
            assert os.strerror(system_error) in failure.message, name
        assert failure.path and failure.path in failure.message, name


def test_a_path_holding_a_zero_byte_is_refused_before_any_call(
    tmp_path: Path, package: Path, monkeypatch: pytest.MonkeyPatch
) -> None:
    def no_call() -> None:
        raise AssertionError("the library was called")

    monkeypatch.setattr(velkfile._native, "library", no_call)
    before = package.read_bytes()
    for path in (str(package) + "\0.bak", os.fsencode(package) + b"\0.bak"):
        for call in (velkfile.read, velkfile.check, velkfile.edit):
            with pytest.raises(ValueError):
                call(path)
    assert package.read_bytes() == before
    assert sorted(os.listdir(tmp_path)) == ["Water.pkg"]


def test_check_reports_findings_by_kind(package: Path) -> None:
    assert velkfile.check(package) == [
        velkfile.Finding(7, "missing-binding", 'property "Enthalpy" has no CalcRoutine binding'),
        velkfile.Finding(7, "missing-binding", 'property "Enthalpy" has no ObjectDisplayName binding'),
    ]
    with velkfile.edit(package) as e:
        e.set_binding("Enthalpy", routine="IdealH", display="Ideal")
    assert velkfile.check(package) == []


def test_edit_applies_every_change_in_one_transaction(package: Path) -> None:
    steps = [
        ("set", lambda e: e.set("object-type", 7), lambda c: c["object_type"] == 7),
        ("unset", lambda e: e.unset("name"), lambda c: c["name"] == "Water" and c["name_derived"]),
        (
            "set_binding",
            lambda e: e.set_binding("Enthalpy", routine="IdealH", display="Ideal"),
            lambda c: c["properties"][1]["routine"] == "IdealH"
            and c["properties"][1]["display"] == "Ideal",
        ),
        ("unbind", lambda e: e.unbind("Density"), lambda c: c["properties"][0]["routine"] is None),
        (
            "set_props",
            lambda e: e.set_props(["A", "B", "C"]),
            lambda c: [p["name"] for p in c["properties"]] == ["A", "B", "C"],
        ),
        ("embed_backup", lambda e: e.embed_backup(["new"]), lambda c: c["backup"]["lines"] == ["new"]),
        ("flash", lambda e: e.set("flash-display", "Server"), lambda c: c["flash"]["display"] == "Server"),
        ("clear_backup", lambda e: e.clear_backup(), lambda c: not c["backup"]["present"]),
    ]
    for name, change, holds in steps:
        package.write_bytes(PACKAGE)
        with velkfile.edit(package) as e:
            change(e)
            assert package.read_bytes() == PACKAGE, name
        assert holds(velkfile.read(package)), name


def test_a_failed_transaction_leaves_the_file_as_it_was(package: Path) -> None:
    cases = [
        ("value with a line end", lambda e: e.set("description", "a\nb"), "value-refused"),
        ("sentinel value", lambda e: e.set("flash-routine", "Invalid"), "value-refused"),
        ("object type that is no whole number", lambda e: e.set("object-type", "12abc"), "value-refused"),
        ("property that is no section", lambda e: e.set_binding("A]B", routine="R"), "name-refused"),
    ]
    for name, change, code in cases:
        with pytest.raises(velkfile.Error) as raised:
            with velkfile.edit(package) as e:
                e.set("object-type", 9)
                change(e)
        assert raised.value.code == code, name
        assert package.read_bytes() == PACKAGE, name
    with pytest.raises(velkfile.Error) as raised:
        with velkfile.edit(package, new=True) as e:
            e.set("name", "Other")
    assert raised.value.code == "already-exists"
    with pytest.raises(RuntimeError):
        with velkfile.edit(package) as e:
            e.set("name", "Other")
            raise RuntimeError("the caller's own failure")
    assert package.read_bytes() == PACKAGE
    with pytest.raises(ValueError):
        velkfile.edit(package).set("colour", "red")


def test_fields_are_named_as_the_library_lists_them(package: Path) -> None:
    read_back = {
        "name": lambda c: c["name"],
        "description": lambda c: c["description"],
        "object-type": lambda c: str(c["object_type"]),
        "flash-routine": lambda c: c["flash"]["routine"],
        "flash-display": lambda c: c["flash"]["display"],
    }
    for name, read in read_back.items():
        with velkfile.edit(package) as e:
            e.set(name, "41")
        assert read(velkfile.read(package)) == "41", name
    for retired in ("desc", "type", "property-count"):
        with pytest.raises(ValueError, match="fields are description, flash-display"):
            velkfile.edit(package).set(retired, "1")


def test_a_new_package_from_an_empty_start(tmp_path: Path) -> None:
    path = tmp_path / "New.pkg"
    with velkfile.edit(path, new=True, empty=True) as e:
        e.set("name", "New").set_props(["X"]).set_binding("X", routine="RX")
    contents = velkfile.read(path)
    assert contents["name"] == "New"
    assert contents["properties"] == [{"position": 1, "name": "X", "routine": "RX", "display": None}]


def test_an_edit_creates_a_missing_file_only_when_asked(tmp_path: Path) -> None:
    path = tmp_path / "Missing.pkg"
    with pytest.raises(velkfile.Error) as raised:
        with velkfile.edit(path) as e:
            e.set("name", "Missing")
    assert raised.value.code == "not-found"
    assert not path.exists()
    with velkfile.edit(path, create=True) as e:
        e.set("name", "Made")
    assert velkfile.read(path)["name"] == "Made"
    with velkfile.edit(path) as e:
        e.set("name", "Changed")
    assert velkfile.read(path)["name"] == "Changed"


def _import_in_child(package_dir: Path, environment: dict[str, str]) -> subprocess.CompletedProcess:
    return subprocess.run(
        [sys.executable, "-c", "import velkfile; print(velkfile.library_version())"],
        cwd=package_dir,
        env=environment,
        capture_output=True,
        text=True,
    )


def test_the_library_is_found_beside_the_package_or_where_named(tmp_path: Path) -> None:
    built = os.environ.get("VELKFILE_LIBRARY")
    if not built:
        pytest.skip("VELKFILE_LIBRARY does not name the built library")
    copied = tmp_path / "velkfile"
    shutil.copytree(Path(velkfile.__file__).parent, copied)
    shutil.copy(built, copied / Path(built).name)
    if Path(built).name.startswith("libvelkfile.so."):
        (copied / "libvelkfile.so").symlink_to(Path(built).name)
    # Nothing but the copy beside the package can be found at first.
    environment = {
        k: v for k, v in os.environ.items() if k not in ("VELKFILE_LIBRARY", "LD_LIBRARY_PATH")
    }
    beside = _import_in_child(tmp_path, environment)
    assert beside.returncode == 0, beside.stderr
    assert beside.stdout.strip() == velkfile.__version__

    # Without one beside it, the system's search path.
    for name in ("libvelkfile.so", Path(built).name):
        (copied / name).unlink(missing_ok=True)
    searched = _import_in_child(
        tmp_path, {**environment, "LD_LIBRARY_PATH": str(Path(built).resolve().parent)}
    )
    if sys.platform.startswith("linux"):
        assert searched.returncode == 0, searched.stderr
        assert searched.stdout.strip() == velkfile.__version__

    # A named library is the only candidate; the import fails, saying where it
    # looked and how to get the library.
    named = _import_in_child(tmp_path, {**environment, "VELKFILE_LIBRARY": str(tmp_path / "none.so")})
    assert named.returncode != 0
    assert "LibraryNotFound" in named.stderr
    assert f"VELKFILE_LIBRARY: {tmp_path / 'none.so'}" in named.stderr
    assert "beside the package" not in named.stderr
    assert "scripts/build-wheel" in named.stderr


def test_a_commit_whose_directory_cannot_be_flushed_raises_not_durable(tmp_path: Path) -> None:
    strace = shutil.which("strace")
    if strace is None:
        pytest.skip("needs strace")
    package = tmp_path / "water.pkg"
    package.write_bytes(b"[Property Package Details]\r\nObject Type=3\r\n")
    script = (
        "import sys, velkfile\n"
        "try:\n"
        "    with velkfile.edit(sys.argv[1]) as e:\n"
        "        e.set('object-type', '5')\n"
        "except velkfile.Error as error:\n"
        "    print(error.code, error.code_number, error.system_error)\n"
    )
    # The new content's fsync is the first, the directory's the second.
    run = subprocess.run(
        [strace, "-f", "-qq", "-o", str(tmp_path / "strace.log"), "-e", "trace=fsync",
         "-e", "inject=fsync:error=EIO:when=2", sys.executable, "-c", script, str(package)],
        capture_output=True,
        text=True,
    )
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == [velkfile.NOT_DURABLE, "18", str(errno.EIO)]
    assert b"Object Type=5" in package.read_bytes()
