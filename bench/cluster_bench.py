#!/usr/bin/env python3
"""The Dask runner's scaling on one machine, against --batch on the same shards.

usage: bench/cluster_bench.py [BUILD]
  BUILD  the build folder (default build): its cli/sorvelin-convert and python/

SHARDS (default 32) WARC files of PAGES (default 2000) small pages each
(make_crawl.py, each with addresses of its own) are converted to the tree of
texts by `sorvelin-convert --batch -j 8` and by `python3 -m
sorvelin.distributed --threads-per-worker 1` on a cluster of W workers for
each W in WORKERS (default "1 2 4 8"), RUNS times each (default 3). The
cluster is started before the runs and its start is told apart; each run's
wall time is the runner's whole process, which joins it with --scheduler.
The runner's own CPU time is its process's; the workers' is what their
processes spent during the run, asked of each before and after.
"""
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
converter = os.path.join(build, "cli", "sorvelin-convert")
python_path = os.path.join(build, "python")
shards, pages = int(os.environ.get("SHARDS", 32)), int(os.environ.get("PAGES", 2000))
runs = int(os.environ.get("RUNS", 3))
workers = [int(w) for w in os.environ.get("WORKERS", "1 2 4 8").split()]


def cpu_seconds(usage):
    return usage.ru_utime + usage.ru_stime


def timed(command, env=None):
    """Wall seconds and CPU seconds of one command's process and its children."""
    start = time.perf_counter()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {command}")
    return wall, cpu_seconds(usage)


def process_cpu():
    return cpu_seconds(resource.getrusage(resource.RUSAGE_SELF))


def main():
    sys.path.insert(0, python_path)
    os.environ["PYTHONPATH"] = python_path
    import logging

    from distributed import Client, LocalCluster

    work = tempfile.mkdtemp(prefix="sorvelin-cluster-bench.")
    try:
        makers = [subprocess.Popen([sys.executable, os.path.join(here, "make_crawl.py"),
                                    os.path.join(work, f"crawl{k:03d}.warc.gz"), str(pages), str(k * pages)])
                  for k in range(shards)]
        if any(maker.wait() != 0 for maker in makers):
            sys.exit("make_crawl.py failed")
        crawls = sorted(os.path.join(work, name) for name in os.listdir(work))
        out = os.path.join(work, "out")
        one_page = os.path.join(work, "one.htm")
        with open(one_page, "wb") as page:
            page.write(b"<P>x")

        batch = []
        for _ in range(runs):
            shutil.rmtree(out, ignore_errors=True)
            batch.append(timed([converter, "-q", "--batch", "-j", "8", "-o", out, *crawls]))
        rows = []
        for count in workers:
            started = time.perf_counter()
            cluster = LocalCluster(n_workers=count, threads_per_worker=1, processes=True, dashboard_address=None,
                                   silence_logs=logging.CRITICAL, env={"PYTHONPATH": python_path})
            client = Client(cluster)
            start_seconds = time.perf_counter() - started
            runner = [sys.executable, "-m", "sorvelin.distributed", "--scheduler", cluster.scheduler_address,
                      "--threads-per-worker", "1", "-q", "-o"]
            idle = [timed(runner + [os.path.join(work, "one"), one_page]) for _ in range(runs)]
            measured = []
            for _ in range(runs):
                shutil.rmtree(out, ignore_errors=True)
                before = sum(client.run(process_cpu).values())
                scheduler_before = process_cpu()
                wall, driver = timed(runner + [out, *crawls])
                scheduler = process_cpu() - scheduler_before
                measured.append((wall, driver, sum(client.run(process_cpu).values()) - before, scheduler))
            client.close()
            cluster.close()
            rows.append((count, start_seconds, statistics.median(w for w, _ in idle),
                         statistics.median(c for _, c in idle), measured))

        total = shards * pages
        batch_wall = statistics.median(wall for wall, _ in batch)
        print(f"{shards} WARC shards of {pages} pages ({total} pages), medians of {runs} runs\n")
        print("| run | wall s | pages/s | speed-up on W=1 | runner CPU s | workers' CPU s | runner / workers | "
              "scheduler CPU s | cluster start s | runner over one page: wall s / CPU s |")
        print("|---|---|---|---|---|---|---|---|---|---|")
        first = None
        for count, start_seconds, idle, idle_cpu, measured in rows:
            wall = statistics.median(m[0] for m in measured)
            driver = statistics.median(m[1] for m in measured)
            cpu = statistics.median(m[2] for m in measured)
            scheduler = statistics.median(m[3] for m in measured)
            first = first or wall
            print(f"| W = {count} | {wall:.2f} | {total / wall:.0f} | {first / wall:.2f} | {driver:.2f} | {cpu:.2f} | "
                  f"{100 * driver / cpu:.1f} % | {scheduler:.2f} | {start_seconds:.2f} | {idle:.2f} / {idle_cpu:.2f} |")
        print(f"| `--batch -j 8` | {batch_wall:.2f} | {total / batch_wall:.0f} | | | "
              f"{statistics.median(cpu for _, cpu in batch):.2f} | | | | |")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
