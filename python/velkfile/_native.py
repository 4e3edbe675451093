"""The shared library and the C functions this package calls.

The library is loaded as the package is imported, from the first place that
has one: the path in the environment variable VELKFILE_LIBRARY when it is set
(then the only candidate, since the caller chose that file), else the copy
beside this package (a wheel carries one), else the system's search path.
When none loads, the import fails with LibraryNotFound, naming every place
looked at and how to get the library.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
from pathlib import Path

_size = ctypes.c_size_t
_ptrdiff = ctypes.c_ssize_t
_text = ctypes.c_char_p
_handle = ctypes.c_void_p
_int = ctypes.c_int


class Field(ctypes.Structure):
    """velkfile_field: one field of a read package."""

    _fields_ = [
        ("state", ctypes.c_int),
        ("text", ctypes.c_char_p),
        ("length", ctypes.c_size_t),
        ("line", ctypes.c_int),
    ]


# The numbers of velkfile_c.h, which never change meaning.
FIELD_ABSENT, FIELD_EMPTY, FIELD_STORED = 0, 1, 2
# The named fields' numbers come from velkfile_field_describe (fields());
# the property count is the one field it gives no name.
PROPERTY_COUNT = 3
PROPERTY_NAME, PROPERTY_ROUTINE, PROPERTY_DISPLAY = range(3)
(
    OBJECT_TYPE_VALUE,
    PROPERTY_COUNT_VALUE,
    COUNT_ABSURD,
    LIST_STOPS_AT,
    BACKUP_PRESENT,
    BACKUP_ENDED,
    BACKUP_EMPTY,
    BACKUP_BEGIN_LINE,
    BACKUP_END_LINE,
) = range(9)

# Each function's result type and argument types.
_PROTOTYPES = {
    "velkfile_version": (_text, []),
    "velkfile_last_error_code": (_int, []),
    "velkfile_last_system_error": (_int, []),
    "velkfile_last_error_message": (_text, []),
    "velkfile_last_error_path": (_text, []),
    "velkfile_error_code_name": (_text, [_int]),
    "velkfile_list_new": (_handle, []),
    "velkfile_list_free": (None, [_handle]),
    "velkfile_list_count": (_ptrdiff, [_handle]),
    "velkfile_list_get": (ctypes.POINTER(ctypes.c_char), [_handle, _ptrdiff, ctypes.POINTER(_size)]),
    "velkfile_list_append": (_int, [_handle, _text, _size]),
    "velkfile_field_describe": (_int, [_int] + [ctypes.POINTER(_text)] * 3),
    "velkfile_read_package": (_int, [_text, _size, ctypes.POINTER(_handle)]),
    "velkfile_contents_free": (None, [_handle]),
    "velkfile_contents_field": (_int, [_handle, _int, ctypes.POINTER(Field)]),
    "velkfile_contents_number": (ctypes.c_longlong, [_handle, _int]),
    "velkfile_contents_derived_name": (ctypes.POINTER(ctypes.c_char), [_handle, ctypes.POINTER(_size)]),
    "velkfile_contents_listed_properties": (_ptrdiff, [_handle]),
    "velkfile_contents_property": (ctypes.c_longlong, [_handle, _ptrdiff, _int, ctypes.POINTER(Field)]),
    "velkfile_contents_backup": (_handle, [_handle]),
    "velkfile_check_package": (_int, [_text, _size, ctypes.POINTER(_handle)]),
    "velkfile_findings_free": (None, [_handle]),
    "velkfile_findings_count": (_ptrdiff, [_handle]),
    "velkfile_findings_get": (_text, [_handle, _ptrdiff, ctypes.POINTER(_int), ctypes.POINTER(_int)]),
    "velkfile_finding_kind_name": (_text, [_int]),
    "velkfile_edit_new": (_handle, [_text, _size]),
    "velkfile_edit_free": (None, [_handle]),
    "velkfile_edit_start_empty": (_int, [_handle]),
    "velkfile_edit_require_new": (_int, [_handle]),
    "velkfile_edit_require_existing": (_int, [_handle]),
    "velkfile_edit_set": (_int, [_handle, _text, _size, _text, _size, _text, _size]),
    "velkfile_edit_remove_key": (_int, [_handle, _text, _size, _text, _size]),
    "velkfile_edit_remove_section": (_int, [_handle, _text, _size]),
    "velkfile_edit_set_field": (_int, [_handle, _int, _text, _size]),
    "velkfile_edit_unset_field": (_int, [_handle, _int]),
    "velkfile_edit_set_binding": (_int, [_handle, _text, _size, _int, _text, _size]),
    "velkfile_edit_set_property_list": (_int, [_handle, _handle]),
    "velkfile_edit_embed_backup": (_int, [_handle, _handle]),
    "velkfile_edit_clear_backup": (_int, [_handle]),
    "velkfile_edit_commit": (_int, [_handle]),
}


def fields() -> dict[str, int]:
    """The number of each named field, by the name the tool gives it, as the
    library lists them (velkfile_field_describe)."""
    lib = library()
    named = {}
    name = _text()
    which = 0
    while lib.velkfile_field_describe(which, ctypes.byref(name), None, None) == 1:
        if name.value is not None:
            named[name.value.decode("ascii")] = which
        which += 1
    return named


def _file_names() -> list[str]:
    if sys.platform == "win32":
        return ["velkfile.dll"]
    if sys.platform == "darwin":
        return ["libvelkfile.dylib"]
    return ["libvelkfile.so.0", "libvelkfile.so"]


class LibraryNotFound(ImportError):
    """No velkfile library could be loaded; the message says where the
    package looked and how to get one."""


_HOW_TO_GET_IT = (
    "Install the wheel that scripts/build-wheel writes, which carries the library; or install "
    "the library on the system (its package, or cmake --install of a build, in a directory "
    "the loader searches); or set VELKFILE_LIBRARY to the library's path"
)


def _candidates() -> list[tuple[str, str]]:
    """(where, what to load) in the order they are tried."""
    chosen = os.environ.get("VELKFILE_LIBRARY")
    if chosen:
        # The caller named the file: no other one is a substitute for it.
        return [("VELKFILE_LIBRARY", chosen)]
    here = Path(__file__).resolve().parent
    found = [("beside the package", str(here / name)) for name in _file_names()]
    system = ctypes.util.find_library("velkfile")
    names = ([system] if system else []) + [n for n in _file_names() if n != system]
    return found + [("the system's search path", name) for name in names]


def _load() -> ctypes.CDLL:
    """The library, with every function's prototype declared."""
    tried = []
    for where, candidate in _candidates():
        if where == "beside the package" and not Path(candidate).exists():
            tried.append(f"{where}: {candidate} (no such file)")
            continue
        try:
            loaded = ctypes.CDLL(candidate)
        except OSError as error:
            tried.append(f"{where}: {candidate} ({error})")
            continue
        for name, (result, arguments) in _PROTOTYPES.items():
            function = getattr(loaded, name)
            function.restype = result
            function.argtypes = arguments
        return loaded
    raise LibraryNotFound(
        "velkfile: the velkfile library could not be loaded. Looked at: "
        + "; ".join(tried)
        + ". "
        + _HOW_TO_GET_IT
        + "."
    )


_library = _load()


def library() -> ctypes.CDLL:
    """The loaded library."""
    return _library
