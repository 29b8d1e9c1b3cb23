#!/usr/bin/env bash
# Two converters' batches side by side, run in turn so that both meet the
# same moments of a shared machine: a folder site and a WARC crawl at 1, 8
# and 15 threads, each pair ROUNDS times; the median and best seconds and
# the peak resident memory of each.
#
# usage: bench/batch_pair.sh CONVERTER_A CONVERTER_B [ROUNDS] [SITE_PAGES] [CRAWL_PAGES]
#   ROUNDS default 3, SITE_PAGES default 20000, CRAWL_PAGES default 50000
# Everything is written under a fresh folder in the system's temporary
# folder, removed at the end.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
a=$(realpath "$1")
b=$(realpath "$2")
rounds=${3:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/sorvelin-batch-pair.XXXXXX")
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 "$here/make_site.py" "$work/site" "${4:-20000}"
/usr/bin/python3 "$here/make_crawl.py" "$work/crawl.warc.gz" "${5:-50000}"

for round in $(seq "$rounds"); do
  for input in site crawl.warc.gz; do
    for jobs in 1 8 15; do
      for which in A B; do
        converter=$a
        [ "$which" = B ] && converter=$b
        rm -rf "$work/out"
        /usr/bin/time -f "%e %M" -o "$work/time" "$converter" -q --batch -j "$jobs" -o "$work/out" "$work/$input"
        echo "$input $jobs $which $(cat "$work/time")" >> "$work/runs"
      done
    done
  done
done

/usr/bin/python3 - "$work/runs" <<'PY'
import collections, statistics, sys
seconds = collections.defaultdict(list)
peak = collections.defaultdict(int)
for line in open(sys.argv[1]):
    source, jobs, which, elapsed, kilobytes = line.split()
    key = (source, int(jobs), which)
    seconds[key].append(float(elapsed))
    peak[key] = max(peak[key], int(kilobytes))
print("| source | -j | converter | seconds, median / best | peak RSS, MB |")
print("|---|---|---|---|---|")
for key in sorted(seconds):
    print("| %s | %d | %s | %.2f / %.2f | %.1f |" % (key + (statistics.median(seconds[key]), min(seconds[key]),
                                                      peak[key] / 1024)))
PY
