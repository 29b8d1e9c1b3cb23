#include "warc.h"

#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "ascii.h"
#include "blocks.h"
#include "names.h"
#include "readers.h"

namespace sorvelin::readers {
namespace {

// Header blocks longer than this are not headers: the record or response is
// taken as damaged or, for an HTTP response, as not a page.
constexpr size_t kHeaderLimit = 1 << 16;

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

bool IsBlankLine(std::string_view line) { return line == "\r\n" || line == "\n"; }

// "Name: value" lines up to a blank line, names in lower case; a line
// starting with a space or tab continues the one before.
using Fields = std::map<std::string, std::string>;

void AddFieldLine(Fields& fields, std::string& last, std::string_view line) {
  if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
    if (!last.empty()) fields[last] += " " + std::string(Trim(line));
    return;
  }
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  last = LowerAscii(Trim(line.substr(0, colon)));
  fields[last] = std::string(Trim(line.substr(colon + 1)));
}

// A buffered reader that counts what it consumed.
class Stream {
 public:
  explicit Stream(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {}

  // One line with its line end (the last may lack it); false at the end or
  // on an error, or when the line passes `limit` bytes.
  bool ReadLine(std::string& line, size_t limit) {
    line.clear();
    for (;;) {
      const size_t lf = buffer_.find('\n', position_);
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

  bool ReadExact(std::uint64_t size, std::string& out) {
    while (Buffered() < size)
      if (Fill() <= 0) return false;
    out.append(buffer_, position_, static_cast<size_t>(size));
    Consume(static_cast<size_t>(size));
    return true;
  }

  bool Skip(std::uint64_t size) {
    while (size > 0) {
      if (Buffered() == 0 && Fill() <= 0) return false;
      const size_t step = static_cast<size_t>(std::min<std::uint64_t>(size, Buffered()));
      Consume(step);
      size -= step;
    }
    return true;
  }

  // Consumes the blank lines that end a record, at most two.
  void SkipRecordEnd() {
    for (int i = 0; i < 2; ++i) {
      while (Buffered() < 2 && Fill() > 0) {
      }
      if (buffer_.compare(position_, 2, "\r\n") == 0) Consume(2);
      else if (Buffered() >= 1 && buffer_[position_] == '\n') Consume(1);
      else return;
    }
  }

  // Reads more into the buffer without consuming it, while less than
  // `limit` bytes wait there; false when nothing more came.
  bool ReadAhead(size_t limit) { return Buffered() < limit && Fill() > 0; }

  // Goes on past damage in the source, dropping what waits in the buffer.
  bool Resume() {
    if (!failed_ || !source_->Resume()) return false;
    offset_ += Buffered();
    buffer_.clear();
    position_ = 0;
    failed_ = false;
    return true;
  }

  std::uint64_t offset() const { return offset_; }
  bool failed() const { return failed_; }
  std::string Error() const { return source_->Error(); }

 private:
  size_t Buffered() const { return buffer_.size() - position_; }
  void Consume(size_t n) {
    position_ += n;
    offset_ += n;
    if (position_ == buffer_.size()) {
      buffer_.clear();
      position_ = 0;
    }
  }
  long Fill() {
    if (position_ > 0) {
      buffer_.erase(0, position_);
      position_ = 0;
    }
    char block[1 << 16];
    const long n = source_->Read(block, sizeof block);
    if (n < 0) failed_ = true;
    if (n > 0) buffer_.append(block, static_cast<size_t>(n));
    return n;
  }

  std::unique_ptr<ByteSource> source_;
  std::string buffer_;
  size_t position_ = 0;
  std::uint64_t offset_ = 0;
  bool failed_ = false;
};

struct HttpResponse {
  int status = 0;     // 0 when the status line holds no three-digit status
  std::string shown_status;
  Fields fields;
  size_t length_at = 0;  // where the Content-Length line starts in the block
};

// The status line and header fields of an HTTP response at the start of
// `block`; the number of bytes they take, or 0 when there is no whole header.
size_t ParseHttpHeader(std::string_view block, HttpResponse& response) {
  size_t position = 0;
  std::string last;
  bool first = true;
  while (position < block.size() && position < kHeaderLimit) {
    const size_t lf = block.find('\n', position);
    if (lf == std::string_view::npos) return 0;
    const std::string_view line = block.substr(position, lf + 1 - position);
    position = lf + 1;
    if (first) {
      first = false;
      // "HTTP/1.1 200 OK": the status is three digits, from 100 to 599.
      const size_t space = line.find(' ');
      if (line.substr(0, 5) != "HTTP/" || space == std::string_view::npos) return 0;
      std::string_view code = line.substr(space + 1);
      code = Trim(code.substr(0, code.find(' ')));
      response.shown_status = std::string(code);
      const std::optional<std::uint64_t> status = code.size() == 3 ? DecimalNumber(code) : std::nullopt;
      if (status && *status >= 100 && *status <= 599) response.status = static_cast<int>(*status);
      continue;
    }
    if (IsBlankLine(line)) return position;
    if (LowerAscii(Trim(line.substr(0, line.find(':')))) == "content-length") response.length_at = position - line.size();
    AddFieldLine(response.fields, last, line);
  }
  return 0;
}

// The media type and the charset parameter of a Content-Type value.
void SplitContentType(std::string_view value, std::string& media_type, std::string& charset) {
  const size_t semicolon = value.find(';');
  media_type = LowerAscii(Trim(value.substr(0, semicolon)));
  charset.clear();
  while (semicolon != std::string_view::npos && semicolon < value.size()) {
    value = value.substr(semicolon + 1);
    const size_t next = value.find(';');
    const std::string_view parameter = Trim(value.substr(0, next));
    const size_t equals = parameter.find('=');
    if (equals != std::string_view::npos && LowerAscii(Trim(parameter.substr(0, equals))) == "charset") {
      std::string_view name = Trim(parameter.substr(equals + 1));
      if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        name = name.substr(1, name.size() - 2);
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

class WarcPages : public PageReader {
 public:
  WarcPages(std::unique_ptr<ByteSource> bytes, std::string shown, const std::atomic<bool>* cancel)
      : members_(dynamic_cast<MemberSource*>(bytes.get())),
        located_(members_ || bytes->SameOffsets()),
        stream_(std::move(bytes)),
        shown_(std::move(shown)),
        cancel_(cancel) {}

  bool Next(SourcePage& page) override {
    for (;;) {
      // A damaged gzip member ends the source only when no member follows.
      if (!error_.empty()) {
        if (CancelRequested(cancel_) || !stream_.Resume()) return false;
        Damaged(page, error_.substr(shown_.size() + 2));
        error_.clear();
        return true;
      }
      if (resync_ && !Resync()) continue;
      if (NextRecord(page)) return true;
      if (error_.empty()) return false;
    }
  }
  std::string Error() const override { return error_; }

 private:
  // A record that cannot be read: one failed page, and reading goes on at
  // the next line that starts a record.
  bool Damaged(SourcePage& page, const std::string& why) {
    page = SourcePage();
    page.origin = shown_;
    page.error = shown_ + ": " + why;
    resync_ = true;
    return true;
  }

  // Skips to the next line that starts a record, kept for NextRecord; false
  // at the end, with error_ set when the source failed.
  bool Resync() {
    resync_ = false;
    std::string line;
    for (;;) {
      if (CancelRequested(cancel_)) {
        Fail(kCancelledRead);
        return false;
      }
      if (!stream_.ReadLine(line, kHeaderLimit)) {
        if (line.size() > kHeaderLimit) continue;
        if (stream_.failed()) Fail(stream_.Error());
        return false;
      }
      if (line.compare(0, 7, "WARC/1.") == 0) {
        pending_ = std::move(line);
        return true;
      }
    }
  }

  bool NextRecord(SourcePage& page) {
    while (error_.empty()) {
      const std::uint64_t start = stream_.offset() - pending_.size();
      std::string line = std::move(pending_);
      pending_.clear();
      while (line.empty() || IsBlankLine(line)) {
        if (!stream_.ReadLine(line, kHeaderLimit)) {
          if (stream_.failed()) Fail(stream_.Error());
          else if (line.size() > kHeaderLimit) return Damaged(page, "damaged: no record starts at byte " + std::to_string(start));
          else if (!line.empty()) Fail("damaged at byte " + std::to_string(start));
          return false;
        }
      }
      const std::uint64_t record_start = stream_.offset() - line.size();
      if (line.compare(0, 5, "WARC/") != 0)
        return Damaged(page, "damaged: no record starts at byte " + std::to_string(start));
      Fields fields;
      std::string last;
      size_t header_size = line.size();
      std::uint64_t length_at = start;
      for (;;) {
        if (!stream_.ReadLine(line, kHeaderLimit) || (header_size += line.size()) > kHeaderLimit) {
          const std::string why = "damaged: the record at byte " + std::to_string(start) + " has no whole header";
          if (stream_.failed()) Fail(stream_.Error());
          else if (header_size > kHeaderLimit || line.size() > kHeaderLimit) return Damaged(page, why);
          else Fail(why);
          return false;
        }
        if (IsBlankLine(line)) break;
        if (LowerAscii(Trim(line.substr(0, line.find(':')))) == "content-length")
          length_at = stream_.offset() - line.size();
        AddFieldLine(fields, last, line);
      }
      const std::string& length_text = fields["content-length"];
      if (length_text.empty())
        return Damaged(page, "damaged: the record at byte " + std::to_string(start) + " has no Content-Length");
      const std::optional<std::uint64_t> length = DecimalNumber(length_text);
      if (!length)
        return Damaged(page, "damaged: the Content-Length \"" + length_text + "\" at byte " +
                                 std::to_string(length_at) + " is not a length");
      if (ReadRecord(fields, *length, page)) {
        Locate(fields, record_start, page);
        return true;
      }
      if (CancelRequested(cancel_)) {
        Fail(kCancelledRead);
        return false;
      }
    }
    return false;
  }

  void Fail(const std::string& why) { error_ = shown_ + ": " + why; }

  // The record's block of `length` bytes: true with `page` filled when it is
  // a page; false when it was skipped or the WARC ended (then error_ is set).
  bool ReadRecord(Fields& fields, std::uint64_t length, SourcePage& page) {
    std::string media_type;
    std::string charset;
    SplitContentType(fields["content-type"], media_type, charset);
    const bool response =
        LowerAscii(fields["warc-type"]) == "response" && media_type == "application/http";
    std::string block;
    if (response) {
      // The HTTP header decides; only a page's body is read whole.
      const std::uint64_t block_at = stream_.offset();
      const std::uint64_t head = std::min<std::uint64_t>(length, kHeaderLimit);
      if (!Read(head, block)) return false;
      HttpResponse http;
      const size_t header_size = ParseHttpHeader(block, http);
      SplitContentType(http.fields["content-type"], media_type, charset);
      if (header_size > 0 && IsHtmlType(media_type)) {
        if (const std::string why = HeaderDamage(http, block_at); !why.empty()) {
          page = SourcePage();
          page.origin = TargetUri(fields);
          page.url = page.origin;
          page.name = names::UriPath(page.origin).value_or("");
          page.error = page.origin + ": " + why;
          if (!stream_.Skip(length - head)) {
            Fail(stream_.failed() ? stream_.Error() : "damaged: the last record ends early");
          }
          return true;
        }
      }
      if (header_size > 0 && http.status >= 200 && http.status < 300 && IsHtmlType(media_type)) {
        if (length > kMaxPageBytes + header_size) {
          page = SourcePage();
          page.origin = TargetUri(fields);
          page.url = page.origin;
          page.name = names::UriPath(page.origin).value_or("");
          page.error = TooLarge(page.origin);
          if (!stream_.Skip(length - head)) {
            Fail(stream_.failed() ? stream_.Error() : "damaged: the last record ends early");
          }
          return true;
        }
        if (!Read(length - head, block)) return false;
        MakePage(fields, http, charset, std::string_view(block).substr(header_size), block_at + header_size,
                 page);
        return true;
      }
      length -= head;
    }
    if (!stream_.Skip(length)) {
      Fail(stream_.failed() ? stream_.Error() : "damaged: the last record ends early");
    }
    return false;
  }

  // The record's id, date and the bytes it takes in the file, read up to its
  // end (and, in a gzip file, to the end of its member).
  void Locate(Fields& fields, std::uint64_t start, SourcePage& page) {
    page.record_id = std::string(Trim(fields["warc-record-id"]));
    page.date = std::string(Trim(fields["warc-date"]));
    if (!error_.empty() || !located_) return;
    stream_.SkipRecordEnd();
    const std::uint64_t end = stream_.offset();
    std::uint64_t offset = start;
    std::uint64_t length = end - start;
    if (members_) {
      while (!members_->Settled(end) && stream_.ReadAhead(kHeaderLimit)) {
      }
      if (!members_->Span(start, end, offset, length)) return;
    }
    page.offset = static_cast<std::int64_t>(offset);
    page.length = static_cast<std::int64_t>(length);
  }

  static std::string TargetUri(Fields& fields) {
    std::string uri(Trim(fields["warc-target-uri"]));
    // Early WARC versions wrote the URI in angle brackets.
    if (uri.size() >= 2 && uri.front() == '<' && uri.back() == '>') uri = uri.substr(1, uri.size() - 2);
    return uri;
  }

  bool Read(std::uint64_t size, std::string& out) {
    if (stream_.ReadExact(size, out)) return true;
    Fail(stream_.failed() ? stream_.Error() : "damaged: the last record ends early");
    return false;
  }

  // What is wrong with the numbers of an HTML response's header, naming
  // the byte of the WARC where the number stands; empty when nothing is.
  static std::string HeaderDamage(HttpResponse& http, std::uint64_t block_at) {
    if (http.status == 0)
      return "the HTTP status \"" + http.shown_status + "\" at byte " + std::to_string(block_at) +
             " is not a status";
    if (const auto found = http.fields.find("content-length");
        found != http.fields.end() && !DecimalNumber(found->second))
      return "the HTTP Content-Length \"" + found->second + "\" at byte " +
             std::to_string(block_at + http.length_at) + " is not a length";
    return {};
  }

  void MakePage(Fields& fields, HttpResponse& http, const std::string& charset, std::string_view body,
                std::uint64_t body_at, SourcePage& page) {
    page = SourcePage();
    const std::string uri = TargetUri(fields);
    page.origin = uri;
    page.url = uri;
    page.http_charset = charset;
    page.content_language = std::string(Trim(http.fields["content-language"]));
    if (const std::optional<std::string> name = names::UriPath(uri)) {
      page.name = *name;
    } else {
      page.error = shown_ + ": a page without a usable target URI (" + uri + ")";
      return;
    }
    std::string decoded;
    if (LowerAscii(Trim(http.fields["transfer-encoding"])).find("chunked") != std::string::npos) {
      ChunkDamage damage;
      if (!DecodeChunked(body, decoded, &damage)) {
        page.error = uri + ": the chunked body is damaged at byte " + std::to_string(body_at + damage.at) +
                     ": " + damage.what;
        return;
      }
      if (decoded.size() > kMaxPageBytes) {
        page.error = TooLarge(uri);
        return;
      }
      body = decoded;
    }
    const std::string coding = LowerAscii(Trim(http.fields["content-encoding"]));
    if (coding == "gzip" || coding == "x-gzip") {
      std::string error;
      switch (Gunzip(body, page.bytes, error, kMaxPageBytes, cancel_)) {
        case Inflated::Whole: return;
        case Inflated::Damaged: page.error = uri + ": " + error; break;
        case Inflated::TooLarge: page.error = TooLarge(uri); break;
        case Inflated::Cancelled: page.error = uri + ": " + kCancelledRead; break;
      }
      page.bytes.clear();
      return;
    }
    if (!coding.empty() && coding != "identity") {
      page.error = uri + ": the content coding \"" + coding + "\" cannot be decoded";
      return;
    }
    page.bytes.assign(body);
  }

  MemberSource* members_;  // the stream's source when it knows its gzip members
  bool located_;           // whether the records' places in the file are known
  Stream stream_;
  std::string shown_;
  const std::atomic<bool>* cancel_;
  std::string error_;
  std::string pending_;  // a record's first line, found by Resync
  bool resync_ = false;  // the last record was damaged: find the next one
};

}  // namespace

std::unique_ptr<PageReader> OpenWarc(std::unique_ptr<ByteSource> bytes, std::string shown,
                                     const std::atomic<bool>* cancel) {
  return std::make_unique<WarcPages>(std::move(bytes), std::move(shown), cancel);
}

std::optional<std::uint64_t> DecimalNumber(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool DecodeChunked(std::string_view body, std::string& out, ChunkDamage* damage) {
  size_t position = 0;
  const auto damaged = [&](const char* what) {
    if (damage) *damage = ChunkDamage{position, what};
    return false;
  };
  for (;;) {
    const size_t lf = body.find('\n', position);
    if (lf == std::string_view::npos) return damaged("no chunk size line");
    std::string_view size_line = body.substr(position, lf - position);
    size_line = Trim(size_line.substr(0, size_line.find(';')));
    std::uint64_t size = 0;
    const auto parsed = std::from_chars(size_line.data(), size_line.data() + size_line.size(), size, 16);
    if (size_line.empty() || parsed.ptr != size_line.data() + size_line.size())
      return damaged("the chunk size is not a hexadecimal number");
    // An overflow leaves `size` 0, which would read as the last chunk.
    if (parsed.ec == std::errc::result_out_of_range) return damaged("the chunk size overflows");
    if (parsed.ec != std::errc()) return damaged("the chunk size is not a hexadecimal number");
    if (size > body.size() - (lf + 1)) return damaged("the chunk runs past the end of the body");
    const size_t size_at = position;
    position = lf + 1;
    if (size == 0) return true;  // trailers, if any, are not the page
    out.append(body.substr(position, static_cast<size_t>(size)));
    position += static_cast<size_t>(size);
    if (body.substr(position, 2) == "\r\n") position += 2;
    else if (body.substr(position, 1) == "\n") position += 1;
    else {
      position = size_at;
      return damaged("the chunk does not end where its size says");
    }
  }
}

}  // namespace sorvelin::readers
