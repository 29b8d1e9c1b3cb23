#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/.

Each seed is a small page (or chunk layout) that reaches one behaviour or one
limit of the engine; the repeat escape of fuzz_input.h keeps the big ones
small. Run it again after changing a seed; the files are kept in the
repository.
"""
import gzip
import io
import pathlib
import struct
import tarfile
import zipfile
import zlib

HERE = pathlib.Path(__file__).resolve().parent
ALL = 0x1F  # the five check boxes ticked
EXISTING_OUTPUT = 0x20
CANCEL = 0x40


def rep(piece, count):
    """`piece` (bytes, 1 to 255 long) written `count` times."""
    assert 1 <= len(piece) <= 255 and 0 <= count <= 0xFFFF
    return b"\xff" + struct.pack(">HB", count, len(piece)) + piece


def sj(text):
    return text.encode("cp932")


def run_seed(page, flags=ALL, cancel_at=0):
    return bytes([flags]) + struct.pack(">H", cancel_at) + page


def lines(line, count, brk=b"\n"):
    return rep(line + brk, count)


def row(cells, cell=b"<TD>c</TD>"):
    return b"<TR>" + rep(cell, cells) + b"</TR>"


RUN = {
    # Every class of the prefix table, and tags outside it.
    "every-tag-class": run_seed(
        b"<!DOCTYPE html><HTML><HEAD><TITLE>Title</TITLE></HEAD><BODY>a<BR>b<P>c<PRE>d</PRE>"
        b"<HR><!-- note -->e<UL><LI>u</UL><OL><LI>o</OL><LINK rel=x><TABLE><CAPTION>Cap</CAPTION>"
        b"<TR><TH>h</TH><TD>d</TD></TR></TABLE><THEAD></THEAD><B>bold</B><H1>x</H1></HTML>"),
    "every-tag-class-settings-off": run_seed(
        b"a<BR>b<P>c<HR>d<!-- kept comment -->e&lt;f&gt;" + b"x" * 60 + b"</HTML>", flags=0),
    "title-cases": run_seed(b"ab<TITLE>T</TITLE>x<TITLE></TITLE>Hello<TITLE><BR>b<TITLE>"),
    "comments-kept": run_seed(b"a<!--one-->b<!---->c<!--", flags=ALL & ~0x04),
    # Lists of both kinds, nested, unclosed, closed by the document end.
    "list-unordered": run_seed(b"intro<UL>head<BR><LI>apple<LI>p<B>e</B>ar<BR>x</UL>after"),
    "list-ordered": run_seed(b"<OL START=3><LI>one<LI>two" + rep(b"<LI>n", 12) + b"</OL><P>after"),
    "list-nested": run_seed(b"<UL><LI>a<UL><LI>b</UL><LI>c</UL><UL><LI>a<OL><LI>b</OL><LI>c</UL>"),
    "list-open-at-end": run_seed(b"<UL><LI>a<LI>b"),
    "list-open-ends-with-item": run_seed(b"<OL><LI>a<LI>"),
    "list-open-ends-with-break": run_seed(b"<UL>x<BR>"),
    "list-closed-by-document-end": run_seed(b"<UL><LI>a</HTML>rest<OL><LI>b</HTML>"),
    "list-with-table": run_seed(b"<UL><LI>a<TABLE><TR><TD>b</TD></TR></TABLE></UL>"),
    # Tables: spans, caption, missing end tags, nesting, a second table.
    "table-spans": run_seed(
        b"X<TABLE><CAPTION>Sales</CAPTION><TR><TD COLSPAN=2>Wide</TD></TR><TR><TD>A</TD><TD>B</TD></TR>"
        b"<TR><TD ROWSPAN=2>L</TD><TD>B</TD></TR><TR><TD COLSPAN=\"2\">W</TD></TR>"
        b"<TR><TD rowspan='3'>q</TD><TD STYLE=x COLSPAN=2>s</TD></TR></TABLE>Y"),
    "table-malformed": run_seed(
        b"<TABLE><TR><TD>A<TD>B</TR><TR><TD>C</TD></TR><TD>stray</TD><TR><TD>Hello<B>world</B></TD>"
        b"<TD>kltryu82)+</TD></TR><CAPTION><B>S</B></CAPTION></TABLE><TABLE></TABLE>"),
    "table-nested-and-second": run_seed(
        b"<TABLE><TR><TD>outer<TABLE><TR><TD>in</TD></TR></TABLE>tail</TD></TR></TABLE>"
        b"<TABLE><TR><TD>1</TD></TR><TABLE><TR><TD>2</TD></TR></TABLE>"),
    "table-open-at-end": run_seed(b"<TABLE><TR><TD>A</TD></TR>"),
    "table-closed-by-document-end": run_seed(b"<TABLE><TR><TD>A</HTML>"),
    "table-document-end-then-text": run_seed(b"<TABLE><TR><TD>A</HTML>xyz"),
    "table-26-columns": run_seed(b"<TABLE>" + row(26) + b"</TABLE>"),
    "table-27-columns": run_seed(b"<TABLE>" + row(27) + b"</TABLE>"),
    "table-51-rows": run_seed(b"<TABLE>" + rep(b"<TR><TD>r</TD></TR>", 51) + b"</TABLE>"),
    "table-52-rows": run_seed(b"<TABLE>" + rep(b"<TR><TD>r</TD></TR>", 52) + b"</TABLE>"),
    "table-span-past-the-grid": run_seed(b"<TABLE><TR>" + rep(b"<TD>c</TD>", 24) + b"<TD COLSPAN=9>w</TD></TR></TABLE>"),
    # Finishing passes.
    "entities-and-wrap": run_seed(
        sj("&lt;B&gt; &NBSP;&Amp;lt; R&D&lt;1&gt; &copy;&reg;&quot;&nbsp &#160;&lt; ") +
        rep(sj("あ"), 46) + b"<BR>" + b"x" * 91),
    "wrap-2001-lines": run_seed(rep(b"x" * 45 + b"<BR>\n", 2000) + b"y" * 45),
    "wrap-2002-lines": run_seed(rep(b"x" * 90 + b"<BR>\n", 1000) + b"y" * 46),
    "entity-beyond-32767": run_seed(rep(b"x" * 196 + b"<B>\n", 170) + b"&amp;"),
    # Characters: double-byte, half-width katakana, stray and final lead bytes.
    "characters": run_seed(
        sj("日本語のページ。") + b"\xb1\xb2\xb3 \x81\x20\x85\x40\xf0\x40\x7f\xa0\xe0\x09\x81"),
    "lead-byte-at-the-end": run_seed(b"text\x82"),
    # The page is read in blocks of 65536 bytes: a character across two.
    "double-byte-across-read-blocks": run_seed(lines(b"a" * 99, 655) + b"b" * 35 + sj("あ") + b"<BR>"),
    "lead-byte-before-a-read-block": run_seed(lines(b"a" * 99, 655) + b"b" * 35 + b"\x82<BR>x"),
    "empty-page": run_seed(b""),
    # Loading limits and the chunks.
    "line-32766": run_seed(rep(b"a" * 254, 129) + b"\n"),
    "line-32767": run_seed(rep(b"a" * 254, 129) + b"a\n"),
    "lines-2500-lf": run_seed(lines(b"line", 2500)),
    "lines-2500-crlf": run_seed(lines(b"line", 2500, b"\r\n")),
    "lines-2001-slots": run_seed(lines(b"s", 2000) + b"tail"),
    "lines-1600-of-60": run_seed(lines(b"y" * 60, 1600, b"\r\n")),
    "tag-split-across-chunks": run_seed(lines(b"x", 99) + b"y<A\nHREF=x>z\n" + lines(b"w", 150)),
    "tag-split-across-three-chunks": run_seed(lines(b"x", 99) + b"y<A\n" + lines(b"n", 250) + b"B>z\n<P\n" + lines(b"m", 120) + b">end"),
    "tag-never-closed": run_seed(b"x<A" + lines(b"b", 300)),
    "first-close-beyond-32767": run_seed(rep(b"a" * 250, 80) + b"\n" + rep(b"b" * 250, 80) + b">"),
    "chunk-of-40000-in-short-tokens": run_seed(rep(b"x" * 96 + b"<B>", 200) + b"\n" + rep(b"y" * 96 + b"<B>", 200)),
    "output-2001-lines": run_seed(rep(b"x<BR>", 2000), flags=ALL & ~0x18),
    "output-2002-lines": run_seed(rep(b"x<BR>", 2001), flags=ALL & ~0x18),
    "output-2002-lines-existing": run_seed(rep(b"x<BR>", 2001), flags=(ALL & ~0x18) | EXISTING_OUTPUT),
    # Cancel at the first read, inside a list, after the end of the input.
    "cancel-first-read": run_seed(b"abc", flags=ALL | CANCEL, cancel_at=1),
    "cancel-in-list": run_seed(b"<UL><LI>a<LI>b</UL>", flags=ALL | CANCEL | EXISTING_OUTPUT, cancel_at=4),
    "cancel-in-open-table": run_seed(b"<TABLE><TR><TD>A</TD></TR>", flags=ALL | CANCEL, cancel_at=900),
}


def reader_seed(chunks, last_line=None, out_line=0, step=0, cancel_at=0, unclassified=0):
    if last_line is None:
        last_line = len(chunks) - 1
    header = bytes([last_line, out_line, step]) + struct.pack(">HB", cancel_at, unclassified)
    return header + b"\x00".join(chunks)


READER = {
    "split-tokens": reader_seed([b"a>b<B>c<A<B>x<>d<br><Pre>e"]),
    "classes": reader_seed([b"<TD COLSPAN=2><  li  ><!--x--><thead></thead></HTML><TITLE></title>"]),
    "extension": reader_seed([b"x<A", b"B>y", b"z"]),
    "three-extensions": reader_seed([b"x<A", b"1", b"2", b"B>y<C", b"3", b"D>z", b"w"]),
    "extension-twice-in-one-chunk": reader_seed([b"<A", b"B>c<D", b"E>f", b"g"]),
    "never-closed": reader_seed([b"text<A", b"more"]),
    "empty-chunk-inside": reader_seed([b"a", b"", b"c"]),
    "last-chunk-20-empty": reader_seed([b"x"] * 20 + [b""], last_line=20),
    "empty-page": reader_seed([b""], last_line=0),
    "close-at-32767": reader_seed([rep(b"a" * 254, 129) + b">"]),
    "close-at-32768": reader_seed([rep(b"a" * 254, 129) + b"a>"]),
    "open-at-32768": reader_seed([rep(b"a" * 254, 129) + b"a<x>"]),
    "close-beyond-32767-after-extension": reader_seed([b"<A", rep(b"b" * 250, 140) + b">"]),
    "40000-in-short-tokens": reader_seed([rep(b"x" * 97 + b"<B>", 400)]),
    "cancel": reader_seed([b"a<B>c"], cancel_at=2),
    "cancel-after-end": reader_seed([b"a"], cancel_at=100),
    "unclassified-reads": reader_seed([b"<TITLE>t</TITLE><CAPTION>c</CAPTION>"], unclassified=0x5A),
    "progress-lines": reader_seed([b"a<B>" * 10], out_line=7, step=200),
    "spaces-only-tag": reader_seed([b"<   ><  td  >"]),
    "double-byte": reader_seed([sj("日本<ＢＲ>語") + b"\xb1<\x81>"]),
}


def warc_record(fields, block):
    head = b"WARC/1.0\r\n" + b"".join(name + b": " + value + b"\r\n" for name, value in fields)
    return head + b"Content-Length: " + str(len(block)).encode() + b"\r\n\r\n" + block + b"\r\n\r\n"


def response(uri, http, version=b"WARC/1.0"):
    record = warc_record([(b"WARC-Type", b"response"), (b"WARC-Target-URI", uri),
                          (b"Content-Type", b"application/http; msgtype=response")], http)
    return version + record[len(b"WARC/1.0"):]


def http(content_type, body, chunked=False):
    head = b"HTTP/1.1 200 OK\r\nContent-Type: " + content_type + b"\r\n"
    if chunked:
        head += b"Transfer-Encoding: chunked\r\n"
        body = b"".join(b"%x\r\n%s\r\n" % (len(part), part) for part in (body[:3], body[3:])) + b"0\r\n\r\n"
    return head + b"\r\n" + body


def broken_member(record):
    """A gzip member whose deflate data starts with a block of the reserved type."""
    member = bytearray(gzip.compress(record, mtime=0))
    member[10] = 0xFF
    return bytes(member)


def lengthened(record, more):
    """A WARC or ARC record whose length says `more` bytes more than it holds."""
    if record.startswith(b"WARC/"):
        start = record.index(b"Content-Length: ") + 16
        end = record.index(b"\r", start)
    else:
        end = record.index(b"\n")
        start = record.rindex(b" ", 0, end) + 1
    return record[:start] + str(int(record[start:end]) + more).encode() + record[end:]


def tar_with_hard_link():
    """GNU tar's layout of a page with a second name: the data, then a link."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.GNU_FORMAT) as tar:
        page = tarfile.TarInfo("a.htm")
        page.size = 4
        tar.addfile(page, io.BytesIO(b"<P>a"))
        link = tarfile.TarInfo("sub/b.htm")
        link.type = tarfile.LNKTYPE
        link.linkname = "a.htm"
        tar.addfile(link)
    return out.getvalue()


def stored_zip(entries):
    """A zip of stored entries whose names are kept byte for byte, without the UTF-8 flag."""
    local, central = b"", b""
    for name, data in entries:
        crc = zlib.crc32(data)
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0, crc, len(data), len(data),
                               len(name), 0, 0, 0, 0, 0, len(local)) + name
        local += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0, crc, len(data), len(data),
                             len(name), 0) + name + data
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central), len(local), 0)
    return local + central + end


def stored_lzh(entries):
    """LZH with level-0 headers and stored (-lh0-) members."""
    out = b""
    for name, data in entries:
        crc = 0
        for c in data:
            crc ^= c
            for _ in range(8):
                crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
        header = b"-lh0-" + struct.pack("<IIHHBBB", len(data), len(data), 0, (20 << 9) | (1 << 5) | 1, 0x20, 0,
                                        len(name)) + name + struct.pack("<H", crc)
        out += bytes([len(header), sum(header) & 0xFF]) + header + data
    return out + b"\0"


def arc_record(url, content_type, block, date=b"20010909014640"):
    return b"%s 10.0.0.1 %s %s %d\n" % (url, date, content_type, len(block)) + block + b"\n"


ARC_VERSION = arc_record(b"filedesc://crawl.arc", b"text/plain",
                         b"1 0 Fuzz\nURL IP-address Archive-date Content-type Archive-length\n")
ARC_PAGES = [ARC_VERSION,
             arc_record(b"http://example.jp/a.htm", b"text/html", http(b"text/html; charset=Shift_JIS", b"<P>a")),
             arc_record(b"http://example.jp/i.gif", b"image/gif", http(b"image/gif", b"GIF89a")),
             arc_record(b"http://example.jp/c.htm", b"text/html", http(b"text/html", b"<P>chunked", chunked=True)),
             arc_record(b"http://example.jp/z.htm", b"text/html", http(b"text/html", b"<P>z"))]


def zip_of(entries):
    """A zip as the WACZ writers make it: the WARCs stored, the rest deflated."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
        for name, data in entries:
            info = zipfile.ZipInfo(name, (2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_STORED if name.startswith("archive/") else zipfile.ZIP_DEFLATED
            archive.writestr(info, data)
    return out.getvalue()


def wacz(warcs):
    return zip_of(warcs + [("pages/pages.jsonl", b'{"format": "json-pages-1.0"}\n{"url": "http://example.jp/a.htm"}\n'),
                           ("datapackage.json", b'{"profile": "data-package"}')])


WACZ_RECORDS = [response(b"http://example.jp/a.htm", http(b"text/html", b"<P>a")),
                response(b"http://example.jp/b.htm", http(b"text/html", b"<P>b")),
                response(b"http://example.jp/z.htm", http(b"text/html", b"<P>z"))]

BAD_NAMES = [(b"a.htm", b"<P>a"), (b"\xff\xfe.htm", b"<P>b"), (b"\x81.htm", b"<P>c"), (b"\x85\x40.htm", b"<P>d")]

# The sources target reads its input as a WARC, as a chunked body and as a
# URI and an archive path: records of each kind, names that try to climb.
SOURCES = {
    "page": response(b"http://example.jp/a/b.html", http(b"text/html", b"<P>a")),
    "index-and-query": response(b"http://example.jp/dir/?q=1#top", http(b"text/html; charset=EUC-JP", b"x")),
    "chunked": response(b"http://example.jp/c.htm", http(b"text/html", b"<P>chunked", chunked=True)),
    "image-and-redirect": response(b"http://example.jp/i.gif", http(b"image/gif", b"GIF89a"))
    + response(b"http://example.jp/old", b"HTTP/1.1 301 Moved\r\nLocation: /new\r\n\r\n"),
    "angle-uri-0.17": response(b"<http://example.jp/%2E%2E/x.html>", http(b"text/html", b"x"), b"WARC/0.17"),
    "other-records": warc_record([(b"WARC-Type", b"warcinfo")], b"software: x")
    + warc_record([(b"WARC-Type", b"request"), (b"WARC-Target-URI", b"http://example.jp/")], b"GET / HTTP/1.1"),
    "climbing-path": b"../a/./b/../../c.d.HTM",
    "chunked-body": b"4\r\nWiki\r\n5;ext=1\r\npedia\r\n0\r\nTrailer: x\r\n\r\n",
    # Numbers past 64 bits, which must fail their page or record, not wrap.
    "chunk-size-overflows": b"5\r\n<P>ab\r\n10000000000000005\r\ncdefg\r\n0\r\n\r\n",
    "chunked-size-overflows": response(b"http://example.jp/o.htm",
                                       b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n"
                                       b"ffffffffffffffffff\r\nx\r\n0\r\n\r\n"),
    "record-length-overflows": b"WARC/1.0\r\nWARC-Type: response\r\nContent-Length: 18446744073709551616\r\n\r\n",
    "http-length-overflows": response(b"http://example.jp/l.htm",
                                      b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                                      b"Content-Length: 99999999999999999999\r\n\r\n<P>l"),
    "status-of-four-digits": response(b"http://example.jp/s.htm", b"HTTP/1.1 2000 OK\r\nContent-Type: text/html\r\n\r\nx"),
    # A damaged record between pages, in a plain WARC and as gzip members:
    # reading goes on at the next record.
    "damaged-record-between-pages": response(b"http://example.jp/a.htm", http(b"text/html", b"<P>a"))
    + b"garbage\r\nWARC/1.0\r\nWARC-Type: response\r\nContent-Length: 12x\r\n\r\n"
    + response(b"http://example.jp/z.htm", http(b"text/html", b"<P>z")),
    "broken-gzip-member-between-pages": gzip.compress(response(b"http://example.jp/a.htm", http(b"text/html", b"<P>a")))
    + broken_member(response(b"http://example.jp/b.htm", http(b"text/html", b"<P>b")))
    + gzip.compress(response(b"http://example.jp/z.htm", http(b"text/html", b"<P>z")))[:-20],
    # ARC records of each kind, a damaged one between pages and a cut last member.
    "arc": b"".join(ARC_PAGES),
    "arc-damaged-between-pages": b"".join(ARC_PAGES[:2]) + b"garbage\nhttp://x 1 2 text/html 5x\n" + b"".join(ARC_PAGES[2:]),
    "arc-gzip-members": b"".join(gzip.compress(r, mtime=0) for r in ARC_PAGES[:-1])
    + broken_member(ARC_PAGES[-1]) + gzip.compress(ARC_PAGES[1], mtime=0)[:-9],
    # Lengths that run past their gzip member: a page's and a request's in a
    # WARC, a page's and the version block's in an ARC.
    "length-past-its-member": gzip.compress(response(b"http://example.jp/a.htm", http(b"text/html", b"<P>a")), mtime=0)
    + gzip.compress(lengthened(warc_record([(b"WARC-Type", b"request"), (b"WARC-Target-URI", b"http://example.jp/")],
                                           b"GET / HTTP/1.1\r\n\r\n"), 10), mtime=0)
    + gzip.compress(lengthened(response(b"http://example.jp/b.htm", http(b"text/html", b"<P>b")), 10), mtime=0)
    + gzip.compress(response(b"http://example.jp/z.htm", http(b"text/html", b"<P>z")), mtime=0),
    "arc-length-past-its-member": b"".join(gzip.compress(r, mtime=0) for r in
                                           [lengthened(ARC_PAGES[0], 4), ARC_PAGES[1], lengthened(ARC_PAGES[3], 10),
                                            ARC_PAGES[4]]),
    # A WACZ of a gzip'd WARC with a broken member and a plain one.
    "wacz": wacz([("archive/data.warc.gz", gzip.compress(WACZ_RECORDS[0], mtime=0)
                   + broken_member(WACZ_RECORDS[1]) + gzip.compress(WACZ_RECORDS[2], mtime=0)),
                  ("archive/plain.warc", b"".join(WACZ_RECORDS))]),
    # The target also opens its input as an archive.
    "tar-hard-link": tar_with_hard_link(),
    "zip-bad-names": stored_zip(BAD_NAMES),
    "lzh-bad-names": stored_lzh(BAD_NAMES),
}


def main():
    for folder, seeds in (("run", RUN), ("reader", READER), ("sources", SOURCES)):
        target = HERE / "corpus" / folder
        target.mkdir(parents=True, exist_ok=True)
        for name, data in seeds.items():
            (target / name).write_bytes(data)


if __name__ == "__main__":
    main()
