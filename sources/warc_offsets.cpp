// A gzip WARC read member by member with zlib, so that each record's place
// in the compressed file is known: a crawl's records are one gzip member
// each, and a reader given that member's offset and length gets the record
// back without the rest of the file.
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <deque>

#include "blocks.h"
#include "warc.h"

namespace sorvelin::readers {
namespace {

constexpr std::size_t kInputBlock = 1 << 16;
// Members remembered behind the reader: a record is located soon after it
// is read, so only the last few are ever asked for; a file of many tiny
// members (hostile, or records split up) must not grow the list.
constexpr std::size_t kRememberedMembers = 4096;
// A member holds one record: a page of at most kMaxPageBytes behind its WARC
// and HTTP headers. One that inflates past this is a bomb, not a record, and
// is not inflated further.
constexpr std::uint64_t kMaxMemberBytes = kMaxPageBytes + (std::uint64_t{1} << 20);

// A file that can seek as the members' input.
class FileInput : public CompressedInput {
 public:
  explicit FileInput(std::unique_ptr<BlockFile> file) : file_(std::move(file)) {}
  long Read(char* buffer, std::size_t size) override { return file_->Read(buffer, size); }
  bool Seek(std::uint64_t offset) override { return file_->Seek(static_cast<long long>(offset), SEEK_SET) >= 0; }
  std::string Error() const override { return file_->Error(); }

 private:
  std::unique_ptr<BlockFile> file_;
};

class GzipMembers : public MemberSource {
 public:
  GzipMembers(std::unique_ptr<CompressedInput> input, const std::atomic<bool>* cancel)
      : input_(std::move(input)), cancel_(cancel) {
    std::memset(&stream_, 0, sizeof stream_);
    ok_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK;
    if (!ok_) error_ = "zlib cannot be started";
  }
  ~GzipMembers() override { inflateEnd(&stream_); }

  long Read(char* buffer, std::size_t size) override {
    if (!ok_) return -1;
    for (;;) {
      if (done_) return 0;
      // A small member may inflate for long without asking for input.
      if (CancelRequested(cancel_)) return Fail(kCancelledRead);
      if (stream_.avail_in == 0 && !FillInput()) return ok_ ? (FinishAtEnd(), 0) : -1;
      if (!in_member_) StartMember();
      stream_.next_out = reinterpret_cast<Bytef*>(buffer);
      stream_.avail_out = static_cast<uInt>(size);
      const int r = inflate(&stream_, Z_NO_FLUSH);
      const std::size_t produced = size - stream_.avail_out;
      produced_ += produced;
      if (produced_ - members_.back().begin > kMaxMemberBytes)
        return Fail("damaged: the gzip member at byte " + std::to_string(members_.back().compressed_begin) +
                    " inflates to more than the " + std::to_string(kMaxPageBytes >> 20) + " MiB a record may have");
      if (r == Z_STREAM_END) {
        members_.back().compressed_end = InputOffset();
        members_.back().end = produced_;
        in_member_ = false;
        inflateReset(&stream_);
      } else if (r != Z_OK && r != Z_BUF_ERROR) {
        Fail("damaged gzip data in the member at byte " + std::to_string(members_.back().compressed_begin));
        resumable_ = true;
        return -1;
      }
      if (produced > 0) return static_cast<long>(produced);
    }
  }

  std::string Error() const override { return error_; }

  // Goes on at the next gzip header after the start of the damaged member,
  // or at the end of the file when there is none; an input that cannot go
  // back that far is searched from where the damage was found.
  bool Resume() override {
    if (!resumable_) return false;
    resumable_ = false;
    const std::uint64_t from = members_.back().compressed_begin + 1;
    members_.pop_back();
    if (input_->Seek(from)) {
      read_ = from;
      stream_.avail_in = 0;
    }
    error_.clear();
    int matched = 0;  // bytes of the gzip magic and method seen in a row
    for (;;) {
      if (CancelRequested(cancel_)) {
        Fail(kCancelledRead);
        return false;
      }
      if (stream_.avail_in == 0 && !FillInput()) {
        if (!error_.empty()) return false;
        ok_ = true;
        done_ = true;
        return true;
      }
      const std::uint64_t block_at = InputOffset();
      for (uInt i = 0; i < stream_.avail_in; ++i) {
        const unsigned char byte = stream_.next_in[i];
        matched = (matched == 0 && byte == 0x1f) || (matched == 1 && byte == 0x8b) || (matched == 2 && byte == 8)
                      ? matched + 1
                      : byte == 0x1f;
        if (matched < 3) continue;
        if (i >= 2) {
          stream_.next_in += i - 2;
          stream_.avail_in -= i - 2;
        } else {
          // The magic began in the block before.
          const std::uint64_t header_at = block_at + i - 2;
          if (!input_->Seek(header_at)) return false;
          read_ = header_at;
          stream_.avail_in = 0;
        }
        inflateReset(&stream_);
        in_member_ = false;
        ok_ = true;
        done_ = false;
        error_.clear();
        return true;
      }
      stream_.avail_in = 0;
    }
  }

  bool Span(std::uint64_t begin, std::uint64_t end, std::uint64_t& offset, std::uint64_t& length) override {
    while (!members_.empty() && members_.front().Finished() && members_.front().end <= begin)
      members_.pop_front();
    const Member* first = nullptr;
    const Member* last = LastBefore(end);
    for (const Member& member : members_)
      if (member.begin <= begin) first = &member;
    if (!first || !last || !last->Finished()) return false;
    offset = first->compressed_begin;
    length = last->compressed_end - first->compressed_begin;
    return true;
  }

  bool MemberAt(std::uint64_t at, std::uint64_t& offset, std::uint64_t& begin) const override {
    const Member* member = LastBefore(at + 1);
    if (!member) return false;
    offset = member->compressed_begin;
    begin = member->begin;
    return true;
  }

  bool MemberEnd(std::uint64_t at, std::uint64_t& end) const override {
    const Member* member = LastBefore(at + 1);
    if (!member || !member->Finished()) return false;
    end = member->end;
    return true;
  }

  bool Settled(std::uint64_t end) const override {
    const Member* last = LastBefore(end);
    return done_ || !last || last->Finished();
  }

 private:
  struct Member {
    std::uint64_t begin = 0;  // decompressed offsets
    std::uint64_t end = 0;
    std::uint64_t compressed_begin = 0;
    std::uint64_t compressed_end = 0;  // 0 until the member's trailer is read
    bool Finished() const { return compressed_end != 0; }
  };

  // The member that holds decompressed byte end - 1.
  const Member* LastBefore(std::uint64_t end) const {
    const Member* last = nullptr;
    for (const Member& member : members_)
      if (member.begin < end) last = &member;
    return last;
  }

  std::uint64_t InputOffset() const { return read_ - stream_.avail_in; }

  void StartMember() {
    if (members_.size() >= kRememberedMembers) members_.pop_front();
    Member member;
    member.begin = member.end = produced_;
    member.compressed_begin = InputOffset();
    input_->Keep(member.compressed_begin);
    members_.push_back(member);
    in_member_ = true;
  }

  // A file that ends inside a member is damaged; one that ends between
  // members is whole.
  void FinishAtEnd() {
    done_ = true;
    if (in_member_) Fail("damaged: the last gzip member ends early");
  }

  bool FillInput() {
    const long n = input_->Read(buffer_, sizeof buffer_);
    if (n < 0) {
      Fail(input_->Error());
      return false;
    }
    if (n == 0) return false;
    read_ += static_cast<std::uint64_t>(n);
    stream_.next_in = reinterpret_cast<Bytef*>(buffer_);
    stream_.avail_in = static_cast<uInt>(n);
    return true;
  }

  long Fail(std::string why) {
    ok_ = false;
    done_ = true;
    error_ = std::move(why);
    return -1;
  }

  std::unique_ptr<CompressedInput> input_;
  const std::atomic<bool>* cancel_;
  z_stream stream_;
  bool ok_ = false;
  bool done_ = false;
  bool in_member_ = false;
  bool resumable_ = false;  // the last failure was damaged data, not a read error
  std::uint64_t read_ = 0;      // compressed bytes read from the file
  std::uint64_t produced_ = 0;  // decompressed bytes handed out
  std::deque<Member> members_;
  std::string error_;
  char buffer_[kInputBlock];
};

}  // namespace

std::unique_ptr<MemberSource> OpenGzipMembers(const std::filesystem::path& path, const std::string& shown,
                                              const std::atomic<bool>* cancel, std::string& error) {
  auto file = std::make_unique<BlockFile>(path.native(), cancel);
  if (!file->opened()) {
    error = shown + ": " + file->Error();
    return nullptr;
  }
  // Only a file can be read again from its start: a pipe is left to
  // libarchive, which reads it once.
  if (!file->seekable()) return nullptr;
  unsigned char magic[2] = {};
  std::size_t have = 0;
  while (have < sizeof magic) {
    const long n = file->Read(reinterpret_cast<char*>(magic) + have, sizeof magic - have);
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  if (have < sizeof magic || magic[0] != 0x1f || magic[1] != 0x8b) return nullptr;
  if (file->Seek(0, SEEK_SET) != 0) return nullptr;
  auto source = std::make_unique<GzipMembers>(std::make_unique<FileInput>(std::move(file)), cancel);
  if (!source->Error().empty()) {
    error = shown + ": " + source->Error();
    return nullptr;
  }
  return source;
}

std::unique_ptr<MemberSource> OpenGzipMembers(std::unique_ptr<CompressedInput> input,
                                              const std::atomic<bool>* cancel) {
  return std::make_unique<GzipMembers>(std::move(input), cancel);
}

}  // namespace sorvelin::readers
