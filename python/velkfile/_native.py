"""The shared library and the C functions this package calls.

The library is looked for, in this order, at the path in the environment
variable VELKFILE_LIBRARY, beside this package, and on the system's search
path. It is loaded on first use, so that importing the package never fails.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
from pathlib import Path
from typing import Optional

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
OBJECT_TYPE, NAME, DESCRIPTION, PROPERTY_COUNT, FLASH_ROUTINE, FLASH_DISPLAY = range(6)
PROPERTY_NAME, PROPERTY_ROUTINE, PROPERTY_DISPLAY = range(3)
(
    OBJECT_TYPE_VALUE,
    PROPERTY_COUNT_VALUE,
    COUNT_ABSURD,
    LIST_STOPS_AT,
    BLOCK_PRESENT,
    BLOCK_ENDED,
    BLOCK_EMPTY,
    BLOCK_BEGIN_LINE,
    BLOCK_END_LINE,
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
    "velkfile_read_package": (_int, [_text, _size, ctypes.POINTER(_handle)]),
    "velkfile_contents_free": (None, [_handle]),
    "velkfile_contents_field": (_int, [_handle, _int, ctypes.POINTER(Field)]),
    "velkfile_contents_number": (ctypes.c_longlong, [_handle, _int]),
    "velkfile_contents_derived_name": (ctypes.POINTER(ctypes.c_char), [_handle, ctypes.POINTER(_size)]),
    "velkfile_contents_property_count": (_ptrdiff, [_handle]),
    "velkfile_contents_property": (ctypes.c_longlong, [_handle, _ptrdiff, _int, ctypes.POINTER(Field)]),
    "velkfile_contents_block": (_handle, [_handle]),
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
    "velkfile_edit_set_block": (_int, [_handle, _handle]),
    "velkfile_edit_remove_block": (_int, [_handle]),
    "velkfile_edit_commit": (_int, [_handle]),
}


def _file_names() -> list[str]:
    if sys.platform == "win32":
        return ["velkfile.dll"]
    if sys.platform == "darwin":
        return ["libvelkfile.dylib"]
    return ["libvelkfile.so", "libvelkfile.so.0"]


def _candidates() -> list[str]:
    chosen = os.environ.get("VELKFILE_LIBRARY")
    if chosen:
        # The caller named the file: no other one is a substitute for it.
        return [chosen]
    here = Path(__file__).resolve().parent
    found = [str(here / name) for name in _file_names() if (here / name).exists()]
    system = ctypes.util.find_library("velkfile")
    if system:
        found.append(system)
    return found + _file_names()


_library: Optional[ctypes.CDLL] = None


def library() -> ctypes.CDLL:
    """The loaded library, with every function's prototype declared."""
    global _library
    if _library is None:
        errors = []
        for candidate in _candidates():
            try:
                loaded = ctypes.CDLL(candidate)
            except OSError as error:
                errors.append(f"{candidate}: {error}")
                continue
            for name, (result, arguments) in _PROTOTYPES.items():
                function = getattr(loaded, name)
                function.restype = result
                function.argtypes = arguments
            _library = loaded
            break
        else:
            raise OSError(
                "the velkfile library was not found (set VELKFILE_LIBRARY to its path): "
                + "; ".join(errors)
            )
    return _library
