"""Sorvelin: old Japanese HTML pages into plain text, in-process.

    convert(page, **settings) -> Result   one page's bytes into text
    pages(source)                         the (name, bytes) of a page, a folder or an archive

A batch over a Dask cluster: python3 -m sorvelin.distributed --help
"""

from __future__ import annotations

import os
from typing import Iterator, Optional, Tuple, Union

from ._sorvelin import Result, __version__, convert

__all__ = ["Page", "Result", "SourceError", "__version__", "convert", "pages"]


class SourceError(OSError):
    """A page source that could not be opened or was damaged part way.

    The pages before the damage have been yielded already; the message says
    which source and what went wrong, as the command line's batch reports it.
    """


class Page(Tuple[str, bytes]):
    """One page of a source: a (name, data) pair with more attributes.

    name          the output path without ".txt", relative and "/"-separated,
                  exactly as ``sorvelin-convert --batch`` names the page's output
    data          the page's bytes, ready for convert()
    origin        where the page came from: a path, "archive.zip!a/b.htm" or a URI
    http_charset  the charset of the HTTP header for a page of a WARC or ARC, else ""
                  (pass it to convert() as http_charset)
    error         why the page's bytes could not be read, else "" (only with
                  pages(source, errors="yield"); data is then b"")

    The provenance that ``sorvelin-convert --batch --format jsonl`` writes:

    url           the WARC or ARC target URI, or the page's path inside its source
    source        the source as given to pages(), or for a WACZ's page the WARC
                  inside it ("crawl.wacz!archive/data.warc.gz")
    record_id     the WARC-Record-ID, else None
    date          the WARC-Date or the ARC date (ISO 8601), else None
    offset        where the record starts in the source file, or the WARC inside a
    length        WACZ (for a .warc.gz or .arc.gz, its gzip member), and how many
                  bytes it takes, else None
    content_language  the HTTP Content-Language of a WARC page, else ""
    """

    origin: str
    http_charset: str
    error: str
    url: str
    source: str
    record_id: Optional[str]
    date: Optional[str]
    offset: Optional[int]
    length: Optional[int]
    content_language: str

    def __new__(cls, name: str, data: bytes, origin: str = "", http_charset: str = "", error: str = "",
                url: str = "", source: str = "", record_id: Optional[str] = None, date: Optional[str] = None,
                offset: Optional[int] = None, length: Optional[int] = None,
                content_language: str = "") -> "Page":
        page = tuple.__new__(cls, (name, data))
        page.origin = origin
        page.http_charset = http_charset
        page.error = error
        page.url = url
        page.source = source
        page.record_id = record_id
        page.date = date
        page.offset = offset
        page.length = length
        page.content_language = content_language
        return page

    def __getnewargs__(self):  # type: ignore[override]
        return (self[0], self[1], self.origin, self.http_charset, self.error, self.url, self.source,
                self.record_id, self.date, self.offset, self.length, self.content_language)

    @property
    def name(self) -> str:
        return self[0]

    @property
    def data(self) -> bytes:
        return self[1]

    def __repr__(self) -> str:
        error = f", error={self.error!r}" if self.error else ""
        return f"Page({self[0]!r}, <{len(self[1])} bytes>, origin={self.origin!r}{error})"


def _url(url: str, origin: str, source: str) -> str:
    """The page's url as the batch's records give it: its own address (a WARC
    record's target URI), else its path inside its source."""
    if url:
        return url
    if origin.startswith(source) and origin[len(source):len(source) + 1] in ("!", "/"):
        return origin[len(source) + 1:]
    if origin == source:
        return os.path.basename(source)
    return origin


def pages(source: Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"], *,
          errors: str = "raise") -> Iterator[Page]:
    """Yield every page of a source as a (name, data) pair, in a fixed order.

    source is a page file, a folder (walked recursively; pages are the names
    ending in .htm or .html, in any case), an archive (zip, tar and its
    compressed forms, 7z, LZH/LHA), a WARC or an ARC (their HTML responses),
    a WACZ (the HTML responses of its WARCs) or "-" for a page on standard
    input. Names are those that ``sorvelin-convert --batch`` gives the
    outputs, without ".txt". Each item is a Page, which also carries origin
    and http_charset.

    A source that cannot be opened, or that is damaged, raises SourceError
    once the pages before the damage have been yielded. A single page whose
    bytes cannot be read (a file without permission, a damaged archive
    entry or WARC record) raises SourceError too, unless errors="yield":
    the page is then yielded with its error set and no data, and the source
    goes on, as the batch reports such a page failed and goes on.

        >>> for name, data in sorvelin.pages("site.zip"):
        ...     result = sorvelin.convert(data, output_encoding="utf-8")
    """
    from ._sorvelin import _Pages

    if errors not in ("raise", "yield"):
        raise ValueError(f"errors must be 'raise' or 'yield', not {errors!r}")
    reader = _Pages(os.fsencode(source))
    shown = os.fsdecode(source)
    while True:
        page = reader.next()
        if page is None:
            break
        name, origin, data, http_charset, error, record_id, date, offset, length, content_language, url, record_file = page
        if error and errors == "raise":
            raise SourceError(error)
        yield Page(name, data, origin, http_charset, error, _url(url, origin, shown), record_file or shown,
                   record_id or None, date or None, offset, length, content_language)
    error = reader.error()
    if error:
        raise SourceError(error)
