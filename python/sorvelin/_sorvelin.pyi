from typing import List, Literal, Optional, Tuple, Union

Outcome = Literal["completed", "failed", "rejected", "cancelled"]
BytesLike = Union[bytes, bytearray, memoryview]

class Result:
    """The result of one conversion."""

    @property
    def outcome(self) -> Outcome: ...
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
    page: BytesLike,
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
) -> Result:
    """Convert one HTML page held in memory into text; return a Result."""

class _Pages:
    def __init__(self, source: bytes) -> None: ...
    def next(self) -> Optional[Tuple[str, str, bytes, str, str]]: ...
    def error(self) -> str: ...
