"""What the package's tests share: where the project's files and programs
are (the build passes them in the environment), running kavro-sp, and the
stand-in device on a pseudo-terminal.

The tests import the installed package (the wheel, in the build tree's
virtual environment), never the source folder, and write only into
pytest's temporary folders, which the build puts in its own tree."""

import os
import select
import subprocess
from dataclasses import dataclass
from pathlib import Path
from typing import Callable, Iterator, List, Optional

import pytest

# A run of a program never takes this long; a hang fails, not waits.
RUN_LIMIT_SECONDS = 120


def _path_from_environment(name: str) -> Path:
    value = os.environ.get(name)
    if not value:
        raise RuntimeError("%s is not set: run the package's tests through ctest (ctest -L python)" % name)
    return Path(value)


SOURCE_DIR = _path_from_environment("KAVRO_SOURCE_DIR")
KAVRO_SP = _path_from_environment("KAVRO_SP")
DEVICE_SIM = _path_from_environment("KAVRO_DEVICE_SIM")
EXAMPLES = SOURCE_DIR / "examples"
EXAMPLE_LINE = EXAMPLES / "device-settings.sp"
TOOL_CASES = SOURCE_DIR / "tests" / "tool" / "cases"
DEVICE_OUTPUT = SOURCE_DIR / "tests" / "device-output"
PYTHON_EXAMPLES = SOURCE_DIR / "python" / "examples"


@dataclass
class Run:
    status: int
    stdout: bytes
    stderr: bytes

    @property
    def messages(self) -> List[str]:
        """Standard error's lines without the program's "kavro-sp: " prefix."""
        prefix = "kavro-sp: "
        return [line[len(prefix):] if line.startswith(prefix) else line for line in self.stderr.decode().splitlines()]


def run_tool(arguments: List[str], *, input_bytes: bytes = b"", cwd: Optional[Path] = None) -> Run:
    """kavro-sp of the build, as a process."""
    done = subprocess.run(
        [str(KAVRO_SP)] + arguments,
        input=input_bytes,
        capture_output=True,
        cwd=cwd,
        timeout=RUN_LIMIT_SECONDS,
        check=False,
    )
    return Run(done.returncode, done.stdout, done.stderr)


class StandInDevice:
    """kavro-device-sim on a pseudo-terminal, holding the example's line
    unless told otherwise; every byte it receives goes to `received`."""

    def __init__(self, options: List[str], folder: Path, line: Path = EXAMPLE_LINE) -> None:
        self.received_file = folder / "received.bin"
        self.process = subprocess.Popen(
            [str(DEVICE_SIM), "--line", str(line), "--record", str(self.received_file)] + options,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
        )
        assert self.process.stdout is not None
        # The stand-in prints its port once the port is ready.
        ready, _, _ = select.select([self.process.stdout], [], [], RUN_LIMIT_SECONDS)
        if not ready:
            self.stop()
            raise RuntimeError("the stand-in device printed no port within %d s" % RUN_LIMIT_SECONDS)
        self.port = self.process.stdout.readline().decode().strip()
        if not self.port:
            self.stop()
            raise RuntimeError("the stand-in device did not start: %r" % self.process.stderr)

    def received(self) -> bytes:
        return self.received_file.read_bytes() if self.received_file.exists() else b""

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=RUN_LIMIT_SECONDS)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=RUN_LIMIT_SECONDS)
        for stream in (self.process.stdout, self.process.stderr):
            if stream is not None:
                stream.close()


@pytest.fixture
def start_device(tmp_path: Path) -> Iterator[Callable[..., StandInDevice]]:
    """Starts stand-ins with these options; each stops when the test ends."""
    started: List[StandInDevice] = []
    count = [0]

    def start(options: List[str], line: Path = EXAMPLE_LINE) -> StandInDevice:
        count[0] += 1
        folder = tmp_path / ("device-%d" % count[0])
        folder.mkdir()
        device = StandInDevice(options, folder, line)
        started.append(device)
        return device

    yield start
    for device in started:
        device.stop()

