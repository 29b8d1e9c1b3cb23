from typing import Any, Dict, List, Literal, Optional, Tuple, Union

_Outcome = Literal["completed", "failed", "rejected", "cancelled", "skipped"]
_BytesLike = Union[bytes, bytearray, memoryview]

__version__: str

# The table of settings, a dict per row: keyword, flag, short, kind, group,
# default, keyword_default, names or least and most, metavar, help.
SETTINGS: List[Dict[str, Any]]

class Result:
    """The result of one conversion."""

    @property
    def outcome(self) -> _Outcome: ...
    @property
    def title(self) -> str: ...
    @property
    def message(self) -> str: ...
    @property
    def text(self) -> Optional[bytes]: ...
    @property
    def encoding(self) -> str: ...
    @property
    def encoding_reason(self) -> str: ...
    @property
    def encoding_detail(self) -> str: ...
    @property
    def invalid(self) -> int: ...
    @property
    def substituted(self) -> int: ...
    @property
    def warnings(self) -> List[str]: ...

def convert(
    page: _BytesLike,
    /,
    *,
    breaks: bool = True,
    rules: bool = True,
    keep_comments: bool = False,
    entities: bool = True,
    wrap: bool = True,
    input_encoding: str = "cp932",
    output_encoding: str = "cp932",
    newline: str = "crlf",
    max_output_size: Optional[int] = None,
    http_charset: Union[str, bytes, None] = None,
    archive: bool = False,
    keep_spaces: bool = False,
    skip_scripts: bool = False,
    all_entities: bool = False,
    implied_ends: bool = False,
    no_limits: bool = False,
    display_width: bool = False,
    width: Optional[int] = None,
    ruby: Optional[str] = None,
    links: bool = False,
    url: Optional[str] = None,
) -> Result:
    """Convert one HTML page held in memory into text; return a Result."""

class _Pages:
    def __init__(self, source: bytes) -> None: ...
    def next(
        self,
    ) -> Optional[Tuple[str, str, bytes, str, str, str, str, Optional[int], Optional[int], str, str, str]]: ...
    def error(self) -> str: ...

def _check_settings(
    *,
    breaks: bool = True,
    rules: bool = True,
    keep_comments: bool = False,
    entities: bool = True,
    wrap: bool = True,
    input_encoding: str = "cp932",
    output_encoding: str = "cp932",
    newline: str = "crlf",
    max_output_size: Optional[int] = None,
    archive: bool = False,
    keep_spaces: bool = False,
    skip_scripts: bool = False,
    all_entities: bool = False,
    implied_ends: bool = False,
    no_limits: bool = False,
    display_width: bool = False,
    width: Optional[int] = None,
    ruby: Optional[str] = None,
    links: bool = False,
) -> None: ...

# The batch's own pieces, for sorvelin.distributed.
class _Batch:
    def __init__(self, sources: List[bytes], output_folder: bytes, *, report: bytes = ..., verbose: bool = ...,
                 output_encoding: str = ...) -> None: ...
    def next_batch(self, max_pages: int, max_bytes: int) -> Optional[List[Tuple[int, bytes, bytes, bytes]]]: ...
    def finish(self, sequences: List[int], results: List[Result]) -> None: ...
    def fail(self, sequences: List[int], message: str) -> None: ...
    def cancel(self) -> None: ...
    def reports(self) -> List[Tuple[bytes, List[str]]]: ...
    def summary(self) -> str: ...
    def counts(self) -> Tuple[int, int, int, int]: ...
    @property
    def done(self) -> int: ...
    @property
    def found(self) -> int: ...

class _ShardNames:
    def __init__(self, output_folder: bytes, sources: List[bytes], report: bytes) -> None: ...
    def settle(self, shard: int, pages: bytes) -> List[Tuple[bytes, bytes]]: ...

class _Shard:
    def __init__(self, source: bytes, *, part: bool, first: int, count: int, output_folder: bytes, report: bytes,
                 sources: List[bytes], taken: List[Tuple[bytes, bytes]], settings: Dict[str, Any], format: str,
                 settings_text: str, records_folder: bytes, records_rejected: str, jobs: int, max_memory: int,
                 verbose: bool) -> None: ...
    def run(self) -> Tuple[Tuple[int, int, int, int, int], bytes, List[str], List[bytes], str]: ...
    def cancel(self) -> None: ...

def _split_folder(folder: bytes, part_pages: int, names: bool) -> List[Tuple[int, int, str, bytes, int]]: ...
def _list_pages(source: bytes) -> bytes: ...
def _file_digests(paths: List[bytes]) -> List[Optional[str]]: ...
def _shard_file_name(source: bytes, format: str) -> bytes: ...
def _summary(completed: int, failed: int, rejected: int, cancelled: int, skipped: int) -> str: ...
def _failed_reports(pages: bytes, output_folder: bytes, source: bytes,
                    message: str) -> Tuple[bytes, List[str], Tuple[int, int, int, int, int]]: ...
def _report_problem(report: bytes, sources: List[bytes]) -> str: ...
def _escape_controls(text: bytes) -> str: ...
def _warcinfo_settings(settings: Dict[str, Any]) -> str: ...
def _progress_text(done: int, found: int, all_found: bool, seconds: float) -> str: ...
