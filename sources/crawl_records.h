// What the WARC and ARC readers share: a stream that counts the bytes it
// consumed, the HTTP response a record holds and its body decoded into a
// page, the record's place in its file, and the going on past a damaged
// record at the next one.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "sources.h"
#include "warc.h"

namespace sorvelin::readers {

// Header blocks longer than this are not headers: the record or response is
// taken as damaged or, for an HTTP response, as not a page.
constexpr std::size_t kHeaderLimit = 1 << 16;

std::string_view Trim(std::string_view text);
bool IsBlankLine(std::string_view line);

// "Name: value" lines up to a blank line, names in lower case; a line
// starting with a space or tab continues the one before.
using Fields = std::map<std::string, std::string>;
void AddFieldLine(Fields& fields, std::string& last, std::string_view line);

// The media type (in lower case) and the charset parameter of a
// Content-Type value.
void SplitContentType(std::string_view value, std::string& media_type, std::string& charset);
bool IsHtmlType(std::string_view media_type);

// A buffered reader that counts what it consumed.
class Stream {
 public:
  explicit Stream(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {}

  // One line with its line end (the last may lack it); false at the end or
  // on an error, or when the line passes `limit` bytes.
  bool ReadLine(std::string& line, std::size_t limit);
  bool ReadExact(std::uint64_t size, std::string& out);
  bool Skip(std::uint64_t size);
  // Consumes the blank lines that end a record, at most two.
  void SkipRecordEnd();
  // Reads more into the buffer without consuming it, while less than
  // `limit` bytes wait there; false when nothing more came.
  bool ReadAhead(std::size_t limit) { return Buffered() < limit && Fill() > 0; }
  // Goes on past damage in the source, dropping what waits in the buffer.
  bool Resume();

  // When the record from `record_start` begins a gzip member of `members`
  // (null for none), ReadExact and Skip stop at that member's end until
  // Unbound, once another member follows it: then they return false with
  // overran() set, ReadExact having given the bytes up to that end. A member
  // that ends before the reading starts holds only a record's header, its
  // block in the members after it, and bounds nothing.
  void Bound(const MemberSource* members, std::uint64_t record_start);
  void Unbound() { members_ = nullptr; }
  bool overran() const { return overran_; }

  std::uint64_t offset() const { return offset_; }
  bool failed() const { return failed_; }
  std::string Error() const { return source_->Error(); }

 private:
  std::size_t Buffered() const { return buffer_.size() - position_; }
  // The bytes that may be consumed before the bound member's end.
  std::uint64_t Room() const;
  void Consume(std::size_t n);
  long Fill();

  std::unique_ptr<ByteSource> source_;
  std::string buffer_;
  std::size_t position_ = 0;
  std::uint64_t offset_ = 0;
  bool failed_ = false;
  const MemberSource* members_ = nullptr;  // set while bound
  std::uint64_t bound_member_ = 0;         // a byte of the bound member
  std::uint64_t bound_from_ = 0;           // where the bounded reading started
  bool overran_ = false;
};

// The pages of a file of records, one after another: a reader of one
// record format says where a record starts and reads one; a damaged record
// is one failed page and reading goes on at the next record.
class CrawlPages : public PageReader {
 public:
  bool Next(SourcePage& page) override;
  std::string Error() const override { return error_; }

 protected:
  CrawlPages(std::unique_ptr<ByteSource> bytes, std::string shown, const std::atomic<bool>* cancel);

  // The next record that is a page (true), or false at the end or when the
  // source failed (error_ set).
  virtual bool NextRecord(SourcePage& page) = 0;
  // Whether a line may start a record, where reading goes on after damage.
  virtual bool StartsRecord(std::string_view line) const = 0;

  // A record that cannot be read: one failed page, and reading goes on at
  // the next line that starts a record.
  bool Damaged(SourcePage& page, const std::string& why);
  void Fail(const std::string& why) { error_ = shown_ + ": " + why; }
  // "byte N" for a byte of the file's records, and in a gzip file "byte N
  // of the gzip member at byte M", where M is a compressed offset.
  std::string ByteAt(std::uint64_t at) const;
  // Both false, with error_ set, when the file ends first, and false with
  // error_ empty when the record ran past its gzip member.
  bool Read(std::uint64_t size, std::string& out);
  // Skips the rest of a record.
  bool Skip(std::uint64_t size);
  // In a gzip file whose record from `start` begins its member, the record's
  // block that follows is read within that member: a record is its member's
  // only one there, and a length that runs past it would take the start of
  // the next record.
  void KeepToMember(std::uint64_t start);
  // The page of a record whose block ran past its member, damaged as `why`
  // says; reading goes on at the next member, which starts a record.
  bool RanPast(SourcePage& page, const std::string& why);
  // The record's block of `length` bytes, an HTTP response for `uri`: true
  // with `page` filled when it is a page (or a page that failed); false when
  // it was skipped or the file ended (then error_ is set). A page that ran
  // past its member is still true, with `page` left for the caller to fail.
  bool ReadResponse(const std::string& uri, std::uint64_t length, SourcePage& page);
  // The bytes the record from `start` takes in the file, read up to its
  // end (and, in a gzip file, to the end of its member).
  void Locate(std::uint64_t start, SourcePage& page);

  Stream stream_;
  std::string shown_;
  const std::atomic<bool>* cancel_;
  std::string error_;
  std::string pending_;  // a record's first line, found by Resync

 private:
  bool Resync();
  void MakePage(const std::string& uri, Fields& http, const std::string& charset, std::string_view body,
                std::uint64_t body_at, SourcePage& page);

  MemberSource* members_;  // the stream's source when it knows its gzip members
  bool located_;           // whether the records' places in the file are known
  bool resync_ = false;    // the last record was damaged: find the next one
};

}  // namespace sorvelin::readers
