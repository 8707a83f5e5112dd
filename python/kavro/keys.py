"""Every setting as the host library describes it: the document kavro-sp
keys --json writes, read once."""

import json
from dataclasses import dataclass
from functools import lru_cache
from typing import Optional, Tuple

from . import _native
from .errors import UnknownKeyError

__all__ = ["Key", "keys", "keys_json", "keys_text", "find_key"]


@dataclass(frozen=True)
class Key:
    """One setting.

    kind: in words, as kavro-sp keys prints it ("unsigned 8-bit", "text,
    secret"); kind_name: for programs ("unsigned8", "signed8", "bits16",
    "thousandths", "bits32", "text"). offset and width: its place in the
    272-byte record (a text's width counts its NUL). lowest and highest:
    the values a number takes (fftscale in thousandths); longest_bytes: the
    bytes a text holds.
    """

    key: str
    kind: str
    kind_name: str
    group: str
    offset: int
    width: int
    secret: bool
    description: str
    lowest: Optional[int] = None
    highest: Optional[int] = None
    longest_bytes: Optional[int] = None

    @property
    def is_text(self) -> bool:
        return self.kind_name == "text"

    @property
    def range(self) -> Optional[Tuple[int, int]]:
        """(lowest, highest) of a number, None for a text."""
        if self.lowest is None or self.highest is None:
            return None
        return (self.lowest, self.highest)


@lru_cache(maxsize=None)
def keys() -> Tuple[Key, ...]:
    """Every key, in the order kavro-sp show lists them."""
    document = json.loads(_native.call_text("kavro_py_keys", 0))
    return tuple(
        Key(
            key=entry["key"],
            kind=entry["kind"],
            kind_name=entry["kind_name"],
            group=entry["group"],
            offset=entry["offset"],
            width=entry["width"],
            secret=entry["secret"],
            description=entry["description"],
            lowest=entry.get("lowest"),
            highest=entry.get("highest"),
            longest_bytes=entry.get("longest_bytes"),
        )
        for entry in document["keys"]
    )


def keys_json() -> str:
    """The keys document, byte for byte as kavro-sp keys --json writes it."""
    return _native.call_text("kavro_py_keys", 0)


def keys_text() -> str:
    """The key list kavro-sp keys prints: key, kind, range, offset, width."""
    return _native.call_text("kavro_py_keys", 1)


@lru_cache(maxsize=None)
def _by_name() -> "dict[str, Key]":
    return {key.key: key for key in keys()}


def find_key(name: str) -> Key:
    """The setting `name` names, matched whole and case-sensitively; an
    UnknownKeyError names the closest key when one is close."""
    found = _by_name().get(name)
    if found is None:
        encoded = name.encode("utf-8", "surrogateescape")
        _native.call("kavro_py_find_key", encoded, len(encoded), error=UnknownKeyError)
        raise UnknownKeyError(["unknown key"], keys=[name])  # the library knows a key the table does not
    return found
