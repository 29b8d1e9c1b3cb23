// The batch's report file: where it may lie, and its writing to a temporary
// file beside it that is renamed into place when the batch ends.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <string>

#include "batch.h"

namespace sorvelin {
namespace {

namespace fs = std::filesystem;

constexpr int kTemporaryAttempts = 100;

// The path with every link and ".." settled as far as it exists, so that two
// spellings of one place compare equal.
fs::path Settled(const std::string& path) {
  std::error_code ec;
  fs::path settled = fs::weakly_canonical(fs::absolute(path, ec), ec);
  return ec ? fs::path(path).lexically_normal() : settled;
}

bool IsWithin(const fs::path& path, const fs::path& folder) {
  const fs::path relative = path.lexically_relative(folder);
  return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

}  // namespace

std::string ReportPathProblem(const std::string& report, const std::vector<std::string>& sources) {
  if (report.empty() || report == "-") return {};
  const fs::path settled = Settled(report);
  std::error_code ec;
  // Renamed over at the end, a folder would fail the batch only after all its work.
  if (fs::is_directory(settled, ec)) return "the report " + report + " is a folder";
  for (const std::string& source : sources) {
    if (source == "-") continue;
    const fs::path place = Settled(source);
    // A hard link is the same file under another name.
    if (settled == place || IsSameFile(report, source)) return "the report " + report + " is the source " + source;
    if (fs::is_directory(place, ec) && IsWithin(settled, place))
      return "the report " + report + " lies inside the source " + source;
  }
  return {};
}

std::string PathInFolder(const std::string& path, const std::string& folder) {
  if (path.empty() || path == "-") return {};
  const fs::path settled = Settled(path);
  const fs::path settled_folder = Settled(folder);
  if (!IsWithin(settled, settled_folder)) return {};
  return settled.lexically_relative(settled_folder).generic_string();
}

ReportFile::~ReportFile() {
  if (stream_ != nullptr) std::fclose(stream_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

int ReportFile::Open(const std::string& path) {
  path_ = path;
  // A device or a pipe is written where it is: renamed over, /dev/null
  // would become a file of reports.
  struct stat place {};
  if (::stat(path.c_str(), &place) == 0 && !S_ISREG(place.st_mode) && !S_ISDIR(place.st_mode)) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return errno;
    stream_ = ::fdopen(fd, "wb");
    if (stream_ == nullptr) {
      const int error = errno;
      ::close(fd);
      return error;
    }
    return 0;
  }
  const fs::path target = path;
  const std::string folder = target.has_parent_path() ? target.parent_path().string() + "/" : "";
  std::random_device random;
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    const std::string name = folder + "." + target.filename().string() + ".sorvelin-" +
                             std::to_string(random() % 1000000) + ".tmp";
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return errno;
    stream_ = ::fdopen(fd, "wb");
    if (stream_ == nullptr) {
      const int error = errno;
      ::close(fd);
      ::unlink(name.c_str());
      return error;
    }
    temporary_ = name;
    return 0;
  }
  return EEXIST;
}

bool ReportFile::Commit() {
  if (stream_ == nullptr) return false;
  bool written = std::fflush(stream_) == 0 && !std::ferror(stream_);
  written = std::fclose(stream_) == 0 && written;
  stream_ = nullptr;
  if (temporary_.empty()) return written;
  if (!written || ::rename(temporary_.c_str(), path_.c_str()) != 0) return false;
  temporary_.clear();
  return true;
}

}  // namespace sorvelin
