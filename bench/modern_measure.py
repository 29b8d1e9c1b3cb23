#!/usr/bin/python3
"""How well a converter keeps the layout a browser showed, over Debian's
Japanese documentation and the same pages re-encoded as Shift_JIS and EUC-JP
(their declarations removed, as on the old sites), and the UTF-8 pages' bodies
inside a layout table.

The four rows, from a reference parse of each page:
  blocks    adjacent text runs in different blocks (DIV, P, H1-H6, LI, DT,
            DD, TR, BLOCKQUOTE, ..., or a BR between them) found on
            different output lines; two runs in side by side cells of one
            row are no boundary
  in cells  the same, for two runs inside one table cell
  ALT       images' ALT texts holding Japanese characters found in the output
  padding   output lines holding 40 or more spaces in a row, or ending in the
            first part of a word the page has whole

usage: bench/modern_measure.py [--sorvelin CONVERTER] [--args ARGS]
                               [--label NAME] [--peers w3m,lynx,elinks]
                               [--json FILE]
Runs one process per page; the pages are copied under a fresh temporary
folder, removed at the end.
"""

import argparse
import html.parser
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
import unicodedata

FOLDERS = ["/usr/share/doc/debian/FAQ/ja", "/usr/share/doc/maint-guide-ja/html",
           "/usr/share/debian-reference"]
SETS = [("utf-8", None, "utf-8"), ("shift_jis", "SHIFT_JIS", "shift_jis"), ("euc-jp", "EUC-JP", "euc_jp"),
        ("layout table", None, "utf-8")]
# The body of each UTF-8 page inside a page-wide table beside a column of
# links, as the personal sites of the late 1990s were laid out.
LAYOUT_OPEN = ('<table width="100%" border="0" cellpadding="4"><tr><td valign="top" width="120">'
               '<a href="index.html">目次</a><br><a href="prev.html">前のページ</a><br>'
               '<a href="next.html">次のページ</a><br><img src="counter.gif" alt="訪問者数"></td><td valign="top">')
LAYOUT_CLOSE = "</td></tr></table>"

LINE_BLOCKS = {
    "html", "body", "address", "article", "aside", "blockquote", "caption", "center", "dd", "details",
    "dialog", "dir", "div", "dl", "dt", "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2",
    "h3", "h4", "h5", "h6", "header", "hgroup", "legend", "li", "listing", "main", "menu", "nav", "ol",
    "p", "plaintext", "pre", "section", "summary", "table", "tbody", "thead", "tfoot", "tr", "ul", "xmp",
}
VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source",
        "track", "wbr", "basefont", "frame", "isindex", "keygen"}
HIDDEN = {"head", "title", "script", "style", "template", "noframes"}
# Start tags that close an open P, as HTML's parser does.
CLOSES_P = LINE_BLOCKS - {"html", "body", "caption", "tbody", "thead", "tfoot", "tr", "li", "dd", "dt"} | {"hr"}
JAPANESE = re.compile(r"[\u3040-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uff66-\uff9f]")
WORD = re.compile(r"[A-Za-z0-9]+")
# Characters a code page 932 output folds, made equal on both sides so that
# a fold is not counted as a lost run.
FOLDS = str.maketrans({"\u301c": "~", "\u2015": "\u2014", "\u2225": "\u2016", "\u2212": "-", "\u00a0": " "})


def normal(text):
    return unicodedata.normalize("NFKC", text).translate(FOLDS)


class Run:
    __slots__ = ("text", "block", "cell", "row", "breaks", "start", "end")

    def __init__(self, text, block, cell, row, breaks):
        self.text, self.block, self.cell, self.row, self.breaks = text, block, cell, row, breaks
        self.start = self.end = None


class Reference(html.parser.HTMLParser):
    """The page's text runs in document order with the blocks holding them,
    with the end tags HTML implies (P, LI, DT, DD, TR, TD, TH, OPTION)."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []  # (name, id)
        self.next_id = 0
        self.runs = []
        self.alts = []
        self.breaks = 0

    def open(self, name):
        self.next_id += 1
        self.stack.append((name, self.next_id))

    def close_to(self, name, stop=()):
        for i in range(len(self.stack) - 1, -1, -1):
            if self.stack[i][0] == name:
                del self.stack[i:]
                return
            if self.stack[i][0] in stop:
                return

    def handle_starttag(self, tag, attrs):
        if tag in CLOSES_P:
            self.close_to("p", {"table", "td", "th", "button"})
        if tag == "li":
            self.close_to("li", {"ul", "ol", "menu", "dir", "table", "td", "th"})
        elif tag in ("dt", "dd"):
            self.close_to("dt", {"dl", "table", "td", "th"})
            self.close_to("dd", {"dl", "table", "td", "th"})
        elif tag in ("td", "th"):
            self.close_to("td", {"tr", "table"})
            self.close_to("th", {"tr", "table"})
        elif tag == "tr":
            self.close_to("tr", {"table"})
        elif tag == "option":
            self.close_to("option", {"select"})
        if tag in ("br", "hr"):
            self.breaks += 1
        if tag == "img":
            alt = dict(attrs).get("alt") or ""
            if JAPANESE.search(alt):
                self.alts.append(alt)
        if tag not in VOID:
            self.open(tag)

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag not in VOID:
            self.close_to(tag)

    def handle_endtag(self, tag):
        if tag == "br":
            self.breaks += 1
        elif any(name == tag for name, _ in self.stack):
            self.close_to(tag)

    def handle_data(self, data):
        text = " ".join(data.split())
        if not text or any(name in HIDDEN for name, _ in self.stack):
            return
        block = cell = row = None
        for name, ident in reversed(self.stack):
            if cell is None and name in ("td", "th"):
                cell = ident
            if row is None and name == "tr":
                row = ident
            if block is None and name in LINE_BLOCKS:
                block = ident
        self.runs.append(Run(text, block, cell, row, self.breaks))
        self.breaks = 0


def squeeze(output):
    """The output's characters without white space, and for each the number
    of line ends before it."""
    chars, lines = [], []
    newlines = 0
    for c in output:
        if c == "\n":
            newlines += 1
        elif not c.isspace():
            chars.append(c)
            lines.append(newlines)
    return "".join(chars), lines


def locate(runs, squeezed):
    """Finds each run's characters in the output, in order, each within a
    window after the last one found."""
    cursor = 0
    window = 4000
    for run in runs:
        run.start = run.end = None
        key = "".join(normal(run.text).split())
        if not key:
            continue
        at = squeezed.find(key, cursor, cursor + window + len(key))
        if at >= 0:
            run.start, run.end = at, at + len(key)
        else:
            # A run cut by a mark of the converter's own: its two ends.
            head, tail = key[:8], key[-8:]
            a = squeezed.find(head, cursor, cursor + window)
            b = squeezed.find(tail, a + len(head), a + window + len(key)) if a >= 0 else -1
            if a < 0 or b < 0:
                continue
            run.start, run.end = a, b + len(tail)
        cursor = run.end


def measure_page(reference, output):
    output = normal(output)
    squeezed, line_of = squeeze(output)
    runs = reference.runs
    locate(runs, squeezed)
    m = {"blocks": [0, 0], "cells": [0, 0], "alt": [0, len(reference.alts)],
         "padding": 0}
    # Decoding, apart from layout: a Japanese run counts as found when its
    # first characters are anywhere in the output (a cell wrapped inside its
    # column splits the rest).
    japanese = [r for r in runs if JAPANESE.search(r.text)]
    m["runs"] = [sum(1 for r in japanese if "".join(normal(r.text).split())[:4] in squeezed), len(japanese)]
    for a, b in zip(runs, runs[1:]):
        boundary = a.block != b.block or b.breaks > 0
        side_by_side = a.cell is not None and b.cell is not None and a.cell != b.cell and a.row == b.row
        if not boundary or side_by_side:
            continue
        if a.start is None or b.start is None or b.start < a.end:
            continue
        kept = line_of[b.start] > line_of[a.end - 1]
        m["blocks"][1] += 1
        m["blocks"][0] += kept
        if a.cell is not None and a.cell == b.cell:
            m["cells"][1] += 1
            m["cells"][0] += kept
    for alt in reference.alts:
        if "".join(normal(alt).split()) in squeezed:
            m["alt"][0] += 1
    words = set()
    for r in runs:
        words.update(WORD.findall(normal(r.text)))
    lines = output.split("\n")
    for i, line in enumerate(lines):
        if " " * 40 in line:
            m["padding"] += 1
            continue
        if i + 1 < len(lines):
            left = re.search(r"([A-Za-z0-9]+)$", line.rstrip("\r"))
            right = re.match(r"\s*([A-Za-z0-9]+)", lines[i + 1])
            if left and right and left.group(1) + right.group(1) in words and left.group(1) not in words:
                m["padding"] += 1
    return m


def undeclare(text):
    text = re.sub(r'(<\?xml[^>]*?)\s+encoding="[^"]*"', r"\1", text, count=1)
    return re.sub(r"(<meta[^>]*?content=\"[^\"]*?);\s*charset=[^\"]*", r"\1", text, flags=re.I)


def prepare(work):
    pages = []
    for folder in FOLDERS:
        if os.path.isdir(folder):
            pages += sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".ja.html"))
    prepared = []
    for set_name, iconv_name, python_name in SETS:
        os.makedirs(os.path.join(work, set_name))
        for i, page in enumerate(pages):
            target = os.path.join(work, set_name, "%03d-%s" % (i, os.path.basename(page)))
            raw = open(page, "rb").read()
            if set_name == "layout table":
                text = raw.decode("utf-8")
                body = re.search(r"<body[^>]*>", text)
                end = text.rfind("</body>")
                if not body or end < 0:
                    continue
                raw = (text[:body.end()] + LAYOUT_OPEN + text[body.end():end] + LAYOUT_CLOSE +
                       text[end:]).encode("utf-8")
            if iconv_name:
                # Characters the encoding lacks are left out, and the page's
                # reference is read from what was written.
                raw = subprocess.run(["iconv", "-c", "-f", "UTF-8", "-t", iconv_name],
                                     input=undeclare(raw.decode("utf-8")).encode("utf-8"),
                                     capture_output=True).stdout
            open(target, "wb").write(raw)
            prepared.append((set_name, target, raw.decode(python_name, errors="replace")))
    return prepared


def tool_command(tool, converter, args, page, out):
    if tool == "sorvelin":
        return [converter] + shlex.split(args) + [page, out], None
    if tool == "w3m":
        return ["w3m", "-dump", "-cols", "80", "-O", "UTF-8", "-T", "text/html", page], out
    if tool == "lynx":
        return ["lynx", "-dump", "-nolist", "-width=80", "-display_charset=utf-8", page], out
    if tool == "elinks":
        return ["elinks", "-dump", "-no-references", "-no-numbering", "-dump-width", "80",
                "-dump-charset", "utf-8", page], out
    raise ValueError(tool)


def run_tool(tool, converter, args, page, out):
    command, stdout_to = tool_command(tool, converter, args, page, out)
    if stdout_to:
        with open(stdout_to, "wb") as f:
            subprocess.run(command, stdout=f, stderr=subprocess.DEVNULL, env=dict(os.environ, TERM="dumb"),
                           stdin=subprocess.DEVNULL, timeout=120)
    else:
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    try:
        return open(out, "rb").read().decode("utf-8", errors="replace").replace("\r\n", "\n")
    except FileNotFoundError:
        return ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sorvelin", default="build/cli/sorvelin-convert")
    parser.add_argument("--args", default="--archive --input-encoding auto --output-encoding utf-8 --newline lf")
    parser.add_argument("--label", default="sorvelin")
    parser.add_argument("--peers", default="w3m")
    parser.add_argument("--json")
    options = parser.parse_args()
    tools = [("sorvelin", options.label)] if options.sorvelin else []
    tools += [(p, p) for p in options.peers.split(",") if p]
    converter = os.path.realpath(options.sorvelin) if options.sorvelin else None

    with tempfile.TemporaryDirectory(prefix="sorvelin-measure.") as work:
        pages = prepare(work)
        references = []
        for set_name, path, text in pages:
            reference = Reference()
            reference.feed(text)
            reference.close()
            references.append(reference)
        results = {}
        for tool, label in tools:
            totals = {}
            for (set_name, path, _), reference in zip(pages, references):
                out = path + "." + tool + ".txt"
                m = measure_page(reference, run_tool(tool, converter, options.args, path, out))
                t = totals.setdefault(set_name, {"pages": 0, "blocks": [0, 0], "cells": [0, 0], "runs": [0, 0],
                                                 "alt": [0, 0], "padding": 0, "padding_pages": 0})
                t["pages"] += 1
                for key in ("blocks", "cells", "runs", "alt"):
                    t[key][0] += m[key][0]
                    t[key][1] += m[key][1]
                t["padding"] += m["padding"]
                t["padding_pages"] += m["padding"] > 0
            all_sets = {"pages": 0, "blocks": [0, 0], "cells": [0, 0], "runs": [0, 0], "alt": [0, 0],
                        "padding": 0, "padding_pages": 0}
            for t in totals.values():
                all_sets["pages"] += t["pages"]
                for key in ("blocks", "cells", "runs", "alt"):
                    all_sets[key][0] += t[key][0]
                    all_sets[key][1] += t[key][1]
                all_sets["padding"] += t["padding"]
                all_sets["padding_pages"] += t["padding_pages"]
            totals["all"] = all_sets
            results[label] = totals

    def pct(pair):
        return "%.1f %% (%d of %d)" % (100.0 * pair[0] / pair[1], pair[0], pair[1]) if pair[1] else "-"

    for label, totals in results.items():
        print("## %s" % label)
        print("| set | pages | Japanese runs found | block boundaries kept | in table cells | Japanese ALT texts | padding / split lines |")
        print("|---|---|---|---|---|---|---|")
        for set_name, t in totals.items():
            print("| %s | %d | %s | %s | %s | %d of %d | %d lines, %d pages |" % (
                set_name, t["pages"], pct(t["runs"]), pct(t["blocks"]), pct(t["cells"]), t["alt"][0], t["alt"][1],
                t["padding"], t["padding_pages"]))
        print()
    if options.json:
        json.dump(results, open(options.json, "w"), indent=1)


if __name__ == "__main__":
    sys.exit(main())
