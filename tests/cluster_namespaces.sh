#!/usr/bin/env bash
# The Dask runner across hosts: a scheduler and two workers, each in a
# network namespace of its own joined to this machine by a bridge (the
# folder they share is this machine's file system), convert a crawl of WARC
# shards twice, once as they are and once with a worker killed during the
# run; both runs must give the outputs and the report of --batch.
#
# usage: tests/cluster_namespaces.sh BUILD
# Exit 77 (skipped) with the reason when namespaces cannot be made here.
set -euo pipefail

build=$(realpath "${1:?usage: cluster_namespaces.sh BUILD}")
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3
tag=sv$$
bridge=${tag}br
subnet=10.230.30
work=$(mktemp -d "${TMPDIR:-/tmp}/sorvelin-namespaces.XXXXXX")
namespaces=("${tag}s" "${tag}w1" "${tag}w2")

skip() {
  echo "skipped: $*" >&2
  exit 77
}

teardown() {
  set +e
  exec 2>/dev/null  # the shell's word on each job killed below
  for ns in "${namespaces[@]}"; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do kill -9 "$pid" 2>/dev/null; done
    ip netns delete "$ns" 2>/dev/null
  done
  ip link delete "$bridge" 2>/dev/null
  rm -rf "$work"
}

[ "$(id -u)" = 0 ] || skip "network namespaces need root"
# The module built with the sanitizers needs their runtime preloaded into
# every Python in the namespaces; the runner's own tests run it there.
[ -z "${SORVELIN_SANITIZE:-}" ] || skip "the sanitizer build's module needs its runtime preloaded"
command -v ip >/dev/null || skip "no ip command (iproute2)"
"$python" -c "import distributed" 2>/dev/null || skip "Dask's distributed is not installed"
trap teardown EXIT
trap "exit 1" INT TERM  # so that the EXIT trap tears down after a stop too
ip link add "$bridge" type bridge 2>/dev/null || skip "no bridge can be made here"
ip addr add "$subnet.254/24" dev "$bridge"
ip link set "$bridge" up
host=1
for ns in "${namespaces[@]}"; do
  ip netns add "$ns" || skip "no network namespace can be made here"
  ip link add "${ns}v" type veth peer name "${ns}p"
  ip link set "${ns}p" netns "$ns"
  ip link set "${ns}v" master "$bridge" up
  ip netns exec "$ns" ip link set lo up
  ip netns exec "$ns" ip addr add "$subnet.$host/24" dev "${ns}p"
  ip netns exec "$ns" ip link set "${ns}p" up
  host=$((host + 1))
done

export PYTHONPATH=$build/python PYTHONDONTWRITEBYTECODE=1
scheduler=tcp://$subnet.1:8786
ip netns exec "${tag}s" "$python" -m distributed.cli.dask_scheduler --host "$subnet.1" --port 8786 \
  --dashboard-address :0 >"$work/scheduler.log" 2>&1 &
for i in 1 2; do
  ip netns exec "${tag}w$i" "$python" -m distributed.cli.dask_worker "$scheduler" --host "$subnet.$((i + 1))" \
    --nthreads 1 --no-dashboard >"$work/worker$i.log" 2>&1 &
done

# Eight shards of 1 000 pages, each with addresses of its own.
mkdir "$work/crawl"
makers=()
for k in $(seq 0 7); do
  "$python" "$here/../bench/make_crawl.py" "$work/crawl/c$k.warc.gz" 1000 $((k * 1000)) &
  makers+=($!)
done
wait "${makers[@]}"
cd "$work"
"$build/cli/sorvelin-convert" -q --batch -o batch --report batch.jsonl crawl/*.warc.gz

# The workers have joined when the scheduler counts two.
"$python" - "$scheduler" <<'PY'
import sys
from distributed import Client
with Client(sys.argv[1], timeout="60s") as client:
    client.wait_for_workers(2, timeout=60)
PY

same_as_batch() {
  cmp "$1.jsonl" <(sed "s#\"output\":\"batch/#\"output\":\"$1/#" batch.jsonl) ||
    { echo "the report of $1 differs from the batch's" >&2; return 1; }
  diff -r -x '.sorvelin-*' batch "$1" >/dev/null || { echo "the outputs of $1 differ from the batch's" >&2; return 1; }
  if find "$1" -name '.sorvelin-tmp-*' | grep -q .; then echo "$1 keeps temporary files" >&2; return 1; fi
}

started=$(date +%s.%N)
"$python" -m sorvelin.distributed -q --scheduler "$scheduler" --threads-per-worker 1 -o whole --report whole.jsonl \
  crawl/*.warc.gz
echo "across namespaces: $(echo "$(date +%s.%N) - $started" | bc) s, the same as --batch: $(same_as_batch whole && echo yes)"

"$python" -m sorvelin.distributed -q --scheduler "$scheduler" --threads-per-worker 1 -o killed --report killed.jsonl \
  crawl/*.warc.gz &
runner=$!
# Until its first shard is done; a runner that ended first ends the test.
deadline=$(($(date +%s) + 120))
until [ -s killed/.sorvelin-manifest.jsonl ]; do
  kill -0 "$runner" 2>/dev/null || { echo "the runner ended before its first shard was done" >&2; exit 1; }
  [ "$(date +%s)" -lt "$deadline" ] || { echo "no shard was done in 120 s" >&2; exit 1; }
  sleep 0.02
done
# The first worker's process, not its nanny: the one whose parent is in the namespace too.
pids=$(ip netns pids "${tag}w1")
for pid in $pids; do
  parent=$(ps -o ppid= -p "$pid" | tr -d ' ')
  if echo "$pids" | grep -qx "$parent"; then victim=$pid; fi
done
kill -9 "${victim:?no worker process found}"
echo "killed the worker $victim after $(wc -l <killed/.sorvelin-manifest.jsonl) of 8 shards"
wait $runner
echo "with a worker killed: the same as --batch: $(same_as_batch killed && echo yes)"
