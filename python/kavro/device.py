"""The device over its USB serial link, through pyserial, by kavro-sp's
rules: pyserial only moves bytes and keeps the deadline; what a line is
(junk, echoes, lines split over reads, damaged lines) is the host library's
line reader's to say, the one kavro-sp feeds, and its account of what
arrived is the message at the deadline.

pyserial is the package's one optional dependency (the extra "serial");
everything else runs without it.
"""

import errno
import os
import sys
import time
from dataclasses import dataclass
from typing import Any, Callable, List, Optional, Protocol, Union, cast

from . import _native
from .errors import DeviceError, NoLineError, PortError, RequestTextError, VerifyError
from .settings import Settings

__all__ = ["PortInfo", "ports", "Device", "unescape_request"]

# Notices the caller wants to hear: one sentence per call.
Notice = Callable[[str], None]


class SerialLike(Protocol):
    """What the package asks of a port: pyserial's Serial, or any object
    with the same calls (serial_for_url, a test's fake)."""

    timeout: Optional[float]

    @property
    def in_waiting(self) -> int: ...

    def read(self, size: int = 1) -> bytes: ...

    def write(self, data: bytes) -> Optional[int]: ...

    def flush(self) -> None: ...

    def close(self) -> None: ...


def _pyserial() -> Any:
    try:
        import serial  # type: ignore[import]
        import serial.tools.list_ports  # type: ignore[import]
    except ImportError:
        raise DeviceError(
            [
                "talking to the device needs pyserial, which is not installed: pip install "
                "'kavro-usbinterface[serial]' (on Debian: apt install python3-serial, in a virtual "
                "environment made with --system-site-packages)"
            ]
        ) from None
    return serial


def unescape_request(typed: str) -> bytes:
    """The bytes a request text as typed stands for: \\r, \\n, \\xHH and \\\\
    for their bytes, every other character for itself (kavro-sp's
    --request)."""
    data = typed.encode("utf-8", "surrogateescape")
    return _native.call("kavro_py_request", data, len(data), error=RequestTextError)


def _escaped(data: bytes) -> str:
    return _native.call_text("kavro_py_escape", data, len(data))


def _seconds(timeout: float) -> str:
    return _native.call_text("kavro_py_thousandths", int(round(timeout * 1000)))


@dataclass(frozen=True)
class PortInfo:
    """A serial port present. vendor_id and product_id are four lower-case
    hexadecimal digits for a USB port; stable_path is its
    /dev/serial/by-id/ name on Linux, where there is one."""

    path: str
    usb: bool
    vendor_id: Optional[str] = None
    product_id: Optional[str] = None
    serial_number: Optional[str] = None
    manufacturer: Optional[str] = None
    product: Optional[str] = None
    description: Optional[str] = None
    stable_path: Optional[str] = None


def _stable_paths() -> "dict[str, str]":
    folder = "/dev/serial/by-id"
    found: "dict[str, str]" = {}
    try:
        names = sorted(os.listdir(folder))
    except OSError:
        return found
    for name in names:
        link = os.path.join(folder, name)
        found.setdefault(os.path.realpath(link), link)
    return found


def ports() -> List[PortInfo]:
    """The serial ports present, in path order, with what USB tells of
    each. Nothing is sent to a port to find out what is on it."""
    serial = _pyserial()
    stable = _stable_paths() if sys.platform.startswith("linux") else {}
    found = []
    for port in serial.tools.list_ports.comports():
        usb = port.vid is not None
        description = port.description if port.description not in (None, "", "n/a") else None
        found.append(
            PortInfo(
                path=port.device,
                usb=usb,
                vendor_id="%04x" % port.vid if usb else None,
                product_id="%04x" % port.pid if usb and port.pid is not None else None,
                serial_number=port.serial_number or None,
                manufacturer=port.manufacturer or None,
                product=port.product or None,
                description=description,
                stable_path=stable.get(os.path.realpath(port.device)),
            )
        )
    return sorted(found, key=lambda info: info.path)


def _port_list(present: List[PortInfo]) -> str:
    text = ""
    for port in present:
        text += "\n  " + port.path
        if port.usb:
            text += " (USB %s:%s %s)" % (port.vendor_id, port.product_id, port.product or "")
    return text


def _choose_port(port: Optional[str], serial_number: Optional[str]) -> str:
    if port:
        return port
    present = ports()
    if serial_number is not None:
        matching = [info for info in present if info.serial_number == serial_number]
        if len(matching) == 1:
            return matching[0].path
        raise PortError(
            [
                "%s USB serial port with the serial number %s%s"
                % ("no" if not matching else str(len(matching)), serial_number, "; ports present:" + _port_list(present))
            ],
            hint="ports",
        )
    usb = [info for info in present if info.usb]
    if len(usb) == 1:
        return usb[0].path
    if not usb:
        raise PortError(
            [
                "no USB serial port found; connect the device, or name a port (port=...)"
                + ("; ports present:" + _port_list(present) if present else "")
            ],
            hint="ports",
        )
    raise PortError(
        ["%d USB serial ports found; name one (port=... or serial_number=...):%s" % (len(usb), _port_list(usb))]
    )


def _group_of(path: str) -> str:
    try:
        import grp

        return grp.getgrgid(os.stat(path).st_gid).gr_name
    except (ImportError, OSError, KeyError):
        return ""


def _modem_manager_running() -> bool:
    # ModemManager opens new USB serial ports to look for a modem behind
    # them and holds them for a few seconds while it does.
    try:
        entries = os.listdir("/proc")
    except OSError:
        return False
    for entry in entries:
        if not entry.isdigit():
            continue
        try:
            with open(os.path.join("/proc", entry, "comm"), "rb") as comm:
                if comm.read().strip() == b"ModemManager":
                    return True
        except OSError:
            continue
    return False


def _port_problem(problem: int, path: str, group: str = "", modem_manager: bool = False) -> str:
    return _native.call_text(
        "kavro_py_port_problem", problem, path.encode("utf-8", "surrogateescape"), group.encode("utf-8"), int(modem_manager)
    )


def _open_error(path: str, error: Exception) -> PortError:
    code = getattr(error, "errno", None)
    if code in (errno.ENOENT, errno.ENXIO, errno.ENODEV):
        return PortError([_port_problem(0, path)], hint="ports")
    if code in (errno.EACCES, errno.EPERM):
        return PortError([_port_problem(1, path, _group_of(path))])
    if code == errno.EBUSY:
        return PortError([_port_problem(2, path, modem_manager=_modem_manager_running())])
    if code in (errno.EAGAIN, errno.EWOULDBLOCK):
        # Another program holds the lock pyserial takes, as kavro-sp does.
        return PortError([_port_problem(2, path)])
    if code == errno.EISDIR:
        return PortError([path + " is a folder, not a serial port"], hint="ports")
    return PortError(["cannot open port %s: %s" % (path, os.strerror(code) if code else error)])


def _request_bytes(request: Union[str, bytes, None]) -> bytes:
    if request is None:
        return b""
    if isinstance(request, str):
        return unescape_request(request)
    return bytes(request)


class Device:
    """The device on one serial port, opened raw (8N1, no flow control) and
    for this program alone, with DTR and RTS asserted unless dtr or rts is
    False (many USB serial devices send nothing until DTR is set).

    port: a path (/dev/ttyUSB0, /dev/serial/by-id/..., COM3); else
    serial_number: the USB serial number of the port's device; else the one
    USB serial port present. timeout: seconds that read() and write(verify=
    True) wait at most for the device's line, all in all. request: sent
    first, for devices that send their line on request; a str as typed
    (\\r, \\n, \\xHH, \\\\), bytes as they are. trace: told the raw bytes of
    both directions ("sent 5: SP?\\x0D\\x0A"); the line carries the Wi-Fi
    password in hexadecimal, so a trace shows it. on_skipped: told of each
    line skipped while waiting ("skipped a line of 547 characters: ...").

    Use it in a with block, or close() it.
    """

    def __init__(
        self,
        port: Optional[str] = None,
        *,
        serial_number: Optional[str] = None,
        baud: int = _native.DEFAULT_BAUD,
        dtr: bool = True,
        rts: bool = True,
        timeout: float = 10.0,
        request: Union[str, bytes, None] = None,
        trace: Optional[Notice] = None,
        on_skipped: Optional[Notice] = None,
    ) -> None:
        if baud not in _native.BAUD_RATES:
            raise ValueError(
                "baud rate %r is not supported; use one of %s" % (baud, ", ".join(str(rate) for rate in _native.BAUD_RATES))
            )
        self._check_timeout(timeout)
        self.timeout = timeout
        self.request = _request_bytes(request)
        self.trace = trace
        self.on_skipped = on_skipped
        serial = _pyserial()
        self.name = _choose_port(port, serial_number)
        connection = serial.Serial()
        connection.port = self.name
        connection.baudrate = baud
        connection.bytesize = serial.EIGHTBITS
        connection.parity = serial.PARITY_NONE
        connection.stopbits = serial.STOPBITS_ONE
        connection.xonxoff = False
        connection.rtscts = False
        connection.dsrdtr = False
        connection.dtr = dtr
        connection.rts = rts
        connection.timeout = 0
        if os.name == "posix":
            # flock, as kavro-sp takes it: two configurators on one port
            # would read each other's answers.
            connection.exclusive = True
        try:
            connection.open()
        except (serial.SerialException, OSError) as error:
            raise _open_error(self.name, error) from None
        self._port: Optional[SerialLike] = cast(SerialLike, connection)
        try:
            if os.name == "posix":
                import fcntl
                import termios

                # TIOCEXCL keeps out every later open, even of programs that
                # take no lock.
                fcntl.ioctl(connection.fileno(), termios.TIOCEXCL)
            # Whatever the device sent before anyone listened is old news.
            connection.reset_input_buffer()
        except OSError as error:
            self.close()
            raise _open_error(self.name, error) from None

    @classmethod
    def over(
        cls,
        port: SerialLike,
        name: str,
        *,
        timeout: float = 10.0,
        request: Union[str, bytes, None] = None,
        trace: Optional[Notice] = None,
        on_skipped: Optional[Notice] = None,
    ) -> "Device":
        """A device on a port opened elsewhere (pyserial's serial_for_url, a
        test's fake), named `name` in messages. close() closes it."""
        cls._check_timeout(timeout)
        device = cls.__new__(cls)
        device.name = name
        device.timeout = timeout
        device.request = _request_bytes(request)
        device.trace = trace
        device.on_skipped = on_skipped
        device._port = port
        return device

    @staticmethod
    def _check_timeout(timeout: float) -> None:
        if not 0 < timeout <= 86400:
            raise ValueError("timeout must be more than 0 and at most 86400 seconds")

    def close(self) -> None:
        if self._port is not None:
            self._port.close()
            self._port = None

    def __enter__(self) -> "Device":
        return self

    def __exit__(self, *exception: object) -> None:
        self.close()

    def _live(self) -> SerialLike:
        if self._port is None:
            raise DeviceError(["port %s is closed" % self.name])
        return self._port

    def _send(self, data: bytes) -> None:
        if self.trace is not None:
            self.trace("sent %d: %s" % (len(data), _escaped(data)))
        port = self._live()
        port.write(data)
        # Until they have left: the port may be closed next, and a USB
        # serial driver may drop what it still holds.
        port.flush()

    def _read_some(self, seconds: float) -> bytes:
        port = self._live()
        port.timeout = seconds
        first = port.read(1)
        if not first:
            return b""
        port.timeout = 0
        return first + port.read(port.in_waiting)

    def _wait_for_line(self, timeout: float, request: bytes, own_line: bytes, after_sending: bool) -> bytes:
        deadline = time.monotonic() + timeout
        reader = _native.LineReader()
        try:
            if own_line:
                reader.expect_echo(own_line, 1)
            if request:
                self._send(request)
            asked_again = False
            while True:
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                chunk = self._read_some(left)
                if not chunk:
                    continue
                if self.trace is not None:
                    self.trace("received %d: %s" % (len(chunk), _escaped(chunk)))
                fed = reader.feed(chunk)
                if self.on_skipped is not None:
                    for sentence in fed["sentences"]:
                        self.on_skipped(sentence)
                if fed["lines"]:
                    line: str = fed["lines"][0]
                    return line.encode("ascii")
                # The first copy of the line sent may be an echo; the
                # device's own copy is asked for again.
                if fed["own_copies"] == 1 and not asked_again and request:
                    asked_again = True
                    self._send(request)
            arrivals = reader.arrivals()
        finally:
            reader.close()
        raise self._no_line(timeout, request, arrivals, after_sending)

    def _no_line(self, timeout: float, request: bytes, arrivals: "dict[str, Any]", after_sending: bool) -> NoLineError:
        problem = "no settings line from port %s within %s s: %s" % (self.name, _seconds(timeout), arrivals["text"])
        if arrivals["bytes"] == 0:
            problem += "; check the port, the baud rate and the request text"
        problems = ["verify failed: the line was sent, but " + problem if after_sending else problem]
        if not request and arrivals["own_copies"] > 0:
            problems.append(
                "a device that answers a line only once cannot be told from a port that echoes it: give a "
                "request text (request=...), so that the device is asked for its line again"
            )
        elif not request and arrivals["bytes"] == 0:
            problems.append("a device that sends its line only when asked needs a request text (request=...)")
        if arrivals["skipped"] > 0 and self.on_skipped is None:
            problems.append("on_skipped=print names the skipped lines")
        return NoLineError(
            problems, bytes_seen=arrivals["bytes"], skipped_lines=arrivals["skipped"], own_copies=arrivals["own_copies"]
        )

    def read_line(self, *, timeout: Optional[float] = None, request: Union[str, bytes, None] = None) -> bytes:
        """Waits for the device's settings line and returns it as the library
        builds it (549 characters, CR LF included). Junk, partial lines and
        lines that are not a valid settings line are skipped; at the deadline
        a NoLineError says what arrived instead."""
        return self.read(timeout=timeout, request=request).to_line()

    def read(self, *, timeout: Optional[float] = None, request: Union[str, bytes, None] = None) -> Settings:
        """The device's settings (see read_line). timeout and request, when
        given, stand for the device's own for this call."""
        wait = self.timeout if timeout is None else timeout
        self._check_timeout(wait)
        asked = self.request if request is None else _request_bytes(request)
        line = self._wait_for_line(wait, asked, b"", False)
        return Settings.from_line(line, name="the line from port " + self.name)

    def write(
        self,
        settings: Settings,
        *,
        verify: bool = True,
        timeout: Optional[float] = None,
        request: Union[str, bytes, None] = None,
    ) -> None:
        """Sends the settings line the library builds and waits until it has
        left. With verify, reads the device's line back and compares the
        settings (not the bytes: the case of the digits may differ): a
        VerifyError names each setting that differs, the secret masked. A
        port or device that echoes hands the line straight back, and that
        copy cannot be told from the device's answer, so the device must
        send its line once more (on the request text, or by itself)."""
        wait = self.timeout if timeout is None else timeout
        self._check_timeout(wait)
        asked = self.request if request is None else _request_bytes(request)
        line = settings.to_line()
        self._send(line)
        if not verify:
            return
        answer = self._wait_for_line(wait, asked, line[: _native.LINE_LENGTH - 2], True)
        answered = Settings.from_line(answer, name="the line from port " + self.name)
        differ = Settings.from_line(line, name="the line sent").diff(answered)
        if not differ.differences:
            return
        # The setting lines of the diff's text come first, one per setting.
        lines = differ.text().splitlines()[: len(differ.differences)]
        raise VerifyError(
            ["verify failed: the line was sent, but the device on %s answered with other settings (sent -> answered):" % self.name]
            + ["  " + line_text for line_text in lines]
            + ["the device may not have taken the line: read it back with Device.read()"]
        )
