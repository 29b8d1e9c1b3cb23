"""Convert pages like ``sorvelin-convert --batch``, on a Dask cluster.

    python3 -m sorvelin.distributed [--scheduler ADDRESS | --workers N]
        [--threads-per-worker N] [--resume] [SETTINGS] -o DIR [--report FILE] SOURCE...

The sources travel as shards, not their pages: each archive file is one
shard and a folder is cut into shards of a few thousand pages. This process
settles the pages' names across shards (names only); a worker opens its
shard itself, by a path that every worker sees, converts it with the batch's
own code on its threads and writes its outputs under DIR, each to a
temporary name renamed when whole. Each finished shard is listed in
DIR/.sorvelin-manifest.jsonl, so that ``--resume`` converts only the rest.
The outputs, the report and the exit status are those of ``--batch``.

Records to one file or to standard output, and a page on standard input,
cannot be shared out: then this process reads the pages, sends them to the
workers in batches and writes the outputs itself.
"""

from __future__ import annotations

import argparse
import atexit
import hashlib
import json
import logging
import os
import random
import shutil
import tempfile
import signal
import stat
import sys
import threading
import time
import warnings
from typing import Any, BinaryIO, Dict, List, Optional, Sequence, Tuple

import sorvelin
from sorvelin import _settings, _sorvelin

EXIT_COMPLETED = 0
EXIT_FAILED = 1
EXIT_USAGE = 2

PROGRAM = "python3 -m sorvelin.distributed"
PROGRAM_NAME = "sorvelin.distributed"

# Pages per batch grow from the first size to the last: small batches at the
# start give every worker work at once, larger ones later keep the cost of a
# task (a few milliseconds of scheduling) small beside its conversions.
FIRST_BATCH_PAGES = 16
LAST_BATCH_PAGES = 256
# Dask warns of task arguments over 1 MB; a page larger than that travels
# alone in its batch.
BATCH_BYTES = 900_000
# Batches sent ahead per worker thread, so that none waits for the next.
BATCHES_PER_THREAD = 2

# A folder's pages per shard: enough that a shard's cost (a task, a report
# file, a line of the manifest) is small beside its conversions, few enough
# that a folder keeps many workers busy.
SHARD_PAGES = 2000
MANIFEST = ".sorvelin-manifest.jsonl"
SHARD_REPORTS = ".sorvelin-shards"
TEMPORARY_PREFIX = ".sorvelin-tmp-"
# How often a worker converting a shard asks whether the run was stopped.
STOP_POLL_SECONDS = 0.2
# How long a stopped run waits for the shards in progress to stop.
STOP_WAIT_SECONDS = 60
# How often this process looks for shards done and for a stop signal.
POLL_SECONDS = 0.05
# How long the scheduler may be away before the run ends without it.
SCHEDULER_LOST_SECONDS = 20


def convert_batch(settings: Dict[str, Any], pages: List[Tuple[bytes, bytes, bytes]]) -> List[sorvelin.Result]:
    """The task a worker runs: converts each (bytes, http_charset, url) triple."""
    convert = sorvelin.convert
    return [convert(data, http_charset=charset or None, url=url.decode("utf-8", "replace") or None, **settings)
            for data, charset, url in pages]


def worker_version() -> str:
    return sorvelin.__version__


class BatchSizes:
    """Pages per batch: FIRST_BATCH_PAGES, doubled after each round of one
    batch per worker thread, up to LAST_BATCH_PAGES."""

    def __init__(self, threads: int) -> None:
        self.threads = max(1, threads)
        self.pages = FIRST_BATCH_PAGES
        self.sent = 0

    def next(self) -> int:
        pages = self.pages
        self.sent += 1
        if self.sent % self.threads == 0:
            self.pages = min(LAST_BATCH_PAGES, self.pages * 2)
        return pages


class HelpFormatter(argparse.HelpFormatter):
    """Fills each line of a text as a paragraph of its own, and keeps the
    lines that start with spaces (examples) as they are, whole."""

    def _fill_text(self, text: str, width: int, indent: str) -> str:
        return "\n".join(line if line.startswith("  ") else super(HelpFormatter, self)._fill_text(line, width, indent)
                         for line in text.split("\n"))


def parse_arguments(argv: Optional[Sequence[str]]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        prog=PROGRAM,
        description="Converts the pages of every SOURCE (a page, a folder, or an archive such as a zip, tar, 7z or "
        "LZH file or a WARC) like sorvelin-convert --batch, spread over a Dask cluster: each archive is one shard "
        "and a folder is cut into shards of 2000 pages, which the workers open, convert and write themselves. "
        "The SOURCEs and DIR must be on a file system that every worker sees by the same paths (relative paths "
        "are taken from the folder this command runs in).",
        epilog="Each finished shard is listed in DIR/.sorvelin-manifest.jsonl, its report in "
        "DIR/.sorvelin-shards/; --resume converts only the shards not listed or changed. A shard whose worker dies "
        "runs again on another; one that fails on two is reported failed. Ctrl-C, SIGTERM, SIGHUP and SIGQUIT stop "
        "the batch: the texts already written stay. Exit status: 0 when every page completed, 1 when any did not, "
        "2 for bad usage, 128 + the signal's number when stopped (130 for Ctrl-C).\n"
        "Example, and the same again after a stop:\n"
        "  python3 -m sorvelin.distributed --workers 8 --threads-per-worker 1 \\\n"
        "      -o out/ --report report.jsonl crawl/*.warc.gz\n"
        "  python3 -m sorvelin.distributed --workers 8 --resume \\\n"
        "      -o out/ --report report.jsonl crawl/*.warc.gz",
        formatter_class=HelpFormatter)
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="join the running cluster of this scheduler (tcp://host:8786); an address that "
                       "cannot be one is bad usage")
    where.add_argument("--workers", metavar="N", type=positive_int,
                       help="start a cluster of N worker processes on this machine (default: one per core)")
    _settings.add_arguments(parser)
    parser.add_argument("-o", "--output", metavar="DIR", required=True,
                        help="the folder the texts are written to; with --format jsonl or wet: - (standard "
                        "output), a file (.gz: compressed) or a folder of shards, one per SOURCE")
    parser.add_argument("--format", choices=("text", "jsonl", "wet"), default="text",
                        help="text (the default: the tree of texts), jsonl (one JSON line per page) or wet "
                        "(WARC conversion records), as sorvelin-convert --batch --format writes them")
    parser.add_argument("--report", metavar="FILE",
                        help="write one JSON line per page to FILE (- for standard output); FILE is replaced "
                        "whole once pages are converted, and may not be a SOURCE or lie in one")
    parser.add_argument("--verbose", action="store_true", help="tell which input encoding each page was read in and "
                        "why")
    parser.add_argument("-q", "--quiet", action="store_true", help="no summary when every page completed")
    parser.add_argument("--threads-per-worker", metavar="N", type=positive_int,
                        help="threads that convert a shard on each worker (default: the worker machine's cores "
                        "shared among the workers there)")
    parser.add_argument("--shard-pages", metavar="N", type=positive_int, default=SHARD_PAGES,
                        help=f"a folder's pages per shard (default {SHARD_PAGES}); with --format jsonl or wet a "
                        "folder is one shard, as its records make one file")
    parser.add_argument("--resume", action="store_true",
                        help="skip the shards that DIR/.sorvelin-manifest.jsonl lists as done, whose SOURCE and "
                        "settings are unchanged and whose outputs are whole; convert the rest")
    parser.add_argument("sources", metavar="SOURCE", nargs="+", help="a page, a folder or an archive (- for "
                        "standard input)")
    arguments = parser.parse_args(argv)
    arguments.settings = _settings.settings_of(arguments)
    if arguments.format != "text":
        # The records' texts are UTF-8 with LF, whatever the output's settings.
        arguments.settings.update(output_encoding="utf-8", newline="lf")
        if arguments.output == "-" and arguments.report == "-":
            parser.error("the records and the report cannot both go to standard output")
    try:
        _sorvelin._check_settings(**arguments.settings)
    except (TypeError, ValueError) as error:
        parser.error(str(error))
    return arguments


def positive_int(text: str) -> int:
    try:
        value = int(text, 10)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError(f"expected a whole number from 1, not {text!r}")
    return value


class Stopped(BaseException):
    """Ctrl-C or a stop signal: the batch ends as the command line's does."""

    def __init__(self, signal_number: int) -> None:
        super().__init__(signal_number)
        self.signal_number = signal_number


class StopSignals:
    """Ctrl-C, SIGTERM, SIGHUP and SIGQUIT, noted rather than raised: an
    exception raised from a handler can land in Dask's own code, in a
    finaliser whose exceptions are dropped, and be lost."""

    def __init__(self) -> None:
        self.signal_number: Optional[int] = None
        for name in ("SIGINT", "SIGTERM", "SIGHUP", "SIGQUIT"):
            if hasattr(signal, name):
                signal.signal(getattr(signal, name), self.note)

    def note(self, signal_number: int, _frame: Any) -> None:
        if self.signal_number is None:
            self.signal_number = signal_number

    def check(self) -> None:
        if self.signal_number is not None:
            raise Stopped(self.signal_number)


def note(text: str) -> None:
    print(f"{PROGRAM_NAME}: {text}", file=sys.stderr, flush=True)


def printable(name: str) -> str:
    """A name as it may be shown on a terminal, its control bytes as %XX."""
    return _sorvelin._escape_controls(os.fsencode(name))


def scheduler_problem(address: str) -> Optional[str]:
    """Why ADDRESS cannot be a scheduler's address, before any connection."""
    from distributed.comm.addressing import get_address_host_port

    try:
        _, port = get_address_host_port(address)
    except (ValueError, TypeError) as error:
        return f"bad scheduler address {printable(address)}: {error}"
    if not 0 < port < 65536:
        return f"bad scheduler address {printable(address)}: port {port} is out of range"
    return None


class ReportFile:
    """The report, written to a temporary file beside its path and renamed
    into place by commit(), so that an old report is only ever replaced by a
    whole one and is not touched at all when no page was converted."""

    def __init__(self, path: str) -> None:
        folder, name = os.path.split(path)
        self.path = path
        # A device or a pipe is written where it is: renamed over, /dev/null
        # would become a file of reports.
        try:
            place = os.stat(path)
        except OSError:
            place = None
        if place is not None and not stat.S_ISREG(place.st_mode) and not stat.S_ISDIR(place.st_mode):
            self.temporary: Optional[str] = None
            self.stream: BinaryIO = open(path, "wb")
            return
        for _ in range(100):
            temporary = os.path.join(folder, f".{name}.sorvelin-{random.randrange(1000000)}.tmp")
            try:
                fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666)
            except FileExistsError:
                continue
            self.temporary = temporary
            self.stream = os.fdopen(fd, "wb")
            return
        raise FileExistsError(f"no temporary name beside {path}")

    def commit(self) -> bool:
        try:
            self.stream.close()
            if self.temporary is not None:
                os.replace(self.temporary, self.path)
        except OSError:
            self.discard()
            return False
        self.temporary = None
        return True

    def discard(self) -> None:
        try:
            self.stream.close()
        except OSError:
            pass
        if self.temporary is not None:
            try:
                os.unlink(self.temporary)
            except OSError:
                pass
            self.temporary = None


def end_run(output: Any, report_file: Optional[ReportFile], converting: bool, client: Any, cluster: Any) -> None:
    """Clears the progress, lets the cluster go, and discards the report's
    temporary file when no page was converted: the report is only replaced
    once pages have been."""
    output.clear()
    if report_file is not None and not converting:
        report_file.discard()
    if client is not None:
        client.close()
    if cluster is not None:
        cluster.close()


def report_whole(report_file: Optional[ReportFile], report: Any, converting: bool, path: Optional[str]) -> bool:
    """Puts the report in place (or flushes it to standard output); False,
    told on standard error, when it could not be written whole."""
    written = True
    if report_file is not None and converting:
        written = report_file.commit()
    elif report is sys.stdout.buffer:
        try:
            report.flush()
        except OSError:
            written = False
    if not written:
        note(f"the report {printable(path or '')} could not be written whole")
    return written


class Output:
    """What the command line's batch tells besides the outputs: the report
    lines, the pages that did not complete on standard error, and the
    progress bar on a terminal."""

    def __init__(self, report: Optional[BinaryIO]) -> None:
        self.report = report
        self.bar = sys.stderr.isatty()
        self.start = time.monotonic()
        self.last = 0.0
        self.visible = False

    def pages(self, reports: List[Tuple[bytes, List[str]]]) -> None:
        for line, notes in reports:
            if self.report is not None:
                self.report.write(line + b"\n")
            for text in notes:
                self.clear()
                note(text)

    def progress(self, done: int, found: int, all_found: bool) -> None:
        if not self.bar:
            return
        now = time.monotonic()
        if now - self.last < 0.1:
            return
        self.last = now
        sys.stderr.write("\r\033[K" + _sorvelin._progress_text(done, found, all_found, now - self.start))
        sys.stderr.flush()
        self.visible = True

    def clear(self) -> None:
        if self.visible:
            sys.stderr.write("\r\033[K")
            sys.stderr.flush()
            self.visible = False


def cluster_threads(client: Any) -> int:
    workers = client.scheduler_info().get("workers", {})
    return max(1, sum(info.get("nthreads", 1) for info in workers.values()))


def convert_on(client: Any, batch: Any, settings: Dict[str, Any], output: Output, stop: StopSignals) -> None:
    """Sends the pages to the cluster and settles them as results come back."""
    from distributed import as_completed

    threads = cluster_threads(client)
    sizes = BatchSizes(threads)
    window = BATCHES_PER_THREAD * threads
    running = as_completed(with_results=True, raise_errors=False)
    in_flight: Dict[str, Tuple[Any, List[int]]] = {}
    reading = True

    def settle() -> None:
        output.pages(batch.reports())
        output.progress(batch.done, batch.found, not reading)

    try:
        while reading or in_flight:
            stop.check()
            while reading and len(in_flight) < window:
                jobs = batch.next_batch(sizes.next(), BATCH_BYTES)
                if jobs is None:
                    reading = False
                    break
                if not jobs:
                    continue
                sequences = [sequence for sequence, _, _, _ in jobs]
                future = client.submit(convert_batch, settings,
                                       [(data, charset, url) for _, data, charset, url in jobs], pure=False)
                in_flight[future.key] = (future, sequences)
                running.add(future)
                settle()
            if in_flight:
                done = running.next_batch(block=False)
                if not done:
                    time.sleep(0.002)  # a short wait, so that a stop signal is seen soon
                for future, results in done:
                    _, sequences = in_flight.pop(future.key)
                    if future.status == "error":
                        _, error, _ = results
                        batch.fail(sequences, f"the cluster could not convert the page: {error!r}")
                    else:
                        batch.finish(sequences, results)
            settle()
    except Stopped:
        # Pages written stay; those sent and not yet written are cancelled.
        client.cancel([future for future, _ in in_flight.values()])
        batch.cancel()
        output.pages(batch.reports())
        raise


def file_digest(path: bytes) -> Optional[str]:
    """The SHA-256 of a file, in hex; None when it cannot be read."""
    digest = hashlib.sha256()
    try:
        with open(path, "rb") as stream:
            for block in iter(lambda: stream.read(1 << 20), b""):
                digest.update(block)
    except OSError:
        return None
    return digest.hexdigest()


def write_whole(path: bytes, data: bytes) -> None:
    """Writes a file under a temporary name and renames it into place, so
    that its name only ever holds a whole file. It is not synced: the
    manifest lists it with its digest, which --resume checks."""
    folder = os.path.dirname(path)
    fd, temporary = tempfile.mkstemp(prefix=os.fsencode(TEMPORARY_PREFIX), dir=folder)
    try:
        with os.fdopen(fd, "wb") as stream:
            stream.write(data)
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise


def can_open(cwd: str, source: bytes) -> Optional[str]:
    """The task that tells whether a worker sees a SOURCE: why not, or None."""
    try:
        os.chdir(cwd)
        if os.path.isdir(source):
            os.listdir(source)
        else:
            os.close(os.open(source, os.O_RDONLY | os.O_CLOEXEC))
    except OSError as error:
        return error.strerror or str(error)
    return None


def list_shard(cwd: str, source: bytes) -> bytes:
    """The task that reads an archive's page names, for the names across shards."""
    os.chdir(cwd)
    return _sorvelin._list_pages(source)


def outputs_whole(output_folder: bytes, outputs: List[List[str]]) -> bool:
    digests = _sorvelin._file_digests([os.path.join(output_folder, os.fsencode(name)) for name, _ in outputs])
    return all(found == digest for found, (_, digest) in zip(digests, outputs))


def worker_threads() -> int:
    """A worker's share of its machine's cores."""
    try:
        from distributed import get_worker

        threads = get_worker().state.nthreads
    except (ImportError, ValueError, AttributeError):
        threads = 1
    return max(1, (os.cpu_count() or 1) // max(1, threads))


def stop_requested(name: str) -> bool:
    from distributed import Event

    try:
        return Event(name).is_set()
    except Exception:  # a scheduler that is gone stops nothing here; the run is over anyway
        return False


def convert_shard(task: Dict[str, Any]) -> Dict[str, Any]:
    """The task a worker runs: one shard opened, converted and written under
    the output folder. A shard the manifest lists whose outputs are whole is
    left as it is."""
    os.chdir(task["cwd"])
    folder = task["output_folder"]
    if task.get("expected") is not None and outputs_whole(folder, task["expected"]):
        return {"done": True, "reused": True}
    if stop_requested(task["stop"]):
        return {"done": False, "report": b"", "notes": [], "counts": (0, 0, 0, 0, 0), "outputs": []}
    os.makedirs(folder, exist_ok=True)
    records = task["format"] != "text"
    records_folder = tempfile.mkdtemp(prefix=os.fsencode(TEMPORARY_PREFIX), dir=folder) if records else b""
    try:
        shard = _sorvelin._Shard(task["source"], part=task["part"], first=task["first"], count=task["count"],
                                 output_folder=folder, report=task["report"], sources=task["sources"],
                                 taken=task["taken"], settings=task["settings"], format=task["format"],
                                 settings_text=task["settings_text"], records_folder=records_folder,
                                 records_rejected=task["records_rejected"],
                                 jobs=task["jobs"] or worker_threads(), max_memory=task["max_memory"],
                                 verbose=task["verbose"])
        result: Dict[str, Any] = {}

        def run() -> None:
            result["value"] = shard.run()

        converting = threading.Thread(target=run, name="sorvelin-shard", daemon=True)
        converting.start()
        stopped = False
        while converting.is_alive():
            converting.join(STOP_POLL_SECONDS)
            if not stopped and converting.is_alive() and stop_requested(task["stop"]):
                shard.cancel()
                stopped = True
        counts, report, notes, written, records_error = result["value"]
        outputs = [[os.fsdecode(os.path.relpath(path, folder)), digest]
                   for path, digest in zip(written, _sorvelin._file_digests(written))]
        if records:
            # The records' file is renamed into place whole, under the name
            # a folder of shards gives it.
            for name in sorted(os.listdir(records_folder)):
                path = os.path.join(records_folder, name)
                outputs.append([os.fsdecode(name), file_digest(path)])
                os.replace(path, os.path.join(folder, name))
    finally:
        if records_folder:
            shutil.rmtree(records_folder, ignore_errors=True)
    interrupted = counts[3] > 0 and stopped
    told = {"notes": notes, "counts": list(counts), "records_error": records_error}
    if interrupted:
        # Not a finished shard: not listed, converted again on --resume.
        return {"done": False, "report": report, "notes": notes, "counts": counts, "outputs": outputs,
                "records_error": records_error}
    reports = os.path.join(folder, os.fsencode(SHARD_REPORTS))
    os.makedirs(reports, exist_ok=True)
    # The report lines as they are, for this process to copy; the notes
    # and counts beside them.
    for ending, data in ((".report", report), (".json", json.dumps(told).encode("utf-8"))):
        name = os.path.join(reports, os.fsencode(task["key"] + ending))
        write_whole(name, data)
        outputs.append([os.fsdecode(os.path.relpath(name, folder)), file_digest(name)])
    return {"done": True, "reused": False, "counts": counts, "outputs": outputs}


class Shard:
    """One shard of the run as this process plans it."""

    def __init__(self, index: int, source: bytes, part: bool, first: int = 0, count: int = 0,
                 fingerprint: str = "", pages: Optional[bytes] = None, found: int = 0) -> None:
        self.index = index
        self.source = source
        self.part = part
        self.first = first
        self.count = count
        self.fingerprint = fingerprint
        self.pages = pages  # names, where known, packed
        self.found = found  # pages, where known
        self.key = hashlib.sha256(repr((source, first, count)).encode()).hexdigest()[:24]
        self.taken: List[Tuple[bytes, bytes]] = []
        self.records_rejected = ""
        self.settings = ""
        self.result: Optional[Dict[str, Any]] = None
        self.failed: Optional[Tuple[bytes, List[str]]] = None  # the report of a shard the cluster could not convert
        self.counts: Tuple[int, ...] = (0, 0, 0, 0, 0)

    def identity(self) -> Dict[str, Any]:
        """What the manifest keeps of the shard's SOURCE, to tell whether it changed."""
        identity: Dict[str, Any] = {"shard": self.key, "source": os.fsdecode(self.source), "first": self.first,
                                    "count": self.count, "settings": self.settings}
        if self.part:
            identity["fingerprint"] = self.fingerprint
        else:
            try:
                status = os.stat(self.source)
                identity.update(size=status.st_size, mtime=status.st_mtime_ns)
            except OSError:
                identity.update(size=None, mtime=None)
        return identity


def plan_shards(sources: List[bytes], records: bool, shard_pages: int) -> List[Shard]:
    shards: List[Shard] = []
    for source in sources:
        if os.path.isdir(source):
            # In a record format a folder's records make one file, so the
            # folder is one shard.
            for first, count, fingerprint, pages, found in _sorvelin._split_folder(
                    source, 0 if records else shard_pages, not records):
                shards.append(Shard(len(shards), source, True, first, count, fingerprint,
                                    pages if not records else None, found))
        else:
            shards.append(Shard(len(shards), source, False))
    return shards


def read_manifest(path: bytes) -> Dict[str, Dict[str, Any]]:
    """The shards a manifest lists as done; a torn last line is no shard."""
    entries: Dict[str, Dict[str, Any]] = {}
    try:
        with open(path, "rb") as stream:
            for line in stream:
                try:
                    entry = json.loads(line)
                except ValueError:
                    continue
                if isinstance(entry, dict) and isinstance(entry.get("shard"), str):
                    entries[entry["shard"]] = entry
    except OSError:
        pass
    return entries


class Manifest:
    """DIR/.sorvelin-manifest.jsonl, a line appended and synced as each shard finishes."""

    def __init__(self, path: bytes, resume: bool) -> None:
        self.entries = read_manifest(path) if resume else {}
        flags = os.O_WRONLY | os.O_CREAT | os.O_APPEND | os.O_CLOEXEC | (0 if resume else os.O_TRUNC)
        self.fd = os.open(path, flags, 0o666)
        if resume:
            # A torn last line ends here, so that the next line starts a line of its own.
            size = os.fstat(self.fd).st_size
            if size:
                with open(path, "rb") as stream:
                    stream.seek(size - 1)
                    if stream.read(1) != b"\n":
                        os.write(self.fd, b"\n")

    def done(self, shard: Shard) -> Optional[Dict[str, Any]]:
        """The shard's entry when the manifest lists it with its SOURCE and settings unchanged."""
        entry = self.entries.get(shard.key)
        if entry is None:
            return None
        identity = shard.identity()
        if any(entry.get(field) != value for field, value in identity.items()):
            return None
        return entry

    def add(self, shard: Shard, outputs: List[List[str]], counts: Sequence[int]) -> None:
        entry = shard.identity()
        entry.update(outputs=outputs, counts=list(counts))
        os.write(self.fd, json.dumps(entry).encode("utf-8") + b"\n")
        os.fsync(self.fd)

    def close(self) -> None:
        os.close(self.fd)


def sweep_temporaries(output_folder: bytes) -> None:
    """What the workers that died left under temporary names."""
    for folder in (output_folder, os.path.join(output_folder, os.fsencode(SHARD_REPORTS))):
        try:
            names = os.listdir(folder)
        except OSError:
            continue
        for name in names:
            if name.startswith(os.fsencode(TEMPORARY_PREFIX)):
                path = os.path.join(folder, name)
                if os.path.isdir(path) and not os.path.islink(path):
                    shutil.rmtree(path, ignore_errors=True)
                else:
                    try:
                        os.unlink(path)
                    except OSError:
                        pass


def submit(client: Any, function: Any, *args: Any) -> Any:
    """Submits a task from a small function: Dask keeps the source of the
    function that submits, read anew for each task."""
    return client.submit(function, *args, pure=False, retries=1)


def shard_problem(error: BaseException) -> str:
    from distributed import KilledWorker

    if isinstance(error, KilledWorker):
        return "the cluster could not convert the shard: the workers that ran it died"
    return f"the cluster could not convert the shard: {error!r}"


def convert_shards(client: Any, arguments: argparse.Namespace, sources: List[bytes], output: "Output",
                   stop: StopSignals) -> Tuple[List[int], str, bool, bool]:
    """Plans the shards, has the workers convert those not done, and hands
    the report lines and notes out in SOURCE order: the counts, the records'
    error, whether the run was stopped, and whether the scheduler was lost."""
    from distributed import Event, as_completed

    # A scheduler that goes away is told in one line below, not in the
    # client's tracebacks of its attempts to reconnect.
    for name in ("distributed.client", "distributed.utils", "tornado.application", "asyncio"):
        logging.getLogger(name).setLevel(logging.CRITICAL)
    records = arguments.format != "text"
    folder = os.fsencode(arguments.output)
    cwd = os.getcwd()
    report = os.fsencode(arguments.report) if arguments.report not in (None, "-") else b""
    os.makedirs(folder, exist_ok=True)
    sweep_temporaries(folder)
    manifest = Manifest(os.path.join(folder, os.fsencode(MANIFEST)), arguments.resume)
    stop_name = f"sorvelin-stop-{os.getpid()}-{random.randrange(1 << 30)}"
    stop_event = Event(stop_name, client=client)
    shards = plan_shards(sources, records, arguments.shard_pages)
    names = _sorvelin._ShardNames(folder, sources, report) if not records and len(shards) > 1 else None
    # What a shard's outputs and report depend on besides its SOURCE; of the
    # other SOURCEs only those inside DIR, whose files no page may take.
    inside = os.path.realpath(folder) + b"/"
    settings = {"settings": arguments.settings, "format": arguments.format, "output": arguments.output,
                "report": arguments.report, "verbose": arguments.verbose, "version": sorvelin.__version__,
                "sources_inside": [os.fsdecode(source) for source in sources
                                   if os.path.realpath(source).startswith(inside)]}
    settings_text_ = settings_text(arguments)
    if records:
        # A later source whose shard's name an earlier one took is rejected, as in one batch.
        owners: Dict[bytes, bytes] = {}
        for shard in shards:
            name = _sorvelin._shard_file_name(shard.source, arguments.format)
            owner = owners.setdefault(name, shard.source)
            if owner != shard.source:
                shard.records_rejected = (f"the output name {os.fsdecode(name)} is taken by the source "
                                          f"{os.fsdecode(owner)}")
    listing: Dict[str, Shard] = {}
    futures = as_completed(with_results=True, raise_errors=False)
    if names is not None:
        for shard in shards:
            if shard.pages is not None:
                continue
            if not os.path.exists(shard.source):
                shard.pages = b""
            else:
                future = submit(client, list_shard, cwd, shard.source)
                listing[future.key] = shard
                futures.add(future)
    running: Dict[str, Shard] = {}
    settled = 0
    found = sum(shard.found for shard in shards)
    done_pages = 0
    max_memory = getattr(arguments, "worker_memory", 0)
    jobs = arguments.threads_per_worker or getattr(arguments, "local_threads", 0)
    stopped = False
    deadline = 0.0
    lost_since: Optional[float] = None
    lost = False

    def send(shard: Shard) -> None:
        entry = manifest.done(shard) if arguments.resume else None
        task = {"cwd": cwd, "output_folder": folder, "source": shard.source, "part": shard.part,
                "first": shard.first, "count": shard.count, "report": report, "sources": sources,
                "taken": shard.taken, "settings": arguments.settings, "format": arguments.format,
                "settings_text": settings_text_, "records_rejected": shard.records_rejected, "jobs": jobs,
                "max_memory": max_memory, "verbose": arguments.verbose, "key": shard.key, "stop": stop_name,
                "expected": entry["outputs"] if entry is not None else None}
        if entry is not None:
            shard.counts = tuple(entry.get("counts", (0, 0, 0, 0, 0)))
        future = submit(client, convert_shard, task)
        running[future.key] = shard
        futures.add(future)

    try:
        while (settled < len(shards) and not stopped) or running or listing:
            # Shards are settled in SOURCE order, each once the names of
            # those before it are known.
            while settled < len(shards) and not stopped:
                shard = shards[settled]
                if names is not None:
                    if shard.pages is None:
                        break
                    shard.taken = names.settle(shard.index, shard.pages)
                shard.settings = hashlib.sha256(json.dumps({**settings, "taken": [
                    (os.fsdecode(a), os.fsdecode(b)) for a, b in shard.taken],
                    "records_rejected": shard.records_rejected}, sort_keys=True).encode()).hexdigest()
                send(shard)
                settled += 1
            if stop.signal_number is not None and not stopped:
                # The shards in progress stop and tell what they wrote; the
                # others start and end at once.
                stopped = True
                stop_event.set()
                listing.clear()
                deadline = time.monotonic() + STOP_WAIT_SECONDS
            if stopped and time.monotonic() > deadline:
                break
            # A scheduler gone for good leaves its tasks unfinished for ever:
            # the shards done are reported, and --resume goes on from them.
            if client.status == "running":
                lost_since = None
            elif lost_since is None:
                lost_since = time.monotonic()
            elif time.monotonic() - lost_since > SCHEDULER_LOST_SECONDS:
                lost = True
            if lost:
                break
            batch = futures.next_batch(block=False)
            if not batch:
                time.sleep(POLL_SECONDS)
                continue
            for future, value in batch:
                if future.key in listing:
                    shard = listing.pop(future.key)
                    shard.pages = value if future.status != "error" else b""
                    continue
                shard = running.pop(future.key, None)
                if shard is None:
                    continue
                if future.status not in ("finished", "error"):
                    # Cancelled by a scheduler that went away: the shard is not done.
                    lost = not stopped
                    continue
                if future.status == "error":
                    _, error, _ = value
                    lines, notes_, counts = _sorvelin._failed_reports(shard.pages or b"", folder, shard.source,
                                                                      shard_problem(error))
                    shard.failed = (lines, notes_)
                    shard.counts = counts
                elif value["done"]:
                    if not value.get("reused"):
                        shard.counts = tuple(value["counts"])
                        manifest.add(shard, value["outputs"], shard.counts)
                    shard.result = value
                else:
                    shard.failed = (value["report"], value["notes"])
                    shard.counts = tuple(value["counts"])
                    if value["report"]:
                        shard.result = value
                done_pages += sum(shard.counts)
            output.progress(done_pages, max(found, done_pages), settled == len(shards) and not listing)
    finally:
        manifest.close()
        sweep_temporaries(folder)
    totals = [0, 0, 0, 0, 0]
    records_error = ""
    output.clear()
    for shard in shards:
        if shard.failed is not None:
            lines, notes_ = shard.failed
        elif shard.result is not None:
            kept = os.path.join(folder, os.fsencode(SHARD_REPORTS), os.fsencode(shard.key))
            try:
                with open(kept + b".json", "rb") as stream:
                    told = json.load(stream)
                lines = b""
                if output.report is not None:
                    with open(kept + b".report", "rb") as stream:
                        lines = stream.read()
            except (OSError, ValueError) as error:
                told, lines = {"notes": [], "records_error": f"the report of a shard is lost: {error}"}, b""
            notes_ = told["notes"]
            records_error = records_error or told.get("records_error", "")
        else:
            continue
        for index, value in enumerate(shard.counts):
            totals[index] += value
        if output.report is not None and lines:
            output.report.write(lines)
        for text in notes_:
            note(text)
    return totals, records_error, stopped, lost


def connect(arguments: argparse.Namespace, stop: StopSignals) -> Tuple[Any, Any]:
    """start_client on a thread of its own, so that a stop signal ends the
    wait for a scheduler that does not answer (the signal is only seen on
    this, the main, thread)."""
    result: Dict[str, Any] = {}

    def start() -> None:
        try:
            result["client"] = start_client(arguments)
        except BaseException as error:  # handed to the main thread as it is
            result["error"] = error

    starting = threading.Thread(target=start, name="sorvelin-connect", daemon=True)
    starting.start()
    while starting.is_alive():
        starting.join(0.05)
        stop.check()
    if "error" in result:
        raise result["error"]
    return result["client"]


def start_client(arguments: argparse.Namespace) -> Tuple[Any, Any]:
    from distributed import Client, LocalCluster

    if arguments.scheduler:
        return Client(arguments.scheduler, timeout="10s"), None
    import dask

    # A shard whose worker died is run again on another; one whose second
    # worker dies too is reported failed rather than tried on every worker.
    dask.config.set({"distributed.scheduler.allowed-failures": 1})
    workers = arguments.workers or os.cpu_count() or 1
    if not arguments.threads_per_worker:
        arguments.local_threads = max(1, (os.cpu_count() or 1) // workers)
    try:
        memory = os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
    except (ValueError, OSError):
        memory = 0
    # The batch's memory budget, a quarter of the machine's, shared among its workers.
    arguments.worker_memory = memory // 4 // workers
    # The workers import this very package, wherever this process found it.
    package_parent = os.path.dirname(os.path.dirname(os.path.abspath(sorvelin.__file__)))
    path = os.pathsep.join(filter(None, [package_parent, os.environ.get("PYTHONPATH")]))
    # Without a dashboard the scheduler still serves a few HTTP routes, on
    # port 8787 unless told otherwise; any free port keeps another cluster on
    # this machine from making it warn on standard error.
    # Pages sent one by one are converted on Dask's threads; a shard on the
    # batch's own, one Dask thread per worker.
    dask_threads = getattr(arguments, "dask_threads", 1)
    # The workers' scratch folders in one of this run's own, so that no
    # other run's stale folders are found (and told of) and none stays.
    workspace = tempfile.mkdtemp(prefix="sorvelin-dask-")
    atexit.register(shutil.rmtree, workspace, True)
    cluster = LocalCluster(n_workers=workers, threads_per_worker=dask_threads, local_directory=workspace,
                           processes=True, dashboard_address=None, scheduler_kwargs={"dashboard_address": ":0"},
                           silence_logs=logging.CRITICAL, env={"PYTHONPATH": path})
    return Client(cluster), cluster


def check_workers(client: Any) -> Optional[str]:
    """Every worker must convert with this very version, or outputs would differ."""
    try:
        versions = client.run(worker_version)
    except Exception as error:  # a worker without the package raises ImportError inside
        return f"the workers cannot run sorvelin ({error}); install it on every worker"
    wrong = {worker: version for worker, version in versions.items() if version != sorvelin.__version__}
    if wrong:
        worker, version = next(iter(wrong.items()))
        return f"worker {worker} has sorvelin {version}, this machine {sorvelin.__version__}"
    return None


def settings_text(arguments: argparse.Namespace) -> str:
    """The settings as a WET file's warcinfo names them, as sorvelin-convert does."""
    return _sorvelin._warcinfo_settings(arguments.settings)


def first_source_problem(client: Any, sources: List[bytes]) -> Optional[str]:
    """Why a worker cannot open the first SOURCE that this process can, or None."""
    first = next((source for source in sources if os.path.exists(source)), None)
    if first is None:
        return None
    why = client.submit(can_open, os.getcwd(), first, pure=False).result(timeout=120)
    if why is None:
        return None
    return (f"a worker cannot open the SOURCE {printable(os.fsdecode(first))} ({why}): the SOURCEs and the output "
            f"folder must be on a file system that every worker sees by the same paths")


def main_shards(arguments: argparse.Namespace, sources: List[bytes], report: Optional[BinaryIO],
                report_file: Optional[ReportFile], stop: StopSignals) -> int:
    """The run whose workers open, convert and write the shards themselves."""
    output = Output(report)
    client = cluster = None
    converting = False
    stopped = lost = False
    totals: List[int] = [0, 0, 0, 0, 0]
    records_error = ""
    try:
        client, cluster = connect(arguments, stop)
        stop.check()
        problem = check_workers(client) or first_source_problem(client, sources)
        if problem:
            note(problem)
            return EXIT_FAILED
        converting = True
        totals, records_error, stopped, lost = convert_shards(client, arguments, sources, output, stop)
    except Stopped:
        stopped = True
    except (OSError, TimeoutError) as error:
        if client is not None or not arguments.scheduler:
            raise
        note(f"cannot reach the scheduler {printable(arguments.scheduler)}: {error}")
        return EXIT_FAILED
    finally:
        end_run(output, report_file, converting, client, cluster)
    report_written = report_whole(report_file, report, converting, arguments.report)
    if records_error:
        note(printable(f"the records could not be written whole: {records_error}"))
    if lost:
        note("the scheduler was lost before every shard was converted; --resume converts the rest")
    completed, failed, rejected, cancelled, skipped = totals
    all_completed = failed == rejected == cancelled == 0 and report_written and not records_error and not lost
    if not arguments.quiet or not all_completed or stopped:
        note(_sorvelin._summary(completed, failed, rejected, cancelled, skipped))
    if stopped:
        return 128 + (stop.signal_number or signal.SIGINT)
    return EXIT_COMPLETED if all_completed else EXIT_FAILED


def main(argv: Optional[Sequence[str]] = None) -> int:
    arguments = parse_arguments(argv)
    sources = [os.fsencode(source) for source in arguments.sources]
    # Nothing is opened before the scheduler's address and the report's
    # place are known to be good: a report over a source would destroy it.
    problem = scheduler_problem(arguments.scheduler) if arguments.scheduler is not None else None
    if problem is None and arguments.report not in (None, "-"):
        problem = _sorvelin._report_problem(os.fsencode(arguments.report), sources) or None
    records_file = arguments.format != "text" and arguments.output != "-" and not (
        arguments.output.endswith("/") or os.path.isdir(arguments.output))
    if problem is None and records_file:
        problem = _sorvelin._report_problem(os.fsencode(arguments.output), sources) or None
        if problem is None and arguments.report not in (None, "-") and (
                arguments.report == arguments.output or
                (os.path.exists(arguments.report) and os.path.exists(arguments.output) and
                 os.path.samefile(arguments.report, arguments.output))):
            problem = "the records and the report cannot be the same file"
    # Standard input, and records to one stream, are read and written here.
    shards = "-" not in arguments.sources and not records_file and arguments.output != "-"
    if problem is None and arguments.resume and not shards:
        problem = "--resume needs an output folder (-o DIR) and no SOURCE on standard input"
    if problem:
        note(problem)
        return EXIT_USAGE
    report: Optional[BinaryIO] = None
    report_file: Optional[ReportFile] = None
    if arguments.report == "-":
        report = sys.stdout.buffer
    elif arguments.report is not None:
        try:
            report_file = ReportFile(arguments.report)
        except OSError as error:
            note(f"cannot write the report {printable(arguments.report)}: {error.strerror}")
            return EXIT_USAGE
        report = report_file.stream
    stop = StopSignals()
    warnings.filterwarnings("ignore", message="Large object of size")
    if shards:
        return main_shards(arguments, sources, report, report_file, stop)
    arguments.dask_threads = arguments.threads_per_worker or 1
    batch = _sorvelin._Batch(sources, os.fsencode(arguments.output),
                             report=os.fsencode(arguments.report) if report_file is not None else b"",
                             verbose=arguments.verbose, output_encoding=arguments.output_encoding,
                             format=arguments.format, settings=settings_text(arguments))
    output = Output(report)
    stopped: Optional[Stopped] = None
    client = cluster = None
    converting = False
    try:
        client, cluster = connect(arguments, stop)
        stop.check()
        problem = check_workers(client)
        if problem:
            note(problem)
            return EXIT_FAILED
        converting = True
        convert_on(client, batch, arguments.settings, output, stop)
    except Stopped as stopping:
        stopped = stopping
    except (OSError, TimeoutError) as error:
        if client is not None or not arguments.scheduler:
            raise
        note(f"cannot reach the scheduler {printable(arguments.scheduler)}: {error}")
        return EXIT_FAILED
    finally:
        end_run(output, report_file, converting, client, cluster)
    report_written = report_whole(report_file, report, converting, arguments.report)
    records_error = batch.close_records()
    if records_error:
        note(printable(f"the records could not be written whole: {records_error}"))
    completed, failed, rejected, cancelled = batch.counts()
    all_completed = failed == rejected == cancelled == 0 and report_written and not records_error
    if not arguments.quiet or not all_completed or stopped is not None:
        note(batch.summary())
    if stopped is not None:
        return 128 + stopped.signal_number
    return EXIT_COMPLETED if all_completed else EXIT_FAILED


if __name__ == "__main__":
    # Run as a module, this file is __main__; the tasks must name the
    # importable module, so the workers can find convert_batch.
    from sorvelin.distributed import main as _main

    sys.exit(_main())
