/*
 * Walks a WARC stream record by record and hands back the HTTP responses that are pages.
 * NextRecord finds a version line, reads header fields up to a blank line, bounds the stream to
 * the record's member and lets ReadRecord read or skip the block. Position, the line carried over
 * in pending_ and error_ are state inherited from CrawlPages; once error_ is set, NextRecord gives
 * no more pages. The two functions at the end parse a decimal length and undo chunked coding, and
 * refuse input that is only partly well formed.
 */
#include "warc.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <vector>

#include "ascii.h"
#include "blocks.h"
#include "crawl_records.h"

namespace sorvelin::readers {
namespace {

class WarcPages : public CrawlPages {
 public:
  WarcPages(std::unique_ptr<ByteSource> bytes, std::string shown, const std::atomic<bool>* cancel)
      : CrawlPages(std::move(bytes), std::move(shown), cancel) {}

 private:
  // Narrower than the "WARC/" test in NextRecord: "WARC/1.0" and "WARC/1.1" match here, while
  // "WARC/0.18" is accepted only there.
  bool StartsRecord(std::string_view line) const override { return line.compare(0, 7, "WARC/1.") == 0; }

  bool NextRecord(SourcePage& page) override {
    while (error_.empty()) {
      // A pending line has already been taken from the stream, so its size comes off again: offset
      // 500 with 10 bytes pending gives 490.
      const std::uint64_t start = stream_.offset() - pending_.size();
      std::string line = std::move(pending_);
      pending_.clear();
      while (line.empty() || IsBlankLine(line)) {
        if (!stream_.ReadLine(line, kHeaderLimit)) {
          if (stream_.failed()) Fail(stream_.Error());
          else if (line.size() > kHeaderLimit) return Damaged(page, "damaged: no record starts at " + ByteAt(start));
          else if (!line.empty()) Fail("damaged at " + ByteAt(start));
          return false;
        }
      }
      // `start` may lie before blank lines that were passed over; this is the version line's own
      // first byte, from which the member is bounded and the page located.
      const std::uint64_t record_start = stream_.offset() - line.size();
      if (line.compare(0, 5, "WARC/") != 0)
        return Damaged(page, "damaged: no record starts at " + ByteAt(start));
      Fields fields;
      std::string last;
      size_t header_size = line.size();
      // Used in messages only; it moves to the Content-Length line once that is met.
      std::uint64_t length_at = start;
      for (;;) {
        // The limit covers the whole header, version line included, so many short lines cannot add
        // up past it either.
        if (!stream_.ReadLine(line, kHeaderLimit) || (header_size += line.size()) > kHeaderLimit) {
          const std::string why = "damaged: the record at " + ByteAt(start) + " has no whole header";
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
        return Damaged(page, "damaged: the record at " + ByteAt(start) + " has no Content-Length");
      const std::optional<std::uint64_t> length = DecimalNumber(length_text);
      if (!length)
        return Damaged(page, "damaged: the Content-Length \"" + length_text + "\" at " + ByteAt(length_at) +
                                 " is not a length");
      KeepToMember(record_start);
      const bool is_page = ReadRecord(fields, *length, page);
      // The bound belongs to one record and is lifted after a skipped one too, before the next
      // header is read.
      stream_.Unbound();
      if (is_page && stream_.overran())
        return RanPast(page, "damaged: the Content-Length \"" + length_text + "\" at " + ByteAt(length_at) +
                                 " runs past the member's end");
      if (is_page) {
        page.record_id = std::string(Trim(fields["warc-record-id"]));
        page.date = std::string(Trim(fields["warc-date"]));
        Locate(record_start, page);
        return true;
      }
      // Skipped records do not return to the caller, so a long run of them is interrupted here.
      if (CancelRequested(cancel_)) {
        Fail(kCancelledRead);
        return false;
      }
    }
    return false;
  }

  // The record's block of `length` bytes: true with `page` filled when it is
  // a page; false when it was skipped or the WARC ended (then error_ is set).
  bool ReadRecord(Fields& fields, std::uint64_t length, SourcePage& page) {
    std::string media_type;
    std::string charset;
    SplitContentType(fields["content-type"], media_type, charset);
    if (LowerAscii(fields["warc-type"]) == "response" && media_type == "application/http")
      return ReadResponse(TargetUri(fields), length, page);
    Skip(length);
    return false;
  }

  // The size is tested first because front() and back() may not be called on an empty string.
  static std::string TargetUri(Fields& fields) {
    std::string uri(Trim(fields["warc-target-uri"]));
    // Early WARC versions wrote the URI in angle brackets.
    if (uri.size() >= 2 && uri.front() == '<' && uri.back() == '>') uri = uri.substr(1, uri.size() - 2);
    return uri;
  }
};

}  // namespace

std::unique_ptr<PageReader> OpenWarc(std::unique_ptr<ByteSource> bytes, std::string shown,
                                     const std::atomic<bool>* cancel) {
  return std::make_unique<WarcPages>(std::move(bytes), std::move(shown), cancel);
}

// from_chars stops at the first character it cannot use, so "12 " and "12x" are refused for what
// is left over, "-1" for having no digits first, and 18446744073709551616 for not fitting.
std::optional<std::uint64_t> DecimalNumber(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Appends to `out`, so chunks decoded before the damage stay there. In "4;x=1\r\nWiki\r\n0\r\n"
// the size line is cut at the semicolon to 4, "Wiki" is appended, the line end is stepped over and
// the size 0 ends the body.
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
    // A "0x" prefix is not taken: "0x4" parses as 0 and stops at the x, which the next test
    // refuses.
    const auto parsed = std::from_chars(size_line.data(), size_line.data() + size_line.size(), size, 16);
    if (size_line.empty() || parsed.ptr != size_line.data() + size_line.size())
      return damaged("the chunk size is not a hexadecimal number");
    // An overflow leaves `size` 0, which would read as the last chunk.
    if (parsed.ec == std::errc::result_out_of_range) return damaged("the chunk size overflows");
    if (parsed.ec != std::errc()) return damaged("the chunk size is not a hexadecimal number");
    // Compared by subtraction, since adding a huge size to the position could wrap around.
    if (size > body.size() - (lf + 1)) return damaged("the chunk runs past the end of the body");
    const size_t size_at = position;
    position = lf + 1;
    if (size == 0) return true;  // trailers, if any, are not the page
    out.append(body.substr(position, static_cast<size_t>(size)));
    position += static_cast<size_t>(size);
    if (body.substr(position, 2) == "\r\n") position += 2;
    else if (body.substr(position, 1) == "\n") position += 1;
    else {
      // Back to the size line, because `damaged` reports whatever `position` holds when it is
      // called.
      position = size_at;
      return damaged("the chunk does not end where its size says");
    }
  }
}

}  // namespace sorvelin::readers
