"""The package in a virtual environment holding nothing but the wheel: it
imports with no checkout and no environment variable, reads and changes
a line through its own libraries, and names pyserial as what the device
needs. Exits non-zero, saying what broke, otherwise.

    python check_bare_install.py LINE-FILE
"""

import os
import sys

import kavro


def main() -> int:
    line_file = sys.argv[1]
    assert "site-packages" in kavro.__file__, kavro.__file__
    assert "KAVRO_USBINTERFACE_LIBRARY" not in os.environ
    settings = kavro.Settings.from_file(line_file)
    with open(line_file, "rb") as line:
        assert settings.to_line() == line.read(), "the line came back changed"
    settings.update(year=2027, pm_name="FM-0001")
    assert kavro.Settings.from_line(settings.to_line())["year"] == 2027
    try:
        kavro.ports()
    except kavro.DeviceError as error:
        assert "pyserial" in str(error), str(error)
    else:
        raise AssertionError("the ports were listed without pyserial")
    print("kavro %s from %s: works without pyserial, which the device needs" % (kavro.__version__, kavro.__file__))
    return 0


if __name__ == "__main__":
    sys.exit(main())
