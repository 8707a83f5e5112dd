"""kavro-sp's process cases (tests/tool/cases), run through the package:
every case of show, set, new, diff, get and keys whose arguments the
package has a call for gives, through Python, what kavro-sp gave: the
same output, byte for byte, and the same messages, as exception problems
or notices. A case is a folder, so a new kavro-sp case is checked here
too; the command-line matters of kavro-sp alone (its options, standard
input's rules, output files, the password prompt) have no Python call and
are left to its own runner."""

from dataclasses import dataclass, field
from pathlib import Path
from typing import List, Optional, Tuple

import kavro
import pytest

from conftest import EXAMPLES, TOOL_CASES

# kavro-sp's own hints, which the package words in its own way (str() of
# its errors) or has no need for.
TOOL_HINTS = ('"kavro-sp keys" lists every key', "--last takes the newest")


@dataclass
class Case:
    name: str
    folder: Path
    command: str
    flags: List[str] = field(default_factory=list)
    files: List[str] = field(default_factory=list)  # positional words that are not changes
    changes: List[str] = field(default_factory=list)
    settings_file: Optional[str] = None
    output: Optional[str] = None
    stdin: bytes = b""
    status: int = 0
    stdout: bytes = b""
    messages: List[str] = field(default_factory=list)
    keys_hint: bool = False  # kavro-sp pointed at its key list

    def source(self, word: str) -> Tuple[bytes, str]:
        """The bytes of an input the case names, and its name in messages."""
        if word == "-":
            return self.stdin, "standard input"
        path = Path(word) if Path(word).is_absolute() else self.folder / "in" / word
        return path.read_bytes(), word

    def expected_output(self) -> bytes:
        if self.output is not None:
            return (self.folder / "out" / self.output).read_bytes()
        return self.stdout


# The options each command's Python call has an argument for.
FLAGS = {
    "show": {"--json", "--show-secrets", "--last"},
    "set": {"--last", "--force"},
    "new": set(),
    "diff": {"--json", "--show-secrets", "--last", "-q", "--quiet"},
    "get": {"--show-secrets", "--last"},
    "keys": {"--json"},
}


def read_case(folder: Path) -> Optional[Case]:
    words = (folder / "args").read_text().split("\n")
    if words and words[-1] == "":
        words.pop()
    words = [word.replace("@EXAMPLES@", str(EXAMPLES)) for word in words]
    if not words or words[0] not in FLAGS:
        return None
    case = Case(folder.name, folder, words[0])
    rest = words[1:]
    while rest:
        word = rest.pop(0)
        if word in ("-o", "--output", "--from") and rest:
            value = rest.pop(0)
            if word == "--from":
                case.settings_file = value
            else:
                case.output = value
        elif word.startswith("-") and word != "-":
            if word not in FLAGS[case.command]:
                return None
            case.flags.append(word)
        elif "=" in word and case.command in ("set", "new"):
            case.changes.append(word)
        else:
            case.files.append(word)
    read = lambda name: (folder / name).read_bytes() if (folder / name).exists() else b""  # noqa: E731
    case.stdin = read("stdin")
    case.stdout = read("stdout")
    case.status = int(read("status") or b"0")
    messages = [line[len("kavro-sp: "):] for line in read("stderr").decode().splitlines()]
    case.keys_hint = TOOL_HINTS[0] in messages
    case.messages = [message for message in messages if message not in TOOL_HINTS]
    # Files that do not exist, folders, and standard input when the case
    # gives none are the program's matters (Python raises OSError for the
    # first two, and reads no standard input).
    inputs = case.files[:2] if case.command == "diff" else case.files[:1]
    for word in inputs + ([case.settings_file] if case.settings_file else []):
        if case.command == "keys" or word == "-" or (case.command == "get" and word in {key.key for key in kavro.keys()}):
            continue
        if not (Path(word) if Path(word).is_absolute() else folder / "in" / word).is_file():
            return None
    # A wrong command line (exit status 2, but for diff's errors) and what
    # becomes of OUT are the program's matters.
    if case.status == 2 and case.command != "diff":
        return None
    if case.command == "diff" and (len(case.files) != 2 or case.files == ["-", "-"]):
        return None
    if case.output is not None and (
        "/" in case.output or (case.status != 0 and any(case.output in message for message in case.messages))
    ):
        return None
    if case.command == "show" and not case.files:
        case.files = ["-"]
    if case.command == "get":
        # Which keys to refuse (asked twice, a secret without
        # --show-secrets) is kavro-sp's rule; its values are the package's.
        if case.status != 0:
            return None
        if case.files[0] in {key.key for key in kavro.keys()}:
            case.files.insert(0, "-")
    if case.command == "set" and (not case.files or case.files[0] == "-"):
        return None  # standard input carries the line: the program's rule
    return case


CASES = [case for case in (read_case(folder) for folder in sorted(TOOL_CASES.iterdir()) if folder.is_dir()) if case]


def test_the_cases_are_found() -> None:
    # A change in the cases' layout must not leave this runner checking nothing.
    assert len(CASES) >= 100, [case.name for case in CASES]


def load(case: Case, word: str, notices: List[str]) -> kavro.Settings:
    data, name = case.source(word)
    return kavro.Settings.from_log(data, name=name, last="--last" in case.flags, notices=notices)


def outcome(case: Case) -> Tuple[bytes, List[str], bool, Optional[str]]:
    """What the package gives for the case: output, messages, whether it
    refused (or for diff, found differences), and the error's hint."""
    notices: List[str] = []
    secrets = "--show-secrets" in case.flags
    try:
        if case.command == "keys":
            return (kavro.keys_json() if "--json" in case.flags else kavro.keys_text()).encode(), [], False, None
        if case.command == "show":
            settings = load(case, case.files[0], notices)
            shown = settings.settings_json(show_secrets=secrets) if "--json" in case.flags else settings.show(show_secrets=secrets)
            return shown.encode(), notices, False, None
        if case.command == "diff":
            old = load(case, case.files[0], notices)
            new = load(case, case.files[1], notices)
            differences = old.diff(new, show_secrets=secrets)
            if "-q" in case.flags or "--quiet" in case.flags:
                shown = ""
            else:
                shown = differences.json() if "--json" in case.flags else differences.text()
            return shown.encode(), notices, bool(differences), None
        if case.command == "get":
            settings = load(case, case.files[0], notices)
            return "".join(settings.written(key) + "\n" for key in case.files[1:]).encode(), notices, False, None
        settings = load(case, case.files[0], notices) if case.command == "set" else kavro.Settings()
        if case.settings_file is not None:
            data, name = case.source(case.settings_file)
            settings.apply_settings_json(data, name=name)
        settings.assign(*case.changes)
        return settings.to_line(), notices, False, None
    except kavro.KavroError as error:
        return b"", notices + error.problems, True, error.hint


@pytest.mark.parametrize("case", CASES, ids=[case.name for case in CASES])
def test_gives_what_kavro_sp_gives(case: Case) -> None:
    output, messages, refused_or_differ, hint = outcome(case)
    if case.command == "diff" and case.status in (0, 1):
        assert refused_or_differ == (case.status == 1)
        assert output == case.stdout
        assert messages == case.messages
        return
    if case.status == 0:
        assert not refused_or_differ, messages
        assert output == case.expected_output()
        assert messages == case.messages
        return
    assert refused_or_differ, "the package took what kavro-sp refused"
    assert (hint == "keys") == case.keys_hint
    if case.command in ("set", "new") and case.settings_file is not None and len(messages) < len(case.messages):
        # kavro-sp reports the file's problems and the words' together; the
        # package refuses the file before the words are applied.
        assert messages == case.messages[: len(messages)]
    else:
        assert messages == case.messages
