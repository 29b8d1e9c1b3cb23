#!/usr/bin/env python3
"""Write a deterministic crawl of small HTML pages, one gzip member per record.

usage: make_crawl.py [--form warc|arc|wacz] OUTFILE [PAGES [FIRST]]

PAGES response records (default 20000) of the pages make_site.py writes,
numbered from FIRST (default 0), so that crawls written with other FIRSTs
hold other addresses. As a WARC (the default) each is preceded by its
request record, as a crawler stores them; an ARC holds the responses alone
after its version block; a WACZ holds the WARC as archive/data.warc.gz
(stored, as its writers store it) with pages/pages.jsonl and
datapackage.json. Standard library only, seeded, so every machine writes
the same pages.
"""
import argparse
import gzip
import json
import os
import random
import sys
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_site import page  # noqa: E402


def record(kind, uri, number, content_type, block):
    header = ("WARC/1.0\r\nWARC-Type: %s\r\nWARC-Target-URI: %s\r\nWARC-Date: 2001-02-03T04:05:06Z\r\n"
              "WARC-Record-ID: <urn:uuid:00000000-0000-4000-8000-%012d>\r\nContent-Type: %s\r\n"
              "Content-Length: %d\r\n\r\n" % (kind, uri, number, content_type, len(block)))
    return gzip.compress(header.encode() + block + b"\r\n\r\n", compresslevel=6, mtime=0)


def arc_record(url, content_type, block):
    line = "%s 192.0.2.1 20010203040506 %s %d\n" % (url, content_type, len(block))
    return gzip.compress(line.encode() + block + b"\n", compresslevel=6, mtime=0)


def write_records(out, form, count, first):
    r = random.Random(1998 + first)
    if form == "arc":
        version = b"1 0 make_crawl\nURL IP-address Archive-date Content-type Archive-length\n"
        out.write(arc_record("filedesc://crawl.arc.gz", "text/plain", version))
    for number in range(first, first + count):
        uri = "http://example.jp/section%03d/page%05d.htm" % (number // 25, number)
        body = page(r, number)
        http = ("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=shift_jis\r\nContent-Length: %d\r\n\r\n"
                % len(body)).encode() + body
        if form == "arc":
            out.write(arc_record(uri, "text/html", http))
            continue
        request = "GET /section%03d/page%05d.htm HTTP/1.1\r\nHost: example.jp\r\n\r\n" % (number // 25, number)
        out.write(record("request", uri, 2 * number, "application/http; msgtype=request", request.encode()))
        out.write(record("response", uri, 2 * number + 1, "application/http; msgtype=response", http))


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--form", choices=("warc", "arc", "wacz"), default="warc")
    parser.add_argument("outfile")
    parser.add_argument("pages", nargs="?", type=int, default=20000)
    parser.add_argument("first", nargs="?", type=int, default=0)
    args = parser.parse_args()
    if args.form != "wacz":
        with open(args.outfile, "wb") as out:
            write_records(out, args.form, args.pages, args.first)
        return
    with zipfile.ZipFile(args.outfile, "w") as wacz:
        with wacz.open(zipfile.ZipInfo("archive/data.warc.gz", (2001, 2, 3, 4, 5, 6)), "w", force_zip64=True) as out:
            write_records(out, "warc", args.pages, args.first)
        pages = [{"format": "json-pages-1.0", "id": "pages"}]
        pages += [{"url": "http://example.jp/section%03d/page%05d.htm" % (n // 25, n), "ts": "2001-02-03T04:05:06Z"}
                  for n in range(args.first, args.first + args.pages)]
        wacz.writestr("pages/pages.jsonl", "".join(json.dumps(line) + "\n" for line in pages), zipfile.ZIP_DEFLATED)
        wacz.writestr("datapackage.json", json.dumps({"profile": "data-package", "resources": []}),
                      zipfile.ZIP_DEFLATED)


if __name__ == "__main__":
    main()
