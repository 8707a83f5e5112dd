#!/usr/bin/env python3
"""A Python host of KAVRO_USBinterface: parses a device's settings line,
reads settings, changes some, has the library rebuild the line and reads the
rebuilt line back. It prints what it read, one "key value" a line, and exits
non-zero when the library broke one of its promises.

    python3 edit_settings.py [--library PATH] [LINE-FILE]

LINE-FILE defaults to the example line beside this folder; the library to
--library, then $KAVRO_USBINTERFACE_LIBRARY, then libKAVRO_USBinterface.so.1
(KAVRO_USBinterface.dll on Windows) from the loader's search path.
"""

import argparse
import binascii
import os
import sys

from kavro_usbinterface import KavroUSBInterface, LibraryNotFound

SHOWN_KEYS = ("pm_name", "year", "timezone", "ubloxbaudrate", "fftscale", "mqtt_host")

# What this host changes before it rebuilds the line.
EDITS = (
    ("set_text", "pm_name", b"KAVRO-FM-0418"),
    ("set_int16", "year", 2027),
    ("set_int16", "timezone", -1),
    ("set_int32", "ubloxbaudrate", 115200),
    ("set_int16", "fftscale", 500),
)


def first_settings_line(path):
    with open(path, "rb") as source:
        for line in source:
            if line.startswith(b"SP#"):
                return line
    raise SystemExit("%s holds no line beginning with \"SP#\"" % path)


def read(kavro, key):
    for getter in (kavro.get_int16, kavro.get_int32, kavro.get_text):
        value = getter(key)
        if value is not None:
            return value.decode("latin-1") if isinstance(value, bytes) else str(value)
    return "(no answer)"


def read_answer(answer):
    return "(no answer)" if answer is None else answer.decode("latin-1")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--library", help="path of the KAVRO_USBinterface library")
    parser.add_argument("line_file", nargs="?",
                        default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "device-settings.sp"))
    arguments = parser.parse_args()

    try:
        kavro = KavroUSBInterface(arguments.library)
    except LibraryNotFound as error:
        raise SystemExit("edit_settings.py: %s" % error)
    line = first_settings_line(arguments.line_file)
    broken = []

    def check(promise, kept):
        print(promise if kept else "BROKEN: " + promise)
        if not kept:
            broken.append(promise)

    def show():
        for key in SHOWN_KEYS:
            print(key, read(kavro, key))

    print("SetData", read_answer(kavro.hello()))
    print("parseSP", "OK" if kavro.parse_line(line) else "NOK")
    show()

    digits = line[3:].rstrip(b"\r\n")
    check("record matches line", binascii.hexlify(kavro.raw_record()).upper() == digits.upper())
    before = kavro.store()
    check("store matches line", before == b"SP#" + digits.upper() + b"\r\n")
    check("Year (no answer)", kavro.get_int16("Year") is None)

    # One bad digit, at the far end of the line, must leave the record alone.
    damaged = line[:3] + digits[:-1] + b"G" + line[3 + len(digits):]
    check("parseSP NOK, record kept", not kavro.parse_line(damaged) and kavro.store() == before)

    for setter, key, value in EDITS:
        getattr(kavro, setter)(key, value)
    rebuilt = kavro.store()
    check("rebuilt line is SP#, 544 digits, CR LF",
          len(rebuilt) == 549 and rebuilt.startswith(b"SP#") and rebuilt.endswith(b"\r\n"))

    # Back to the device's own settings first, so what is read next can only
    # have come through the rebuilt line.
    kavro.parse_line(line)
    check("parseSP OK (rebuilt line)", kavro.parse_line(rebuilt))
    show()
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
