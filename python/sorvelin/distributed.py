"""Convert pages like ``sorvelin-convert --batch``, on a Dask cluster.

    python3 -m sorvelin.distributed [--scheduler ADDRESS | --workers N]
        [SETTINGS] -o DIR [--report FILE] SOURCE...

This process reads the sources, sends their pages to the workers in batches,
and writes the outputs and the report itself: the workers need sorvelin
installed, not the sources or the output folder. The names, the collisions,
the outputs, the report and the exit status are those of ``--batch`` (the
same code decides them); only the conversions run elsewhere.
"""

from __future__ import annotations

import argparse
import logging
import os
import random
import signal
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


def parse_arguments(argv: Optional[Sequence[str]]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        prog=PROGRAM,
        description="Converts the pages of every SOURCE (a page, a folder, a zip, tar, 7z or LZH archive, or a "
        "WARC) like sorvelin-convert --batch, with the conversions spread over a Dask cluster.",
        epilog="Ctrl-C, SIGTERM, SIGHUP and SIGQUIT stop the batch: the texts already written stay. Exit status: "
        "0 when every page completed, 1 when any did not, 2 for bad usage, 128 + the signal's number when stopped "
        "(130 for Ctrl-C).")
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
        for _ in range(100):
            temporary = os.path.join(folder, f".{name}.sorvelin-{random.randrange(1000000)}.tmp")
            try:
                fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666)
            except FileExistsError:
                continue
            self.temporary: Optional[str] = temporary
            self.stream: BinaryIO = os.fdopen(fd, "wb")
            return
        raise FileExistsError(f"no temporary name beside {path}")

    def commit(self) -> bool:
        try:
            self.stream.close()
            assert self.temporary is not None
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
    # The workers import this very package, wherever this process found it.
    package_parent = os.path.dirname(os.path.dirname(os.path.abspath(sorvelin.__file__)))
    path = os.pathsep.join(filter(None, [package_parent, os.environ.get("PYTHONPATH")]))
    # Without a dashboard the scheduler still serves a few HTTP routes, on
    # port 8787 unless told otherwise; any free port keeps another cluster on
    # this machine from making it warn on standard error.
    cluster = LocalCluster(n_workers=arguments.workers or os.cpu_count() or 1, threads_per_worker=1,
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
    text = "input-encoding=" + _sorvelin._input_encoding_name(arguments.input_encoding)
    for on, name in ((arguments.breaks, "breaks"), (arguments.rules, "rules"),
                     (arguments.keep_comments, "keep-comments"), (arguments.entities, "entities"),
                     (arguments.wrap, "wrap"), (arguments.archive or arguments.keep_spaces, "keep-spaces"),
                     (arguments.archive or arguments.skip_scripts, "skip-scripts"),
                     (arguments.archive or arguments.all_entities, "all-entities"),
                     (arguments.archive or arguments.implied_ends, "implied-ends"),
                     (arguments.archive or arguments.no_limits, "no-limits"),
                     (arguments.archive or arguments.display_width, "display-width")):
        if on:
            text += " " + name
    return text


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
        output.clear()
        # The report is only replaced once pages have been converted.
        if report_file is not None and not converting:
            report_file.discard()
        if client is not None:
            client.close()
        if cluster is not None:
            cluster.close()
    report_written = True
    if report_file is not None and converting:
        report_written = report_file.commit()
    elif report is sys.stdout.buffer:
        try:
            report.flush()
        except OSError:
            report_written = False
    if not report_written:
        note(f"the report {printable(arguments.report)} could not be written whole")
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
