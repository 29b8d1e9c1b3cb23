"""python3 -m sorvelin.distributed against sorvelin-convert --batch."""

from __future__ import annotations

import gzip
import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import time
from pathlib import Path

import pytest

from conftest import PAGES, cp932, http_response, make_lzh, make_tar_gz, make_warc, make_zip, read_tree, \
    run_converter, write_tree

try:
    import distributed
except ImportError:  # each test is skipped, so that pytest still finds tests and exits 0
    distributed = None
pytestmark = pytest.mark.skipif(distributed is None, reason="Dask's distributed is not installed")


@pytest.fixture(scope="module")
def sources(tmp_path_factory):
    """Sources of every kind with every ending: many small pages (several
    batches), collisions, a page too long to convert, a page unreadable in
    its archive, a damaged archive and a missing one."""
    root = tmp_path_factory.mktemp("sources")
    many = {f"pages/{i // 100}/page{i:04d}.htm": cp932(f"<TITLE>第{i}頁</TITLE>本文{i}<BR>") + PAGES["lists"]
            for i in range(700)}
    site = write_tree(root / "site", {
        **many,
        "index.html": PAGES["classic"],
        "Index.HTML": PAGES["tables"],     # its own name, on a file system that tells case apart
        "news.htm": PAGES["lists"],
        "news.html": PAGES["tables"],      # the same output name as news.htm
        "long.htm": PAGES["too_long"],
        "euc.htm": "<TITLE>日記</TITLE>今日は雨。ひらがな。".encode("euc-jp"),
        "cafe.htm": '<META charset="utf-8"><TITLE>Café</TITLE>😀 と é'.encode("utf-8"),
        "picture.gif": b"GIF89a",
    })
    archive = make_zip(root / "backup.zip", {"index.htm": PAGES["classic"], "sub/a.html": PAGES["tables"]})
    old_site = make_lzh(root / "home.lzh", {"index.htm": PAGES["lists"], "日記/今日.html": cp932("<P>晴れ")})
    tarball = make_tar_gz(root / "old.tar.gz", {f"t{i}.htm": os.urandom(30000).hex().encode() for i in range(8)})
    damaged = root / "damaged.tar.gz"
    damaged.write_bytes(tarball.read_bytes()[: tarball.stat().st_size // 2])
    crawl = make_warc(root / "crawl.warc.gz", [
        ("response", "http://example.jp/", http_response("text/html", PAGES["classic"])),
        ("response", "http://example.jp/d.html", http_response("text/html; charset=EUC-JP",
                                                                 "日記です。".encode("euc-jp"), chunked=True)),
        ("response", "http://example.jp/i.gif", http_response("image/gif", b"GIF89a")),
    ], gzipped=True)
    # A page given by itself whose name the site's first page already took.
    alone = root / "index.html"
    alone.write_bytes(PAGES["lists"])
    return [str(site), str(archive), str(old_site), str(damaged), str(crawl), str(alone), str(root / "missing.zip")]


def read_outputs(root: Path) -> dict:
    """The outputs under root, without the run's manifest and shard reports."""
    return {name: data for name, data in read_tree(root).items() if not name.startswith(".sorvelin-")}


def run_distributed(args, cwd: Path, timeout: int = 240) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-m", "sorvelin.distributed", *args], cwd=cwd, capture_output=True,
                          timeout=timeout)


def notes(stream: bytes, program: str) -> list:
    """Standard error's lines without the program's name."""
    lines = stream.decode("utf-8").splitlines()
    assert all(line.startswith(program + ": ") for line in lines), lines
    return [line[len(program) + 2:] for line in lines]


@pytest.mark.parametrize("settings", [
    [],
    ["--input-encoding", "auto"],
    ["--input-encoding", "auto", "--output-encoding", "utf-8", "--newline", "lf", "--no-wrap", "--keep-comments",
     "--verbose"],
    ["--archive", "--input-encoding", "auto", "--output-encoding", "utf-8"],
    ["--ruby", "aozora", "--links", "--input-encoding", "auto", "--output-encoding", "utf-8"],
    # The folder cut into shards whose names collide across them.
    ["--input-encoding", "auto", "--shard-pages", "50", "--threads-per-worker", "2"],
], ids=["classic", "auto", "auto_utf8", "archive", "ruby_links", "small_shards"])
def test_a_local_cluster_writes_what_the_batch_writes(tmp_path, converter, sources, settings):
    batch_dir, cluster_dir = tmp_path / "batch", tmp_path / "cluster"
    batch_dir.mkdir()
    cluster_dir.mkdir()
    # The runner's own options, which the batch does not take, each with its number.
    runner_only = {i for i, setting in enumerate(settings) if setting in ("--shard-pages", "--threads-per-worker")}
    batch_settings = [s for i, s in enumerate(settings) if i not in runner_only and i - 1 not in runner_only]
    by_batch = run_converter([*batch_settings, "--batch", "-o", "out", "--report", "report.jsonl", *sources],
                             cwd=batch_dir)
    by_cluster = run_distributed(["--workers", "2", *settings, "-o", "out", "--report", "report.jsonl", *sources],
                                 cwd=cluster_dir)

    assert by_cluster.returncode == by_batch.returncode == 1, by_cluster.stderr.decode()
    batch_report = (batch_dir / "report.jsonl").read_text("utf-8")
    assert (cluster_dir / "report.jsonl").read_text("utf-8") == batch_report
    outcomes = {'"outcome":"' + outcome + '"' for outcome in ("completed", "failed", "rejected")}
    assert all(outcome in batch_report.replace(" ", "") for outcome in outcomes)
    assert read_outputs(cluster_dir / "out") == read_tree(batch_dir / "out")
    assert notes(by_cluster.stderr, "sorvelin.distributed") == notes(by_batch.stderr, "sorvelin-convert")


def test_a_warc_pages_links_resolve_against_its_target_uri_on_the_cluster(tmp_path, converter):
    crawl = make_warc(tmp_path / "crawl.warc", [
        ("response", "http://example.jp/diary/2003.html",
         http_response("text/html; charset=UTF-8", '<P><A HREF="01.html">一月</A>'.encode("utf-8"))),
    ])
    done = run_distributed(["--workers", "1", "--links", "--input-encoding", "auto", "--output-encoding", "utf-8",
                            "--newline", "lf", "-o", "out", str(crawl)], cwd=tmp_path)
    assert done.returncode == 0, done.stderr.decode()
    assert (tmp_path / "out/example.jp/diary/2003.txt").read_text("utf-8") == \
        "一月[1]\n\nReferences\n\n   1. http://example.jp/diary/01.html\n"


def unpacked_records(records: dict) -> dict:
    """The records' files uncompressed, the record ids and dates that each
    run makes anew left out."""
    found = {}
    for name, data in records.items():
        data = gzip.decompress(data) if name.endswith(".gz") else data
        found[name] = b"".join(line for line in data.splitlines(keepends=True)
                               if not line.startswith((b"WARC-Record-ID:", b"WARC-Date:")))
    return found


@pytest.mark.parametrize("form,output", [("jsonl", "lines.jsonl"), ("jsonl", "shards/"), ("wet", "shards/")])
def test_records_on_a_local_cluster_are_those_of_the_batch(tmp_path, converter, sources, form, output):
    batch_dir, cluster_dir = tmp_path / "batch", tmp_path / "cluster"
    batch_dir.mkdir()
    cluster_dir.mkdir()
    args = ["--input-encoding", "auto", "--format", form, "-o", output, "--report", "report.jsonl", *sources]
    by_batch = run_converter(["--batch", *args], cwd=batch_dir)
    by_cluster = run_distributed(["--workers", "2", *args], cwd=cluster_dir)

    assert by_cluster.returncode == by_batch.returncode == 1, by_cluster.stderr.decode()
    assert (cluster_dir / "report.jsonl").read_text("utf-8") == (batch_dir / "report.jsonl").read_text("utf-8")
    records = read_tree(batch_dir / output) if output.endswith("/") else {output: (batch_dir / output).read_bytes()}
    assert len(records) >= (5 if output.endswith("/") else 1)
    found = read_outputs(cluster_dir / output) if output.endswith("/") else {output: (cluster_dir / output).read_bytes()}
    unpacked = unpacked_records(found)
    assert unpacked == unpacked_records(records)
    assert (b'"language":"ja"' if form == "jsonl" else b"WARC-Identified-Content-Language: ja") in \
        b"".join(unpacked.values())
    assert notes(by_cluster.stderr, "sorvelin.distributed") == notes(by_batch.stderr, "sorvelin-convert")


def test_joins_a_running_cluster_and_reports_to_standard_output(tmp_path, converter, sources):
    site = sources[0]
    by_batch = run_converter(["--batch", "-o", str(tmp_path / "batch"), "--report", "-", site])
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                  env={"PYTHONPATH": os.environ.get("PYTHONPATH", "")}) as cluster:
        by_cluster = run_distributed(["--scheduler", cluster.scheduler_address, "-o", str(tmp_path / "cluster"),
                                      "--report", "-", site], cwd=tmp_path)
    assert by_cluster.returncode == by_batch.returncode, by_cluster.stderr.decode()
    assert by_cluster.stdout.replace(b"/cluster/", b"/batch/") == by_batch.stdout
    assert read_outputs(tmp_path / "cluster") == read_tree(tmp_path / "batch")


def test_every_page_completed_is_exit_status_0(tmp_path, converter):
    site = write_tree(tmp_path / "site", {"a.htm": PAGES["classic"], "b/c.html": PAGES["tables"]})
    done = run_distributed(["--workers", "1", "-q", "-o", str(tmp_path / "out"), str(site)], cwd=tmp_path)
    assert done.returncode == 0, done.stderr.decode()
    assert done.stderr == b""
    assert sorted(read_outputs(tmp_path / "out")) == ["a.txt", "b/c.txt"]


def test_a_report_on_a_pipe_is_written_into_it(tmp_path, converter):
    """Renamed over, a report on /dev/null would make it a file of reports."""
    site = write_tree(tmp_path / "site", {"a.htm": PAGES["classic"], "b/c.html": PAGES["tables"]})
    pipe = tmp_path / "report.pipe"
    os.mkfifo(pipe)
    # Open before the run, so that the runner's open does not wait for a reader.
    reader = os.open(pipe, os.O_RDONLY | os.O_NONBLOCK)
    try:
        done = run_distributed(["--workers", "1", "-q", "-o", str(tmp_path / "out"), "--report", str(pipe), str(site)],
                               cwd=tmp_path)
        report = os.read(reader, 1 << 16)
    finally:
        os.close(reader)
    assert done.returncode == 0, done.stderr.decode()
    assert stat.S_ISFIFO(os.stat(pipe).st_mode)
    assert len(report.splitlines()) == 2, report
    assert not [name for name in os.listdir(tmp_path) if name.endswith(".tmp")]


@pytest.mark.parametrize("args,words", [
    (["--input-encoding", "latin-9", "-o", "out", "x.htm"], "latin-9"),
    (["--max-output-size", "0", "-o", "out", "x.htm"], "--max-output-size"),
    (["--scheduler", "tcp://127.0.0.1:1", "--workers", "2", "-o", "out", "x.htm"], "not allowed with"),
    (["x.htm"], "-o"),
    (["-o", "out"], "SOURCE"),
    (["--format", "jsonl", "--resume", "-o", "lines.jsonl", "x.htm"], "--resume needs an output folder"),
], ids=["encoding", "size", "both_clusters", "no_output", "no_source", "resume_one_file"])
def test_bad_usage_is_exit_status_2(tmp_path, args, words):
    done = run_distributed(args, cwd=tmp_path, timeout=60)
    assert done.returncode == 2
    assert words in done.stderr.decode()
    assert not (tmp_path / "out").exists()


def test_an_unreachable_scheduler_fails_with_a_message(tmp_path):
    done = run_distributed(["--scheduler", "tcp://127.0.0.1:9", "-o", "out", "x.htm"], cwd=tmp_path, timeout=120)
    assert done.returncode == 1
    assert "cannot reach the scheduler tcp://127.0.0.1:9" in done.stderr.decode()


def test_ctrl_c_keeps_the_pages_written_and_cancels_the_rest(tmp_path, converter):
    # Pages of a few milliseconds each, as hard links of one file: seconds of
    # work for two workers, so that the signal comes in the middle.
    page = tmp_path / "page.htm"
    page.write_bytes(cp932("あいうえお" * 4000 + "<BR>\r\n") * 12)
    site = tmp_path / "site"
    site.mkdir()
    for i in range(3000):
        os.link(page, site / f"p{i:04d}.htm")
    report = tmp_path / "report.jsonl"
    command = [sys.executable, "-m", "sorvelin.distributed", "--workers", "2", "--no-wrap", "-o", "out",
               "--report", str(report), str(site)]
    running = subprocess.Popen(command, cwd=tmp_path, stderr=subprocess.PIPE)
    # The report is renamed into place at the end: the texts show the start.
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline and running.poll() is None:
        if any((tmp_path / "out").glob("*.txt")):
            break
        time.sleep(0.05)
    running.send_signal(signal.SIGINT)
    _, stderr = running.communicate(timeout=120)

    assert running.returncode == 130, stderr.decode()
    lines = [json.loads(line) for line in report.read_text("utf-8").splitlines()]
    completed = {line["output"] for line in lines if line["outcome"] == "completed"}
    cancelled = [line for line in lines if line["outcome"] == "cancelled"]
    assert completed and cancelled
    assert len(completed) + len(cancelled) == len(lines)
    assert {f"out/{name}" for name in read_outputs(tmp_path / "out")} == completed
    assert "cancelled" in stderr.decode().splitlines()[-1]


@pytest.fixture
def cluster():
    """A cluster of two workers apart from the runner, as a real one is: the
    runner joins it with --scheduler, so that a test can kill the runner or
    a worker. A shard whose second worker dies too is failed, as with the
    runner's own cluster."""
    import dask

    with dask.config.set({"distributed.scheduler.allowed-failures": 1}):
        with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                      env={"PYTHONPATH": os.environ.get("PYTHONPATH", "")}) as running:
            with distributed.Client(running) as client:
                yield running, client


def slow_site(root: Path, pages: int) -> Path:
    """Pages of a few milliseconds each, as hard links of one file, so that a
    shard of a few dozen takes a good part of a second."""
    page = root / "page.htm"
    page.write_bytes(cp932("あいうえお" * 4000 + "<BR>\r\n") * 12)
    site = root / "site"
    site.mkdir()
    for i in range(pages):
        os.link(page, site / f"p{i:04d}.htm")
    return site


def slow_archives(root: Path, count: int, pages: int) -> list:
    page = cp932("かきくけこ" * 4000 + "<BR>\r\n") * 12
    return [str(make_zip(root / f"part{k}.zip", {f"k{k}/p{i:03d}.htm": page + cp932(f"{k}-{i}") for i in range(pages)}))
            for k in range(count)]


def manifest_lines(folder: Path) -> list:
    try:
        lines = (folder / ".sorvelin-manifest.jsonl").read_bytes().splitlines()
    except FileNotFoundError:
        return []
    found = []
    for line in lines:
        try:
            found.append(json.loads(line))
        except ValueError:
            pass
    return found


def wait_for(condition, seconds: float = 120) -> None:
    deadline = time.monotonic() + seconds
    while not condition():
        assert time.monotonic() < deadline, "waited in vain"
        time.sleep(0.02)


def temporaries(folder: Path) -> list:
    return [str(path) for path in folder.rglob(".sorvelin-tmp-*")]


@pytest.mark.parametrize("form", ["text", "jsonl"])
def test_a_worker_killed_in_a_shard_changes_nothing(tmp_path, converter, cluster, form):
    running, client = cluster
    if form == "text":
        sources, shards = [str(slow_site(tmp_path, 600))], ["--shard-pages", "40"]
    else:
        sources, shards = slow_archives(tmp_path, 8, 40), []
    args = ["--no-wrap", "--format", form]
    (tmp_path / "batch").mkdir()
    by_batch = run_converter(["--batch", *args, "-o", "out/", "--report", "report.jsonl", *sources],
                             cwd=tmp_path / "batch")
    command = [sys.executable, "-m", "sorvelin.distributed", "--scheduler", running.scheduler_address, *shards, *args,
               "-o", "out/", "--report", "report.jsonl", *sources]
    runner = subprocess.Popen(command, cwd=tmp_path, stderr=subprocess.PIPE)
    out = tmp_path / "out"
    wait_for(lambda: len(manifest_lines(out)) >= 1)
    # The worker that is converting a shard now dies, as a machine would.
    pids = client.run(os.getpid)
    busy = {}
    wait_for(lambda: busy.update(client.processing()) or any(
        any("convert_shard" in str(key) for key in keys) for keys in busy.values()))
    victim = next(worker for worker, keys in busy.items() if any("convert_shard" in str(key) for key in keys))
    os.kill(pids[victim], signal.SIGKILL)
    _, stderr = runner.communicate(timeout=240)

    assert runner.returncode == by_batch.returncode == 0, stderr.decode()
    assert (tmp_path / "report.jsonl").read_bytes() == (tmp_path / "batch/report.jsonl").read_bytes()
    if form == "text":
        assert read_outputs(out) == read_tree(tmp_path / "batch/out")
    else:
        assert unpacked_records(read_outputs(out)) == unpacked_records(read_tree(tmp_path / "batch/out"))
    assert temporaries(out) == []
    assert len(manifest_lines(out)) == (15 if form == "text" else 8)


def test_a_killed_runner_resumed_converts_only_what_was_not_done(tmp_path, converter, cluster):
    running, client = cluster
    site = str(slow_site(tmp_path, 600))
    args = ["--no-wrap", "-o", "out", "--report", "report.jsonl"]
    (tmp_path / "batch").mkdir()
    by_batch = run_converter(["--batch", *args, site], cwd=tmp_path / "batch")
    command = [sys.executable, "-m", "sorvelin.distributed", "--scheduler", running.scheduler_address,
               "--shard-pages", "40", *args, site]
    runner = subprocess.Popen(command, cwd=tmp_path, stderr=subprocess.DEVNULL)
    out = tmp_path / "out"
    wait_for(lambda: len(manifest_lines(out)) >= 3)
    runner.kill()
    runner.wait()
    done = manifest_lines(out)
    assert 3 <= len(done) < 15
    kept = {name: (os.stat(out / name).st_ino, os.stat(out / name).st_mtime_ns)
            for entry in done for name, _ in entry["outputs"]}
    # A torn last line, as a runner killed in the middle of writing it leaves.
    with open(out / ".sorvelin-manifest.jsonl", "ab") as manifest:
        manifest.write(b'{"shard": "')

    resumed = run_distributed(["--scheduler", running.scheduler_address, "--shard-pages", "40", "--resume", *args,
                               site], cwd=tmp_path)
    assert resumed.returncode == by_batch.returncode == 0, resumed.stderr.decode()
    assert (tmp_path / "report.jsonl").read_bytes() == (tmp_path / "batch/report.jsonl").read_bytes()
    assert read_outputs(out) == read_tree(tmp_path / "batch/out")
    assert {name: (os.stat(out / name).st_ino, os.stat(out / name).st_mtime_ns) for name in kept} == kept
    # The shards done before are not listed again: each shard once.
    assert len(manifest_lines(out)) == 15


def test_resume_converts_a_source_changed_or_added_since_and_keeps_the_rest(tmp_path, converter):
    archives = [str(make_zip(tmp_path / f"{name}.zip", {f"{name}/index.htm": PAGES["classic"]}))
                for name in ("a", "b", "c")]
    args = ["--workers", "1", "-o", "out", "--report", "report.jsonl"]
    first = run_distributed([*args, *archives], cwd=tmp_path)
    assert first.returncode == 0, first.stderr.decode()
    out = tmp_path / "out"
    before = {name: os.stat(out / name) for name in ("a/index.txt", "b/index.txt", "c/index.txt")}
    make_zip(tmp_path / "b.zip", {"b/index.htm": PAGES["tables"]})
    archives.insert(1, str(make_zip(tmp_path / "new.zip", {"new/index.htm": PAGES["lists"]})))

    resumed = run_distributed(["--resume", *args, *archives], cwd=tmp_path)
    (tmp_path / "batch").mkdir()
    by_batch = run_converter(["--batch", "-o", "out", "--report", "report.jsonl", *archives], cwd=tmp_path / "batch")
    assert resumed.returncode == by_batch.returncode == 0, resumed.stderr.decode()
    assert read_outputs(out) == read_tree(tmp_path / "batch/out")
    after = {name: os.stat(out / name) for name in before}
    assert [name for name in before if after[name].st_ino == before[name].st_ino and
            after[name].st_mtime_ns == before[name].st_mtime_ns] == ["a/index.txt", "c/index.txt"]
    assert (out / "b/index.txt").read_bytes() == (tmp_path / "batch/out/b/index.txt").read_bytes()


def test_a_source_the_workers_cannot_see_is_told(tmp_path, cluster):
    # The runner alone, in a mount namespace of its own, sees the SOURCE.
    if shutil.which("unshare") is None or subprocess.run(["unshare", "-m", "true"]).returncode != 0:
        pytest.skip("no mount namespace can be made here")
    running, _ = cluster
    hidden = tmp_path / "hidden"
    hidden.mkdir()
    make_zip(tmp_path / "site.zip", {"index.htm": PAGES["classic"]})
    script = (f'mount -t tmpfs tmpfs "{hidden}" && cp "{tmp_path}/site.zip" "{hidden}/" && '
              f'exec "{sys.executable}" -m sorvelin.distributed --scheduler {running.scheduler_address} '
              f'-o "{tmp_path}/out" "{hidden}/site.zip"')
    done = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", script], capture_output=True,
                          timeout=120)
    assert done.returncode == 1
    assert notes(done.stderr, "sorvelin.distributed") == [
        f"a worker cannot open the SOURCE {hidden}/site.zip (No such file or directory): the SOURCEs and the output "
        "folder must be on a file system that every worker sees by the same paths"]
    assert not (tmp_path / "out").exists()


def test_a_shard_whose_two_workers_die_is_failed_and_the_others_go_on(tmp_path, converter, cluster):
    running, client = cluster
    site = str(slow_site(tmp_path, 400))
    command = [sys.executable, "-m", "sorvelin.distributed", "--scheduler", running.scheduler_address, "--no-wrap",
               "--shard-pages", "100", "--threads-per-worker", "1", "-o", "out", "--report", "report.jsonl", site]
    runner = subprocess.Popen(command, cwd=tmp_path, stderr=subprocess.PIPE)
    # The worker of one shard is killed, then the next worker it runs on.
    target = killed = None
    for _ in range(2):
        found = {}

        def running_target() -> bool:
            found.clear()
            for worker, keys in client.processing().items():
                for key in keys:
                    if "convert_shard" in str(key) and target in (None, key) and worker != killed:
                        found[worker] = key
            return bool(found)

        wait_for(running_target)
        killed, target = next(iter(found.items()))
        os.kill(client.run(os.getpid, workers=[killed])[killed], signal.SIGKILL)
    _, stderr = runner.communicate(timeout=240)

    assert runner.returncode == 1, stderr.decode()
    lines = [json.loads(line) for line in (tmp_path / "report.jsonl").read_text("utf-8").splitlines()]
    # Dask counts a death against every task the worker held, running or
    # waiting its turn there: the shard killed twice, and perhaps another.
    shards = [{line["outcome"] for line in lines[first:first + 100]} for first in range(0, 400, 100)]
    assert [line["source"] for line in lines] == [f"{site}/p{i:04d}.htm" for i in range(400)]
    assert all(outcomes in ({"completed"}, {"failed"}) for outcomes in shards)
    failed = shards.count({"failed"})
    assert 1 <= failed < 4
    assert {line["message"] for line in lines if line["outcome"] == "failed"} == {
        "the cluster could not convert the shard: the workers that ran it died"}
    assert f"{400 - 100 * failed} completed, {100 * failed} failed, 0 rejected, 0 cancelled" in stderr.decode()
