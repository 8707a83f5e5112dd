"""A device's settings as a value: its own 272-byte record, read and
changed by key through the host library's rules.

The library keeps one record per process, so a Settings value does not
live in the library: it holds its own record and hands it to the library
for each operation (read, change, line, settings file, diff), taking the
changed record back. Values are therefore independent of each other and
of anything else that uses the library in the process.

Numbers are ints (fftscale in thousandths, timezone signed, 16-bit
settings and baud rates unsigned). Texts are str: their bytes decoded as
UTF-8, where a byte that is no UTF-8 becomes a lone surrogate
("surrogateescape", as Python decodes file names), so every byte comes
back when the str is stored again; text_bytes() gives the bytes
themselves. A text is stored from a str (encoded the same way) or from
bytes.
"""

import enum
import os
import stat
import tempfile
import warnings
from dataclasses import dataclass
from pathlib import Path
from typing import Iterator, List, Mapping, Optional, Tuple, Union

from . import _native
from .errors import ChangeError, KavroNotice, LineError, SettingsFileError, UnknownKeyError
from .keys import Key, find_key, keys

__all__ = ["Settings", "Diff", "Difference", "ByteDifference", "Masked", "MASKED", "Value", "NewValue"]

# A setting's value as read.
Value = Union[int, str]
# A value as a change gives it: a text may come as its bytes.
NewValue = Union[int, str, bytes]

PathLike = Union[str, "os.PathLike[str]"]


class Masked(enum.Enum):
    """A secret left out, where kavro-sp writes {"masked": true}."""

    MASKED = "masked"

    def __repr__(self) -> str:
        return "MASKED"


MASKED = Masked.MASKED


def _text_of(data: bytes) -> str:
    return data.decode("utf-8", "surrogateescape")


def _bytes_of(text: str) -> bytes:
    return text.encode("utf-8", "surrogateescape")


def _input_bytes(data: Union[bytes, bytearray, memoryview, str]) -> bytes:
    if isinstance(data, str):
        return _bytes_of(data)
    return bytes(data)


def _record_of(answer: "dict[str, object]") -> bytes:
    digits = answer["record"]
    assert isinstance(digits, str)
    return bytes.fromhex(digits)


def _take_notices(found: List[str], notices: Optional[List[str]]) -> None:
    if notices is not None:
        notices.extend(found)
        return
    for notice in found:
        warnings.warn(notice, KavroNotice, stacklevel=3)


class Settings:
    """The settings of one record. Settings() is the zeroed record, the start
    of kavro-sp new; the class methods load a line, a log, a file or a
    settings file. Two values are equal when their records are, byte for
    byte."""

    __slots__ = ("_record", "_values")

    def __init__(self) -> None:
        self._record = _record_of(_native.call_json("kavro_py_zeroed"))
        self._values: Optional["dict[str, Value]"] = None

    # Loading.

    @classmethod
    def from_record(cls, record: Union[bytes, bytearray, memoryview]) -> "Settings":
        """The settings of a record's 272 bytes, taken as they are."""
        data = bytes(record)
        if len(data) != _native.RECORD_SIZE:
            raise ValueError("a record is %d bytes, not %d" % (_native.RECORD_SIZE, len(data)))
        settings = cls.__new__(cls)
        settings._record = data
        settings._values = None
        return settings

    @classmethod
    def from_log(
        cls,
        data: Union[bytes, bytearray, memoryview, str],
        *,
        name: str = "the input",
        last: bool = False,
        notices: Optional[List[str]] = None,
    ) -> "Settings":
        """The settings line found in `data` (a line, a file's bytes, a device
        log), as kavro-sp reads a FILE: the first good line, or with `last`
        the newest. Broken lines skipped and a choice among different lines
        are notices, appended to `notices`, or warned of as KavroNotice when
        it is None. A LineError, naming `name`, says why no line is usable."""
        encoded = _input_bytes(data)
        loaded = _native.call_json(
            "kavro_py_load", encoded, len(encoded), name.encode("utf-8", "surrogateescape"), int(last), error=LineError
        )
        _take_notices(loaded["notices"], notices)
        return cls.from_record(_record_of(loaded))

    @classmethod
    def from_line(cls, line: Union[bytes, bytearray, memoryview, str], *, name: str = "the line") -> "Settings":
        """The settings of one settings line ("SP#", 544 hexadecimal digits,
        the line end optional)."""
        return cls.from_log(line, name=name)

    @classmethod
    def from_file(cls, path: PathLike, *, last: bool = False, notices: Optional[List[str]] = None) -> "Settings":
        """The settings line in the file at `path` (a saved line or a device
        log), named by its path in messages. The file is read whole."""
        return cls.from_log(Path(path).read_bytes(), name=os.fspath(path), last=last, notices=notices)

    @classmethod
    def from_settings_json(cls, text: Union[str, bytes], *, name: str = "the settings file") -> "Settings":
        """The zeroed record with a settings file applied, as kavro-sp new
        --from makes it: the file written with its secrets gives its record
        back byte for byte."""
        settings = cls()
        settings.apply_settings_json(text, name=name)
        return settings

    @classmethod
    def from_settings_file(cls, path: PathLike) -> "Settings":
        """The same from the file at `path`."""
        return cls.from_settings_json(Path(path).read_bytes(), name=os.fspath(path))

    # Reading.

    @property
    def record(self) -> bytes:
        """The 272 bytes of the record."""
        return self._record

    def _all_values(self) -> "dict[str, Value]":
        if self._values is None:
            raw = _native.call_json("kavro_py_values", self._record)
            self._values = {
                key: (value if isinstance(value, int) else _text_of(_native.bytes_of_code_points(value)))
                for key, value in raw.items()
            }
        return self._values

    def __getitem__(self, key: str) -> Value:
        if not isinstance(key, str):
            raise TypeError("a key is a str, not %s" % type(key).__name__)
        values = self._all_values()
        if key not in values:
            find_key(key)
        return values[key]

    def get(self, key: str, default: Optional[Value] = None) -> Optional[Value]:
        return self[key] if key in self else default

    def number(self, key: str) -> int:
        """A numeric setting's value; a TypeError for a text."""
        value = self[key]
        if not isinstance(value, int):
            raise TypeError("%s is a text, not a number" % key)
        return value

    def text(self, key: str) -> str:
        """A text setting's value; a TypeError for a number."""
        value = self[key]
        if not isinstance(value, str):
            raise TypeError("%s is a number, not a text" % key)
        return value

    def text_bytes(self, key: str) -> bytes:
        """A text setting's bytes, exactly as the record holds them up to its
        terminator."""
        return _bytes_of(self.text(key))

    def written(self, key: str) -> str:
        """The value in the form kavro-sp get prints and set takes: a text with
        \\xNN for bytes that are no UTF-8 and \\\\ for a backslash."""
        value = self[key]
        if isinstance(value, int):
            return str(value)
        data = _bytes_of(value)
        return _native.call_text("kavro_py_escape", data, len(data))

    def __contains__(self, key: object) -> bool:
        return isinstance(key, str) and key in self._all_values()

    def __iter__(self) -> Iterator[str]:
        return iter(list(self._all_values()))

    def __len__(self) -> int:
        return len(self._all_values())

    def keys(self) -> Tuple[Key, ...]:
        """Every key with its kind, range, place and description."""
        return keys()

    def items(self) -> List[Tuple[str, Value]]:
        return list(self._all_values().items())

    # Changing.

    def _changed(self, words: bool, items: List[bytes]) -> None:
        pointers, sizes = _native.items_array(items)
        count = len(items) if words else len(items) // 2
        answer = _native.call_json("kavro_py_change", self._record, int(words), count, pointers, sizes, error=ChangeError)
        self._record = _record_of(answer)
        self._values = None

    def update(self, changes: Optional[Mapping[str, NewValue]] = None, /, **more: NewValue) -> None:
        """Changes settings by key: every value is checked first (range, length,
        kind) and, when any is wrong, a ChangeError names every problem and
        nothing changes. Numbers are ints (or their digits as a str, decimal
        or after 0x); texts are str or bytes, stored as they are (no escapes)."""
        merged = dict(changes or {})
        merged.update(more)
        items: List[bytes] = []
        for key, value in merged.items():
            if isinstance(value, bool) or not isinstance(value, (int, float, str, bytes, bytearray)):
                raise TypeError("the value for %s must be an int, a str or bytes, not %s" % (key, type(value).__name__))
            if isinstance(value, (int, float)):
                # A float is never a value, but the host library's answer to
                # one says what to write instead (fftscale=0.25: 250).
                data = repr(value).encode("ascii")
            elif isinstance(value, str):
                data = _bytes_of(value)
            else:
                data = bytes(value)
            items += [_bytes_of(key), data]
        self._changed(False, items)

    def __setitem__(self, key: str, value: NewValue) -> None:
        self.update({key: value})

    def assign(self, *assignments: str) -> None:
        """Changes settings by kavro-sp set's KEY=VALUE words: texts in their
        written form (\\xNN, \\\\, \\"), each key once, every problem at once."""
        self._changed(True, [_bytes_of(word) for word in assignments])

    def apply_settings_json(self, text: Union[str, bytes], *, name: str = "the settings file") -> None:
        """Applies a settings file as kavro-sp set --from does: a patch (keys it
        leaves out keep their values, a masked secret keeps this one's), its
        record bytes written as they are. A SettingsFileError names every
        problem, each with `name` and the key; nothing changes then."""
        data = _input_bytes(text)
        answer = _native.call_json(
            "kavro_py_apply_file", self._record, data, len(data), _bytes_of(name), error=SettingsFileError
        )
        self._record = _record_of(answer)
        self._values = None

    def apply_settings_file(self, path: PathLike) -> None:
        """The same from the file at `path`."""
        self.apply_settings_json(Path(path).read_bytes(), name=os.fspath(path))

    def copy(self) -> "Settings":
        return Settings.from_record(self._record)

    __copy__ = copy

    # Writing.

    def to_line(self) -> bytes:
        """The settings line the library builds: "SP#", 544 digits, CR LF."""
        return _native.call("kavro_py_line", self._record)

    def settings_json(self, *, show_secrets: bool = False) -> str:
        """The settings file, exactly as kavro-sp show --json writes it (with
        show_secrets as --show-secrets does)."""
        return _native.call_text("kavro_py_show", self._record, int(show_secrets), 1)

    def show(self, *, show_secrets: bool = False) -> str:
        """What kavro-sp show prints: every setting grouped and aligned, then
        the reserved bytes; the secret masked unless show_secrets."""
        return _native.call_text("kavro_py_show", self._record, int(show_secrets), 0)

    def save_line(self, path: PathLike) -> None:
        """Writes the settings line to `path` (see save_settings_file)."""
        _replace_file(path, self.to_line())

    def save_settings_file(self, path: PathLike, *, show_secrets: bool = False) -> None:
        """Writes the settings file to `path`. A regular file is replaced
        atomically (a temporary file in its folder, flushed, renamed over it,
        the folder synced) and keeps its mode; a new one is readable by its
        owner alone, as it may carry the Wi-Fi password; a symbolic link's
        target is replaced."""
        _replace_file(path, self.settings_json(show_secrets=show_secrets).encode("utf-8"))

    # Comparing.

    def diff(self, new: "Settings", *, show_secrets: bool = False) -> "Diff":
        """What differs from these settings to `new`, every byte of the record
        counted, with the entries kavro-sp diff --json gives."""
        return Diff(self, new, show_secrets)

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Settings):
            return NotImplemented
        return self._record == other._record

    __hash__ = None  # type: ignore[assignment]

    def __str__(self) -> str:
        return self.show()

    def __repr__(self) -> str:
        # Never the record, the line or the secret: a repr ends up in logs.
        return "<kavro.Settings pm_name=%s>" % self.written("pm_name")


@dataclass(frozen=True)
class Difference:
    """A setting whose value differs: old and new as Settings reads them, or
    MASKED for a secret not shown."""

    key: str
    old: Union[Value, Masked]
    new: Union[Value, Masked]


@dataclass(frozen=True)
class ByteDifference:
    """Bytes that differ where no setting's value shows it: field is
    "reserved", "KEY behind its terminator" or "KEY bits"; old and new are
    hexadecimal digits, or MASKED for a secret's bytes."""

    field: str
    old: Union[str, Masked]
    new: Union[str, Masked]


class Diff:
    """The differences between two records: `differences` by setting and
    `record_bytes` where no setting shows them, as kavro-sp diff --json
    lists them. True when the records differ."""

    def __init__(self, old: Settings, new: Settings, show_secrets: bool) -> None:
        self._old = old.record
        self._new = new.record
        self._show_secrets = show_secrets
        document = _native.call_json("kavro_py_diff", self._old, self._new, int(show_secrets), 0)

        def value(settings: Settings, entry: "dict[str, object]", which: str) -> Union[Value, Masked]:
            if isinstance(entry[which], dict):
                return MASKED
            return settings[str(entry["key"])]

        self.differences: Tuple[Difference, ...] = tuple(
            Difference(entry["key"], value(old, entry, "old"), value(new, entry, "new"))
            for entry in document["differences"]
        )
        self.record_bytes: Tuple[ByteDifference, ...] = tuple(
            ByteDifference(
                entry["field"],
                MASKED if isinstance(entry["old"], dict) else entry["old"],
                MASKED if isinstance(entry["new"], dict) else entry["new"],
            )
            for entry in document.get("record_bytes", [])
        )

    def __bool__(self) -> bool:
        return bool(self.differences or self.record_bytes)

    def __iter__(self) -> Iterator[Difference]:
        return iter(self.differences)

    def __len__(self) -> int:
        return len(self.differences)

    def text(self) -> str:
        """What kavro-sp diff prints: "key: old -> new" lines, then the bytes."""
        return _native.call_text("kavro_py_diff", self._old, self._new, int(self._show_secrets), 1)

    def json(self) -> str:
        """The document kavro-sp diff --json writes, byte for byte."""
        return _native.call_text("kavro_py_diff", self._old, self._new, int(self._show_secrets), 0)

    def __repr__(self) -> str:
        return "<kavro.Diff %r %r>" % (self.differences, self.record_bytes)


def _replace_file(path: PathLike, data: bytes) -> None:
    target = os.path.realpath(os.fspath(path))
    try:
        existing: Optional[os.stat_result] = os.stat(target)
    except FileNotFoundError:
        existing = None
    if existing is not None and not stat.S_ISREG(existing.st_mode):
        # A device, a FIFO, a terminal: written in place, never replaced.
        with open(target, "wb") as stream:
            stream.write(data)
        return
    folder = os.path.dirname(target) or "."
    descriptor, temporary = tempfile.mkstemp(prefix=".", suffix=".tmp", dir=folder)
    try:
        with os.fdopen(descriptor, "wb") as stream:
            stream.write(data)
            stream.flush()
            os.fsync(stream.fileno())
        if existing is not None:
            os.chmod(temporary, stat.S_IMODE(existing.st_mode))
        os.replace(temporary, target)
    except BaseException:
        try:
            os.unlink(temporary)
        except FileNotFoundError:
            pass
        raise
    if hasattr(os, "O_DIRECTORY"):
        folder_descriptor = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
        try:
            os.fsync(folder_descriptor)
        finally:
            os.close(folder_descriptor)
