#!/usr/bin/python3
"""Speed of the modern form against a build of today's --archive and w3m, on
the 172 pages bench/modern_measure.py writes (Debian's Japanese
documentation, the same as Shift_JIS and EUC-JP, and inside a layout table).

  per page   median over the pages of one page's time in a --batch -j 1 run
             over COPIES copies of it (the process's start shared out), and
             of one process per page (the one-page form; w3m -dump), each
             the best of RUNS runs
  start      one process converting an empty page, the best of RUNS, which
             the one-process figures less it leave out
  ratio      the modern form's median against the others'

usage: bench/modern_bench.py MODERN [ARCHIVE] [--copies N] [--runs N]
  MODERN   a sorvelin-convert whose --archive is the modern form
  ARCHIVE  a sorvelin-convert built from main before it (optional)
The figures move with the machine's load: run it on a quiet machine.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import modern_measure  # noqa: E402

ARGS = ["--archive", "--input-encoding", "auto", "--output-encoding", "utf-8", "--newline", "lf", "-q"]


def best(command, runs, **kwargs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False, **kwargs)
        times.append(time.perf_counter() - start)
    return min(times)


def batch_per_page(converter, page, copies, runs, work):
    folder = os.path.join(work, "copies")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for i in range(copies):
        os.link(page, os.path.join(folder, "%04d.html" % i))
    out = os.path.join(work, "out")
    shutil.rmtree(out, ignore_errors=True)
    seconds = best([converter] + ARGS + ["--batch", "-j", "1", "-o", out, folder], runs)
    return seconds / copies


def one_page(command, runs):
    return best(command, runs)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("modern")
    parser.add_argument("archive", nargs="?")
    parser.add_argument("--copies", type=int, default=20)
    parser.add_argument("--runs", type=int, default=3)
    options = parser.parse_args()
    converters = [("modern form", os.path.realpath(options.modern))]
    if options.archive:
        converters.append(("main --archive", os.path.realpath(options.archive)))

    with tempfile.TemporaryDirectory(prefix="sorvelin-modern-bench.") as work:
        pages = [path for _, path, _ in modern_measure.prepare(os.path.join(work, "pages"))]
        empty = os.path.join(work, "empty.html")
        with open(empty, "w") as f:
            f.write("<html><body></body></html>\n")
        start = {name: one_page([converter] + ARGS + [empty, os.path.join(work, "one.txt")], 5 * options.runs)
                 for name, converter in converters}
        start["w3m"] = one_page(["w3m", "-dump", "-cols", "80", "-O", "UTF-8", "-T", "text/html", empty],
                                5 * options.runs)
        sizes = [os.path.getsize(p) for p in pages]
        batch = {name: [] for name, _ in converters}
        single = {name: [] for name, _ in converters}
        single["w3m"] = []
        for page in pages:
            for name, converter in converters:
                batch[name].append(batch_per_page(converter, page, options.copies, options.runs, work))
                single[name].append(one_page([converter] + ARGS + [page, os.path.join(work, "one.txt")],
                                             options.runs))
            single["w3m"].append(one_page(["w3m", "-dump", "-cols", "80", "-O", "UTF-8", "-T", "text/html", page],
                                          options.runs))

    print("%d pages, median %.0f KB (%.0f to %.0f KB)" % (len(pages), statistics.median(sizes) / 1024,
                                                          min(sizes) / 1024, max(sizes) / 1024))
    print()
    print("| converter | --batch -j 1, ms per page (median) | MB/s (all pages) | one process per page, ms (median) "
          "| an empty page's process, ms | one process less that, ms (median) |")
    print("|---|---|---|---|---|---|")
    total = sum(sizes)
    for name in single:
        b = batch.get(name)
        print("| %s | %s | %s | %.2f | %.2f | %.2f |" % (
            name, "%.3f" % (1000 * statistics.median(b)) if b else "-",
            "%.1f" % (total / sum(b) / 1e6) if b else "-", 1000 * statistics.median(single[name]),
            1000 * start[name], 1000 * statistics.median([t - start[name] for t in single[name]])))
    print()
    m = statistics.median(single["modern form"])
    print("one process per page, w3m's median / the modern form's: %.2f" % (statistics.median(single["w3m"]) / m))
    print("the same less each one's start: %.2f" % (
        statistics.median([t - start["w3m"] for t in single["w3m"]]) /
        statistics.median([t - start["modern form"] for t in single["modern form"]])))
    print("w3m's one process per page / the modern form's --batch -j 1 per page: %.2f" % (
        statistics.median(single["w3m"]) / statistics.median(batch["modern form"])))
    if options.archive:
        print("--batch -j 1 per page, main --archive's median / the modern form's: %.2f" % (
            statistics.median(batch["main --archive"]) / statistics.median(batch["modern form"])))


if __name__ == "__main__":
    sys.exit(main())
