"""The settings file and the other documents against the real kavro-sp of
the build: for the example line and for random records (every byte value
in every field, texts that fill their fields, bytes behind terminators,
floats no thousandths reach, reserved bytes), the package writes what
kavro-sp writes, byte for byte, and a settings file written with its
secrets gives the record back."""

import random
from pathlib import Path
from typing import List

import kavro
import pytest

from conftest import EXAMPLE_LINE, run_tool

# Fixed seeds: a failure names a record that can be made again.
SEEDS = list(range(12))


def random_record(seed: int) -> bytes:
    rng = random.Random(seed)
    record = bytearray(rng.getrandbits(8) for _ in range(kavro.RECORD_SIZE))
    # Half the records get tidy texts, so that both the texts the keys carry
    # and the bytes they do not are met.
    if seed % 2 == 0:
        for key in kavro.keys():
            if key.is_text:
                length = rng.randrange(key.width)
                record[key.offset : key.offset + key.width] = bytes(rng.randrange(1, 256) for _ in range(length)) + bytes(
                    key.width - length
                )
    return bytes(record)


def line_of(record: bytes) -> bytes:
    return b"SP#" + record.hex().upper().encode() + b"\r\n"


def records() -> List[bytes]:
    return [EXAMPLE_LINE.read_bytes()] + [line_of(random_record(seed)) for seed in SEEDS]


@pytest.mark.parametrize("line", records(), ids=["example"] + ["random-%d" % seed for seed in SEEDS])
def test_settings_file_and_show_are_kavro_sps(line: bytes, tmp_path: Path) -> None:
    line_file = tmp_path / "line.sp"
    line_file.write_bytes(line)
    settings = kavro.Settings.from_file(line_file)
    assert settings.to_line() == line.upper()
    for secrets in (False, True):
        flags = ["--show-secrets"] if secrets else []
        as_json = run_tool(["show", "--json"] + flags + [str(line_file)])
        assert as_json.status == 0, as_json.stderr
        assert settings.settings_json(show_secrets=secrets).encode() == as_json.stdout
        shown = run_tool(["show"] + flags + [str(line_file)])
        assert settings.show(show_secrets=secrets).encode() == shown.stdout

    # The file with its secrets is the record, as kavro-sp new --from reads it.
    written = tmp_path / "settings.json"
    settings.save_settings_file(written, show_secrets=True)
    assert written.read_bytes() == run_tool(["show", "--json", "--show-secrets", str(line_file)]).stdout
    assert kavro.Settings.from_settings_file(written) == settings
    assert run_tool(["new", "--from", str(written)]).stdout == settings.to_line()
    # Masked, it carries every setting but the secret, and applied over the
    # record it keeps the record's.
    masked = kavro.Settings.from_settings_json(settings.settings_json())
    assert [masked[key] for key in masked if key != "wifi_password"] == [
        settings[key] for key in settings if key != "wifi_password"
    ]
    assert masked["wifi_password"] == ""
    patched = settings.copy()
    patched.apply_settings_json(settings.settings_json())
    assert patched == settings


@pytest.mark.parametrize("seed", SEEDS)
def test_diff_is_kavro_sps(seed: int, tmp_path: Path) -> None:
    old_file, new_file = tmp_path / "old.sp", tmp_path / "new.sp"
    old_file.write_bytes(EXAMPLE_LINE.read_bytes())
    new_file.write_bytes(line_of(random_record(seed)))
    old, new = kavro.Settings.from_file(old_file), kavro.Settings.from_file(new_file)
    for secrets in (False, True):
        flags = ["--show-secrets"] if secrets else []
        as_json = run_tool(["diff", "--json"] + flags + [str(old_file), str(new_file)])
        assert as_json.status == 1
        differences = old.diff(new, show_secrets=secrets)
        assert differences.json().encode() == as_json.stdout
        assert differences.text().encode() == run_tool(["diff"] + flags + [str(old_file), str(new_file)]).stdout
        assert bool(differences)
        # The entries are the document's, the values typed as Settings reads them.
        import json

        document = json.loads(as_json.stdout)
        assert [entry.key for entry in differences.differences] == [entry["key"] for entry in document["differences"]]
        for entry in differences.differences:
            if entry.old is not kavro.MASKED:
                assert entry.old == old[entry.key]
            if entry.new is not kavro.MASKED:
                assert entry.new == new[entry.key]
        assert [(entry.field, entry.old, entry.new) for entry in differences.record_bytes] == [
            (entry["field"], kavro.MASKED if isinstance(entry["old"], dict) else entry["old"],
             kavro.MASKED if isinstance(entry["new"], dict) else entry["new"])
            for entry in document.get("record_bytes", [])
        ]


def test_same_records_do_not_differ() -> None:
    settings = kavro.Settings.from_file(EXAMPLE_LINE)
    lower = kavro.Settings.from_line(EXAMPLE_LINE.read_bytes().lower().replace(b"sp#", b"SP#"))
    differences = settings.diff(lower)
    assert not differences and differences.text() == "" and list(differences) == []


def test_keys_are_kavro_sps() -> None:
    assert kavro.keys_json().encode() == run_tool(["keys", "--json"]).stdout
    assert kavro.keys_text().encode() == run_tool(["keys"]).stdout
    import json

    document = json.loads(kavro.keys_json())["keys"]
    assert [key.key for key in kavro.keys()] == [entry["key"] for entry in document]
    for key, entry in zip(kavro.keys(), document):
        assert (key.kind, key.kind_name, key.group, key.offset, key.width, key.secret, key.description) == (
            entry["kind"], entry["kind_name"], entry["group"], entry["offset"], entry["width"], entry["secret"],
            entry["description"],
        )
        assert key.range == ((entry["lowest"], entry["highest"]) if "lowest" in entry else None)
        assert key.longest_bytes == entry.get("longest_bytes")
    assert [key.key for key in kavro.keys() if key.secret] == ["wifi_password"]


def test_saved_line_replaces_the_file_and_keeps_its_mode(tmp_path: Path) -> None:
    target = tmp_path / "saved.sp"
    target.write_bytes(b"old")
    target.chmod(0o640)
    link = tmp_path / "link.sp"
    link.symlink_to(target)
    settings = kavro.Settings.from_file(EXAMPLE_LINE)
    settings.save_line(link)
    assert link.is_symlink() and target.read_bytes() == EXAMPLE_LINE.read_bytes()
    assert target.stat().st_mode & 0o777 == 0o640
    fresh = tmp_path / "fresh.json"
    settings.save_settings_file(fresh, show_secrets=True)
    # A new file may hold the password: its owner's alone.
    assert fresh.stat().st_mode & 0o777 == 0o600
    assert sorted(path.name for path in tmp_path.iterdir()) == ["fresh.json", "link.sp", "saved.sp"]
