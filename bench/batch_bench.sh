#!/usr/bin/env bash
# Pages per second on a site of small pages: --batch at 1, 2, 4, 8 and all
# cores against one process per page (the one-page form, and lynx -dump),
# each run by xargs on all cores. On a shared machine the figures move with
# its load: the table gives each run's best and median.
#
# usage: bench/batch_bench.sh [CONVERTER] [PAGES]
#   CONVERTER  default build/cli/sorvelin-convert
#   PAGES      default 400
# RUNS (environment) is the fewest runs of each command, default 10.
# Needs hyperfine and lynx. Everything is written under a fresh folder in
# the system's temporary folder, removed at the end.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
converter=$(realpath "${1:-build/cli/sorvelin-convert}")
pages=${2:-400}
cores=$(nproc)
work=$(mktemp -d "${TMPDIR:-/tmp}/sorvelin-batch-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 "$here/make_site.py" "$work/site" "$pages"
find "$work/site" -type f | sort > "$work/pages"
[ "$(wc -l < "$work/pages")" -eq "$pages" ]

# Each command starts from no texts at all, outside the timing: the batch
# writes under out/, the one-page form beside each page.
clean="rm -rf '$work/out' && find '$work/site' -name '*.txt' -delete"
jobs=(1 2 4 8 "$cores")
commands=()
names=()
for j in $(printf '%s\n' "${jobs[@]}" | sort -nu); do
  names+=("batch -j $j")
  commands+=("'$converter' -q --batch -o '$work/out' -j $j '$work/site'")
done
names+=("xargs -P$cores one-page form")
commands+=("xargs -P$cores -I{} '$converter' -q {} {}.txt < '$work/pages'")
names+=("xargs -P$cores lynx -dump")
commands+=("xargs -P$cores -n1 lynx -dump -assume_charset=shift_jis -display_charset=shift_jis < '$work/pages' > /dev/null")

args=()
for i in "${!commands[@]}"; do args+=(--prepare "$clean" -n "${names[$i]}" "${commands[$i]}"); done
hyperfine --warmup 1 --min-runs "${RUNS:-10}" --export-json "$work/times.json" "${args[@]}" >&2

/usr/bin/python3 - "$work/times.json" "$pages" <<'EOF'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
pages = int(sys.argv[2])
print("| run | seconds, best / median | pages per second, best / median |")
print("|---|---|---|")
for r in results:
    print("| %s | %.3f / %.3f | %.0f / %.0f |" % (r["command"], r["min"], r["median"],
                                                 pages / r["min"], pages / r["median"]))
EOF
