"""sorvelin.pages on each kind of source, against what --batch makes of it."""

from __future__ import annotations

import gzip
import os
import pickle
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import sorvelin
from conftest import (PAGES, cp932, http_response, make_arc, make_lzh, make_tar_gz, make_wacz, make_warc, make_zip,
                      read_tree, run_converter, write_tree)

# A site as copied from a server: mixed-case names, pages at several depths,
# and files that are not pages.
SITE = {
    "index.html": PAGES["classic"],
    "Diary/1998.HTM": PAGES["lists"],
    "Diary/photos/Trip.Htm": PAGES["tables"],
    "Diary/photos/trip.jpg": b"\xff\xd8\xff\xe0 not a page",
    "links.htm.bak": b"<P>not a page either",
    "deep/a/b/c.html": cp932("<P>奥のページ"),
}
SITE_PAGES = {"index": SITE["index.html"], "Diary/1998": SITE["Diary/1998.HTM"],
              "Diary/photos/Trip": SITE["Diary/photos/Trip.Htm"], "deep/a/b/c": SITE["deep/a/b/c.html"]}

SJIS_BODY = cp932("<TITLE>日記</TITLE>今日は晴れ。")
EUC_BODY = "<TITLE>日記</TITLE>今日は雨。".encode("euc-jp")
WARC_RECORDS = [
    ("warcinfo", "", b"software: a test\r\n"),
    ("response", "http://www.example.jp/~taro/", http_response("text/html", SJIS_BODY)),
    ("response", "http://www.example.jp/~taro/diary.html?day=2", http_response("text/html; charset=EUC-JP", EUC_BODY,
                                                                               chunked=True)),
    ("response", "http://www.example.jp/~taro/face.gif", http_response("image/gif", b"GIF89a")),
    ("response", "http://www.example.jp/old.htm", http_response("text/html", b"", status="301 Moved Permanently")),
    ("request", "http://www.example.jp/~taro/", b"GET /~taro/ HTTP/1.1\r\n\r\n"),
]


def source_of_kind(kind: str, tmp_path: Path):
    """The source, the pages expected by name, and the http_charset of each."""
    if kind == "page":
        path = tmp_path / "Top.HTML"
        path.write_bytes(PAGES["classic"])
        return path, {"Top": PAGES["classic"]}
    if kind == "folder":
        return write_tree(tmp_path / "web", SITE), SITE_PAGES
    if kind == "zip":
        return make_zip(tmp_path / "site.zip", SITE), SITE_PAGES
    if kind == "tar.gz":
        return make_tar_gz(tmp_path / "site.tar.gz", SITE), SITE_PAGES
    if kind == "lzh":
        files = {**SITE, "日記/今日.html": cp932("<P>晴れ")}
        return make_lzh(tmp_path / "site.lzh", files), {**SITE_PAGES, "日記/今日": files["日記/今日.html"]}
    if kind == "7z":
        if shutil.which("7z") is None:
            pytest.skip("7z is not installed")
        write_tree(tmp_path / "tree", SITE)
        subprocess.run(["7z", "a", "-bd", str(tmp_path / "site.7z"), "."], cwd=tmp_path / "tree", check=True,
                       capture_output=True)
        return tmp_path / "site.7z", SITE_PAGES
    if kind in ("warc", "warc.gz"):
        path = make_warc(tmp_path / f"crawl.{kind}", WARC_RECORDS, gzipped=kind == "warc.gz")
        return path, None
    if kind in ("arc", "arc.gz"):
        return make_arc(tmp_path / f"crawl.{kind}", WARC_RECORDS, gzipped=kind == "arc.gz"), None
    if kind == "wacz":
        warc = make_warc(tmp_path / "data.warc.gz", WARC_RECORDS, gzipped=True)
        return make_wacz(tmp_path / "crawl.wacz", {"data.warc.gz": warc.read_bytes()}), None
    raise AssertionError(kind)


@pytest.mark.parametrize("kind", ["page", "folder", "zip", "tar.gz", "lzh", "7z", "warc", "warc.gz", "arc", "arc.gz",
                                  "wacz"])
def test_pages_are_those_that_the_batch_writes(tmp_path, converter, kind):
    source, expected = source_of_kind(kind, tmp_path)
    found = list(sorvelin.pages(source))

    if expected is not None:
        assert {page.name: page.data for page in found} == expected
    out = tmp_path / "out"
    done = run_converter(["--batch", "-o", str(out), str(source)])
    assert done.returncode == 0, done.stderr.decode()
    assert sorted(read_tree(out)) == sorted(name + ".txt" for name, _ in found)
    for page in found:
        assert page.origin


def test_warc_pages_carry_their_body_and_http_charset(tmp_path):
    source, _ = source_of_kind("warc.gz", tmp_path)
    found = {page.name: page for page in sorvelin.pages(str(source))}
    assert len(found) == 2
    home = next(page for name, page in found.items() if name.endswith("index"))
    diary = next(page for name, page in found.items() if "diary" in name)
    assert (home.data, home.http_charset) == (SJIS_BODY, "")
    assert (diary.data, diary.http_charset.lower()) == (EUC_BODY, "euc-jp")
    assert home.origin == "http://www.example.jp/~taro/"


@pytest.mark.parametrize("gzipped", [False, True], ids=["plain", "gzip"])
def test_warc_pages_lead_back_to_their_records(tmp_path, gzipped):
    source = make_warc(tmp_path / ("crawl.warc.gz" if gzipped else "crawl.warc"), WARC_RECORDS, gzipped=gzipped)
    data = source.read_bytes()
    found = list(sorvelin.pages(str(source)))
    assert [page.url for page in found] == [uri for kind, uri, _ in WARC_RECORDS[1:3]]
    for page in found:
        assert (page.source, page.date) == (str(source), "2004-06-01T12:00:00Z")
        record = data[page.offset:page.offset + page.length]
        if gzipped:
            record = gzip.decompress(record)
        assert record.startswith(b"WARC/1.0\r\n") and record.endswith(b"\r\n\r\n")
        assert f"WARC-Record-ID: {page.record_id}\r\n".encode() in record
        assert f"WARC-Target-URI: {page.url}\r\n".encode() in record


@pytest.mark.parametrize("kind", ["arc", "arc.gz", "wacz"])
def test_arc_and_wacz_pages_lead_back_to_their_records(tmp_path, kind):
    source, _ = source_of_kind(kind, tmp_path)
    # A WACZ's pages are known by the WARC inside it, where their offsets are.
    record_file = str(source) + "!archive/data.warc.gz" if kind == "wacz" else str(source)
    data = (tmp_path / "data.warc.gz").read_bytes() if kind == "wacz" else source.read_bytes()
    found = list(sorvelin.pages(str(source)))
    assert [page.url for page in found] == [uri for kind, uri, _ in WARC_RECORDS[1:3]]
    assert [(page.data, page.http_charset.lower()) for page in found] == [(SJIS_BODY, ""), (EUC_BODY, "euc-jp")]
    for page in found:
        assert (page.source, page.date) == (record_file, "2004-06-01T12:00:00Z")
        record = data[page.offset:page.offset + page.length]
        if kind != "arc":
            record = gzip.decompress(record)
        if kind == "wacz":
            assert f"WARC-Target-URI: {page.url}\r\n".encode() in record and page.record_id
        else:
            assert record.startswith(f"{page.url} 10.0.0.1 20040601120000 text/html ".encode())
            assert record.endswith(b"\n") and page.record_id is None


def test_pages_outside_a_warc_have_their_path_and_no_record(tmp_path):
    write_tree(tmp_path / "web", SITE)
    found = list(sorvelin.pages(str(tmp_path / "web")))
    assert sorted(page.url for page in found) == sorted(name for name in SITE if name in (
        "index.html", "Diary/1998.HTM", "Diary/photos/Trip.Htm", "deep/a/b/c.html"))
    for page in found:
        assert (page.record_id, page.date, page.offset, page.length) == (None, None, None, None)


def test_a_page_on_standard_input(converter):
    code = ("import sorvelin, sys\n"
            "for name, data in sorvelin.pages('-'):\n"
            "    sys.stdout.write(f'{name} {len(data)}\\n')\n")
    done = subprocess.run([sys.executable, "-c", code], input=PAGES["lists"], capture_output=True, timeout=60)
    assert done.returncode == 0, done.stderr.decode()
    name, size = done.stdout.decode().split()
    assert int(size) == len(PAGES["lists"])
    assert name


def test_a_page_unpacks_as_a_pair_and_pickles():
    page = sorvelin.Page("a/b", b"<P>x", "web/a/b.htm", "euc-jp", "")
    name, data = page
    assert (name, data) == ("a/b", b"<P>x")
    copy = pickle.loads(pickle.dumps(page))
    assert (tuple(copy), copy.origin, copy.http_charset, copy.error) == (("a/b", b"<P>x"), "web/a/b.htm", "euc-jp", "")


def test_a_missing_source_raises_and_names_it(tmp_path):
    missing = tmp_path / "nowhere.zip"
    with pytest.raises(sorvelin.SourceError, match="nowhere.zip"):
        list(sorvelin.pages(missing))


@pytest.mark.parametrize("kind", ["zip", "tar.gz"])
def test_a_damaged_archive_yields_the_pages_before_the_damage_then_raises(tmp_path, kind):
    # Big incompressible pages first, so that cutting the archive in half
    # damages a later entry, not the first ones.
    files = {f"p{i:02d}.htm": b"<P>" + os.urandom(20000).hex().encode() for i in range(10)}
    maker = make_zip if kind == "zip" else make_tar_gz
    whole = maker(tmp_path / f"whole.{kind}", files)
    cut = tmp_path / f"cut.{kind}"
    cut.write_bytes(whole.read_bytes()[: whole.stat().st_size // 2])

    seen = []
    with pytest.raises(sorvelin.SourceError, match=f"cut.{kind}"):
        for name, data in sorvelin.pages(cut):
            assert data == files[name + ".htm"]
            seen.append(name)
    assert 0 < len(seen) < len(files)

    # Asked to, the damaged entry itself comes as a page with its error.
    yielded = []
    with pytest.raises(sorvelin.SourceError, match=f"cut.{kind}"):
        yielded.extend(sorvelin.pages(cut, errors="yield"))
    assert [page.name for page in yielded[:-1]] == seen
    damaged = yielded[-1]
    assert damaged.name not in seen and damaged.data == b""
    assert damaged.error.startswith(f"{damaged.origin}: ")


def test_errors_takes_raise_or_yield(tmp_path):
    with pytest.raises(ValueError, match="errors must be 'raise' or 'yield'"):
        next(sorvelin.pages(tmp_path, errors="ignore"))
