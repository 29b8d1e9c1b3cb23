/*
 * Walks the records of an ARC stream and hands out one page for each HTML response. NextRecord
 * takes a record line, splits and checks it, then has the body read as a response or skips it by
 * its length, and loops until it has a page, a failure or the end of the stream. The line waiting
 * in pending_, the error and the stream are members shared with CrawlPages. StartsRecord makes the
 * same three checks as NextRecord, so a line it accepts is not refused there.
 */
#include "arc.h"

#include <optional>

#include "ascii.h"
#include "blocks.h"
#include "crawl_records.h"

namespace sorvelin::readers {
namespace {

// A record's line: "http://a.jp/ 10.0.0.1 20010909014640 text/html 1234".
struct ArcLine {
  // The fields are views into the line given to SplitArcLine, so that string must outlive them
  // unchanged.
  std::string_view url;
  std::string_view date;  // YYYYMMDDhhmmss
  std::string_view type;
  std::string_view length;
};

// The line's five fields, or nullopt when it has not five; the date and
// the length are not checked here.
std::optional<ArcLine> SplitArcLine(std::string_view line) {
  line = Trim(line);
  std::string_view fields[5];
  for (std::string_view& field : fields) {
    if (line.empty()) return std::nullopt;
    const std::size_t space = line.find(' ');
    field = line.substr(0, space);
    if (field.empty()) return std::nullopt;
    // The last field has no space after it and leaves the line empty. Two spaces in a row give an
    // empty field and a sixth field leaves a rest, and either refuses the line.
    line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
  }
  if (!line.empty()) return std::nullopt;
  for (const char c : fields[0])
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
  return ArcLine{fields[0], fields[2], fields[3], fields[4]};
}

// Only the form is checked: 14 digits with month 13 pass.
bool IsArcDate(std::string_view date) {
  if (date.size() != 14) return false;
  for (const char c : date)
    if (c < '0' || c > '9') return false;
  return true;
}

// "20010909014640" as "2001-09-09T01:46:40Z".
std::string IsoDate(std::string_view date) {
  // Needs a date that passed IsArcDate, as substr throws when its start lies past the end.
  const std::string d(date);
  return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2) + "T" + d.substr(8, 2) + ":" + d.substr(10, 2) +
         ":" + d.substr(12, 2) + "Z";
}

class ArcPages : public CrawlPages {
 public:
  ArcPages(std::unique_ptr<ByteSource> bytes, std::string shown, const std::atomic<bool>* cancel)
      : CrawlPages(std::move(bytes), std::move(shown), cancel) {}

 private:
  // A line found past damage must be a whole record line, so that a body's
  // text is not taken for one.
  bool StartsRecord(std::string_view line) const override {
    const std::optional<ArcLine> arc = SplitArcLine(line);
    return arc && IsArcDate(arc->date) && DecimalNumber(arc->length);
  }

  bool NextRecord(SourcePage& page) override {
    while (error_.empty()) {
      std::string line = std::move(pending_);
      pending_.clear();
      // Records are parted by a line end, which the last one may lack.
      while (line.empty() || IsBlankLine(line)) {
        const std::uint64_t at = stream_.offset();
        // A failed read with no stream error and an empty line is the normal end: false with no
        // error set.
        if (!stream_.ReadLine(line, kHeaderLimit)) {
          if (stream_.failed()) Fail(stream_.Error());
          else if (line.size() > kHeaderLimit) return Damaged(page, "damaged: no record starts at " + ByteAt(at));
          else if (!line.empty()) Fail("damaged: the record line at " + ByteAt(at) + " ends early");
          return false;
        }
      }
      // The offset is just past the line, so with the offset at 1100 a line of 60 bytes started at
      // 1040.
      const std::uint64_t start = stream_.offset() - line.size();
      const std::optional<ArcLine> arc = SplitArcLine(line);
      if (!arc || !IsArcDate(arc->date))
        return Damaged(page, "damaged: no record starts at " + ByteAt(start));
      const std::optional<std::uint64_t> length = DecimalNumber(arc->length);
      if (!length)
        return Damaged(page, "damaged: the length \"" + std::string(arc->length) + "\" of the record at " +
                                 ByteAt(start) + " is not a length");
      std::string media_type;
      std::string charset;
      SplitContentType(arc->type, media_type, charset);
      // The version block names the file, and is no page whatever its type.
      const bool version_block = LowerAscii(arc->url.substr(0, 9)) == "filedesc:";
      KeepToMember(start);
      if (!version_block && IsHtmlType(media_type)) {
        const std::string url(arc->url);
        const std::string date = IsoDate(arc->date);
        const bool is_page = ReadResponse(url, *length, page);
        stream_.Unbound();
        if (is_page && stream_.overran())
          return RanPast(page, "damaged: the length \"" + std::string(arc->length) + "\" of the record at " +
                                   ByteAt(start) + " runs past the member's end");
        if (is_page) {
          page.date = date;
          Locate(start, page);
          return true;
        }
      } else {
        Skip(*length);
        stream_.Unbound();
      }
      // Reached only by records that gave no page, so a long run of images can still be cancelled.
      if (CancelRequested(cancel_)) {
        Fail(kCancelledRead);
        return false;
      }
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<PageReader> OpenArc(std::unique_ptr<ByteSource> bytes, std::string shown,
                                    const std::atomic<bool>* cancel) {
  return std::make_unique<ArcPages>(std::move(bytes), std::move(shown), cancel);
}

bool IsArcName(std::string_view name) {
  const std::string lower = LowerAscii(name);
  const auto ends = [&](std::string_view end) {
    // The size must be greater, so a file named just ".arc" does not count.
    return lower.size() > end.size() && lower.compare(lower.size() - end.size(), end.size(), end) == 0;
  };
  return ends(".arc") || ends(".arc.gz");
}

}  // namespace sorvelin::readers
