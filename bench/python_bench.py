#!/usr/bin/python3
"""Speed of the Python package beside the engine and the batch.

    bench/python_bench.py [--build build] [loop] [threads] [cluster]

loop     sorvelin.convert in a Python loop against the engine alone
         (build/bench/page_loop) on the same small pages, in ns per page
threads  pages per second of convert() on 1, 2, 4 and all-core threads
cluster  python3 -m sorvelin.distributed on a local cluster of all cores
         against sorvelin-convert --batch on a folder of small pages

Each figure is the best of a few runs, as the machine may be shared.
"""

from __future__ import annotations

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]


def small_pages() -> list[bytes]:
    """Real small pages of the repository, and generated ones of 1 to 8 KB."""
    pages = [path.read_bytes() for path in [ROOT / "tests/data/feature_page.htm", *sorted((ROOT / "samples").glob("*.htm*"))]]
    for size in (1, 2, 4, 8):
        body = "".join(f"<P>{i}番目の段落です。<B>強調</B>と&amp;記号、<A HREF=\"x{i}.htm\">リンク</A>。\r\n"
                       for i in range(size * 12))
        pages.append(f"<HTML><HEAD><TITLE>頁 {size}</TITLE></HEAD><BODY>\r\n{body}<UL><LI>一<LI>二</UL>"
                     "</BODY></HTML>\r\n".encode("cp932"))
    return pages


def best(runs: int, work) -> float:
    return min(work() for _ in range(runs))


# The engine allocates and zeroes its state (three tables of 2001 strings and
# the table grid) for every page; glibc gives that memory back to the system
# and takes it again, page fault by page fault, more or less often depending
# on the rest of the process's heap. With the trim threshold raised the heap
# is kept, and what remains is the cost of the binding itself.
KEEP_HEAP = "glibc.malloc.trim_threshold=268435456:glibc.malloc.mmap_threshold=33554432"


def python_loop(build: Path, names: list[str], rounds: int, environment: dict) -> float:
    code = ("import sys, time\n"
            f"sys.path.insert(0, {str(build / 'python')!r})\n"
            "import sorvelin\n"
            f"pages = [open(name, 'rb').read() for name in {names!r}]\n"
            "convert = sorvelin.convert\n"
            "start = time.perf_counter()\n"
            f"for _ in range({rounds}):\n"
            "    for page in pages:\n"
            "        convert(page)\n"
            f"print((time.perf_counter() - start) * 1e9 / ({rounds} * len(pages)))\n")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, check=True, text=True, env=environment)
    return float(done.stdout)


def bench_loop(build: Path) -> None:
    pages = small_pages()
    rounds = 2000
    sizes = sorted(len(page) for page in pages)
    print(f"loop: {len(pages)} pages of {sizes[0]} to {sizes[-1]} bytes, {rounds} rounds")
    with tempfile.TemporaryDirectory() as folder:
        names = []
        for i, page in enumerate(pages):
            path = Path(folder) / f"p{i}.htm"
            path.write_bytes(page)
            names.append(str(path))
        for label, extra in (("default heap", {}), ("heap kept", {"GLIBC_TUNABLES": KEEP_HEAP})):
            environment = dict(os.environ, **extra)

            def engine() -> float:
                done = subprocess.run([str(build / "bench/page_loop"), str(rounds), *names], capture_output=True,
                                      check=True, text=True, env=environment)
                return float(done.stdout)

            # Runs in pairs, each pair's ratio: a busy machine slows both alike.
            pairs = [(engine(), python_loop(build, names, rounds, environment)) for _ in range(7)]
            engine_ns = min(e for e, _ in pairs)
            python_ns = min(p for _, p in pairs)
            ratio = statistics.median(p / e for e, p in pairs)
            print(f"  {label:12s} engine alone {engine_ns / 1000:6.1f} us/page, sorvelin.convert "
                  f"{python_ns / 1000:6.1f} us/page (best of 7); median of the pairs {(ratio - 1) * 100:+.1f}%")


def bench_threads() -> None:
    import sorvelin

    pages = small_pages() * 1000
    cores = os.cpu_count() or 1
    serial = None
    print(f"threads: {len(pages)} small pages")
    for threads in sorted({1, 2, 4, cores}):
        def run() -> float:
            # Each thread converts its own share in a loop of its own.
            def share(index: int) -> None:
                for page in pages[index::threads]:
                    sorvelin.convert(page)
            start = time.perf_counter()
            with ThreadPoolExecutor(threads) as pool:
                list(pool.map(share, range(threads)))
            return time.perf_counter() - start
        seconds = best(3, run)
        serial = serial or seconds
        print(f"  {threads:2d} threads {len(pages) / seconds:9.0f} pages/s  (x{serial / seconds:.2f})")


def bench_cluster(build: Path) -> None:
    pages = small_pages()
    count = 20000
    cores = os.cpu_count() or 1
    with tempfile.TemporaryDirectory() as folder:
        site = Path(folder) / "site"
        for i in range(count):
            path = site / f"{i // 500}" / f"page{i}.htm"
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(pages[i % len(pages)])
        one = Path(folder) / "one.htm"
        one.write_bytes(pages[0])
        environment = dict(os.environ, PYTHONPATH=str(build / "python"))

        def timed(command, source) -> float:
            out = Path(folder) / "out"
            shutil.rmtree(out, ignore_errors=True)
            start = time.perf_counter()
            subprocess.run([*command, "-o", str(out), str(source)], check=True, capture_output=True, env=environment)
            return time.perf_counter() - start

        batch = [str(build / "cli/sorvelin-convert"), "--batch", "-q"]
        cluster = [sys.executable, "-m", "sorvelin.distributed", "--workers", str(cores), "-q"]
        batch_seconds = best(3, lambda: timed(batch, site))
        cluster_seconds = best(3, lambda: timed(cluster, site))
        start_seconds = best(3, lambda: timed(cluster, one))
    print(f"cluster: {count} small pages in a folder, {cores} cores")
    print(f"  sorvelin-convert --batch          {batch_seconds:6.2f} s  {count / batch_seconds:8.0f} pages/s")
    print(f"  sorvelin.distributed, {cores} workers  {cluster_seconds:6.2f} s  {count / cluster_seconds:8.0f} pages/s"
          f"  (x{cluster_seconds / batch_seconds:.2f} the time)")
    steady = cluster_seconds - start_seconds
    print(f"  of which starting and stopping the cluster {start_seconds:.2f} s; the rest "
          f"{count / steady:.0f} pages/s (x{steady / batch_seconds:.2f})")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", type=Path, default=ROOT / "build")
    parser.add_argument("parts", nargs="*", choices=["loop", "threads", "cluster"], default=[])
    arguments = parser.parse_args()
    sys.path.insert(0, str(arguments.build / "python"))
    for part in arguments.parts or ["loop", "threads", "cluster"]:
        if part == "loop":
            bench_loop(arguments.build)
        elif part == "threads":
            bench_threads()
        else:
            bench_cluster(arguments.build)


if __name__ == "__main__":
    main()
