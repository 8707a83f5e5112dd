"""Settings through the package: the ranges and texts the host library
enforces, as its own tests (tests/host) check them, here through Python's
typed values; the messages are the host library's, naming the key and
never the value."""

import warnings
from typing import List

import kavro
import pytest

from conftest import EXAMPLE_LINE

EXAMPLE = kavro.Settings.from_file(EXAMPLE_LINE)
NUMBERS = [key for key in kavro.keys() if not key.is_text]
TEXTS = [key for key in kavro.keys() if key.is_text]


def problems_of(settings: kavro.Settings, **changes: kavro.NewValue) -> List[str]:
    with pytest.raises(kavro.ChangeError) as refused:
        settings.update(changes)
    return refused.value.problems


def test_the_example_reads_as_kavro_sp_shows_it() -> None:
    assert (EXAMPLE["pm_name"], EXAMPLE["timezone"], EXAMPLE["year"], EXAMPLE["fftscale"]) == ("KAVRO-FM-0417", 1, 2026, 250)
    assert (EXAMPLE["rtccadj"], EXAMPLE["wifibaudrate"], EXAMPLE["wifi_name"]) == (65533, 115200, "SiteNet-12")
    assert EXAMPLE.number("year") == 2026 and EXAMPLE.text("ntp_host") == "pool.ntp.org"
    assert list(EXAMPLE) == [key.key for key in kavro.keys()] and len(EXAMPLE) == len(kavro.keys())
    assert EXAMPLE.to_line() == EXAMPLE_LINE.read_bytes()
    assert kavro.Settings.from_record(EXAMPLE.record) == EXAMPLE


@pytest.mark.parametrize("key", NUMBERS, ids=[key.key for key in NUMBERS])
def test_a_range_is_what_is_enforced(key: kavro.Key) -> None:
    assert key.range is not None
    lowest, highest = key.range
    settings = EXAMPLE.copy()
    for value in (lowest, highest, (lowest + highest) // 2):
        settings[key.key] = value
        # A 16-bit pattern reads back unsigned: -1 and 65535 are one value.
        assert settings[key.key] == (value & 0xFFFF if key.kind_name == "bits16" else value)
        # The same number in hexadecimal digits means the same.
        sign = "-" if value < 0 else ""
        settings[key.key] = "%s0x%X" % (sign, abs(value))
        assert settings[key.key] == (value & 0xFFFF if key.kind_name == "bits16" else value)
    unit = " thousandths" if key.kind_name == "thousandths" else ""
    for outside in (lowest - 1, highest + 1, 2**70, -(2**70)):
        assert problems_of(settings, **{key.key: outside}) == [
            "the value for %s is out of range (%d..%d%s)" % (key.key, lowest, highest, unit)
        ]


@pytest.mark.parametrize("key", [key for key in NUMBERS if key.width == 1], ids=lambda key: key.key)
def test_every_value_of_an_8_bit_setting_inside_its_range_only(key: kavro.Key) -> None:
    settings = EXAMPLE.copy()
    assert key.range is not None
    for value in range(-300, 300):
        if key.range[0] <= value <= key.range[1]:
            settings[key.key] = value
            assert settings[key.key] == value
            assert kavro.Settings.from_line(settings.to_line())[key.key] == value
        else:
            with pytest.raises(kavro.ChangeError):
                settings[key.key] = value


VALUE_PROBLEMS = [
    ("month", "13x", "the value for month is not a number (decimal, or hexadecimal after 0x)"),
    ("month", " 1", "the value for month is not a number (decimal, or hexadecimal after 0x)"),
    ("year", "", "the value for year is not a number (decimal, or hexadecimal after 0x)"),
    ("fftscale", 0.25, "the value for fftscale is not a whole number; fftscale is in thousandths: write 250 for a scale of 0.25"),
    ("fftscale", "1.5", "the value for fftscale is not a whole number; fftscale is in thousandths: write 1500 for a scale of 1.5"),
    ("pm_name", "KAVRO-FM-0417-SPARE1", "the value for pm_name is 20 bytes long, but pm_name holds at most 19 bytes"),
    ("pm_name", "ü" * 10, "the value for pm_name is 20 bytes long, but pm_name holds at most 19 bytes"),
    ("wifi_name", b"a\x00b", "the value for wifi_name holds a zero byte (\\x00), which would end the text there"),
    ("timzone", 1, 'unknown key "timzone" (did you mean "timezone"?)'),
    ("Year", 2020, 'unknown key "Year" (did you mean "year"?)'),
    ("colour", 1, 'unknown key "colour"'),
]


@pytest.mark.parametrize("key, value, problem", VALUE_PROBLEMS, ids=["%s-%d" % (c[0], i) for i, c in enumerate(VALUE_PROBLEMS)])
def test_a_wrong_value_is_refused_in_the_host_librarys_words(key: str, value: object, problem: str) -> None:
    settings = EXAMPLE.copy()
    with pytest.raises(kavro.ChangeError) as refused:
        settings.update({key: value})  # type: ignore[dict-item]
    assert refused.value.problems == [problem]
    assert refused.value.key == key
    assert (refused.value.hint == "keys") == problem.startswith("unknown key")
    assert settings == EXAMPLE


def test_every_problem_at_once_and_nothing_changed() -> None:
    settings = EXAMPLE.copy()
    with pytest.raises(kavro.ChangeError) as refused:
        settings.update(month=7, day=300, timzone=1, pm_name="x" * 20)
    assert refused.value.problems == [
        "the value for day is out of range (0..255)",
        'unknown key "timzone" (did you mean "timezone"?)',
        "the value for pm_name is 20 bytes long, but pm_name holds at most 19 bytes",
    ]
    assert refused.value.keys == ["day", "timzone", "pm_name"]
    assert str(refused.value).endswith("\nkavro.keys() lists every key")
    assert settings == EXAMPLE and settings["month"] == 12


def test_no_message_repeats_the_value() -> None:
    secret = "Pa55-Site-Secret-Pa55"
    for key in ("wifi_password", "wifi_pasword", "month", "fftscale"):
        with pytest.raises(kavro.KavroError) as refused:
            EXAMPLE.copy().update({key: secret})
        assert secret not in str(refused.value) and "Pa55" not in str(refused.value)
        with pytest.raises(kavro.KavroError) as refused:
            EXAMPLE.copy().assign("%s=%s" % (key, secret))
        assert "Pa55" not in str(refused.value)


@pytest.mark.parametrize("key", TEXTS, ids=[key.key for key in TEXTS])
def test_every_length_and_every_byte_reaches_a_text(key: kavro.Key) -> None:
    assert key.longest_bytes == key.width - 1
    settings = EXAMPLE.copy()
    for length in range(key.width):
        settings[key.key] = b"a" * length
        assert settings.text_bytes(key.key) == b"a" * length
    with pytest.raises(kavro.ChangeError):
        settings[key.key] = b"a" * key.width
    every_byte = bytes(range(1, 256))
    for start in range(0, len(every_byte), key.width - 1):
        chunk = every_byte[start : start + key.width - 1]
        settings[key.key] = chunk
        again = kavro.Settings.from_line(settings.to_line())
        assert again.text_bytes(key.key) == chunk
        # The str form carries the same bytes back.
        copy = EXAMPLE.copy()
        copy[key.key] = again[key.key]
        assert copy.text_bytes(key.key) == chunk
        # So does the written form, as kavro-sp get prints it and set takes it.
        copy.assign("%s=%s" % (key.key, again.written(key.key)))
        assert copy.text_bytes(key.key) == chunk


def test_texts_are_str_and_bytes_that_are_no_utf8_come_back() -> None:
    settings = EXAMPLE.copy()
    settings["pm_name"] = "Müller"
    assert settings["pm_name"] == "Müller" and settings.text_bytes("pm_name") == "Müller".encode()
    settings["pm_name"] = b"Caf\xe9"
    assert settings["pm_name"] == "Caf\udce9" and settings.written("pm_name") == "Caf\\xE9"
    settings.assign("pm_name=C:\\\\temp", "mqtt_topic=\\x41\\x42")
    assert settings["pm_name"] == "C:\\temp" and settings["mqtt_topic"] == "AB"
    assert kavro.escape_text(b"a\\b\x01") == "a\\\\b\\x01"


def test_wrong_types_are_type_errors() -> None:
    settings = EXAMPLE.copy()
    for value in (None, True, [1], 1.0 + 2j):
        with pytest.raises(TypeError):
            settings["month"] = value  # type: ignore[assignment]
    with pytest.raises(TypeError):
        settings.number("pm_name")
    with pytest.raises(TypeError):
        settings.text("month")


def test_an_unknown_key_is_a_key_error_that_names_the_closest() -> None:
    with pytest.raises(KeyError) as missing:
        EXAMPLE["wifi_nmae"]
    assert isinstance(missing.value, kavro.UnknownKeyError)
    assert missing.value.problems == ['unknown key "wifi_nmae" (did you mean "wifi_name"?)']
    assert "wifi_nmae" not in EXAMPLE and EXAMPLE.get("wifi_nmae") is None
    with pytest.raises(kavro.UnknownKeyError):
        kavro.find_key("MONTH")
    assert kavro.find_key("month").range == (0, 255)


def test_the_secret_stays_out_of_repr_and_show() -> None:
    password = EXAMPLE["wifi_password"]
    assert password == "correct-horse-42"
    password_hex = password.encode().hex().upper()
    for text in (repr(EXAMPLE), str(EXAMPLE), EXAMPLE.show(), EXAMPLE.settings_json(), repr(EXAMPLE.diff(kavro.Settings()))):
        assert password not in text and password_hex not in text
    assert "********" in str(EXAMPLE) and '"masked": true' in EXAMPLE.settings_json()
    assert password in EXAMPLE.show(show_secrets=True)
    masked = [entry for entry in EXAMPLE.diff(kavro.Settings()) if entry.key == "wifi_password"]
    assert masked == [kavro.Difference("wifi_password", kavro.MASKED, "")]


LINE = EXAMPLE_LINE.read_bytes()
BROKEN = LINE[:103] + b"G" + LINE[104:]


def test_a_log_gives_notices_and_its_first_or_newest_line() -> None:
    other = EXAMPLE.copy()
    other["month"] = 1
    log = b"boot\r\n" + BROKEN + b"2026-12-24 01:00:00 " + LINE + b"status\n" + other.to_line()
    notices: List[str] = []
    assert kavro.Settings.from_log(log, name="device.log", notices=notices) == EXAMPLE
    assert notices == [
        "device.log, line 2: skipped: the character 'G' at position 104 (in pm_name) is not a hexadecimal digit",
        "device.log holds 2 different settings lines; using the first, line 3 (the newest is line 5)",
    ]
    notices.clear()
    assert kavro.Settings.from_log(log, name="device.log", last=True, notices=notices) == other
    assert notices[-1] == "device.log holds 2 different settings lines; using the newest, line 5"
    with warnings.catch_warnings(record=True) as warned:
        warnings.simplefilter("always")
        kavro.Settings.from_log(log, name="device.log")
    assert [str(warning.message) for warning in warned] == [
        "device.log, line 2: skipped: the character 'G' at position 104 (in pm_name) is not a hexadecimal digit",
        "device.log holds 2 different settings lines; using the first, line 3 (the newest is line 5)",
    ]
    assert all(issubclass(warning.category, kavro.KavroNotice) for warning in warned)


LINE_PROBLEMS = [
    (b"", 'the line: no line beginning with "SP#"'),
    (LINE[:-3], 'the line, line 1: the line has 546 characters where 547 are needed ("SP#" and 544 hexadecimal digits)'),
    (BROKEN, "the line, line 1: the character 'G' at position 104 (in pm_name) is not a hexadecimal digit"),
]


@pytest.mark.parametrize("line, problem", LINE_PROBLEMS, ids=["empty", "short", "not-a-digit"])
def test_a_broken_line_is_named_precisely(line: bytes, problem: str) -> None:
    with pytest.raises(kavro.LineError) as refused:
        kavro.Settings.from_line(line)
    assert refused.value.problems == [problem]


def test_a_settings_file_names_every_problem_and_changes_nothing() -> None:
    settings = EXAMPLE.copy()
    document = (
        '{"format": "kavro-sp settings", "format_version": 1, "settings": '
        '{"timzone": 1, "day": 300, "pm_name": "KAVRO-FM-0417-SPARE1-XYZ"}}'
    )
    with pytest.raises(kavro.SettingsFileError) as refused:
        settings.apply_settings_json(document, name="site.json")
    assert refused.value.problems == [
        'site.json: "timzone": unknown key (did you mean "timezone"?)',
        'site.json: "day": 300 is out of range (0..255)',
        'site.json: "pm_name": is 24 bytes long, but pm_name holds at most 19 bytes',
    ]
    assert settings == EXAMPLE
    with pytest.raises(kavro.SettingsFileError) as refused:
        settings.apply_settings_json('{"format": "kavro-sp settings", "format_version": 2}', name="new.json")
    assert refused.value.problems == ["new.json: format version 2 is newer than this reader knows (up to 1); a newer release reads it"]


def test_the_zeroed_record_and_its_line() -> None:
    zeroed = kavro.Settings()
    assert zeroed.record == bytes(kavro.RECORD_SIZE)
    assert zeroed.to_line() == b"SP#" + b"0" * 544 + b"\r\n"
    with pytest.raises(ValueError):
        kavro.Settings.from_record(b"\x00" * 271)


REQUESTS = [("SP?\\r\\n", b"SP?\r\n"), ("\\x00\\xFF\\\\", b"\x00\xff\\"), ("plain", b"plain")]


@pytest.mark.parametrize("typed, sent", REQUESTS)
def test_a_request_text_reads_as_kavro_sps_request(typed: str, sent: bytes) -> None:
    assert kavro.unescape_request(typed) == sent


def test_a_wrong_request_escape_is_named() -> None:
    with pytest.raises(kavro.RequestTextError) as refused:
        kavro.unescape_request("SP?\\t")
    assert refused.value.problems == ["the escape at character 4 is not \\r, \\n, \\xHH or \\\\"]
