// Archives through libarchive: every format and compression it reads, WARC
// and ARC files read record by record over its decompression, and the WARCs
// inside a WACZ (a zip) read as its entries inflate.
#include <archive.h>
#include <archive_entry.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string_view>

#include "arc.h"
#include "ascii.h"
#include "blocks.h"
#include "names.h"
#include "readers.h"
#include "salvage.h"
#include "utf8_locale.h"
#include "warc.h"

namespace sorvelin::readers {
namespace {

// Every format that libarchive reads except xar, whose reader alone needs
// libxml2 (and through it ICU): a site's pages never come in a xar archive,
// and leaving it out keeps the converter small and quick to start.
void RegisterArchiveFormats(archive* a) {
  archive_read_support_format_7zip(a);
  archive_read_support_format_ar(a);
  archive_read_support_format_cab(a);
  archive_read_support_format_cpio(a);
  archive_read_support_format_empty(a);
  archive_read_support_format_iso9660(a);
  archive_read_support_format_lha(a);
  archive_read_support_format_mtree(a);
  archive_read_support_format_rar(a);
  archive_read_support_format_rar5(a);
  archive_read_support_format_tar(a);
  archive_read_support_format_zip(a);
}

namespace fs = std::filesystem;

constexpr size_t kBlockSize = 1 << 16;

// Names in zip and LZH archives carry no charset; those made on Japanese
// Windows are code page 932. Entries flagged as UTF-8 (zip) or with a code
// page of their own (LZH level 2) keep theirs.
constexpr const char* kNameCharsets = "zip:hdrcharset=CP932,lha:hdrcharset=CP932";

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveFree>;

std::string ArchiveError(archive* a, const std::string& shown) {
  const char* text = archive_error_string(a);
  return shown + ": " + (text ? text : "the archive cannot be read");
}

// A salvage reads this much of a file that broke off and decompresses it to
// at most as much: the bytes libarchive held back are less than one block.
constexpr size_t kMostSalvaged = size_t{1} << 20;

// The most bytes kept from the start of a stream that cannot seek (a FIFO,
// a pipe), for reading them once more after telling a WARC by them.
constexpr size_t kMostReplayed = size_t{4} << 20;

// A source file under libarchive: its reads go through BlockFile, so that a
// FIFO waits with cancel checks, and it may be read again from its start,
// seeking where it can and otherwise from the bytes the first pass kept.
class ArchiveFile {
 public:
  ArchiveFile(const fs::path& path, const std::atomic<bool>* cancel) : file_(path.native(), cancel) {}

  bool opened() const { return file_.opened(); }
  const std::string& Error() const { return file_.Error(); }

  // Opens `a` over the file from its start: libarchive's result, or
  // ARCHIVE_FATAL with `a`'s error set when the start cannot be read again.
  int Open(archive* a) {
    if (passes_++ > 0) {
      if (file_.seekable()) {
        if (file_.Seek(0, SEEK_SET) != 0) return Refuse(a, "the file cannot be read again");
      } else if (replay_lost_) {
        return Refuse(a, "the stream cannot be read again");
      }
      replay_at_ = 0;
      recording_ = false;
    }
    archive_read_set_callback_data(a, this);
    archive_read_set_read_callback(a, ReadBlock);
    archive_read_set_skip_callback(a, SkipBytes);
    if (file_.seekable()) archive_read_set_seek_callback(a, SeekTo);
    return archive_read_open1(a);
  }

  bool seekable() const { return file_.seekable(); }

 private:
  static int Refuse(archive* a, const char* why) {
    archive_set_error(a, EIO, "%s", why);
    return ARCHIVE_FATAL;
  }

  static la_ssize_t ReadBlock(archive* a, void* data, const void** block) {
    auto* self = static_cast<ArchiveFile*>(data);
    if (!self->file_.seekable() && self->replay_at_ < self->replay_.size() && !self->recording_) {
      const size_t n = std::min(kBlockSize, self->replay_.size() - self->replay_at_);
      *block = self->replay_.data() + self->replay_at_;
      self->replay_at_ += n;
      return static_cast<la_ssize_t>(n);
    }
    const long n = self->file_.Read(self->buffer_, sizeof self->buffer_);
    if (n < 0) {
      archive_set_error(a, self->file_.Error() == kCancelledRead ? ECANCELED : EIO, "%s",
                        self->file_.Error().c_str());
      return ARCHIVE_FATAL;
    }
    if (self->recording_ && !self->file_.seekable()) {
      if (self->replay_.size() + static_cast<size_t>(n) <= kMostReplayed) {
        self->replay_.append(self->buffer_, static_cast<size_t>(n));
      } else {
        self->replay_lost_ = true;
      }
    }
    if (!self->recording_) self->replay_.clear();
    *block = self->buffer_;
    return n;
  }

  static la_int64_t SkipBytes(archive*, void* data, la_int64_t request) {
    auto* self = static_cast<ArchiveFile*>(data);
    // Skipping needs seeking; libarchive reads past what it cannot skip.
    if (!self->file_.seekable() || request <= 0) return 0;
    if (self->file_.Seek(request, SEEK_CUR) < 0) return 0;
    return request;
  }

  static la_int64_t SeekTo(archive*, void* data, la_int64_t offset, int whence) {
    const long long at = static_cast<ArchiveFile*>(data)->file_.Seek(offset, whence);
    return at < 0 ? ARCHIVE_FATAL : at;
  }

  BlockFile file_;
  int passes_ = 0;
  bool recording_ = true;  // the first pass keeps a stream's bytes for the next
  bool replay_lost_ = false;
  std::string replay_;
  size_t replay_at_ = 0;
  char buffer_[kBlockSize];
};

// Names read as ISO-8859-1 always convert, one character per byte, so
// their bytes come back from the UTF-8 that libarchive gives.
constexpr const char* kByteCharsets = "zip:hdrcharset=ISO-8859-1,lha:hdrcharset=ISO-8859-1";

// A name's bytes from the UTF-8 of a name read as ISO-8859-1.
std::string NameBytes(std::string_view utf8) {
  std::string bytes;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      bytes += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    } else {
      bytes += static_cast<char>(c);
    }
  }
  return bytes;
}

// `names_as_bytes`: every name read as ISO-8859-1, for NameBytes.
ArchivePtr NewArchiveReader(bool names_as_bytes = false) {
  ArchivePtr a(archive_read_new());
  archive_read_support_filter_all(a.get());
  RegisterArchiveFormats(a.get());
  archive_read_set_options(a.get(), names_as_bytes ? kByteCharsets : kNameCharsets);
  return a;
}

// Reads the entry's data into the page, at most kMaxPageBytes and with a
// cancel check per block; the page's error says what went wrong. False
// after a fatal error, when nothing more can be read from `a`.
bool ReadEntryData(archive* a, SourcePage& page, const std::atomic<bool>* cancel) {
  char buffer[kBlockSize];
  for (;;) {
    if (CancelRequested(cancel)) {
      page.bytes.clear();
      page.error = page.origin + ": " + kCancelledRead;
      return false;
    }
    const la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n > 0) {
      if (page.bytes.size() + static_cast<size_t>(n) > kMaxPageBytes) {
        page.bytes.clear();
        page.error = TooLarge(page.origin);
        return true;  // the next header skips the rest of this entry
      }
      page.bytes.append(buffer, static_cast<size_t>(n));
      continue;
    }
    page.bytes.clear();
    page.error = ArchiveError(a, page.origin);
    return n != ARCHIVE_FATAL;
  }
}

// A WACZ's WARCs are the zip's entries under archive/ (the pages/ and
// index files beside them only point into them).
bool IsInnerWarc(archive* a, std::string_view path) {
  if ((archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) != ARCHIVE_FORMAT_ZIP) return false;
  const std::string lower = LowerAscii(path);
  const auto ends = [&](std::string_view end) {
    return lower.size() > end.size() && lower.compare(lower.size() - end.size(), end.size(), end) == 0;
  };
  return lower.compare(0, 8, "archive/") == 0 && (ends(".warc") || ends(".warc.gz"));
}

// The most of a gzip member's compressed bytes that an entry keeps while
// it is inflated: damage in a larger one cannot be passed by going back to
// the member's start, only by searching on from where it was found.
constexpr size_t kMostKeptOfAMember = size_t{32} << 20;

// The data of the entry whose header was just read, as the input of a WARC
// inside it; what is read of the member being inflated is kept, so that
// reading can go back to it.
class EntryInput : public CompressedInput {
 public:
  EntryInput(archive* a, const std::atomic<bool>* cancel) : archive_(a), cancel_(cancel) {}

  long Read(char* buffer, size_t size) override {
    if (at_ < end_) {
      const size_t n = static_cast<size_t>(std::min<std::uint64_t>(size, end_ - at_));
      std::memcpy(buffer, kept_.data() + (at_ - kept_from_), n);
      at_ += n;
      return static_cast<long>(n);
    }
    if (CancelRequested(cancel_)) {
      error_ = kCancelledRead;
      return -1;
    }
    const la_ssize_t n = archive_read_data(archive_, buffer, size);
    if (n < 0) {
      const char* text = archive_error_string(archive_);
      error_ = text ? text : "the entry cannot be read";
      return -1;
    }
    const auto got = static_cast<size_t>(n);
    if (keeping_ && kept_.size() + got <= kMostKeptOfAMember) {
      kept_.append(buffer, got);
    } else {
      kept_.clear();
      kept_from_ = end_ + got;
    }
    end_ += got;
    at_ = end_;
    return static_cast<long>(n);
  }

  bool Seek(std::uint64_t offset) override {
    if (offset < kept_from_ || offset > end_) return false;
    at_ = offset;
    return true;
  }

  std::string Error() const override { return error_; }

  void Keep(std::uint64_t offset) override {
    if (offset <= kept_from_) return;
    const std::uint64_t drop = std::min(offset, end_) - kept_from_;
    kept_.erase(0, static_cast<size_t>(drop));
    kept_from_ += drop;
  }

  // For an input read straight through: nothing is kept from here on.
  void KeepNothing() {
    keeping_ = false;
    Keep(at_);
  }

 private:
  archive* archive_;
  const std::atomic<bool>* cancel_;
  std::string kept_;             // the bytes from kept_from_ to end_
  std::uint64_t kept_from_ = 0;
  std::uint64_t end_ = 0;        // the bytes read from the entry
  std::uint64_t at_ = 0;         // where the next Read starts
  bool keeping_ = true;
  std::string error_;
};

// An entry read straight through as a WARC's bytes.
class EntryBytes : public ByteSource {
 public:
  explicit EntryBytes(std::unique_ptr<EntryInput> input) : input_(std::move(input)) { input_->KeepNothing(); }
  long Read(char* buffer, size_t size) override { return input_->Read(buffer, size); }
  std::string Error() const override { return input_->Error(); }

 private:
  std::unique_ptr<EntryInput> input_;
};

// Whether a header read went well enough for its entry to be used: a retry
// means the header was damaged and the reader skipped ahead past it, which
// would leave a page out without a word.
bool HeaderRead(int r) { return r == ARCHIVE_OK || r == ARCHIVE_WARN; }

class ArchivePages : public PageReader {
 public:
  // `a` is null when it could not be opened, with `open_error` saying why.
  ArchivePages(fs::path path, std::unique_ptr<ArchiveFile> file, ArchivePtr a, std::string shown,
               const std::atomic<bool>* cancel, std::string open_error = {})
      : path_(std::move(path)),
        file_(std::move(file)),
        archive_(std::move(a)),
        shown_(std::move(shown)),
        cancel_(cancel),
        first_error_(std::move(open_error)) {}

  bool Next(SourcePage& page) override {
    Utf8NamesScope utf8;
    while (error_.empty()) {
      if (inner_) {
        if (NextInner(page)) return true;
        continue;
      }
      if (!archive_) {
        if (Salvage()) continue;
        error_ = first_error_;
        return false;
      }
      archive_entry* entry = nullptr;
      const int r = archive_read_next_header(archive_.get(), &entry);
      if (r == ARCHIVE_EOF) return false;
      if (!HeaderRead(r)) {
        if (first_error_.empty()) first_error_ = ArchiveError(archive_.get(), shown_);
        if (entries_ == 0 && Salvage()) continue;
        // The LZH reader gives up on a name that is not code page 932; the
        // reader that takes names as they stand goes on from that entry.
        if (r != ARCHIVE_RETRY && !names_as_bytes_ && !salvaged_ && RawName(entries_)) {
          archive_ = std::move(raw_names_);
          // The file goes with its reader: RawName makes a new one for the
          // next name it is asked for.
          file_ = std::move(raw_file_);
          names_as_bytes_ = true;
          first_error_.clear();
          entry = raw_entry_;
        } else {
          error_ = first_error_;
          return false;
        }
      }
      if (Yield(entry, page)) return true;
    }
    return false;
  }
  std::string Error() const override { return error_; }

 private:
  // The page of the entry whose header was just read, if it is one.
  bool Yield(archive_entry* entry, SourcePage& page) {
    const size_t index = entries_++;
    const char* hardlink = archive_entry_hardlink(entry);
    const bool linked = hardlink != nullptr && !HasOwnData(entry);
    if (!linked && archive_entry_filetype(entry) != AE_IFREG) return false;
    const char* converted = archive_entry_pathname(entry);
    std::string path;
    if (converted && names_as_bytes_) {
      path = FromCp932(NameBytes(converted));
    } else if (converted) {
      path = converted;
    } else if (RawName(index)) {
      path = names::EscapeHighBytes(NameBytes(archive_entry_pathname(raw_entry_)));
    } else {
      // Neither the name nor its bytes: the entry is still reported.
      path = "%3F" + std::to_string(index + 1) + ".htm";
    }
    if (!linked && IsInnerWarc(archive_.get(), names::RelativePath(path))) {
      StartInner(names::RelativePath(path));
      return false;
    }
    if (!names::IsPageName(path)) return false;
    page = SourcePage();
    page.name = names::WithoutExtension(names::RelativePath(path));
    page.origin = shown_ + "!" + names::RelativePath(path);
    if (linked) {
      ReadLinked(hardlink, index, page);
    } else if (!ReadEntryData(archive_.get(), page, cancel_)) {
      error_ = CancelRequested(cancel_) ? shown_ + ": " + kCancelledRead
               : first_error_.empty()   ? ArchiveError(archive_.get(), shown_)
                                        : first_error_;
    } else if (!file_->seekable() && converted && page.error.empty() &&
               page.bytes.size() <= kMostKeptForLinks - kept_bytes_) {
      kept_bytes_ += page.bytes.size();
      kept_[converted] = page.bytes;
    }
    return true;
  }

  // Reads the WARC of the entry whose header was just read, gzip'd or not,
  // as its data inflates.
  void StartInner(const std::string& path) {
    inner_shown_ = shown_ + "!" + path;
    auto input = std::make_unique<EntryInput>(archive_.get(), cancel_);
    unsigned char magic[2] = {};
    size_t have = 0;
    while (have < sizeof magic) {
      const long n = input->Read(reinterpret_cast<char*>(magic) + have, sizeof magic - have);
      if (n <= 0) break;
      have += static_cast<size_t>(n);
    }
    input->Seek(0);
    if (have == sizeof magic && magic[0] == 0x1f && magic[1] == 0x8b) {
      inner_ = OpenWarc(OpenGzipMembers(std::move(input), cancel_), inner_shown_, cancel_);
    } else {
      inner_ = OpenWarc(std::make_unique<EntryBytes>(std::move(input)), inner_shown_, cancel_);
    }
  }

  // The next page of the WARC being read; false when it has no more. A WARC
  // that breaks off is one failed page, and the zip is read on.
  bool NextInner(SourcePage& page) {
    if (inner_->Next(page)) {
      page.record_file = inner_shown_;
      return true;
    }
    const std::string error = inner_->Error();
    inner_.reset();
    if (CancelRequested(cancel_)) {
      error_ = shown_ + ": " + kCancelledRead;
      return false;
    }
    if (error.empty()) return false;
    page = SourcePage();
    page.origin = inner_shown_;
    page.record_file = inner_shown_;
    page.error = error;
    return true;
  }

  // A name's code page 932 bytes in UTF-8, or its bytes escaped when they
  // are not code page 932.
  static std::string FromCp932(std::string_view raw) {
    bool ascii = true;
    for (const char c : raw) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return std::string(raw);
    const iconv_t convert = iconv_open("UTF-8", "CP932");
    if (convert == reinterpret_cast<iconv_t>(-1)) return names::EscapeHighBytes(raw);
    std::string in(raw);
    std::string out(raw.size() * 3, '\0');
    char* from = in.data();
    char* to = out.data();
    size_t from_left = in.size();
    size_t to_left = out.size();
    const bool whole = iconv(convert, &from, &from_left, &to, &to_left) != static_cast<size_t>(-1);
    iconv_close(convert);
    if (!whole || from_left != 0) return names::EscapeHighBytes(raw);
    out.resize(out.size() - to_left);
    return out;
  }

  // A compressed archive that broke off before its first entry is read once
  // more from the bytes its start decompresses to, so that the pages whole
  // before the cut are yielded; the source still fails with the first error.
  bool Salvage() {
    if (salvaged_ || !file_->seekable() || CancelRequested(cancel_)) return false;
    salvaged_ = true;
    std::string compressed;
    BlockFile again(path_.native(), cancel_);
    char block[kBlockSize];
    while (again.opened() && compressed.size() < kMostSalvaged) {
      const long n = again.Read(block, sizeof block);
      if (n <= 0) break;
      compressed.append(block, static_cast<size_t>(n));
    }
    std::optional<std::string> start = DecompressedStart(compressed, kMostSalvaged);
    if (!start) return false;
    salvage_ = std::move(*start);
    archive_ = NewArchiveReader();
    entries_ = 0;
    return archive_read_open_memory(archive_.get(), salvage_.data(), salvage_.size()) == ARCHIVE_OK;
  }

  // Moves the reader that takes names as they stand to entry `index`
  // (raw_entry_); false when it cannot read that far.
  bool RawName(size_t index) {
    if (!file_->seekable()) return false;
    if (raw_names_ && raw_entry_ && raw_index_ == index + 1) return true;
    if (!raw_names_ || raw_index_ > index) {
      raw_entry_ = nullptr;
      raw_file_ = std::make_unique<ArchiveFile>(path_, cancel_);
      raw_names_ = NewArchiveReader(/*names_as_bytes=*/true);
      raw_index_ = 0;
      if (!raw_file_->opened() || raw_file_->Open(raw_names_.get()) != ARCHIVE_OK) {
        raw_names_.reset();
        return false;
      }
    }
    while (raw_index_ <= index) {
      if (!HeaderRead(archive_read_next_header(raw_names_.get(), &raw_entry_))) {
        raw_names_.reset();
        raw_entry_ = nullptr;
        return false;
      }
      ++raw_index_;
    }
    return archive_entry_pathname(raw_entry_) != nullptr;
  }

  // A hard link's page is the page it links to, read again from the start
  // of the archive (a link names an entry before it).
  void ReadLinked(const std::string& target, size_t index, SourcePage& page) {
    const std::string why = page.origin + ": a hard link to " + names::RelativePath(target);
    if (!file_->seekable()) {
      if (const auto kept = kept_.find(target); kept != kept_.end()) {
        page.bytes = kept->second;
        return;
      }
      page.error = why + ", which a stream cannot give again";
      return;
    }
    std::string wanted = target;
    // A link to a link (which tar never writes) is followed a few times.
    for (int hop = 0; hop < kMostHops; ++hop) {
      ArchiveFile again(path_, cancel_);
      ArchivePtr a = NewArchiveReader();
      if (!again.opened() || again.Open(a.get()) != ARCHIVE_OK) {
        page.error = ArchiveError(a.get(), page.origin);
        return;
      }
      archive_entry* entry = nullptr;
      bool found = false;
      for (size_t at = 0; at < index && !found; ++at) {
        if (!HeaderRead(archive_read_next_header(a.get(), &entry))) break;
        const char* name = archive_entry_pathname(entry);
        found = name && wanted == name;
      }
      if (!found) break;
      if (const char* further = archive_entry_hardlink(entry); further && !HasOwnData(entry)) {
        wanted = further;
        continue;
      }
      if (archive_entry_filetype(entry) != AE_IFREG) break;
      ReadEntryData(a.get(), page, cancel_);
      if (!page.error.empty()) page.error = why + ": " + page.error;
      return;
    }
    page.error = why + ", which it does not hold before it";
  }

  // A hard link in pax or cpio may carry the data itself.
  static bool HasOwnData(archive_entry* entry) {
    return archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0;
  }

  static constexpr int kMostHops = 8;
  // A stream cannot be read again for a hard link: the pages it has given
  // are kept for their links, up to this many bytes in all.
  static constexpr size_t kMostKeptForLinks = size_t{64} << 20;

  fs::path path_;
  std::unique_ptr<ArchiveFile> file_;
  ArchivePtr archive_;
  std::string shown_;
  const std::atomic<bool>* cancel_;
  std::string error_;
  size_t entries_ = 0;  // headers read, the index of the next entry
  std::string first_error_;  // the archive's own error, kept over a salvage's
  bool salvaged_ = false;
  std::string salvage_;  // the decompressed start that archive_ reads after a salvage
  std::unique_ptr<ArchiveFile> raw_file_;
  ArchivePtr raw_names_;
  size_t raw_index_ = 0;
  archive_entry* raw_entry_ = nullptr;  // the entry RawName last moved to
  std::map<std::string, std::string> kept_;  // a stream's pages by name, for its hard links
  size_t kept_bytes_ = 0;
  bool names_as_bytes_ = false;  // archive_ is the names' reader since a name it could not convert
  std::string inner_shown_;
  std::unique_ptr<PageReader> inner_;  // the WARC being read of a WACZ's entry, over archive_
};

// The decompressed bytes of a file as one stream, libarchive's "raw" format
// over every filter it has.
class RawStream : public ByteSource {
 public:
  RawStream(std::unique_ptr<ArchiveFile> file, ArchivePtr a) : file_(std::move(file)), archive_(std::move(a)) {}
  // The first filter is the last decompression, "none" for a file read as it is.
  bool SameOffsets() const override {
    return archive_filter_code(archive_.get(), 0) == ARCHIVE_FILTER_NONE;
  }
  long Read(char* buffer, size_t size) override {
    const la_ssize_t n = archive_read_data(archive_.get(), buffer, size);
    return n < 0 ? -1 : static_cast<long>(n);
  }
  std::string Error() const override {
    const char* text = archive_error_string(archive_.get());
    return text ? text : "the file cannot be read";
  }

 private:
  std::unique_ptr<ArchiveFile> file_;
  ArchivePtr archive_;
};

ArchivePtr OpenRaw(ArchiveFile& file, std::string& error, const std::string& shown) {
  ArchivePtr a(archive_read_new());
  archive_read_support_filter_all(a.get());
  archive_read_support_format_raw(a.get());
  archive_entry* entry = nullptr;
  if (file.Open(a.get()) != ARCHIVE_OK || archive_read_next_header(a.get(), &entry) != ARCHIVE_OK) {
    error = ArchiveError(a.get(), shown);
    return nullptr;
  }
  return a;
}

// The first bytes of an ARC: its version block's URL.
constexpr char kArcStart[] = "filedesc://";

enum class RecordKind { None, Warc, Arc };

// What a file of records is by its first bytes, and by its name for an ARC.
RecordKind KindOf(std::string_view head, bool arc_name) {
  if (head.substr(0, 5) == "WARC/") return RecordKind::Warc;
  if (head == kArcStart || arc_name) return RecordKind::Arc;
  return RecordKind::None;
}

std::unique_ptr<PageReader> OpenRecords(RecordKind kind, std::unique_ptr<ByteSource> bytes, const std::string& shown,
                                        const std::atomic<bool>* cancel) {
  if (kind == RecordKind::Arc) return OpenArc(std::move(bytes), shown, cancel);
  return OpenWarc(std::move(bytes), shown, cancel);
}

}  // namespace

std::unique_ptr<PageReader> OpenArchive(const fs::path& path, const std::string& shown,
                                        const std::atomic<bool>* cancel) {
  Utf8NamesScope utf8;
  std::string error;
  auto file = std::make_unique<ArchiveFile>(path, cancel);
  if (!file->opened()) return Failed(shown + ": " + file->Error());
  // A WARC or an ARC is told by its first bytes, compressed or not, and an
  // ARC by its name too. libarchive has a WARC format of its own, but it
  // drops the host from each target URI, skips URIs ending in "/" and hands
  // over the HTTP message undivided, so the records are read here over its
  // decompression instead.
  // A file whose start cannot be decompressed is left to the archive
  // reader below, which salvages what it can.
  const bool arc_name = IsArcName(path.filename().string());
  char head[sizeof kArcStart - 1] = {};
  size_t have = 0;
  if (ArchivePtr raw = OpenRaw(*file, error, shown)) {
    while (have < sizeof head) {
      const la_ssize_t n = archive_read_data(raw.get(), head + have, sizeof head - have);
      if (n <= 0) break;
      have += static_cast<size_t>(n);
    }
    if (CancelRequested(cancel)) return Failed(shown + ": " + kCancelledRead);
    if (const RecordKind kind = KindOf(std::string_view(head, have), arc_name); kind != RecordKind::None) {
      // A gzip crawl is read member by member, so that each record's member
      // can be named by its place in the file.
      if (file->seekable()) {
        std::unique_ptr<MemberSource> members = OpenGzipMembers(path, shown, cancel, error);
        if (members) return OpenRecords(kind, std::move(members), shown, cancel);
        if (!error.empty()) return Failed(error);
      }
      raw = OpenRaw(*file, error, shown);
      if (!raw) return Failed(error);
      return OpenRecords(kind, std::make_unique<RawStream>(std::move(file), std::move(raw)), shown, cancel);
    }
  }
  // libarchive gives nothing of a small gzip file with damage in its first
  // block; the member reader gives the members before the damage.
  if (have < sizeof head && file->seekable()) {
    std::string members_error;
    if (std::unique_ptr<MemberSource> members = OpenGzipMembers(path, shown, cancel, members_error)) {
      have = 0;
      while (have < sizeof head) {
        const long n = members->Read(head + have, sizeof head - have);
        if (n <= 0) break;
        have += static_cast<size_t>(n);
      }
      if (const RecordKind kind = KindOf(std::string_view(head, have), arc_name); kind != RecordKind::None) {
        members = OpenGzipMembers(path, shown, cancel, members_error);
        if (members) return OpenRecords(kind, std::move(members), shown, cancel);
      }
    }
  }
  ArchivePtr a = NewArchiveReader();
  if (file->Open(a.get()) != ARCHIVE_OK) {
    if (CancelRequested(cancel)) return Failed(shown + ": " + kCancelledRead);
    return std::make_unique<ArchivePages>(path, std::move(file), nullptr, shown, cancel,
                                          ArchiveError(a.get(), shown));
  }
  return std::make_unique<ArchivePages>(path, std::move(file), std::move(a), shown, cancel);
}

Inflated Gunzip(std::string_view compressed, std::string& out, std::string& error, std::size_t most,
                const std::atomic<bool>* cancel) {
  ArchivePtr a(archive_read_new());
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_raw(a.get());
  archive_entry* entry = nullptr;
  if (archive_read_open_memory(a.get(), compressed.data(), compressed.size()) != ARCHIVE_OK ||
      archive_read_next_header(a.get(), &entry) != ARCHIVE_OK) {
    error = ArchiveError(a.get(), "gzip body");
    return Inflated::Damaged;
  }
  char buffer[kBlockSize];
  for (;;) {
    if (CancelRequested(cancel)) return Inflated::Cancelled;
    const la_ssize_t n = archive_read_data(a.get(), buffer, sizeof buffer);
    if (n == 0) return Inflated::Whole;
    if (n < 0) {
      error = ArchiveError(a.get(), "gzip body");
      return Inflated::Damaged;
    }
    // Checked before the bytes are kept: a small body may inflate to many
    // gigabytes.
    if (static_cast<size_t>(n) > most - std::min(most, out.size())) {
      out.clear();
      return Inflated::TooLarge;
    }
    out.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace sorvelin::readers
