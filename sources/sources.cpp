// The sources that need no library: one page, standard input and a folder
// walk, and the choice between them and an archive.
#include "sources.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "blocks.h"
#include "names.h"
#include "readers.h"

namespace sorvelin {
namespace readers {
namespace {

namespace fs = std::filesystem;

class FailedSource : public PageReader {
 public:
  explicit FailedSource(std::string error) : error_(std::move(error)) {}
  bool Next(SourcePage&) override { return false; }
  std::string Error() const override { return error_; }

 private:
  std::string error_;
};

// One page yielded once.
class SinglePage : public PageReader {
 public:
  explicit SinglePage(SourcePage page) : page_(std::move(page)) {}
  bool Next(SourcePage& page) override {
    if (done_) return false;
    done_ = true;
    page = std::move(page_);
    return true;
  }
  std::string Error() const override { return {}; }

 private:
  SourcePage page_;
  bool done_ = false;
};

// Reads to the end; false with `error` set on a read error, a cancel
// request or past the largest page.
bool ReadStream(BlockFile& file, const std::string& shown, std::string& bytes, std::string& error) {
  char buffer[1 << 16];
  for (;;) {
    const long n = file.Read(buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      bytes.clear();
      error = shown + ": " + file.Error();
      return false;
    }
    if (bytes.size() + static_cast<size_t>(n) > kMaxPageBytes) {
      bytes.clear();
      error = TooLarge(shown);
      return false;
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
}

// A folder's pages, walked depth first with each folder's entries in byte
// order of their names, so that every run yields the same order. Links to
// folders are not followed (a link back up would never end); links to pages
// are.
class FolderWalk : public PageReader {
 public:
  // The walk keeps its paths as strings joined by "/", each entry's name
  // appended to its folder's, and makes a path only to open a folder: the
  // reader walks a site on one thread for every worker, and parsing paths
  // per page was half its time.
  FolderWalk(const fs::path& root, const std::string& shown, bool deferred, const std::atomic<bool>* cancel)
      : root_((root / "").native()),
        shown_((fs::path(shown) / "").generic_string()),
        deferred_(deferred),
        cancel_(cancel) {
    if (std::string error = Enter(std::string()); !error.empty()) error_ = std::move(error);
  }

  bool Next(SourcePage& page) override {
    while (error_.empty() && !stack_.empty()) {
      if (CancelRequested(cancel_)) {
        error_ = shown_ + ": " + kCancelledRead;
        return false;
      }
      Level& level = stack_.back();
      if (level.next == level.entries.size()) {
        stack_.pop_back();
        continue;
      }
      const Entry& entry = level.entries[level.next++];
      const std::string relative = level.relative.empty() ? entry.name : level.relative + '/' + entry.name;
      if (entry.type == fs::file_type::directory) {
        std::string error = Enter(relative);
        if (error.empty()) continue;
        // A folder that cannot be listed fails like a file that cannot be
        // read: it has its report, and the walk goes on past it.
        page = SourcePage();
        page.origin = shown_ + relative;
        page.error = std::move(error);
        return true;
      }
      if (!names::IsPageName(relative)) continue;
      const std::string full = root_ + relative;
      std::error_code ec;
      if (entry.type != fs::file_type::regular && !fs::is_regular_file(fs::status(full, ec))) continue;
      page = SourcePage();
      page.name = names::WithoutExtension(names::RelativePath(relative));
      page.origin = shown_ + relative;
      if (deferred_) {
        page.file = full;
      } else {
        ReadWholeFile(full, page.origin, page.bytes, page.error, cancel_);
      }
      return true;
    }
    return false;
  }
  std::string Error() const override { return error_; }

 private:
  // A name in a folder and its own type (a link's type is "symlink"), as
  // the folder's listing gives it, so that most entries need no call of
  // their own to the file system.
  struct Entry {
    std::string name;
    fs::file_type type;
  };
  struct Level {
    std::string relative;
    std::vector<Entry> entries;
    size_t next = 0;
  };

  // Lists the folder onto the stack; its error, "" when it could be listed.
  std::string Enter(const std::string& relative) {
    Level level{relative, {}, 0};
    std::error_code ec;
    for (fs::directory_iterator it(fs::path(root_ + relative), ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code type_ec;
      const fs::file_type type = it->is_symlink(type_ec)        ? fs::file_type::symlink
                                 : it->is_directory(type_ec)    ? fs::file_type::directory
                                 : it->is_regular_file(type_ec) ? fs::file_type::regular
                                                                : fs::file_type::unknown;
      level.entries.push_back({it->path().filename().native(), type});
    }
    if (ec) return shown_ + relative + ": " + ec.message();
    std::sort(level.entries.begin(), level.entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    stack_.push_back(std::move(level));
    return {};
  }

  std::string root_;   // the folder's path, ending in its separator
  std::string shown_;  // the folder as reports show it, ending in "/" unless empty
  bool deferred_;
  const std::atomic<bool>* cancel_;
  std::vector<Level> stack_;
  std::string error_;
};

}  // namespace

std::string TooLarge(const std::string& shown) {
  return shown + ": larger than the " + std::to_string(kMaxPageBytes >> 20) + " MiB a page may have";
}

std::unique_ptr<PageReader> Failed(std::string error) {
  return std::make_unique<FailedSource>(std::move(error));
}

bool ReadWholeFile(const fs::path& path, const std::string& shown, std::string& bytes, std::string& error,
                   const std::atomic<bool>* cancel) {
  BlockFile file(path.native(), cancel);
  if (!file.opened()) {
    error = shown + ": " + file.Error();
    return false;
  }
  return ReadStream(file, shown, bytes, error);
}

std::unique_ptr<PageReader> OpenPageFile(const fs::path& path, const std::string& shown,
                                         const std::atomic<bool>* cancel) {
  SourcePage page;
  page.name = names::WithoutExtension(names::RelativePath(path.filename().generic_string()));
  page.origin = shown;
  ReadWholeFile(path, shown, page.bytes, page.error, cancel);
  return std::make_unique<SinglePage>(std::move(page));
}

std::unique_ptr<PageReader> OpenStandardInput(const std::atomic<bool>* cancel) {
  SourcePage page;
  page.name = "stdin";
  page.origin = "-";
  BlockFile file(cancel);
  if (!file.opened()) {
    page.error = "-: " + file.Error();
  } else {
    ReadStream(file, "-", page.bytes, page.error);
  }
  return std::make_unique<SinglePage>(std::move(page));
}

std::unique_ptr<PageReader> OpenFolder(const fs::path& path, const std::string& shown, bool deferred,
                                       const std::atomic<bool>* cancel) {
  return std::make_unique<FolderWalk>(path, shown, deferred, cancel);
}

}  // namespace readers

void ReadPage(SourcePage& page, const std::atomic<bool>* cancel) {
  if (page.file.empty()) return;
  readers::ReadWholeFile(page.file, page.origin, page.bytes, page.error, cancel);
  page.file.clear();
}

std::unique_ptr<PageReader> OpenPageSource(const std::string& source, bool deferred,
                                           const std::atomic<bool>* cancel) {
  namespace fs = std::filesystem;
  if (source == "-") return readers::OpenStandardInput(cancel);
  std::error_code ec;
  const fs::file_status status = fs::status(source, ec);
  if (ec || !fs::exists(status)) return readers::Failed(source + ": " + ec.message());
  if (fs::is_directory(status)) return readers::OpenFolder(source, source, deferred, cancel);
  if (names::IsPageName(source)) return readers::OpenPageFile(source, source, cancel);
  return readers::OpenArchive(source, source, cancel);
}

}  // namespace sorvelin
