/*
 * Turns a stream of crawl records into pages, one record per successful call of CrawlPages::Next.
 * Stream buffers what its ByteSource reads and counts the offset; ReadResponse takes an HTTP
 * response from it, MakePage undoes the codings, and Locate notes where the record lies. Trouble
 * with a single page or record goes into page.error and reading goes on. A failing source sets
 * error_ instead, and the next turn of Next tries to resume behind the damage, then Resync looks
 * for a line that starts a record. For a record bound to its gzip member, running past the
 * member's end counts as an overrun, not as a failure.
 */
#include "crawl_records.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "ascii.h"
#include "blocks.h"
#include "names.h"
#include "readers.h"

namespace sorvelin::readers {
namespace {

struct HttpResponse {
  int status = 0;  // 0 when the status line holds no three-digit status
  std::string shown_status;
  Fields fields;
  std::size_t length_at = 0;  // where the Content-Length line starts in the block
};

// The status line and header fields of an HTTP response at the start of
// `block`; the number of bytes they take, or 0 when there is no whole header.
std::size_t ParseHttpHeader(std::string_view block, HttpResponse& response) {
  std::size_t position = 0;
  std::string last;
  bool first = true;
  while (position < block.size() && position < kHeaderLimit) {
    const std::size_t lf = block.find('\n', position);
    // A line without its LF means the header was cut off, so even the fields already parsed do not
    // count as a whole header.
    if (lf == std::string_view::npos) return 0;
    const std::string_view line = block.substr(position, lf + 1 - position);
    position = lf + 1;
    if (first) {
      first = false;
      // "HTTP/1.1 200 OK": the status is three digits, from 100 to 599.
      const std::size_t space = line.find(' ');
      if (line.substr(0, 5) != "HTTP/" || space == std::string_view::npos) return 0;
      std::string_view code = line.substr(space + 1);
      code = Trim(code.substr(0, code.find(' ')));
      response.shown_status = std::string(code);
      // The length check keeps out forms like "0200". An unusable code leaves status at 0 and
      // parsing goes on, so HeaderDamage can still quote shown_status.
      const std::optional<std::uint64_t> status = code.size() == 3 ? DecimalNumber(code) : std::nullopt;
      if (status && *status >= 100 && *status <= 599) response.status = static_cast<int>(*status);
      continue;
    }
    if (IsBlankLine(line)) return position;
    // position already stands behind the line, so taking off the line's size gives its start. Of
    // several such lines the last one counts, as it does for the value AddFieldLine keeps.
    if (LowerAscii(Trim(line.substr(0, line.find(':')))) == "content-length") response.length_at = position - line.size();
    AddFieldLine(response.fields, last, line);
  }
  return 0;
}

// What is wrong with the numbers of an HTML response's header, naming the
// byte of the file where the number stands; empty when nothing is.
template <typename Where>
std::string HeaderDamage(HttpResponse& http, std::uint64_t block_at, const Where& byte_at) {
  if (http.status == 0)
    return "the HTTP status \"" + http.shown_status + "\" at " + byte_at(block_at) + " is not a status";
  if (const auto found = http.fields.find("content-length");
      found != http.fields.end() && !DecimalNumber(found->second))
    return "the HTTP Content-Length \"" + found->second + "\" at " + byte_at(block_at + http.length_at) +
           " is not a length";
  return {};
}

// A page of `uri` that fails with `why`.
void FailedPage(const std::string& uri, std::string why, SourcePage& page) {
  // Starting from a fresh page keeps bytes or fields of an earlier record from showing up beside
  // this error.
  page = SourcePage();
  page.origin = uri;
  page.url = uri;
  page.name = names::UriPath(uri).value_or("");
  page.error = std::move(why);
}

// A record of the file `shown` that fails with `why`.
void FailedRecord(const std::string& shown, const std::string& why, SourcePage& page) {
  page = SourcePage();
  page.origin = shown;
  page.error = shown + ": " + why;
}

}  // namespace

// The result is a view into the caller's text and must not outlive it. Line ends are cut at the
// back but not at the front.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

// A line of mere spaces is not blank here; AddFieldLine takes it for a continuation.
bool IsBlankLine(std::string_view line) { return line == "\r\n" || line == "\n"; }

// `last` carries the field name from call to call, so that a folded line finds its field: "X: a"
// followed by "  b" gives "a b" under "x". A repeated field replaces the earlier value. A line
// without a colon is ignored and leaves `last` alone.
void AddFieldLine(Fields& fields, std::string& last, std::string_view line) {
  if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
    // With no field name yet there is nothing to continue, and the folded line is dropped.
    if (!last.empty()) fields[last] += " " + std::string(Trim(line));
    return;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  last = LowerAscii(Trim(line.substr(0, colon)));
  fields[last] = std::string(Trim(line.substr(colon + 1)));
}

void SplitContentType(std::string_view value, std::string& media_type, std::string& charset) {
  const std::size_t semicolon = value.find(';');
  // Without a semicolon the count is npos and the whole value is the media type. It is lower-cased
  // for IsHtmlType, which compares exactly; the charset keeps its case.
  media_type = LowerAscii(Trim(value.substr(0, semicolon)));
  charset.clear();
  while (semicolon != std::string_view::npos && semicolon < value.size()) {
    value = value.substr(semicolon + 1);
    const std::size_t next = value.find(';');
    const std::string_view parameter = Trim(value.substr(0, next));
    const std::size_t equals = parameter.find('=');
    if (equals != std::string_view::npos && LowerAscii(Trim(parameter.substr(0, equals))) == "charset") {
      std::string_view name = Trim(parameter.substr(equals + 1));
      if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
      charset = std::string(name);
      return;
    }
    if (next == std::string_view::npos) return;
    value = value.substr(next);
  }
}

bool IsHtmlType(std::string_view media_type) {
  return media_type == "text/html" || media_type == "application/xhtml+xml";
}

// Gives the line with its LF. False has three causes: the end with nothing left, a failed source,
// or a line over `limit`, which the caller can tell by line.size(). The last line may lack its LF
// and still counts, unless the source failed.
bool Stream::ReadLine(std::string& line, std::size_t limit) {
  line.clear();
  for (;;) {
    const std::size_t lf = buffer_.find('\n', position_);
    if (lf != std::string::npos) {
      line.append(buffer_, position_, lf + 1 - position_);
      Consume(lf + 1 - position_);
      return line.size() <= limit;
    }
    line.append(buffer_, position_, std::string::npos);
    Consume(buffer_.size() - position_);
    if (line.size() > limit) return false;
    if (Fill() <= 0) return !line.empty() && !failed_;
  }
}

// Appends to `out` without clearing it, which lets ReadResponse put the body behind the head it
// has already read. After an overrun it refuses until Bound is called again.
bool Stream::ReadExact(std::uint64_t size, std::string& out) {
  if (overran_) return false;
  for (;;) {
    // Bytes past the bound member's end wait only once that end is known.
    const std::uint64_t room = Room();
    // An overrun needs a byte beyond the member's end, not just a lack of bytes. With size 100,
    // room 40 and 60 buffered, 40 bytes go to `out` and the next member's 20 stay. With exactly 40
    // buffered, Fill is asked first; at the end of the source that makes a short last record, not
    // an overrun.
    if (size > room && Buffered() > room) {
      out.append(buffer_, position_, static_cast<std::size_t>(room));
      Consume(static_cast<std::size_t>(room));
      overran_ = true;
      return false;
    }
    if (Buffered() >= size) break;
    if (Fill() <= 0) return false;
  }
  out.append(buffer_, position_, static_cast<std::size_t>(size));
  Consume(static_cast<std::size_t>(size));
  return true;
}

// Drops bytes buffer by buffer, so a large record is never held whole. A byte is fetched before
// the room is checked, for the same distinction between overrun and end as in ReadExact.
bool Stream::Skip(std::uint64_t size) {
  if (overran_) return false;
  while (size > 0) {
    if (Buffered() == 0 && Fill() <= 0) return false;
    const std::uint64_t room = Room();
    if (room == 0) {
      overran_ = true;
      return false;
    }
    const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>({size, Buffered(), room}));
    Consume(step);
    size -= step;
  }
  return true;
}

// Binds the record only if a member begins exactly at record_start; otherwise reads are unbounded.
// It also clears an earlier overrun, without which ReadExact and Skip would keep refusing.
void Stream::Bound(const MemberSource* members, std::uint64_t record_start) {
  members_ = nullptr;
  overran_ = false;
  std::uint64_t offset = 0;
  std::uint64_t begin = 0;
  if (!members || !members->MemberAt(record_start, offset, begin) || begin != record_start) return;
  members_ = members;
  bound_member_ = record_start;
  bound_from_ = offset_;
}

// The largest number stands for no bound: no member is bound, its end is not known yet, or that
// end lies no further than where the bound was set.
std::uint64_t Stream::Room() const {
  std::uint64_t end = 0;
  if (!members_ || !members_->MemberEnd(bound_member_, end) || end <= bound_from_)
    return std::numeric_limits<std::uint64_t>::max();
  return end > offset_ ? end - offset_ : 0;
}

// Takes up to two line ends, CRLF or bare LF, and stops quietly where one is missing. Two bytes
// are wanted each time because a lone CR cannot be judged yet.
void Stream::SkipRecordEnd() {
  for (int i = 0; i < 2; ++i) {
    while (Buffered() < 2 && Fill() > 0) {
    }
    if (buffer_.compare(position_, 2, "\r\n") == 0) Consume(2);
    else if (Buffered() >= 1 && buffer_[position_] == '\n') Consume(1);
    else return;
  }
}

bool Stream::Resume() {
  if (!failed_ || !source_->Resume()) return false;
  // The unread bytes are dropped but still counted, so that later offsets keep in step with what
  // the source delivered.
  offset_ += Buffered();
  buffer_.clear();
  position_ = 0;
  failed_ = false;
  return true;
}

// `n` must not exceed Buffered(). position_ and offset_ move together; emptying a used-up buffer
// spares Fill the erase.
void Stream::Consume(std::size_t n) {
  position_ += n;
  offset_ += n;
  if (position_ == buffer_.size()) {
    buffer_.clear();
    position_ = 0;
  }
}

// Returns what the source returned: above 0 for bytes, 0 at the end, below 0 on failure, which
// failed_ remembers. Unread bytes move to the front, so an index into buffer_ from before the call
// no longer holds.
long Stream::Fill() {
  if (position_ > 0) {
    buffer_.erase(0, position_);
    position_ = 0;
  }
  char block[1 << 16];
  const long n = source_->Read(block, sizeof block);
  if (n < 0) failed_ = true;
  if (n > 0) buffer_.append(block, static_cast<std::size_t>(n));
  return n;
}

// `bytes` must not be null. members_ points into the source that stream_ comes to own, so it is
// good only while stream_ holds that source. located_ is set if offsets in the stream can be
// turned into offsets in the file.
CrawlPages::CrawlPages(std::unique_ptr<ByteSource> bytes, std::string shown, const std::atomic<bool>* cancel)
    : stream_(nullptr),
      shown_(std::move(shown)),
      cancel_(cancel),
      members_(dynamic_cast<MemberSource*>(bytes.get())),
      located_(members_ || bytes->SameOffsets()) {
  // Handed over last: what the source is was asked of it first.
  stream_ = Stream(std::move(bytes));
}

bool CrawlPages::Next(SourcePage& page) {
  for (;;) {
    // A damaged gzip member ends the source only when no member follows.
    if (!error_.empty()) {
      if (CancelRequested(cancel_) || !stream_.Resume()) return false;
      // error_ starts with shown_ and ": ", and FailedRecord puts that prefix on again, so it is
      // cut here: for "a.gz" the first 6 characters go.
      Damaged(page, error_.substr(shown_.size() + 2));
      error_.clear();
      return true;
    }
    if (resync_ && !Resync()) continue;
    if (NextRecord(page)) return true;
    // With error_ set the loop turns once more to try resuming; without it this is the plain end.
    if (error_.empty()) return false;
  }
}

// Inside a member the place is counted from the member's first decompressed byte: for 5300, with
// the member beginning at 5000 and lying at file offset 1200, it is "byte 300 of the gzip member
// at byte 1200".
std::string CrawlPages::ByteAt(std::uint64_t at) const {
  std::uint64_t offset = 0;
  std::uint64_t begin = 0;
  if (!members_ || !members_->MemberAt(at, offset, begin)) return "byte " + std::to_string(at);
  return "byte " + std::to_string(at - begin) + " of the gzip member at byte " + std::to_string(offset);
}

// The result is true because the failure itself is handed out as a page; resync_ makes the next
// call of Next look for a record start first.
bool CrawlPages::Damaged(SourcePage& page, const std::string& why) {
  FailedRecord(shown_, why, page);
  resync_ = true;
  return true;
}

// Skips to the next line that starts a record, kept for NextRecord; false
// at the end, with error_ set when the source failed.
bool CrawlPages::Resync() {
  resync_ = false;
  std::string line;
  for (;;) {
    if (CancelRequested(cancel_)) {
      Fail(kCancelledRead);
      return false;
    }
    if (!stream_.ReadLine(line, kHeaderLimit)) {
      // An overlong line is passed over, not taken for the end of the stream.
      if (line.size() > kHeaderLimit) continue;
      if (stream_.failed()) Fail(stream_.Error());
      return false;
    }
    if (StartsRecord(line)) {
      pending_ = std::move(line);
      return true;
    }
  }
}

bool CrawlPages::Read(std::uint64_t size, std::string& out) {
  if (stream_.ReadExact(size, out)) return true;
  // An overrun leaves error_ empty, so the caller can tell a record longer than its member from a
  // source that failed.
  if (!stream_.overran()) Fail(stream_.failed() ? stream_.Error() : "damaged: the last record ends early");
  return false;
}

bool CrawlPages::Skip(std::uint64_t size) {
  if (stream_.Skip(size)) return true;
  if (!stream_.overran()) Fail(stream_.failed() ? stream_.Error() : "damaged: the last record ends early");
  return false;
}

void CrawlPages::KeepToMember(std::uint64_t start) { stream_.Bound(members_, start); }

// Unlike Damaged, asks for no resync: an overrun leaves the stream at the start of the next
// member.
bool CrawlPages::RanPast(SourcePage& page, const std::string& why) {
  FailedRecord(shown_, why, page);
  return true;
}

// Expects the stream at the first byte of the HTTP block. False means no page: the response is not
// HTML with a 2xx status, its header is not whole, or the source failed and error_ says so.
bool CrawlPages::ReadResponse(const std::string& uri, std::uint64_t length, SourcePage& page) {
  // The HTTP header decides; only a page's body is read whole.
  const std::uint64_t block_at = stream_.offset();
  const std::uint64_t head = std::min<std::uint64_t>(length, kHeaderLimit);
  std::string block;
  // A head cut short by its member's end still tells whether it was a page.
  if (!Read(head, block) && !stream_.overran()) return false;
  HttpResponse http;
  const std::size_t header_size = ParseHttpHeader(block, http);
  std::string media_type;
  std::string charset;
  SplitContentType(http.fields["content-type"], media_type, charset);
  if (header_size > 0 && IsHtmlType(media_type)) {
    if (const std::string why = HeaderDamage(http, block_at, [this](std::uint64_t at) { return ByteAt(at); });
        !why.empty()) {
      FailedPage(uri, uri + ": " + why, page);
      // The head is already consumed, so the rest alone is skipped. The result can be ignored: a
      // failure stays in error_ for the next call of Next.
      Skip(length - head);
      return true;
    }
    if (http.status >= 200 && http.status < 300) {
      // The limit is for the body alone, hence the header's size on top.
      if (length > kMaxPageBytes + header_size) {
        FailedPage(uri, TooLarge(uri), page);
        Skip(length - head);
        return true;
      }
      // On an overrun this is true although page has not been filled; stream_.overran() marks that
      // case.
      if (!Read(length - head, block)) return stream_.overran();
      MakePage(uri, http.fields, charset, std::string_view(block).substr(header_size), block_at + header_size, page);
      return true;
    }
  }
  Skip(length - head);
  return false;
}

// Call it once the record's content has been read: the line ends behind it are taken here and
// count towards the length. A record from 1000 to 1500 in a plain file gets offset 1000 and length
// 500.
void CrawlPages::Locate(std::uint64_t start, SourcePage& page) {
  if (!error_.empty() || !located_) return;
  stream_.SkipRecordEnd();
  const std::uint64_t end = stream_.offset();
  std::uint64_t offset = start;
  std::uint64_t length = end - start;
  if (members_) {
    // The stream counts decompressed bytes, and Span turns them into a place in the file. Reading
    // ahead goes on until the members are settled up to `end` or nothing more comes.
    while (!members_->Settled(end) && stream_.ReadAhead(kHeaderLimit)) {
    }
    if (!members_->Span(start, end, offset, length)) return;
  }
  page.offset = static_cast<std::int64_t>(offset);
  page.length = static_cast<std::int64_t>(length);
}

// Undoes the transfer coding before the content coding, since the chunks wrap the compressed
// bytes. On each error path page.bytes is left empty.
void CrawlPages::MakePage(const std::string& uri, Fields& http, const std::string& charset, std::string_view body,
                          std::uint64_t body_at, SourcePage& page) {
  page = SourcePage();
  page.origin = uri;
  page.url = uri;
  page.http_charset = charset;
  page.content_language = std::string(Trim(http["content-language"]));
  if (const std::optional<std::string> name = names::UriPath(uri)) {
    page.name = *name;
  } else {
    page.error = shown_ + ": a page without a usable target URI (" + uri + ")";
    return;
  }
  std::string decoded;
  if (LowerAscii(Trim(http["transfer-encoding"])).find("chunked") != std::string::npos) {
    ChunkDamage damage;
    if (!DecodeChunked(body, decoded, &damage)) {
      // damage.at counts within the body, so body_at is added to name a byte of the stream.
      page.error =
          uri + ": the chunked body is damaged at " + ByteAt(body_at + damage.at) + ": " + damage.what;
      return;
    }
    if (decoded.size() > kMaxPageBytes) {
      page.error = TooLarge(uri);
      return;
    }
    // `body` now views `decoded`, which has to live until page.bytes is filled below.
    body = decoded;
  }
  const std::string coding = LowerAscii(Trim(http["content-encoding"]));
  if (coding == "gzip" || coding == "x-gzip") {
    std::string error;
    // The size check in ReadResponse saw compressed bytes, so the limit is applied again to what
    // comes out.
    switch (Gunzip(body, page.bytes, error, kMaxPageBytes, cancel_)) {
      case Inflated::Whole: return;
      case Inflated::Damaged: page.error = uri + ": " + error; break;
      case Inflated::TooLarge: page.error = TooLarge(uri); break;
      case Inflated::Cancelled: page.error = uri + ": " + kCancelledRead; break;
    }
    // Whatever was unpacked before the failure is thrown away, so a failed page carries no partial
    // text.
    page.bytes.clear();
    return;
  }
  if (!coding.empty() && coding != "identity") {
    page.error = uri + ": the content coding \"" + coding + "\" cannot be decoded";
    return;
  }
  page.bytes.assign(body);
}

}  // namespace sorvelin::readers
