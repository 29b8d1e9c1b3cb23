#!/usr/bin/env bash
# Pages per second of a batch over a gzip WARC of small pages in the three
# formats: the tree of texts, JSON Lines to standard output and a WET file;
# and what the language identification costs, as the same UTF-8 tree with
# and without --languages keeping every language (so that only the
# identification differs). Each command runs RUNS times (default 5); the
# table gives each one's best and median.
#
# usage: bench/records_bench.sh [CONVERTER] [PAGES]
#   CONVERTER  default build/cli/sorvelin-convert
#   PAGES      default 20000
# JOBS (environment) is passed as -j, default all cores.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
converter=$(realpath "${1:-build/cli/sorvelin-convert}")
pages=${2:-20000}
work=$(mktemp -d "${TMPDIR:-/tmp}/sorvelin-records-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 "$here/make_crawl.py" "$work/crawl.warc.gz" "$pages"

/usr/bin/python3 - "$converter" "$work" "$pages" "${RUNS:-5}" "${JOBS:-$(nproc)}" <<'PY'
import os, shutil, statistics, subprocess, sys, time
converter, work, pages, runs, jobs = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
crawl = os.path.join(work, "crawl.warc.gz")
out = os.path.join(work, "out")
common = [converter, "-q", "--batch", "-j", jobs]
utf8 = ["--output-encoding", "utf-8", "--newline", "lf"]
every = ["--languages", "ja,en,zh,ko,un"]
cases = [
    ("--format text", common + ["-o", out, crawl], None),
    ("--format jsonl -o -", common + ["--format", "jsonl", "-o", "-", crawl], "stdout"),
    ("--format wet -o FILE", common + ["--format", "wet", "-o", os.path.join(work, "crawl.warc.wet.gz"), crawl], None),
    ("--format text, UTF-8", common + utf8 + ["-o", out, crawl], None),
    ("--format text, UTF-8, --languages", common + utf8 + every + ["-o", out, crawl], None),
]
print("| run | seconds, best / median | pages per second, best / median |")
print("|---|---|---|")
medians = {}
for name, command, stdout in cases:
    times = []
    for _ in range(runs):
        shutil.rmtree(out, ignore_errors=True)
        start = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    best, median = min(times), statistics.median(times)
    medians[name] = median
    print("| %s | %.3f / %.3f | %.0f / %.0f |" % (name, best, median, pages / best, pages / median))
base = medians["--format text, UTF-8"]
print("\nlanguage identification: %.0f %% of the UTF-8 tree's median time"
      % (100 * (medians["--format text, UTF-8, --languages"] - base) / base))
PY
