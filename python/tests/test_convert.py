"""sorvelin.convert against the one-page converter on the same pages."""

from __future__ import annotations

import pickle
import re

import pytest

import sorvelin
from conftest import PAGES, cp932, run_converter, samples

OUTCOME_OF_STATUS = {0: "completed", 1: "failed", 2: "rejected", 130: "cancelled"}

# (case, keyword arguments of convert, the converter's flags)
SETTINGS = [
    ("defaults", {}, []),
    ("all_off", dict(breaks=False, rules=False, keep_comments=True, entities=False, wrap=False),
     ["--no-breaks", "--no-rules", "--keep-comments", "--no-entities", "--no-wrap"]),
    ("keep_comments", dict(keep_comments=True), ["--keep-comments"]),
    ("utf8_lf", dict(output_encoding="utf-8", newline="lf"), ["--output-encoding", "utf-8", "--newline", "lf"]),
    ("auto", dict(input_encoding="auto"), ["--input-encoding", "auto"]),
    ("small_bound", dict(max_output_size=1), ["--max-output-size", "1"]),
    ("archive", dict(archive=True, input_encoding="auto", output_encoding="utf-8"),
     ["--archive", "--input-encoding", "auto", "--output-encoding", "utf-8"]),
    ("keep_spaces", dict(keep_spaces=True), ["--keep-spaces"]),
    ("skip_scripts_all_entities", dict(skip_scripts=True, all_entities=True), ["--skip-scripts", "--all-entities"]),
    ("implied_ends_no_limits", dict(implied_ends=True, no_limits=True), ["--implied-ends", "--no-limits"]),
    ("display_width", dict(display_width=True), ["--display-width"]),
    ("width", dict(width=40, output_encoding="utf-8"), ["--width", "40", "--output-encoding", "utf-8"]),
]

# Pages in the encodings that input_encoding="auto" must tell apart, and a
# character that code page 932 lacks.
ENCODED_PAGES = {
    "utf8_meta": '<META charset="utf-8"><TITLE>題名</TITLE>本文です。①髙～'.encode("utf-8"),
    "eucjp_plain": "<TITLE>題名</TITLE>日本語の本文です。ひらがなとカタカナ。".encode("euc-jp"),
    "utf8_carried": "<TITLE>Café</TITLE>é ü 😀 を含む行".encode("utf-8"),
    # 1.2 Mi characters in long lines: past a bound of one MiB.
    "big": cp932("あ" * 30000 + "<BR>\r\n") * 40,
}

ALL_PAGES = {**PAGES, **samples(), **ENCODED_PAGES}


def cli_convert(tmp_path, page: bytes, flags):
    source = tmp_path / "page.htm"
    source.write_bytes(page)
    output = tmp_path / "page.txt"
    done = run_converter([*flags, str(source), str(output)])
    text = output.read_bytes() if output.exists() else None
    return done, text


@pytest.mark.parametrize("page", sorted(ALL_PAGES))
@pytest.mark.parametrize("case,kwargs,flags", SETTINGS, ids=[case for case, _, _ in SETTINGS])
def test_same_text_and_message_as_the_converter(tmp_path, converter, page, case, kwargs, flags):
    done, expected_text = cli_convert(tmp_path, ALL_PAGES[page], flags)
    result = sorvelin.convert(ALL_PAGES[page], **kwargs)

    assert result.outcome == OUTCOME_OF_STATUS[done.returncode]
    assert result.text == expected_text
    stderr = done.stderr.decode("utf-8")
    assert f"{result.title}: {result.message}" in stderr.splitlines()
    for warning in result.warnings:
        assert warning in stderr
    if result.outcome != "completed":
        assert result.text is None


def test_result_tells_the_encoding_and_why():
    result = sorvelin.convert(ENCODED_PAGES["utf8_meta"], input_encoding="auto", output_encoding="utf-8")
    assert (result.outcome, result.encoding, result.encoding_reason) == ("completed", "utf-8", "meta charset")
    assert "本文です。①髙" in result.text.decode("utf-8")
    classic = sorvelin.convert(PAGES["classic"])
    assert (classic.encoding, classic.encoding_reason) == ("cp932", "requested")
    assert repr(classic).startswith("<sorvelin.Result completed, ")


def test_http_charset_counts_as_a_declaration():
    page = "本文です。日本語のページ。".encode("euc-jp")
    result = sorvelin.convert(page, input_encoding="auto", http_charset="EUC-JP", output_encoding="utf-8")
    assert (result.encoding, result.encoding_reason) == ("euc-jp", "http charset")
    assert result.text.decode("utf-8").startswith("本文です。")


def test_carried_characters_are_counted_in_code_page_932_output():
    result = sorvelin.convert(ENCODED_PAGES["utf8_carried"], input_encoding="utf-8")
    assert result.outcome == "completed"
    assert result.substituted == 4
    assert result.warnings == ["4 characters have no code page 932 form and were written as 〓"]
    assert "〓".encode("cp932") in result.text
    utf8 = sorvelin.convert(ENCODED_PAGES["utf8_carried"], input_encoding="utf-8", output_encoding="utf-8")
    assert (utf8.substituted, utf8.warnings) == (0, [])
    assert utf8.text.decode("utf-8").startswith("Café\r\n") and "😀" in utf8.text.decode("utf-8")


def test_any_bytes_like_page_converts_as_bytes():
    page = PAGES["classic"]
    expected = sorvelin.convert(page).text
    assert sorvelin.convert(bytearray(page)).text == expected
    assert sorvelin.convert(memoryview(page)).text == expected


def test_result_survives_pickling():
    result = sorvelin.convert(PAGES["lists"])
    copy = pickle.loads(pickle.dumps(result))
    fields = ("outcome", "title", "message", "text", "encoding", "encoding_reason", "encoding_detail", "invalid",
              "substituted", "warnings")
    assert [getattr(copy, field) for field in fields] == [getattr(result, field) for field in fields]
    failed = pickle.loads(pickle.dumps(sorvelin.convert(PAGES["too_long"])))
    assert (failed.outcome, failed.text) == ("failed", None)


@pytest.mark.parametrize("kwargs,error,words", [
    (dict(breaks=1), TypeError, "breaks must be True or False, not int"),
    (dict(wrap=None), TypeError, "wrap must be True or False"),
    (dict(input_encoding="latin-9"), ValueError, 'unknown input encoding "latin-9" (use auto, cp932'),
    (dict(input_encoding=b"utf-8"), TypeError, "input_encoding must be a str"),
    (dict(output_encoding="euc-jp"), ValueError, 'unknown output encoding "euc-jp"'),
    (dict(newline="cr"), ValueError, 'unknown newline "cr"'),
    (dict(max_output_size=0), ValueError, "max_output_size must be a whole number of MiB"),
    (dict(max_output_size=1 << 70), ValueError, "max_output_size must be a whole number of MiB"),
    (dict(max_output_size=1.5), TypeError, "max_output_size must be an int"),
    (dict(max_output_size=True), TypeError, "max_output_size must be an int"),
    (dict(colour="red"), TypeError, "unexpected keyword argument 'colour'"),
    (dict(archive=1), TypeError, "archive must be True or False"),
    (dict(archive=True, no_limits="yes"), TypeError, "no_limits must be True or False"),
    (dict(display_width=None), TypeError, "display_width must be True or False"),
    (dict(width=-1), ValueError, "width must be a whole number of columns from 0 to 10000, not -1"),
    (dict(width=10001), ValueError, "width must be a whole number of columns from 0 to 10000"),
    (dict(width="80"), TypeError, "width must be an int (display columns) or None, not str"),
    (dict(width=True), TypeError, "width must be an int (display columns) or None, not bool"),
], ids=lambda value: value if isinstance(value, str) else None)
def test_bad_arguments_raise_with_a_clear_message(kwargs, error, words):
    with pytest.raises(error, match=re.escape(words)):
        sorvelin.convert(PAGES["classic"], **kwargs)


@pytest.mark.parametrize("page,words", [
    ("<P>text</P>", "page must be bytes, not str"),
    (42, "page must be bytes or another bytes-like object, not int"),
])
def test_a_page_that_is_not_bytes_is_a_type_error(page, words):
    with pytest.raises(TypeError, match=words):
        sorvelin.convert(page)


def test_help_shows_the_signature_and_settings():
    import inspect
    signature = inspect.signature(sorvelin.convert)
    assert list(signature.parameters)[:3] == ["page", "breaks", "rules"]
    assert signature.parameters["input_encoding"].default == "cp932"
    assert "--keep-comments" in sorvelin.convert.__doc__
    for name in ("archive", "keep_spaces", "skip_scripts", "all_entities", "implied_ends", "no_limits",
                 "display_width"):
        assert signature.parameters[name].default is False
        assert name in sorvelin.convert.__doc__
    assert signature.parameters["width"].default is None
    assert "width=N" in sorvelin.convert.__doc__


def test_the_modern_form_keeps_the_words_of_a_page():
    page = "<P>Hello  world &#12354;&hellip;<SCRIPT>x()</SCRIPT><TABLE><TR><TD>a<TD>b</TABLE>".encode("cp932")
    # Classic: no spaces, references and the script as written, both cells' text in one cell.
    assert sorvelin.convert(page).text == b"\r\nHelloworld&#12354;&hellip;x()\r\n\r\nab   \r\n\r\n"
    result = sorvelin.convert(page, archive=True, output_encoding="utf-8", newline="lf")
    assert result.outcome == "completed"
    lines = result.text.decode("utf-8").split("\n")
    assert "Hello world あ…" in lines
    assert "x()" not in result.text.decode("utf-8")
    # Each of the old parts selects the whole modern form.
    for flag in ("keep_spaces", "skip_scripts", "all_entities", "implied_ends", "no_limits", "display_width"):
        assert sorvelin.convert(b"Hello  world &#65;", **{flag: True}).text == b"Hello world A\r\n", flag
    assert sorvelin.convert(b"Hello  world &#65;", width=0).text == b"Hello world A\r\n"
