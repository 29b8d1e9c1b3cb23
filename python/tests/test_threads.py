"""Conversions in threads: the same results as one by one, and truly at once."""

from __future__ import annotations

import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import sorvelin
from conftest import PAGES, cp932, samples


def test_threads_give_the_results_of_one_by_one():
    pages = [*PAGES.values(), *samples().values()] * 25
    settings = [dict(), dict(wrap=False, output_encoding="utf-8"), dict(keep_comments=True, newline="lf")]
    jobs = [(page, kwargs) for page in pages for kwargs in settings]
    serial = [sorvelin.convert(page, **kwargs) for page, kwargs in jobs]
    with ThreadPoolExecutor(8) as pool:
        parallel = list(pool.map(lambda job: sorvelin.convert(job[0], **job[1]), jobs))
    assert [(r.outcome, r.message, r.text) for r in parallel] == [(r.outcome, r.message, r.text) for r in serial]


def test_other_threads_run_while_a_page_converts():
    # With a switch interval longer than the test, the interpreter never takes
    # the GIL from a thread: another thread runs only when the holder lets it
    # go. So the main thread can see the worker in the middle of a conversion
    # only if the conversion released the GIL, not by the luck of timing.
    page = cp932("あいうえお" * 6000 + "<BR>\r\n") * 10
    rounds = 20
    state = {"converting": False, "done": 0}
    seen_converting = 0

    def work():
        for _ in range(rounds):
            state["converting"] = True
            result = sorvelin.convert(page, wrap=False)
            state["converting"] = False
            state["done"] += 1
            assert result.outcome == "completed"

    previous = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    try:
        worker = threading.Thread(target=work)
        worker.start()
        while worker.is_alive():
            seen_converting += state["converting"]
            time.sleep(0.0002)  # lets the worker take the GIL back
        worker.join()
    finally:
        sys.setswitchinterval(previous)
    assert state["done"] == rounds
    assert seen_converting > 0, "the main thread never ran while a page was converting"
