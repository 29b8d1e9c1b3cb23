// Archives through libarchive: every format and compression it reads, and
// WARC files read record by record over its decompression.
#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string_view>

#include "names.h"
#include "readers.h"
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

class ArchivePages : public PageReader {
 public:
  ArchivePages(ArchivePtr a, std::string shown) : archive_(std::move(a)), shown_(std::move(shown)) {}

  bool Next(SourcePage& page) override {
    Utf8NamesScope utf8;
    while (error_.empty()) {
      archive_entry* entry = nullptr;
      const int r = archive_read_next_header(archive_.get(), &entry);
      if (r == ARCHIVE_EOF) return false;
      if (r < ARCHIVE_WARN) {
        error_ = ArchiveError(archive_.get(), shown_);
        return false;
      }
      if (archive_entry_filetype(entry) != AE_IFREG) continue;
      const char* path = archive_entry_pathname(entry);
      if (!path || !names::IsPageName(path)) continue;
      page = SourcePage();
      page.name = names::WithoutExtension(names::RelativePath(path));
      page.origin = shown_ + "!" + names::RelativePath(path);
      ReadData(page);
      return true;
    }
    return false;
  }
  std::string Error() const override { return error_; }

 private:
  void ReadData(SourcePage& page) {
    char buffer[kBlockSize];
    for (;;) {
      const la_ssize_t n = archive_read_data(archive_.get(), buffer, sizeof buffer);
      if (n == 0) return;
      if (n > 0) {
        if (page.bytes.size() + static_cast<size_t>(n) > kMaxPageBytes) {
          page.bytes.clear();
          page.error = TooLarge(page.origin);
          return;  // the next header skips the rest of this entry
        }
        page.bytes.append(buffer, static_cast<size_t>(n));
        continue;
      }
      page.bytes.clear();
      page.error = ArchiveError(archive_.get(), page.origin);
      // After a fatal error nothing more can be read; the pages before it
      // have been yielded, this one fails, and the source ends with the error.
      if (n == ARCHIVE_FATAL) error_ = ArchiveError(archive_.get(), shown_);
      return;
    }
  }

  ArchivePtr archive_;
  std::string shown_;
  std::string error_;
};

// The decompressed bytes of a file as one stream, libarchive's "raw" format
// over every filter it has.
class RawStream : public ByteSource {
 public:
  explicit RawStream(ArchivePtr a) : archive_(std::move(a)) {}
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
  ArchivePtr archive_;
};

ArchivePtr OpenRaw(const fs::path& path, std::string& error, const std::string& shown) {
  ArchivePtr a(archive_read_new());
  archive_read_support_filter_all(a.get());
  archive_read_support_format_raw(a.get());
  archive_entry* entry = nullptr;
  if (archive_read_open_filename(a.get(), path.c_str(), kBlockSize) != ARCHIVE_OK ||
      archive_read_next_header(a.get(), &entry) != ARCHIVE_OK) {
    error = ArchiveError(a.get(), shown);
    return nullptr;
  }
  return a;
}

}  // namespace

std::unique_ptr<PageReader> OpenArchive(const fs::path& path, const std::string& shown) {
  Utf8NamesScope utf8;
  std::string error;
  // A WARC is told by its first bytes, compressed or not. libarchive has a
  // WARC format of its own, but it drops the host from each target URI,
  // skips URIs ending in "/" and hands over the HTTP message undivided, so
  // the records are read here over its decompression instead.
  {
    ArchivePtr raw = OpenRaw(path, error, shown);
    if (!raw) return Failed(error);
    char head[5] = {};
    size_t have = 0;
    while (have < sizeof head) {
      const la_ssize_t n = archive_read_data(raw.get(), head + have, sizeof head - have);
      if (n <= 0) break;
      have += static_cast<size_t>(n);
    }
    if (have == sizeof head && std::memcmp(head, "WARC/", 5) == 0) {
      // A gzip WARC is read member by member, so that each record's member
      // can be named by its place in the file.
      if (StartsAsGzip(path)) {
        std::unique_ptr<MemberSource> members = OpenGzipMembers(path, shown, error);
        if (!members) return Failed(error);
        return OpenWarc(std::move(members), shown);
      }
      raw = OpenRaw(path, error, shown);
      if (!raw) return Failed(error);
      return OpenWarc(std::make_unique<RawStream>(std::move(raw)), shown);
    }
  }
  ArchivePtr a(archive_read_new());
  archive_read_support_filter_all(a.get());
  RegisterArchiveFormats(a.get());
  if (archive_read_set_options(a.get(), kNameCharsets) < ARCHIVE_WARN ||
      archive_read_open_filename(a.get(), path.c_str(), kBlockSize) != ARCHIVE_OK)
    return Failed(ArchiveError(a.get(), shown));
  return std::make_unique<ArchivePages>(std::move(a), shown);
}

bool Gunzip(std::string_view compressed, std::string& out, std::string& error) {
  ArchivePtr a(archive_read_new());
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_raw(a.get());
  archive_entry* entry = nullptr;
  if (archive_read_open_memory(a.get(), compressed.data(), compressed.size()) != ARCHIVE_OK ||
      archive_read_next_header(a.get(), &entry) != ARCHIVE_OK) {
    error = ArchiveError(a.get(), "gzip body");
    return false;
  }
  char buffer[kBlockSize];
  for (;;) {
    const la_ssize_t n = archive_read_data(a.get(), buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      error = ArchiveError(a.get(), "gzip body");
      return false;
    }
    out.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace sorvelin::readers
