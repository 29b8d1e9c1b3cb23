"""The table of settings against what is made from it or kept beside it:
convert()'s signature and docstring, the type stub, the keywords' checks
and the Dask runner's arguments."""

from __future__ import annotations

import ast
import inspect
import re
from pathlib import Path

import pytest

import sorvelin
from sorvelin import _settings, _sorvelin
from sorvelin.distributed import parse_arguments

SETTINGS = _sorvelin.SETTINGS
KEYWORDS = [row["keyword"] for row in SETTINGS]
# The page's own keywords, beside the settings.
PAGE_KEYWORDS = {"http_charset", "url"}
STUB = Path(sorvelin.__file__).with_name("_sorvelin.pyi")
ANNOTATIONS = {"flag": "bool", "number": "Optional[int]", "choice": "Optional[str]", "encoding": "str"}


def other_value(row):
    """A value of the row's keyword that is not its default."""
    if row["kind"] == "flag":
        return not row["default"]
    if row["kind"] == "number":
        return row["least"] if row["default"] != row["least"] else row["most"]
    return next(name for name in row["names"] if name != row["default"])


def test_the_signatures_take_every_row_with_its_default():
    for function, extra in ((sorvelin.convert, PAGE_KEYWORDS), (_sorvelin._check_settings, set())):
        parameters = inspect.signature(function).parameters
        keywords = {name: p for name, p in parameters.items() if p.kind is inspect.Parameter.KEYWORD_ONLY}
        assert [name for name in keywords if name not in extra] == KEYWORDS, function.__name__
        for row in SETTINGS:
            assert keywords[row["keyword"]].default == row["keyword_default"], row["keyword"]


def test_the_stub_declares_every_row_with_its_type_and_default():
    tree = ast.parse(STUB.read_text(encoding="utf-8"))
    functions = {node.name: node for node in tree.body if isinstance(node, ast.FunctionDef)}
    for name, extra in (("convert", PAGE_KEYWORDS), ("_check_settings", set())):
        arguments = functions[name].args
        declared = {a.arg: (ast.unparse(a.annotation), ast.literal_eval(d))
                    for a, d in zip(arguments.kwonlyargs, arguments.kw_defaults)}
        assert [keyword for keyword in declared if keyword not in extra] == KEYWORDS, name
        for row in SETTINGS:
            assert declared[row["keyword"]] == (ANNOTATIONS[row["kind"]], row["keyword_default"]), \
                (name, row["keyword"])


def test_the_docstring_tells_every_row_and_the_defaults_it_keeps():
    doc = sorvelin.convert.__doc__
    # An entry of the settings' list: its line and those indented under it.
    entries = re.findall(r"^  (\S.*\n(?:   +.*\n)*)", doc, re.MULTILINE)
    for row in SETTINGS:
        entry = next((e for e in entries if re.search(rf"\b{row['keyword']}\b", e.split("  ")[0])), None)
        assert entry is not None, row["keyword"]
        if row["group"] != "former parts":
            assert f"({row['flag']})" in entry, row["keyword"]
        if row["kind"] in ("number", "choice"):
            assert re.search(rf"default(?: of)? '?{row['default']}'?|'{row['default']}' \(the default\)",
                             " ".join(entry.split())), row["keyword"]


@pytest.mark.parametrize("row", SETTINGS, ids=KEYWORDS)
def test_each_keyword_is_checked_by_its_kind(row):
    keyword = row["keyword"]
    wrong_type = 1 if row["kind"] in ("flag", "choice", "encoding") else "1"
    with pytest.raises(TypeError, match=rf"^{keyword} must be "):
        sorvelin.convert(b"<P>a", **{keyword: wrong_type})
    if row["kind"] == "number":
        for value in (row["least"] - 1, row["most"] + 1):
            with pytest.raises(ValueError, match=rf"^{keyword} must be a whole number of {row['unit']} from "
                                                 rf"{row['least']} to {row['most']}, not {value}$"):
                sorvelin.convert(b"<P>a", **{keyword: value})
    if row["kind"] in ("choice", "encoding"):
        with pytest.raises(ValueError, match=re.escape(row["names"][-1])):
            sorvelin.convert(b"<P>a", **{keyword: "nope"})
    # Any value of its own kind is taken, and the modern form follows the row.
    result = sorvelin.convert(b"a  b<SCRIPT>x</SCRIPT>", **{"output_encoding": "utf-8", keyword: other_value(row)})
    assert result.outcome == "completed", keyword
    if keyword not in ("output_encoding", "newline", "wrap"):
        assert (result.text.startswith(b"a b")) == row["selects_modern"], keyword


def test_the_runner_has_an_argument_for_every_row():
    defaults = parse_arguments(["-o", "out", "page.htm"]).settings
    assert defaults == {row["keyword"]: row["keyword_default"] for row in SETTINGS}
    for row in SETTINGS:
        value = other_value(row)
        argv = [row["flag"]] if row["kind"] == "flag" else [row["flag"], str(value)]
        settings = parse_arguments(argv + ["-o", "out", "page.htm"]).settings
        assert settings == {**defaults, row["keyword"]: value}, row["flag"]


def test_the_runner_help_gives_each_row_its_help(capsys):
    with pytest.raises(SystemExit):
        parse_arguments(["--help"])
    help_text = " ".join(capsys.readouterr().out.split())
    for row in SETTINGS:
        option = row["flag"] + (f" {row['metavar']}" if row["metavar"] else "")
        assert f"{option} {row['help']}" in help_text, row["flag"]


@pytest.mark.parametrize("text,taken", [("010", 10), ("0", 0), ("10000", 10000), ("10001", None), ("-1", None),
                                        ("0x10", None), ("", None), ("wide", None)])
def test_the_runner_reads_a_number_in_its_range(text, taken):
    width = _settings.whole_number(next(row for row in SETTINGS if row["keyword"] == "width"))
    if taken is None:
        with pytest.raises(Exception, match=r"expected a whole number from 0 to 10000"):
            width(text)
    else:
        assert width(text) == taken
