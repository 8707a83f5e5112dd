"""The device through pyserial against the stand-in device on a real
pseudo-terminal, as kavro-sp's own tests run it (tests/tool/
serial_device_test.cpp): every misbehaviour the line reader must survive,
and for what it cannot, the same first sentence kavro-sp says for the same
device; writing and verifying; the port's faults in kavro-sp's words."""

import subprocess
import sys
import time
from pathlib import Path
from typing import Any, Callable, Dict, List, Optional

import kavro
import pytest

from conftest import DEVICE_OUTPUT, EXAMPLE_LINE, PYTHON_EXAMPLES, RUN_LIMIT_SECONDS, StandInDevice, run_tool

EXAMPLE = EXAMPLE_LINE.read_bytes()
# The stand-in's default request, typed as kavro-sp's --request takes it.
REQUEST = "SP?\\r\\n"
# Long enough for a busy machine when the line comes; short where it never does.
PATIENT = 60.0
BRIEF = 0.5

StartDevice = Callable[..., StandInDevice]

READ_CASES: List[Dict[str, Any]] = [
    {"name": "clean line", "device": []},
    {
        "name": "junk before the line",
        "device": ["--junk"],
        # Before each of the two lines read.
        "skipped": 2
        * [
            'skipped a line of 15 characters: no settings line in it: "\\xFF\\x00\\x13 boot 2.1 ok"',
            'skipped a line of 12 characters: no settings line in it: "status: idle"',
        ],
    },
    {"name": "line split over writes", "device": ["--split", "6", "--pause-ms", "30"]},
    {"name": "LF-only line end", "device": ["--lf-only"]},
    # The request comes back before each line.
    {"name": "echoing port", "device": ["--echo"], "skipped": 2 * ['skipped a line of 3 characters: no settings line in it: "SP?"']},
    {"name": "line sent by itself", "device": ["--every", "0.2"], "request": None},
    {
        "name": "corrupted line then a good one",
        "device": ["--corrupt-first"],
        "skipped": [
            "skipped a line of 547 characters: the character 'G' at position 104 (in pm_name) is not a hexadecimal digit"
        ],
    },
    {"name": "own request text", "device": ["--request", "hello\\r"], "request": "hello\\r"},
]

FAILING_READ_CASES: List[Dict[str, Any]] = [
    {"name": "silence", "device": ["--silent"], "says": "nothing arrived at all; check the port"},
    {"name": "wrong request text", "device": ["--request", "hello\\r"], "says": "nothing arrived at all"},
    {"name": "only junk", "device": ["--junk", "--truncate", "30"], "says": "only junk arrived (30 bytes"},
    {"name": "partial line", "device": ["--truncate", "200"], "says": "(200 characters of 547); 200 bytes in all"},
    {
        "name": "corrupted line only",
        "device": ["--corrupt-first", "--truncate", "549"],
        "says": 'arrived, none a valid settings line; 549 bytes in all',
        "next": "on_skipped=print names the skipped lines",
    },
]


@pytest.mark.parametrize("case", READ_CASES, ids=[case["name"] for case in READ_CASES])
def test_reads_the_line_whatever_the_device_does(case: Dict[str, Any], start_device: StartDevice) -> None:
    device = start_device(case["device"])
    skipped: List[str] = []
    with kavro.Device(device.port, request=case.get("request", REQUEST), timeout=PATIENT, on_skipped=skipped.append) as port:
        settings = port.read()
        assert settings.to_line() == EXAMPLE
        assert port.read_line() == EXAMPLE
    assert skipped == case.get("skipped", [])


@pytest.mark.parametrize("case", FAILING_READ_CASES, ids=[case["name"] for case in FAILING_READ_CASES])
def test_at_the_deadline_says_what_kavro_sp_says(case: Dict[str, Any], start_device: StartDevice) -> None:
    device = start_device(case["device"])
    with kavro.Device(device.port, request=REQUEST, timeout=BRIEF) as port:
        with pytest.raises(kavro.NoLineError) as missed:
            port.read()
    problems = missed.value.problems
    assert case["says"] in problems[0]
    assert problems[1:] == ([case["next"]] if "next" in case else [])
    # kavro-sp, against the same misbehaviour, begins with the same sentence.
    again = start_device(case["device"])
    tool = run_tool(["read", "--port", again.port, "--request", REQUEST, "--timeout", str(BRIEF)])
    assert tool.status == 1
    assert tool.messages[0] == problems[0].replace(device.port, again.port)


WRITE_CASES: List[Dict[str, Any]] = [
    {"name": "answering device", "device": []},
    {"name": "answering device behind an echo", "device": ["--echo"]},
    {"name": "device sending by itself", "device": ["--every", "0.2"], "request": None},
]


@pytest.mark.parametrize("case", WRITE_CASES, ids=[case["name"] for case in WRITE_CASES])
def test_writes_and_verifies(case: Dict[str, Any], start_device: StartDevice) -> None:
    device = start_device(case["device"])
    with kavro.Device(device.port, request=case.get("request", REQUEST), timeout=PATIENT) as port:
        settings = port.read()
        settings.update(wifi_name="Site-9", timezone=-5)
        port.write(settings, verify=True)
        assert port.read() == settings
    # Exactly the line, CR LF included, reached the device.
    assert settings.to_line() in device.received()


FAILING_VERIFY_CASES: List[Dict[str, Any]] = [
    {
        "name": "echo alone is no answer",
        "device": ["--echo", "--silent"],
        "request": REQUEST,
        "says": "verify failed: the line was sent, but no settings line from port",
    },
    {
        "name": "a device that answers once is asked again only with a request",
        "device": [],
        "request": None,
        "says": "only the line sent came back (1 copy): a port or device that echoes, or a device that answered once",
        "next": "a device that answers a line only once cannot be told from a port that echoes it: give a request "
        "text (request=...), so that the device is asked for its line again",
    },
    {
        "name": "a silent device",
        "device": ["--silent"],
        "request": REQUEST,
        "says": "verify failed: the line was sent, but no settings line from port",
    },
]


@pytest.mark.parametrize("case", FAILING_VERIFY_CASES, ids=[case["name"] for case in FAILING_VERIFY_CASES])
def test_verify_needs_the_devices_own_answer(case: Dict[str, Any], start_device: StartDevice, tmp_path: Path) -> None:
    changed = kavro.Settings()
    changed["pm_name"] = "FM-0002"
    device = start_device(case["device"])
    with kavro.Device(device.port, request=case["request"], timeout=BRIEF) as port:
        with pytest.raises(kavro.NoLineError) as missed:
            port.write(changed, verify=True)
    problems = missed.value.problems
    assert case["says"] in problems[0]
    if "next" in case:
        assert problems[1] == case["next"]
    assert changed.to_line() in device.received()
    # kavro-sp's write --verify to the same device begins with the same sentence.
    line_file = tmp_path / "new.sp"
    changed.save_line(line_file)
    again = start_device(case["device"])
    arguments = ["write", "--port", again.port, "--verify", "--no-backup", "--timeout", str(BRIEF), str(line_file)]
    if case["request"]:
        arguments[1:1] = ["--request", case["request"]]
    tool = run_tool(arguments)
    assert tool.status == 1
    assert tool.messages[0] == problems[0].replace(device.port, again.port)


class AnsweringPort:
    """A port that answers every write with `answer`: a device that took
    other settings than those sent."""

    def __init__(self, answer: bytes) -> None:
        self.answer = answer
        self.pending = b""
        self.timeout: Optional[float] = None

    @property
    def in_waiting(self) -> int:
        return len(self.pending)

    def read(self, size: int = 1) -> bytes:
        taken, self.pending = self.pending[:size], self.pending[size:]
        return taken

    def write(self, data: bytes) -> Optional[int]:
        self.pending += self.answer
        return len(data)

    def flush(self) -> None:
        pass

    def close(self) -> None:
        pass


def test_a_device_that_took_other_settings_fails_the_verify() -> None:
    sent = kavro.Settings.from_line(EXAMPLE)
    sent.update(wifi_name="Site-9", month=1)
    device = kavro.Device.over(AnsweringPort(EXAMPLE), "fake", timeout=PATIENT)
    with pytest.raises(kavro.VerifyError) as refused:
        device.write(sent, verify=True)
    assert refused.value.problems == [
        "verify failed: the line was sent, but the device on fake answered with other settings (sent -> answered):",
        "  month: 1 -> 12",
        '  wifi_name: "Site-9" -> "SiteNet-12"',
        "the device may not have taken the line: read it back with Device.read()",
    ]


def test_the_trace_shows_both_directions_as_kavro_sp_writes_them(start_device: StartDevice) -> None:
    device = start_device([])
    traced: List[str] = []
    with kavro.Device(device.port, request=REQUEST, timeout=PATIENT, trace=traced.append) as port:
        port.read()
    assert traced[0] == "sent 5: SP?\\x0D\\x0A"
    assert all(line.startswith("received ") for line in traced[1:]) and len(traced) > 1


def test_port_faults_are_named_as_kavro_sp_names_them(start_device: StartDevice, tmp_path: Path) -> None:
    missing = str(tmp_path / "ttyUSB9")
    for port in (missing, str(tmp_path)):
        with pytest.raises(kavro.PortError) as refused:
            kavro.Device(port)
        assert refused.value.hint == "ports"
        tool = run_tool(["read", "--port", port, "--timeout", str(BRIEF)])
        assert refused.value.problems == tool.messages[:1]
        assert str(refused.value).endswith("kavro.device.ports() lists the serial ports present")
    device = start_device([])
    with kavro.Device(device.port, timeout=PATIENT):
        # Held by this program: a second opener, and kavro-sp, are turned away.
        with pytest.raises(kavro.PortError) as busy:
            kavro.Device(device.port)
        tool = run_tool(["read", "--port", device.port, "--timeout", str(BRIEF)])
    assert busy.value.problems[0].startswith("port %s is busy: another program holds it" % device.port)
    assert tool.status == 1 and tool.messages[0].startswith("port %s is busy" % device.port)
    with pytest.raises(ValueError):
        kavro.Device(device.port, baud=12345)
    with pytest.raises(kavro.PortError) as unknown:
        kavro.Device(serial_number="KAVRO-NO-SUCH-SERIAL")
    assert unknown.value.problems[0].startswith("no USB serial port with the serial number KAVRO-NO-SUCH-SERIAL")


def test_ports_lists_what_the_system_has() -> None:
    listed = kavro.ports()
    assert [port.path for port in listed] == sorted(port.path for port in listed)
    for port in listed:
        assert port.usb == (port.vendor_id is not None)
        assert port.vendor_id is None or len(port.vendor_id) == 4


def test_the_readme_example_updates_a_device_and_keeps_a_backup(start_device: StartDevice, tmp_path: Path) -> None:
    device = start_device(["--echo"])
    backup = tmp_path / "backup.sp"
    done = subprocess.run(
        [sys.executable, str(PYTHON_EXAMPLES / "update_device.py"), device.port, str(backup), REQUEST],
        capture_output=True,
        timeout=RUN_LIMIT_SECONDS,
        check=False,
    )
    assert done.returncode == 0, done.stderr
    assert backup.read_bytes() == EXAMPLE
    assert done.stdout.decode() == (
        'timezone: 1 -> -5\nmqtt_interval: 60 -> 30\nwifi_name: "SiteNet-12" -> "SiteNet-7"\n'
        "written and verified; the old settings are in %s\n" % backup
    )
    # The device holds the three changes and nothing else.
    now = run_tool(["read", "--port", device.port, "--request", REQUEST, "--timeout", str(PATIENT)])
    assert now.status == 0, now.stderr
    assert kavro.Settings.from_file(backup).diff(kavro.Settings.from_line(now.stdout)).differences == (
        kavro.Difference("timezone", 1, -5),
        kavro.Difference("mqtt_interval", 60, 30),
        kavro.Difference("wifi_name", "SiteNet-12", "SiteNet-7"),
    )


class RecordedPort:
    """What a device sent, handed over in pieces of `piece` bytes, then
    nothing until each read's timeout: a port whose device has fallen
    silent."""

    def __init__(self, sent: bytes, piece: int) -> None:
        self.pieces = [sent[at : at + piece] for at in range(0, len(sent), piece)]
        self.timeout: Optional[float] = None

    @property
    def in_waiting(self) -> int:
        return 0

    def read(self, size: int = 1) -> bytes:
        if not self.pieces:
            if self.timeout:
                time.sleep(self.timeout)
            return b""
        return self.pieces.pop(0)

    def write(self, data: bytes) -> Optional[int]:
        return len(data)

    def flush(self) -> None:
        pass

    def close(self) -> None:
        pass


DEVICE_OUTPUT_CASES = sorted(folder for folder in DEVICE_OUTPUT.iterdir() if folder.is_dir())


@pytest.mark.parametrize("folder", DEVICE_OUTPUT_CASES, ids=[folder.name for folder in DEVICE_OUTPUT_CASES])
@pytest.mark.parametrize("piece", [1 << 20, 1], ids=["one chunk", "byte by byte"])
def test_takes_the_line_a_host_takes_from_what_a_device_sends(folder: Path, piece: int) -> None:
    # tests/device-output: what a device sent, and the line a host takes
    # from it or what it says arrived.
    sent = (folder / "bytes").read_bytes()
    device = kavro.Device.over(RecordedPort(sent, piece), "recorded", timeout=BRIEF)
    if (folder / "line").exists():
        # The line as it arrived; read_line gives it as the library builds
        # it, its digits in upper case.
        assert device.read_line() == (folder / "line").read_bytes().rstrip(b"\r\n").upper() + b"\r\n"
    else:
        with pytest.raises(kavro.NoLineError) as missed:
            device.read()
        arrivals = (folder / "arrivals").read_text()
        told = "no settings line from port recorded within %s s: %s" % (BRIEF, arrivals)
        if not sent:
            told += "; check the port, the baud rate and the request text"
        assert missed.value.problems[0] == told
        assert missed.value.bytes_seen == len(sent)
