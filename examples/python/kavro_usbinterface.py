"""ctypes binding of KAVRO_USBinterface, the settings library of the KAVRO
field measuring device, for Python hosts. Standard library only.

    from kavro_usbinterface import KavroUSBInterface
    kavro = KavroUSBInterface()             # or KavroUSBInterface("/path/to/library")
    if kavro.parse_line(line):              # the device's "SP#..." line, bytes or str
        year = kavro.get_int16("year")
        kavro.set_text("pm_name", b"FM-0418")
        new_line = kavro.store()            # b"SP#...\r\n", ready for the device

The library answers every call through a callback before the call returns;
this module hides that and hands back the answer, or None when the library
did not answer (a key it does not know). Texts cross as 8-bit bytes and are
never decoded. The library holds one record per process: every
KavroUSBInterface of one library file shares it, and none may be used from two
threads at once.

Where the library comes from: the path given to KavroUSBInterface, else the
environment variable KAVRO_USBINTERFACE_LIBRARY, else the loader's search
for libKAVRO_USBinterface.so.1 (Linux) or KAVRO_USBinterface.dll (Windows).
"""

import ctypes
import os
import sys

__all__ = ["KavroUSBInterface", "LibraryNotFound", "RECORD_SIZE", "LIBRARY_ENVIRONMENT_VARIABLE"]

LIBRARY_ENVIRONMENT_VARIABLE = "KAVRO_USBINTERFACE_LIBRARY"

# The raw record GetData("version") points at.
RECORD_SIZE = 272

if sys.platform == "win32":
    # The 32-bit DLL uses the standard call convention for its exports and
    # for the callbacks it calls; ctypes finds the decorated names
    # (_GetData@8) by itself. A 64-bit Python needs the 64-bit DLL.
    _FUNCTION_TYPE = ctypes.WINFUNCTYPE
    _LOADER = ctypes.WinDLL
    _DEFAULT_LIBRARY = "KAVRO_USBinterface.dll"
else:
    _FUNCTION_TYPE = ctypes.CFUNCTYPE
    _LOADER = ctypes.CDLL
    # The SONAME, so a host runs with only the run-time files installed.
    _DEFAULT_LIBRARY = "libKAVRO_USBinterface.so.1"

# A TextCallback parameter is a plain address, not c_char_p: the raw record
# is not a NUL-terminated text, and the address itself is what GetData
# ("version") hands over.
Int16Callback = _FUNCTION_TYPE(None, ctypes.c_uint16)
Int32Callback = _FUNCTION_TYPE(None, ctypes.c_int32)
TextCallback = _FUNCTION_TYPE(None, ctypes.c_void_p)

_PROTOTYPES = {
    "GetData": (ctypes.c_char_p, TextCallback),
    "GetInt16Value": (ctypes.c_char_p, Int16Callback),
    "GetInt32Value": (ctypes.c_char_p, Int32Callback),
    "GetStringValue": (ctypes.c_char_p, TextCallback),
    "SetData": (ctypes.c_char_p, TextCallback),
    "SetInt16Value": (ctypes.c_char_p, ctypes.c_int16),
    "SetInt32Value": (ctypes.c_char_p, ctypes.c_int32),
    "SetStringValue": (ctypes.c_char_p, ctypes.c_char_p),
    "parseSP": (ctypes.c_char_p, TextCallback),
}


def _as_bytes(value, what):
    if isinstance(value, str):
        # Keys and device texts are ASCII; anything else must come as bytes,
        # because the library stores bytes, not characters.
        return value.encode("ascii")
    if isinstance(value, (bytes, bytearray)):
        return bytes(value)
    raise TypeError("%s must be bytes or an ASCII str, not %s" % (what, type(value).__name__))


def _wrap(value, bits):
    """The bit pattern of value as a signed number of that many bits: both
    the signed and the unsigned reading of a setting are accepted."""
    span = 1 << bits
    if not -(span >> 1) <= value < span:
        raise ValueError("%d does not fit in %d bits" % (value, bits))
    value &= span - 1
    return value - span if value >= span >> 1 else value


class LibraryNotFound(OSError):
    """The library could not be loaded; the message says where it was looked
    for and how to point this module at it."""


def _where_looked(library):
    if library:
        return "the path given by the host program"
    if os.environ.get(LIBRARY_ENVIRONMENT_VARIABLE):
        return "the path in %s" % LIBRARY_ENVIRONMENT_VARIABLE
    if sys.platform == "win32":
        return "the DLL search path (the program's folder, the current folder, the system folders and PATH)"
    return "the loader's search path (LD_LIBRARY_PATH, /etc/ld.so.conf, the system library folders)"


class KavroUSBInterface:
    """The nine exports of one loaded KAVRO_USBinterface library."""

    def __init__(self, library=None):
        path = library or os.environ.get(LIBRARY_ENVIRONMENT_VARIABLE) or _DEFAULT_LIBRARY
        self.path = path
        try:
            self._library = _LOADER(path)
        except OSError as error:
            raise LibraryNotFound(
                "cannot load the KAVRO_USBinterface library %s, looked for in %s: %s\n"
                "Set %s to the library file (for an installed prefix: PREFIX/lib/%s), or install it where "
                "the loader finds it." % (path, _where_looked(library), error, LIBRARY_ENVIRONMENT_VARIABLE,
                                          _DEFAULT_LIBRARY)) from None
        for name, argtypes in _PROTOTYPES.items():
            function = getattr(self._library, name)
            function.argtypes = argtypes
            function.restype = None
            setattr(self, "_" + name, function)

    # Each call makes its callback, and the local variable keeps it alive
    # until the export has returned; the library keeps no callback after the
    # call that passed it.
    def _ask(self, export, callback_type, argument, convert):
        answers = []
        callback = callback_type(lambda value: answers.append(convert(value)))
        export(argument, callback)
        if len(answers) > 1:
            raise RuntimeError("the library answered %d times" % len(answers))
        return answers[0] if answers else None

    @staticmethod
    def _text(address):
        return ctypes.string_at(address) if address else None

    def get_int16(self, key):
        """A 16-bit, 8-bit or floating-point setting as 0..65535 (fftscale in
        thousandths, timezone as its 16-bit pattern), or None."""
        return self._ask(self._GetInt16Value, Int16Callback, _as_bytes(key, "key"), int)

    def get_signed_int16(self, key):
        """The same setting read as -32768..32767 (timezone -1 comes as -1)."""
        value = self.get_int16(key)
        return None if value is None else _wrap(value, 16)

    def get_int32(self, key):
        """ubloxbaudrate or wifibaudrate, or None."""
        return self._ask(self._GetInt32Value, Int32Callback, _as_bytes(key, "key"), int)

    def get_text(self, key):
        """A text setting as bytes (a copy), or None."""
        return self._ask(self._GetStringValue, TextCallback, _as_bytes(key, "key"), self._text)

    def set_int16(self, key, value):
        """Stores -32768..65535; 8-bit settings keep the low 8 bits."""
        self._SetInt16Value(_as_bytes(key, "key"), _wrap(value, 16))

    def set_int32(self, key, value):
        """Stores -2**31..2**32-1 as its 32-bit pattern."""
        self._SetInt32Value(_as_bytes(key, "key"), _wrap(value, 32))

    def set_text(self, key, value):
        """Stores a text; one that does not fit its field leaves it empty."""
        self._SetStringValue(_as_bytes(key, "key"), None if value is None else _as_bytes(value, "value"))

    def parse_line(self, line):
        """Replaces the record from a settings line. True for "OK"; False for
        "NOK", which leaves the record as it was."""
        answer = self._ask(self._parseSP, TextCallback, _as_bytes(line, "line"), self._text)
        if answer not in (b"OK", b"NOK"):
            raise RuntimeError("parseSP answered %r" % (answer,))
        return answer == b"OK"

    def store(self):
        """The settings line built from the record now, CR LF included."""
        return self._ask(self._GetData, TextCallback, b"store", self._text)

    def raw_record(self):
        """A copy of the raw 272-byte record."""
        address = self._ask(self._GetData, TextCallback, b"version", lambda address: address)
        if not address:
            raise RuntimeError("GetData(\"version\") gave no address")
        return ctypes.string_at(address, RECORD_SIZE)

    def hello(self):
        """SetData's answer, b"HELLO" from a library that answers at all."""
        return self._ask(self._SetData, TextCallback, None, self._text)
