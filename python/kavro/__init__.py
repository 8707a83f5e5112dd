"""The settings of a KAVRO field measuring device, by the rules of kavro-sp.

    import kavro

    settings = kavro.Settings.from_file("saved.sp")      # a line or a device log
    settings["wifi_name"] = "SiteNet-7"                   # checked as kavro-sp set checks it
    settings.update(timezone=-5, mqtt_port=1884)          # every problem at once, or nothing changes
    print(settings.diff(kavro.Settings.from_file("saved.sp")).text())
    settings.save_line("new.sp")

    with kavro.Device("/dev/ttyUSB0", request="SP?\\r\\n") as device:   # needs pyserial
        device.write(settings, verify=True)

What the package knows of keys, kinds, ranges, reading values, finding the
line, the diff and the settings file comes from the project's host library,
the one kavro-sp is built on, through a small C interface in the wheel;
its messages are the host library's own.
"""

from . import _native
from .device import Device, PortInfo, ports, unescape_request
from .errors import (
    ChangeError,
    DeviceError,
    KavroError,
    KavroNotice,
    LineError,
    NoLineError,
    PortError,
    RequestTextError,
    SettingsFileError,
    UnknownKeyError,
    VerifyError,
)
from .keys import Key, find_key, keys, keys_json, keys_text
from .settings import MASKED, ByteDifference, Diff, Difference, Masked, NewValue, Settings, Value

__all__ = [
    "Settings",
    "Diff",
    "Difference",
    "ByteDifference",
    "Masked",
    "MASKED",
    "Value",
    "NewValue",
    "Key",
    "keys",
    "keys_json",
    "keys_text",
    "find_key",
    "escape_text",
    "unescape_request",
    "Device",
    "PortInfo",
    "ports",
    "KavroError",
    "UnknownKeyError",
    "ChangeError",
    "LineError",
    "SettingsFileError",
    "RequestTextError",
    "DeviceError",
    "PortError",
    "NoLineError",
    "VerifyError",
    "KavroNotice",
    "RECORD_SIZE",
    "LINE_LENGTH",
    "BAUD_RATES",
    "DEFAULT_BAUD",
    "LIBRARY_VERSION",
    "__version__",
]

RECORD_SIZE = _native.RECORD_SIZE
LINE_LENGTH = _native.LINE_LENGTH
BAUD_RATES = _native.BAUD_RATES
DEFAULT_BAUD = _native.DEFAULT_BAUD
# The version of the library inside, which the package shares.
LIBRARY_VERSION = _native.LIBRARY_VERSION
__version__ = LIBRARY_VERSION


def escape_text(data: bytes) -> str:
    """The written form of a text's bytes, as kavro-sp shows texts and set
    takes them back: valid UTF-8 as it is, \\xNN for any other byte and for
    control characters, \\\\ for a backslash."""
    return _native.call_text("kavro_py_escape", bytes(data), len(data))
