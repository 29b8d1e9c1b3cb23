// The page sources' own parsing on any bytes: WARC and ARC records and
// their HTTP messages, chunked bodies, the names made from URIs and archive
// paths, and the bytes as an archive file (its names, hard links and
// damage, a WACZ's WARCs, an ARC or WARC told by its start). Every name
// made must stay inside the output folder, and every page of a WACZ names
// the WARC inside it that holds it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <sys/mman.h>
#include <unistd.h>

#include "arc.h"
#include "names.h"
#include "readers.h"
#include "warc.h"

namespace {

using namespace sorvelin;

class MemoryBytes : public readers::ByteSource {
 public:
  explicit MemoryBytes(std::string_view bytes) : bytes_(bytes) {}
  long Read(char* buffer, size_t size) override {
    // Small, uneven reads, so that records and lines straddle them.
    size = std::min({size, bytes_.size(), size_t{1} + bytes_.size() % 97});
    std::memcpy(buffer, bytes_.data(), size);
    bytes_.remove_prefix(size);
    return static_cast<long>(size);
  }
  std::string Error() const override { return "read error"; }

 private:
  std::string_view bytes_;
};

void CheckStaysInside(const std::string& name) {
  if (name.empty()) return;
  if (name.front() == '/') std::abort();
  size_t start = 0;
  for (;;) {
    const size_t slash = name.find('/', start);
    const std::string_view part = std::string_view(name).substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") std::abort();
    if (slash == std::string::npos) return;
    start = slash + 1;
  }
}

// "fuzz.archive!archive/...", the folder's name in any case.
bool InArchiveFolder(std::string_view file) {
  constexpr std::string_view kSource = "fuzz.archive!";
  constexpr std::string_view kFolder = "archive/";
  if (file.substr(0, kSource.size()) != kSource || file.size() < kSource.size() + kFolder.size()) return false;
  for (size_t i = 0; i < kFolder.size(); ++i)
    if ((file[kSource.size() + i] | 0x20) != kFolder[i]) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  auto pages = readers::OpenWarc(std::make_unique<MemoryBytes>(bytes), "fuzz.warc");
  SourcePage page;
  while (pages->Next(page)) CheckStaysInside(page.name);

  auto arc = readers::OpenArc(std::make_unique<MemoryBytes>(bytes), "fuzz.arc");
  while (arc->Next(page)) {
    CheckStaysInside(page.name);
    if (!page.record_id.empty() || (page.error.empty() && page.date.size() != 20)) std::abort();
  }

  std::string decoded;
  readers::ChunkDamage damage;
  if (!readers::DecodeChunked(bytes, decoded, &damage) && damage.at > bytes.size()) std::abort();

  // The archive reader reads a file by its path, and reads it again for a
  // hard link or a name it could not convert.
  const int fd = memfd_create("archive", 0);
  if (fd >= 0) {
    if (::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) {
      auto archive = readers::OpenArchive("/proc/self/fd/" + std::to_string(fd), "fuzz.archive");
      while (archive->Next(page)) {
        CheckStaysInside(page.name);
        if (!page.record_file.empty() && !InArchiveFolder(page.record_file)) std::abort();
      }
    }
    ::close(fd);
  }

  if (const auto name = names::UriPath(bytes)) CheckStaysInside(*name);
  const std::string relative = names::WithoutExtension(names::RelativePath(bytes));
  CheckStaysInside(relative);
  return 0;
}
