"""Read, check and edit package files through the velkfile library.

    import velkfile

    package = velkfile.read("Water.pkg")           # the whole package as a dict
    for finding in velkfile.check("Water.pkg"):    # what hosts would trip over
        print(finding.line, finding.kind, finding.message)
    with velkfile.edit("Water.pkg") as e:          # one transaction, saved on exit
        e.set("description", "Steam tables")
        e.set_binding("Density", routine="IdealDensity")
        e.embed_backup(["Format 3"])

The library is loaded as the package is imported: the file named by the
environment variable VELKFILE_LIBRARY when it is set, else the one the wheel
puts beside the package, else the system's. When none loads, the import
raises ImportError (velkfile._native.LibraryNotFound) naming where it looked.

Text is passed to and from the library as bytes, decoded as UTF-8 with
"surrogateescape": bytes that are not UTF-8 come back as lone surrogates and
are written back as the same bytes, so every value round-trips.
"""

from __future__ import annotations

import ctypes
import os
from dataclasses import dataclass
from types import TracebackType
from typing import Iterable, Literal, Optional, Type, TypedDict, Union

from . import _native

__version__ = "0.1.0"

__all__ = [
    "Backup",
    "Binding",
    "NOT_DURABLE",
    "Edit",
    "Error",
    "FieldName",
    "Finding",
    "Package",
    "Property",
    "check",
    "edit",
    "library_version",
    "read",
]

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

# The names Edit.set and Edit.unset take, so that a type checker catches a
# misspelt one. The one copy of the library's field list (from
# velkfile_field_describe) kept by hand: a test holds the two equal.
FieldName = Literal["object-type", "name", "description", "flash-routine", "flash-display"]

# The fields by the tool's names, from the library's own list.
_FIELDS: dict[str, int] = _native.fields()


class Property(TypedDict):
    """A listed property of read(): its 1-based position, its name and its
    binding's halves; None for what reads find absent or do not reach."""

    position: int
    name: Optional[str]
    routine: Optional[str]
    display: Optional[str]


class Binding(TypedDict):
    """The flash calculation's binding: its routine and display name."""

    routine: Optional[str]
    display: Optional[str]


class Backup(TypedDict):
    """The backup block: whether a begin marker is there, its lines and
    whether an end marker closes it."""

    present: bool
    lines: list[str]
    end_marker: bool


class Package(TypedDict):
    """What read() gives: the keys of `velkfile show --json`, with None for
    an absent field."""

    file: str
    name: Optional[str]
    name_derived: bool
    description: Optional[str]
    object_type: Optional[int]
    property_count: Optional[int]
    property_count_absurd: bool
    properties: list[Property]
    property_list_stops_at: Optional[int]
    flash: Binding
    backup: Backup


# The code of the one failed write after which the file is not as it was:
# the new content is in place, not yet durable; repeating the write is safe.
NOT_DURABLE = "not-durable"


class Error(Exception):
    """A failure the library reported, with its cause.

    code is the stable name of the cause (such as "not-found"), code_number
    its number, system_error the system's error number (0 when the library
    decided), path the file concerned and message one line in the system's
    words. A failed write leaves the file as it was except with the code
    NOT_DURABLE: the new content is then in place but its
    directory could not be flushed to disk, so it may not survive a power
    cut yet, and repeating the write is safe.
    """

    def __init__(self, code: str, code_number: int, system_error: int, path: str, message: str):
        super().__init__(message)
        self.code = code
        self.code_number = code_number
        self.system_error = system_error
        self.path = path
        self.message = message


@dataclass(frozen=True)
class Finding:
    """One finding of the checker: its 1-based line (0 for the whole file),
    its stable kind name (such as "missing-binding") and a message."""

    line: int
    kind: str
    message: str


def _encode(text: Union[str, bytes]) -> bytes:
    if isinstance(text, bytes):
        return text
    return text.encode("utf-8", "surrogateescape")


def _path(path: PathLike) -> bytes:
    """`path` as the library takes it. A zero byte would end the path early
    for the system, which would then reach another file, so it is refused
    before any call, as Python's own open() refuses it."""
    encoded = os.fsencode(path)
    if b"\0" in encoded:
        raise ValueError("embedded null byte in the path")
    return encoded


def _decode(data: bytes) -> str:
    return data.decode("utf-8", "surrogateescape")


def _last_error() -> Error:
    lib = _native.library()
    number = lib.velkfile_last_error_code()
    return Error(
        _decode(lib.velkfile_error_code_name(number)),
        number,
        lib.velkfile_last_system_error(),
        _decode(lib.velkfile_last_error_path()),
        _decode(lib.velkfile_last_error_message()),
    )


def _require(result: int) -> int:
    """The result of a call that returns -1 or 0 on failure, or the failure."""
    if result <= 0:
        raise _last_error()
    return result


def library_version() -> str:
    """The version of the loaded library."""
    return _decode(_native.library().velkfile_version())


def _field_text(field: _native.Field) -> Optional[str]:
    if field.state == _native.FIELD_STORED:
        return _decode(ctypes.string_at(field.text, field.length))
    if field.state == _native.FIELD_EMPTY:
        return ""
    return None


def _list_items(handle: int) -> list[str]:
    lib = _native.library()
    items = []
    length = ctypes.c_size_t()
    for index in range(lib.velkfile_list_count(handle)):
        data = lib.velkfile_list_get(handle, index, ctypes.byref(length))
        items.append(_decode(ctypes.string_at(data, length.value)))
    return items


class _Contents:
    """A read package, freed when the object goes."""

    def __init__(self, path: bytes):
        lib = _native.library()
        self._lib = lib
        self._handle = ctypes.c_void_p()
        _require(lib.velkfile_read_package(path, len(path), ctypes.byref(self._handle)))

    def __del__(self) -> None:
        if getattr(self, "_handle", None):
            self._lib.velkfile_contents_free(self._handle)

    def text(self, which: int) -> Optional[str]:
        field = _native.Field()
        _require(self._lib.velkfile_contents_field(self._handle, which, ctypes.byref(field)))
        return _field_text(field)

    def stored(self, which: int) -> bool:
        field = _native.Field()
        _require(self._lib.velkfile_contents_field(self._handle, which, ctypes.byref(field)))
        return bool(field.state == _native.FIELD_STORED)

    def number(self, which: int) -> int:
        return int(self._lib.velkfile_contents_number(self._handle, which))

    def derived_name(self) -> str:
        length = ctypes.c_size_t()
        data = self._lib.velkfile_contents_derived_name(self._handle, ctypes.byref(length))
        return _decode(ctypes.string_at(data, length.value))

    def _property_field(self, index: int, which: int) -> tuple[int, _native.Field]:
        field = _native.Field()
        position = self._lib.velkfile_contents_property(
            self._handle, index, which, ctypes.byref(field)
        )
        return int(position), field

    def properties(self) -> list[Property]:
        """The listed properties as a host reading the list sees them: the
        read stops at an empty name, so the names after it and their
        bindings are not read (None), and only a stored name has a binding."""
        stops = self.number(_native.LIST_STOPS_AT)
        listed = []
        for index in range(self._lib.velkfile_contents_listed_properties(self._handle)):
            position, name = self._property_field(index, _native.PROPERTY_NAME)
            read = stops == 0 or position < stops
            bound = read and name.state == _native.FIELD_STORED
            listed.append(
                Property(
                    position=position,
                    name="" if position == stops else _field_text(name) if read else None,
                    routine=_field_text(self._property_field(index, _native.PROPERTY_ROUTINE)[1])
                    if bound
                    else None,
                    display=_field_text(self._property_field(index, _native.PROPERTY_DISPLAY)[1])
                    if bound
                    else None,
                )
            )
        return listed

    def block_lines(self) -> list[str]:
        return _list_items(self._lib.velkfile_contents_backup(self._handle))


def read(path: PathLike) -> Package:
    """The whole package at `path`, read in one load, as a dict with the keys
    of `velkfile show --json` (see Package); None stands for a field that is
    absent.

    Raises Error when the file cannot be read (a missing one among them).
    """
    contents = _Contents(_path(path))
    name = contents.text(_field("name"))
    derived = name is None and contents.derived_name() != ""
    if derived:
        name = contents.derived_name()
    return {
        "file": os.fsdecode(path),
        "name": name,
        "name_derived": derived,
        "description": contents.text(_field("description")),
        "object_type": contents.number(_native.OBJECT_TYPE_VALUE)
        if contents.stored(_field("object-type"))
        else None,
        "property_count": contents.number(_native.PROPERTY_COUNT_VALUE)
        if contents.stored(_native.PROPERTY_COUNT)
        else None,
        "property_count_absurd": bool(contents.number(_native.COUNT_ABSURD)),
        "properties": contents.properties(),
        "property_list_stops_at": contents.number(_native.LIST_STOPS_AT) or None,
        "flash": {
            "routine": contents.text(_field("flash-routine")),
            "display": contents.text(_field("flash-display")),
        },
        "backup": {
            "present": bool(contents.number(_native.BACKUP_PRESENT)),
            "lines": contents.block_lines(),
            "end_marker": bool(contents.number(_native.BACKUP_ENDED)),
        },
    }


def check(path: PathLike) -> list[Finding]:
    """The findings of the checker for the package at `path`, in line order;
    an empty list for a clean package.

    Raises Error when the file cannot be read (a missing one among them).
    """
    encoded = _path(path)
    lib = _native.library()
    handle = ctypes.c_void_p()
    _require(lib.velkfile_check_package(encoded, len(encoded), ctypes.byref(handle)))
    try:
        findings = []
        line, kind = ctypes.c_int(), ctypes.c_int()
        for index in range(lib.velkfile_findings_count(handle)):
            message = lib.velkfile_findings_get(
                handle, index, ctypes.byref(line), ctypes.byref(kind)
            )
            findings.append(
                Finding(
                    line.value,
                    _decode(lib.velkfile_finding_kind_name(kind.value)),
                    _decode(message),
                )
            )
        return findings
    finally:
        lib.velkfile_findings_free(handle)


class _List:
    """A library list holding `items`, for the duration of one call."""

    def __init__(self, items: Iterable[Union[str, bytes]]):
        self._lib = _native.library()
        self.handle = self._lib.velkfile_list_new()
        if not self.handle:
            raise MemoryError("velkfile: no memory for a list")
        try:
            for item in items:
                data = _encode(item)
                _require(self._lib.velkfile_list_append(self.handle, data, len(data)))
        except BaseException:
            self._lib.velkfile_list_free(self.handle)
            raise

    def __enter__(self) -> "_List":
        return self

    def __exit__(self, *exc: object) -> None:
        self._lib.velkfile_list_free(self.handle)


class Edit:
    """An edit transaction: changes recorded by the methods, applied together
    by commit() (or on leaving the `with` block without an exception) in one
    locked load and one atomic save. Nothing touches the file before that.
    For one thread at a time. The file must exist unless `new` or `create`
    is given (see edit())."""

    def __init__(
        self, path: PathLike, *, new: bool = False, empty: bool = False, create: bool = False
    ):
        encoded = _path(path)
        self._lib = _native.library()
        self._handle = self._lib.velkfile_edit_new(encoded, len(encoded))
        if not self._handle:
            raise _last_error()
        if new:
            _require(self._lib.velkfile_edit_require_new(self._handle))
        elif not create:
            _require(self._lib.velkfile_edit_require_existing(self._handle))
        if empty:
            _require(self._lib.velkfile_edit_start_empty(self._handle))

    def __del__(self) -> None:
        self.close()

    def close(self) -> None:
        """Drops the transaction and any change not committed."""
        if getattr(self, "_handle", None):
            self._lib.velkfile_edit_free(self._handle)
            self._handle = None

    def __enter__(self) -> "Edit":
        return self

    def __exit__(
        self,
        kind: Optional[Type[BaseException]],
        error: Optional[BaseException],
        trace: Optional[TracebackType],
    ) -> None:
        try:
            if kind is None:
                self.commit()
        finally:
            self.close()

    def _live(self) -> int:
        if not self._handle:
            raise ValueError("velkfile: the transaction is closed")
        return int(self._handle)

    def set(self, field: FieldName, value: Union[str, bytes, int]) -> "Edit":
        """Sets a header field or the flash binding, by the tool's name:
        "name", "description", "object-type", "flash-routine" or
        "flash-display"."""
        data = _encode(str(value) if isinstance(value, int) else value)
        _require(self._lib.velkfile_edit_set_field(self._live(), _field(field), data, len(data)))
        return self

    def unset(self, field: FieldName) -> "Edit":
        """Removes a header field or the flash binding, so reads find nothing."""
        _require(self._lib.velkfile_edit_unset_field(self._live(), _field(field)))
        return self

    def set_binding(
        self,
        property: Union[str, bytes],
        routine: Union[str, bytes, None] = None,
        display: Union[str, bytes, None] = None,
    ) -> "Edit":
        """Sets the routine, the display name, or both, of a property."""
        if routine is None and display is None:
            raise ValueError("velkfile: set_binding needs a routine or a display name")
        name = _encode(property)
        for which, value in ((_native.PROPERTY_ROUTINE, routine), (_native.PROPERTY_DISPLAY, display)):
            if value is not None:
                data = _encode(value)
                _require(
                    self._lib.velkfile_edit_set_binding(
                        self._live(), name, len(name), which, data, len(data)
                    )
                )
        return self

    def unbind(self, property: Union[str, bytes]) -> "Edit":
        """Removes the property's section, and so its whole binding."""
        name = _encode(property)
        _require(self._lib.velkfile_edit_remove_section(self._live(), name, len(name)))
        return self

    def set_props(self, names: Iterable[Union[str, bytes]]) -> "Edit":
        """Replaces the property list and its count."""
        with _List(names) as listed:
            _require(self._lib.velkfile_edit_set_property_list(self._live(), listed.handle))
        return self

    def embed_backup(self, lines: Iterable[Union[str, bytes]]) -> "Edit":
        """Sets the backup block's lines (the tool's `backup embed`)."""
        with _List(lines) as listed:
            _require(self._lib.velkfile_edit_embed_backup(self._live(), listed.handle))
        return self

    def clear_backup(self) -> "Edit":
        """Removes the backup block, markers included (the tool's `backup clear`)."""
        _require(self._lib.velkfile_edit_clear_backup(self._live()))
        return self

    def commit(self) -> None:
        """Applies every change and saves once. Raises Error, with the file
        byte for byte as it was, when a change is refused or the save fails;
        the changes are then kept, so that commit() can be tried again.
        With the code "not-durable" the file holds the changes already, not
        yet durable, and trying again is safe."""
        _require(self._lib.velkfile_edit_commit(self._live()))


def _field(name: FieldName) -> int:
    try:
        return _FIELDS[name]
    except KeyError:
        raise ValueError(
            f"velkfile: no field {name!r}; fields are " + ", ".join(sorted(_FIELDS))
        ) from None


def edit(
    path: PathLike, *, new: bool = False, empty: bool = False, create: bool = False
) -> Edit:
    """A transaction on the package at `path`, for use in a `with` block.
    By default the file must exist: the commit fails (Error code "not-found")
    and creates nothing when it is missing. With create=True a missing file
    is made; with new=True the commit fails (Error code "already-exists")
    when the file exists; with empty=True it starts from an empty file
    instead of the file's content."""
    return Edit(path, new=new, empty=empty, create=create)
