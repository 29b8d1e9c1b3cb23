"""Hostile output sides for both runners: the command line's batch and the
Dask runner must end alike, with the same report lines, and write nothing
outside the output folder; and the Dask runner's own ways to fail."""

from __future__ import annotations

import json
import os
import signal
import socket
import subprocess
import sys
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Callable, List, Optional

import pytest

from conftest import PAGES, make_zip, run_converter, write_tree

try:
    import distributed
except ImportError:
    distributed = None
pytestmark = pytest.mark.skipif(distributed is None, reason="Dask's distributed is not installed")

COMPLETED = "completed: テキストファイルの作成が完了しました。"


@dataclass
class HostileCase:
    name: str
    make: Callable[[Path], None]
    args: List[str]
    status: int
    # "SOURCE > OUTPUT: OUTCOME: MESSAGE" per report line, matched by its start.
    report: List[str]
    check: Optional[Callable[[Path], None]] = None
    report_path: str = "report.jsonl"


def file_link(root: Path) -> None:
    write_tree(root, {"site/index.htm": PAGES["classic"], "victim.txt": b"victim"})
    (root / "site/index.txt").symlink_to(root / "victim.txt")


def folder_link(root: Path) -> None:
    write_tree(root, {"site/sub/x.htm": PAGES["lists"], "site/y.htm": PAGES["lists"]})
    (root / "elsewhere").mkdir()
    (root / "out").mkdir()
    (root / "out/sub").symlink_to(root / "elsewhere")


def clash(root: Path) -> None:
    write_tree(root, {"web/texts.htm": PAGES["lists"], "web/texts.txt/a.htm": PAGES["lists"]})


def archive(root: Path) -> None:
    make_zip(root / "site.zip", {"a.htm": PAGES["lists"]})


def victim_kept(root: Path) -> None:
    assert (root / "victim.txt").read_bytes() == b"victim"


def nothing_elsewhere(root: Path) -> None:
    assert list((root / "elsewhere").iterdir()) == []


def page_kept(root: Path) -> None:
    assert (root / "site/a.htm").read_bytes() == PAGES["lists"]
    assert not (root / "out").exists()


def archive_kept(root: Path) -> None:
    assert (root / "site.zip").read_bytes()[:2] == b"PK"
    assert not (root / "out").exists()


def report_on_output(root: Path) -> None:
    write_tree(root, {"site/b.htm": PAGES["lists"], "site/c.htm": PAGES["lists"]})
    (root / "out").mkdir()


CASES = [
    HostileCase("file_link", file_link, ["-o", "site", "site"], 1,
                ["site/index.htm > site/index.txt: rejected: the output path meets a symbolic link: site/index.txt"],
                victim_kept),
    HostileCase("folder_link", folder_link, ["-o", "out", "site"], 1,
                ["site/sub/x.htm > out/sub/x.txt: rejected: the output path meets a symbolic link: out/sub",
                 "site/y.htm > out/y.txt: " + COMPLETED],
                nothing_elsewhere),
    HostileCase("clash", clash, ["-o", "out", "web"], 1,
                ["web/texts.htm > out/texts.txt: " + COMPLETED,
                 "web/texts.txt/a.htm > out/texts.txt/a.txt: rejected: the output's folder texts.txt is the output "
                 "of web/texts.htm"]),
    HostileCase("report_on_output", report_on_output, ["-o", "out", "site"], 1,
                ["site/b.htm > out/b.txt: rejected: the output name is taken by the report",
                 "site/c.htm > out/c.txt: " + COMPLETED], report_path="out/b.txt"),
    HostileCase("report_on_a_page", lambda root: write_tree(root, {"site/a.htm": PAGES["lists"]}),
                ["-o", "out", "site"], 2, [],
                page_kept, report_path="site/a.htm"),
    HostileCase("report_on_an_archive", archive, ["-o", "out", "site.zip"], 2, [], archive_kept,
                report_path="site.zip"),
]


def report_lines(path: Path) -> List[str]:
    if not path.exists():
        return []
    lines = [json.loads(line) for line in path.read_text("utf-8").splitlines()]
    return [f"{line['source']} > {line['output']}: {line['outcome']}: {line['message']}" for line in lines]


def run_distributed(args, cwd: Path, timeout: int = 120) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, "-m", "sorvelin.distributed", *args], cwd=cwd, capture_output=True,
                          timeout=timeout)


@pytest.mark.parametrize("runner", ["batch", "dask"])
@pytest.mark.parametrize("case", CASES, ids=[case.name for case in CASES])
def test_ends_as_the_row_says_and_nothing_lands_elsewhere(tmp_path, converter, case, runner):
    case.make(tmp_path)
    args = ["--report", case.report_path, *case.args]
    if runner == "batch":
        done = run_converter(["--batch", *args], cwd=tmp_path)
    else:
        done = run_distributed(["--workers", "1", *args], cwd=tmp_path)
    assert done.returncode == case.status, done.stderr.decode()
    lines = [] if case.status == 2 else report_lines(tmp_path / case.report_path)
    assert len(lines) == len(case.report), lines
    for line, expected in zip(lines, case.report):
        assert line.startswith(expected)
    if case.check:
        case.check(tmp_path)
    # No temporary file stays; the runner's manifest and its shards' reports are its own.
    assert not [path for path in tmp_path.rglob("*.sorvelin-*")
                if path.name not in (".sorvelin-manifest.jsonl", ".sorvelin-shards") and
                path.parent.name != ".sorvelin-shards"]


@pytest.mark.parametrize("address,words", [
    ("notaurl", "missing port number"),
    ("", "missing port number"),
    ("tcp://host", "missing port number"),
    ("nope://host:1", "unknown address scheme"),
    ("tcp://127.0.0.1:70000", "out of range"),
])
def test_a_bad_scheduler_address_is_bad_usage_in_one_line(tmp_path, address, words):
    (tmp_path / "report.jsonl").write_bytes(b"old\n")
    done = run_distributed(["--scheduler", address, "-o", "out", "--report", "report.jsonl", "x.htm"], cwd=tmp_path,
                           timeout=60)
    assert done.returncode == 2
    lines = done.stderr.decode().splitlines()
    assert len(lines) == 1 and lines[0].startswith(f"sorvelin.distributed: bad scheduler address {address}: ")
    assert words in lines[0]
    assert sorted(os.listdir(tmp_path)) == ["report.jsonl"]
    assert (tmp_path / "report.jsonl").read_bytes() == b"old\n"


def test_ctrl_c_ends_the_wait_for_a_silent_scheduler_and_leaves_the_report(tmp_path):
    write_tree(tmp_path, {"site/a.htm": PAGES["lists"], "report.jsonl": b"old\n"})
    # A scheduler that takes the connection and never answers.
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen(4)
    address = f"tcp://127.0.0.1:{silent.getsockname()[1]}"
    try:
        running = subprocess.Popen([sys.executable, "-m", "sorvelin.distributed", "--scheduler", address, "-o", "out",
                                    "--report", "report.jsonl", "site"], cwd=tmp_path, stderr=subprocess.PIPE)
        time.sleep(2)
        assert running.poll() is None, "ended before the signal"
        running.send_signal(signal.SIGINT)
        # The connection waits 10 s for an answer; the signal must not.
        _, stderr = running.communicate(timeout=5)
    finally:
        silent.close()
    assert running.returncode == 130, stderr.decode()
    assert (tmp_path / "report.jsonl").read_bytes() == b"old\n"
    assert not (tmp_path / "out").exists()
    assert sorted(os.listdir(tmp_path)) == ["report.jsonl", "site"]
