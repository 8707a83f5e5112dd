"""What the package raises. Every problem is one sentence of the host
library's, the same kavro-sp prints: it names keys, files, ports and
positions, never a value (a password typed into the wrong place must not
reach a log). str() of an error adds the package's own word on where to
look next."""

from typing import List, Optional, Sequence

__all__ = [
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
]

# Where the hint of the host library sends the user, in this package's words.
_HINTS = {
    "keys": "kavro.keys() lists every key",
    "ports": "kavro.device.ports() lists the serial ports present",
}


class KavroError(Exception):
    """A rule refused what it was asked.

    problems: the sentences, in the order they were found (every problem of
    a set of changes or of a settings file at once).
    hint: "keys" when a problem names a key that does not exist, "ports"
    when it names a port that is not there, else None.
    keys: the keys the problems concern, where they are known.
    """

    def __init__(self, problems: Sequence[str], *, hint: Optional[str] = None, keys: Sequence[str] = ()) -> None:
        self.problems: List[str] = list(problems)
        self.hint = hint
        self.keys: List[str] = list(keys)
        super().__init__("\n".join(self.problems))

    @property
    def key(self) -> Optional[str]:
        """The key of an error about one key, else None."""
        return self.keys[0] if len(self.keys) == 1 else None

    def __str__(self) -> str:
        lines = list(self.problems)
        if self.hint in _HINTS:
            lines.append(_HINTS[self.hint])
        return "\n".join(lines)


class UnknownKeyError(KavroError, KeyError):
    """A key that names no setting; the message names the closest one when
    one is close."""


class ChangeError(KavroError, ValueError):
    """Changes refused: a value out of range, a text too long, an unknown
    key. None of the changes was made."""


class LineError(KavroError, ValueError):
    """No usable settings line: none at all, or why the one found is broken
    (its length, or the position and setting of the first wrong character)."""


class SettingsFileError(KavroError, ValueError):
    """A settings file refused, with every problem of it, each naming the
    file and the key."""


class RequestTextError(KavroError, ValueError):
    """A request text with an escape that is none of \\r, \\n, \\xHH, \\\\."""


class DeviceError(KavroError):
    """The device or its port could not do what was asked."""


class PortError(DeviceError):
    """A port that cannot be used: missing, busy, not permitted, not chosen."""


class NoLineError(DeviceError):
    """No settings line came by the deadline; the message says what arrived.

    bytes_seen, skipped_lines and own_copies are what the line reader
    counted, to choose the next step by."""

    def __init__(
        self,
        problems: Sequence[str],
        *,
        bytes_seen: int = 0,
        skipped_lines: int = 0,
        own_copies: int = 0,
    ) -> None:
        super().__init__(problems)
        self.bytes_seen = bytes_seen
        self.skipped_lines = skipped_lines
        self.own_copies = own_copies


class VerifyError(DeviceError):
    """The line was sent, but the device's answer did not show the settings
    sent."""


class KavroNotice(UserWarning):
    """A word about the line taken (a broken line skipped, one of several
    different lines chosen), when the caller gave no list for notices."""
