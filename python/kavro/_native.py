"""The host library's C interface, loaded from the package's own folder.

_native/ holds the library (libKAVRO_USBinterface.so.1) and the C interface
over the host library (libkavro_python.so), which asks for the library by
its SONAME and finds it through its run path, $ORIGIN. The library is
loaded first, by its path, so that the interface gets this copy whatever
LD_LIBRARY_PATH names.

The library keeps one record per process. Every call here hands the
interface the record it works on and takes back the record it made; one
lock serialises the calls, so Settings values are safe to use from
several threads. A host that also calls the library's exports itself in
the same process (examples/python's binding) shares that record, and must
not do so while this package works.
"""

import ctypes
import json
import sys
import threading
from pathlib import Path
from typing import Any, Callable, Dict, List, NoReturn, Optional, Sequence, Tuple, Type

from .errors import KavroError

FOLDER = Path(__file__).resolve().parent / "_native"

if sys.platform == "win32":
    LIBRARY_FILE = "KAVRO_USBinterface.dll"
    INTERFACE_FILE = "kavro_python.dll"
else:
    LIBRARY_FILE = "libKAVRO_USBinterface.so.1"
    INTERFACE_FILE = "libkavro_python.so"

# The interface this package speaks (kInterfaceVersion in
# native/kavro_python.cpp).
INTERFACE_VERSION = 1

_DONE, _REFUSED = 0, 1

_ANSWER = (ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_size_t))
_RECORD = ctypes.c_char_p
_BYTES = (ctypes.c_char_p, ctypes.c_size_t)

_PROTOTYPES: Dict[str, Tuple[Any, ...]] = {
    "kavro_py_facts": (),
    "kavro_py_keys": (ctypes.c_int,),
    "kavro_py_find_key": _BYTES,
    "kavro_py_load": _BYTES + (ctypes.c_char_p, ctypes.c_int),
    "kavro_py_zeroed": (),
    "kavro_py_values": (_RECORD,),
    "kavro_py_change": (
        _RECORD,
        ctypes.c_int,
        ctypes.c_size_t,
        ctypes.POINTER(ctypes.c_char_p),
        ctypes.POINTER(ctypes.c_size_t),
    ),
    "kavro_py_line": (_RECORD,),
    "kavro_py_show": (_RECORD, ctypes.c_int, ctypes.c_int),
    "kavro_py_apply_file": (_RECORD,) + _BYTES + (ctypes.c_char_p,),
    "kavro_py_diff": (_RECORD, _RECORD, ctypes.c_int, ctypes.c_int),
    "kavro_py_escape": _BYTES,
    "kavro_py_request": _BYTES,
    "kavro_py_thousandths": (ctypes.c_longlong,),
    "kavro_py_port_problem": (ctypes.c_int, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int),
    "kavro_py_reader_expect_echo": (ctypes.c_void_p,) + _BYTES + (ctypes.c_size_t,),
    "kavro_py_reader_feed": (ctypes.c_void_p,) + _BYTES,
    "kavro_py_reader_arrivals": (ctypes.c_void_p,),
}

lock = threading.RLock()


def _load() -> Tuple[ctypes.CDLL, ctypes.CDLL]:
    library_path = FOLDER / LIBRARY_FILE
    interface_path = FOLDER / INTERFACE_FILE
    try:
        if sys.platform == "win32":
            import os

            # Since Python 3.8 a DLL's own imports are not looked for on
            # PATH; the package's folder is named instead.
            os.add_dll_directory(str(FOLDER))
        library = ctypes.CDLL(str(library_path))
        interface = ctypes.CDLL(str(interface_path))
    except OSError as error:
        raise ImportError(
            "the kavro package cannot load its libraries from %s (%s); reinstall the wheel built for this "
            "system (pip install --force-reinstall kavro_usbinterface-...whl)" % (FOLDER, error)
        ) from None
    for name, argtypes in _PROTOTYPES.items():
        function = getattr(interface, name)
        function.argtypes = list(argtypes) + list(_ANSWER)
        function.restype = ctypes.c_int
    interface.kavro_py_reader_new.argtypes = []
    interface.kavro_py_reader_new.restype = ctypes.c_void_p
    interface.kavro_py_reader_free.argtypes = [ctypes.c_void_p]
    interface.kavro_py_reader_free.restype = None
    return library, interface


_library, _interface = _load()


def _refusal(answer: bytes, error: Type[KavroError]) -> NoReturn:
    refusal = json.loads(answer.decode("ascii"))
    raise error(refusal["problems"], hint=refusal["hint"], keys=refusal["keys"])


def call(name: str, *arguments: Any, error: Type[KavroError] = KavroError) -> bytes:
    """The answer of the interface's function `name`: its bytes when it did
    what was asked; `error` with the host library's problems when the host
    library refused."""
    answer = ctypes.c_void_p()
    length = ctypes.c_size_t()
    function: Callable[..., int] = getattr(_interface, name)
    with lock:
        status = function(*arguments, ctypes.byref(answer), ctypes.byref(length))
        data = ctypes.string_at(answer.value, length.value) if answer.value else b""
    if status == _DONE:
        return data
    if status == _REFUSED:
        _refusal(data, error)
    raise RuntimeError(data.decode("utf-8", "replace") or "the package's native library failed")


def call_json(name: str, *arguments: Any, error: Type[KavroError] = KavroError) -> Any:
    """The same, for a function that answers with JSON, parsed."""
    return json.loads(call(name, *arguments, error=error).decode("utf-8"))


def call_text(name: str, *arguments: Any, error: Type[KavroError] = KavroError) -> str:
    """The same, for a function that answers with UTF-8 text."""
    return call(name, *arguments, error=error).decode("utf-8")


def items_array(items: Sequence[bytes]) -> Tuple[Any, Any]:
    """`items` as the C arrays of pointers and sizes kavro_py_change takes."""
    pointers = (ctypes.c_char_p * max(1, len(items)))(*items)
    sizes = (ctypes.c_size_t * max(1, len(items)))(*(len(item) for item in items))
    return pointers, sizes


def bytes_of_code_points(text: str) -> bytes:
    """A setting's bytes from a JSON string holding one code point per byte."""
    return text.encode("latin-1")


class LineReader:
    """The host library's reader of what a device sends, kavro-sp's own."""

    def __init__(self) -> None:
        with lock:
            handle = _interface.kavro_py_reader_new()
        if not handle:
            raise MemoryError("no memory for the device's line reader")
        self._handle: Optional[int] = handle

    def close(self) -> None:
        if self._handle is not None:
            with lock:
                _interface.kavro_py_reader_free(self._handle)
            self._handle = None

    def __del__(self) -> None:
        self.close()

    def _live(self) -> int:
        if self._handle is None:
            raise ValueError("the line reader is closed")
        return self._handle

    def expect_echo(self, own_line: bytes, copies: int = 1) -> None:
        call("kavro_py_reader_expect_echo", self._live(), own_line, len(own_line), copies)

    def feed(self, chunk: bytes) -> Dict[str, Any]:
        fed: Dict[str, Any] = call_json("kavro_py_reader_feed", self._live(), chunk, len(chunk))
        return fed

    def arrivals(self) -> Dict[str, Any]:
        arrived: Dict[str, Any] = call_json("kavro_py_reader_arrivals", self._live())
        return arrived


def facts() -> Dict[str, Any]:
    known: Dict[str, Any] = call_json("kavro_py_facts")
    if known.get("interface") != INTERFACE_VERSION:
        raise ImportError(
            "the kavro package's native library speaks interface %r, its Python files %d: the wheel is "
            "mixed up; reinstall it" % (known.get("interface"), INTERFACE_VERSION)
        )
    return known


FACTS = facts()
RECORD_SIZE: int = FACTS["record_size"]
LINE_LENGTH: int = FACTS["line_length"]
BAUD_RATES: Tuple[int, ...] = tuple(FACTS["baud_rates"])
DEFAULT_BAUD: int = FACTS["default_baud"]
SECRET_MASK: str = FACTS["secret_mask"]
LIBRARY_VERSION: str = FACTS["library"]
