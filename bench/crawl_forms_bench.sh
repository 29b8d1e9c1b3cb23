#!/usr/bin/env bash
# Pages per second of `--batch --format jsonl -o -` over the same small
# pages as a gzip WARC, a gzip ARC and a WACZ (bench/make_crawl.py --form),
# and each one's peak resident memory. Each command runs RUNS times
# (default 5); the table gives the best and the median.
#
# usage: bench/crawl_forms_bench.sh [CONVERTER] [PAGES]
#   CONVERTER  default build/cli/sorvelin-convert
#   PAGES      default 20000
# JOBS (environment) is passed as -j, default all cores.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
converter=$(realpath "${1:-build/cli/sorvelin-convert}")
pages=${2:-20000}
work=$(mktemp -d "${TMPDIR:-/tmp}/sorvelin-forms-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 "$here/make_crawl.py" --form warc "$work/crawl.warc.gz" "$pages"
/usr/bin/python3 "$here/make_crawl.py" --form arc "$work/crawl.arc.gz" "$pages"
/usr/bin/python3 "$here/make_crawl.py" --form wacz "$work/crawl.wacz" "$pages"

/usr/bin/python3 - "$converter" "$work" "$pages" "${RUNS:-5}" "${JOBS:-$(nproc)}" <<'PY'
import os, re, statistics, subprocess, sys, time
converter, work, pages, runs, jobs = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
print("| form | MB | seconds, best / median | pages per second, best / median | peak RSS, MB |")
print("|---|---|---|---|---|")
for name in ("crawl.warc.gz", "crawl.arc.gz", "crawl.wacz"):
    source = os.path.join(work, name)
    command = [converter, "-q", "--batch", "-j", jobs, "--format", "jsonl", "-o", "-", source]
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    done = subprocess.run(["/usr/bin/time", "-v"] + command, check=True, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr).group(1))
    best, median = min(times), statistics.median(times)
    print("| %s | %.1f | %.3f / %.3f | %.0f / %.0f | %.0f |" % (
        name, os.path.getsize(source) / 1e6, best, median, pages / best, pages / median, peak / 1024))
PY
