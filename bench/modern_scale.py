#!/usr/bin/python3
"""Whether the modern form's time and memory grow linearly: pages of 0.1 to
8 MB made of a Debian Japanese page's body repeated, and pages of lists,
tables and DIVs nested 1 000, 5 000 and 20 000 deep. For each: the best of
RUNS runs of the one-page form, its MB/s, and its peak memory (maximum
resident set, from /usr/bin/time -v) less that of an empty page.

usage: bench/modern_scale.py CONVERTER [CONVERTER...] [--runs N] [--w3m]
Each CONVERTER is a sorvelin-convert, run with --archive; --w3m adds w3m's
figures on the same pages.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

SOURCE = "/usr/share/doc/debian/FAQ/ja/pkg-basics.ja.html"
ARGS = ["--archive", "--input-encoding", "utf-8", "--output-encoding", "utf-8", "--newline", "lf", "-q",
        "--max-output-size", "1024"]
SIZES_MB = [0.1, 0.5, 1, 2, 4, 8]
DEPTHS = [1000, 5000, 20000]


def sized_page(body, mb):
    head = "<html><head><meta charset=\"utf-8\"></head><body>\n"
    copies = max(1, int(mb * 1e6 / len(body.encode("utf-8"))))
    return head + body * copies + "</body></html>\n"


def nested_page(kind, depth):
    opening = {"lists": "<ul><li>項目", "tables": "<table><tr><td>セル", "divs": "<div>段落"}[kind]
    closing = {"lists": "</li></ul>", "tables": "</td></tr></table>", "divs": "</div>"}[kind]
    return "<html><body>" + opening * depth + "底" + closing * depth + "</body></html>\n"


def run(command, runs, timeout=300):
    """The best time and the largest resident set, in KB, of `runs` runs."""
    seconds, peak = None, 0
    for _ in range(runs):
        start = time.perf_counter()
        try:
            done = subprocess.run(["/usr/bin/time", "-v"] + command, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, timeout=timeout, text=True, errors="replace")
        except subprocess.TimeoutExpired:
            return None, None
        elapsed = time.perf_counter() - start
        seconds = elapsed if seconds is None else min(seconds, elapsed)
        found = re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr)
        peak = max(peak, int(found.group(1)) if found else 0)
    return seconds, peak


def command_for(tool, page, out):
    if tool == "w3m":
        return ["w3m", "-dump", "-cols", "80", "-O", "UTF-8", "-T", "text/html", page]
    return [tool] + ARGS + [page, out]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("converters", nargs="+")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--w3m", action="store_true")
    options = parser.parse_args()
    tools = [os.path.realpath(c) for c in options.converters] + (["w3m"] if options.w3m else [])
    text = open(SOURCE, encoding="utf-8").read()
    body = text[text.index("<body"):text.rindex("</body>")]
    body = body[body.index(">") + 1:]

    with tempfile.TemporaryDirectory(prefix="sorvelin-modern-scale.") as work:
        pages = [("empty", "<html><body></body></html>\n")]
        pages += [("%.1f MB" % mb, sized_page(body, mb)) for mb in SIZES_MB]
        pages += [("%s %d deep" % (kind, depth), nested_page(kind, depth))
                  for kind in ("lists", "tables", "divs") for depth in DEPTHS]
        for tool in tools:
            print("## %s" % (tool if tool == "w3m" else tool + " --archive"))
            print("| page | bytes | seconds (best) | MB/s | peak resident KB | above an empty page, per page byte |")
            print("|---|---|---|---|---|---|")
            base = None
            for name, page in pages:
                path = os.path.join(work, name.replace(" ", "_") + ".html")
                with open(path, "w", encoding="utf-8") as f:
                    f.write(page)
                size = os.path.getsize(path)
                seconds, peak = run(command_for(tool, path, path + ".txt"), options.runs)
                if seconds is None:
                    print("| %s | %d | over 300 s | | | |" % (name, size))
                    continue
                if base is None:
                    base = peak
                print("| %s | %d | %.4f | %.1f | %d | %.2f |" % (name, size, seconds, size / seconds / 1e6, peak,
                                                                (peak - base) * 1024 / size))
            print()


if __name__ == "__main__":
    sys.exit(main())
