#!/usr/bin/env python3
"""Reads a KAVRO device's settings, keeps them in a backup file, changes
three settings, writes them back and verifies them.

    python3 update_device.py PORT BACKUP-FILE [REQUEST]

PORT is the device's serial port (/dev/ttyUSB0, COM3); BACKUP-FILE
receives the device's settings line as it was, which kavro-sp write (or
this package) can send back; REQUEST, for devices that send their line on
request, is typed as kavro-sp's --request takes it (SP?\\r\\n).
"""

import sys

import kavro


def main(arguments: "list[str]") -> int:
    if len(arguments) not in (2, 3):
        print(__doc__, file=sys.stderr)
        return 2
    port, backup = arguments[0], arguments[1]
    request = arguments[2] if len(arguments) == 3 else None
    try:
        with kavro.Device(port, request=request, timeout=10) as device:
            before = device.read()
            before.save_line(backup)
            after = before.copy()
            # Checked first, all together: a wrong value changes nothing.
            after.update(wifi_name="SiteNet-7", timezone=-5, mqtt_interval=30)
            print(before.diff(after).text(), end="")
            device.write(after, verify=True)
    except kavro.KavroError as error:
        print("update_device.py: %s" % error, file=sys.stderr)
        return 1
    print("written and verified; the old settings are in %s" % backup)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
