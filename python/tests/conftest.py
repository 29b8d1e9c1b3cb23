"""What the package's tests share: the converter to compare with, and pages."""

from __future__ import annotations

import gzip
import io
import os
import struct
import subprocess
import tarfile
import zipfile
from pathlib import Path
from typing import Dict, List, Optional, Sequence, Tuple

import pytest

CONVERTER = os.environ.get("SORVELIN_CONVERT", "sorvelin-convert")


def cp932(text: str) -> bytes:
    return text.encode("cp932")


# A few pages that use every stage: title, breaks, rules, comments, lists,
# tables, entities and a line long enough to wrap.
PAGES: Dict[str, bytes] = {
    "classic": cp932(
        "<HTML><HEAD><TITLE>題名</TITLE></HEAD><BODY>一行目<BR>二行目<P>三行目<HR>"
        "<!-- 覚え書き -->&lt;b&gt; &amp; &quot;引用&quot; &copy;<BR>"
        + "長い行です。" * 20
        + "</BODY></HTML>"
    ),
    "lists": cp932(
        "<UL><LI>りんご<LI>みかん</UL><OL><LI>一つ目<LI>二つ目<BR>続き<LI>三つ目</OL>"
    ),
    "tables": cp932(
        "<TABLE><CAPTION>時間</CAPTION><TR><TH>曜日<TH>開館</TR>"
        "<TR><TD COLSPAN=2>休館日</TD></TR><TR><TD ROWSPAN=2>土<TD>9:00</TR><TR><TD>17:00</TR></TABLE>"
    ),
    # More output lines than the engine has room for: the run fails.
    "too_long": b"x<BR>" * 2100,
}


def samples() -> Dict[str, bytes]:
    """The repository's own pages, besides the generated ones."""
    root = Path(__file__).resolve().parents[2]
    found = {}
    for path in [root / "tests/data/feature_page.htm", *sorted((root / "samples").glob("*.htm*"))]:
        found[path.name] = path.read_bytes()
    return found


def run_converter(args: Sequence[str], cwd: Optional[Path] = None,
                  stdin: Optional[bytes] = None) -> subprocess.CompletedProcess:
    return subprocess.run([CONVERTER, *args], cwd=cwd, input=stdin, capture_output=True, timeout=120)


def write_tree(root: Path, files: Dict[str, bytes]) -> Path:
    for name, data in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    return root


def make_zip(path: Path, files: Dict[str, bytes]) -> Path:
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in files.items():
            archive.writestr(name, data)
    return path


def make_tar_gz(path: Path, files: Dict[str, bytes]) -> Path:
    with tarfile.open(path, "w:gz") as archive:
        for name, data in files.items():
            info = tarfile.TarInfo(name)
            info.size = len(data)
            archive.addfile(info, io.BytesIO(data))
    return path


def crc16(data: bytes) -> int:
    """The CRC of LHA archives (CRC-16/ARC)."""
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def make_lzh(path: Path, files: Dict[str, bytes]) -> Path:
    """An LHA archive of stored (-lh0-) entries with level-0 headers and
    code page 932 names with "\\" separators, as old Japanese tools wrote
    them; no Debian tool writes LHA."""
    data = b""
    for name, content in files.items():
        raw_name = name.encode("cp932").replace(b"/", b"\\")
        body = (b"-lh0-" + struct.pack("<IIIBBB", len(content), len(content), 0x2B5A6000, 0x20, 0, len(raw_name))
                + raw_name + struct.pack("<H", crc16(content)))
        data += bytes([len(body), sum(body) & 0xFF]) + body + content
    path.write_bytes(data + b"\0")
    return path


def warc_record(record_type: str, uri: str, payload: bytes) -> bytes:
    header = (
        "WARC/1.0\r\n"
        f"WARC-Type: {record_type}\r\n"
        f"WARC-Target-URI: {uri}\r\n"
        "WARC-Date: 2004-06-01T12:00:00Z\r\n"
        f"WARC-Record-ID: <urn:uuid:{abs(hash((record_type, uri))):032x}>\r\n"
        "Content-Type: application/http; msgtype=response\r\n"
        f"Content-Length: {len(payload)}\r\n\r\n"
    ).encode("ascii")
    return header + payload + b"\r\n\r\n"


def http_response(content_type: str, body: bytes, chunked: bool = False, status: str = "200 OK") -> bytes:
    head = f"HTTP/1.1 {status}\r\nContent-Type: {content_type}\r\n"
    if chunked:
        middle = len(body) // 2
        body = b"".join(f"{len(part):x}\r\n".encode() + part + b"\r\n" for part in (body[:middle], body[middle:]))
        body += b"0\r\n\r\n"
        head += "Transfer-Encoding: chunked\r\n"
    else:
        head += f"Content-Length: {len(body)}\r\n"
    return head.encode("ascii") + b"\r\n" + body


def make_warc(path: Path, records: List[Tuple[str, str, bytes]], gzipped: bool = False) -> Path:
    """records: (type, uri, payload); a gzip'd WARC has one member per record."""
    data = b""
    for record_type, uri, payload in records:
        record = warc_record(record_type, uri, payload)
        data += gzip.compress(record) if gzipped else record
    path.write_bytes(data)
    return path


def make_arc(path: Path, records: List[Tuple[str, str, bytes]], gzipped: bool = False) -> Path:
    """The responses of records (type, uri, payload) as an ARC after its version
    block, dated 2004-06-01T12:00:00Z; a gzip'd ARC has one member per record."""
    def arc_record(url: str, content_type: str, block: bytes) -> bytes:
        return f"{url} 10.0.0.1 20040601120000 {content_type} {len(block)}\n".encode() + block + b"\n"

    version = b"1 0 a test\nURL IP-address Archive-date Content-type Archive-length\n"
    arc = [arc_record(f"filedesc://{path.name}", "text/plain", version)]
    for record_type, uri, payload in records:
        if record_type == "response":
            content_type = payload.split(b"Content-Type: ", 1)[1].split(b"\r\n", 1)[0].split(b";")[0].decode()
            arc.append(arc_record(uri, content_type, payload))
    path.write_bytes(b"".join(gzip.compress(record) if gzipped else record for record in arc))
    return path


def make_wacz(path: Path, warcs: Dict[str, bytes]) -> Path:
    """A WACZ of the WARCs (name in archive/, bytes), stored as its writers store them."""
    with zipfile.ZipFile(path, "w") as archive:
        for name, data in warcs.items():
            archive.writestr(f"archive/{name}", data)
        archive.writestr("pages/pages.jsonl", '{"format": "json-pages-1.0"}\n', zipfile.ZIP_DEFLATED)
        archive.writestr("datapackage.json", '{"profile": "data-package"}', zipfile.ZIP_DEFLATED)
    return path


def read_tree(root: Path) -> Dict[str, bytes]:
    """Every file under root by its "/"-separated relative path."""
    return {p.relative_to(root).as_posix(): p.read_bytes() for p in sorted(root.rglob("*")) if p.is_file()}


@pytest.fixture(scope="session")
def converter() -> str:
    if not Path(CONVERTER).exists() and "/" in CONVERTER:
        pytest.fail(f"the converter {CONVERTER} is not built")
    return CONVERTER
