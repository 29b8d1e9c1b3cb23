#!/usr/bin/env python3
"""Write a deterministic WARC crawl of small HTML pages, one gzip member per record.

usage: make_crawl.py OUTFILE [PAGES [FIRST]]

PAGES response records (default 20000) of the pages make_site.py writes,
numbered from FIRST (default 0), so that crawls written with other FIRSTs
hold other addresses,
each preceded by its request record, as a crawler stores them. Standard
library only, seeded, so every machine writes the same pages.
"""
import gzip
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_site import page  # noqa: E402


def record(kind, uri, number, content_type, block):
    header = ("WARC/1.0\r\nWARC-Type: %s\r\nWARC-Target-URI: %s\r\nWARC-Date: 2001-02-03T04:05:06Z\r\n"
              "WARC-Record-ID: <urn:uuid:00000000-0000-4000-8000-%012d>\r\nContent-Type: %s\r\n"
              "Content-Length: %d\r\n\r\n" % (kind, uri, number, content_type, len(block)))
    return gzip.compress(header.encode() + block + b"\r\n\r\n", compresslevel=6, mtime=0)


def main():
    if len(sys.argv) not in (2, 3, 4):
        sys.exit(__doc__)
    count = int(sys.argv[2]) if len(sys.argv) >= 3 else 20000
    first = int(sys.argv[3]) if len(sys.argv) == 4 else 0
    r = random.Random(1998 + first)
    with open(sys.argv[1], "wb") as out:
        for number in range(first, first + count):
            uri = "http://example.jp/section%03d/page%05d.htm" % (number // 25, number)
            request = "GET /section%03d/page%05d.htm HTTP/1.1\r\nHost: example.jp\r\n\r\n" % (number // 25, number)
            out.write(record("request", uri, 2 * number, "application/http; msgtype=request", request.encode()))
            body = page(r, number)
            http = ("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=shift_jis\r\nContent-Length: %d\r\n\r\n"
                    % len(body)).encode() + body
            out.write(record("response", uri, 2 * number + 1, "application/http; msgtype=response", http))


if __name__ == "__main__":
    main()
