// Writing: the output lines go to the output name in code page 932, each
// followed by CR LF. A regular file is replaced only once every line is
// written, so a failed run leaves the name as it was.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "codepage.h"
#include "stages.h"

namespace fs = std::filesystem;

namespace sorvelin {
namespace {

constexpr size_t kFlushSize = 1 << 16;
constexpr int kSymlinkLimit = 40;  // as many links as the system itself follows
constexpr size_t kLongestName = 255;  // bytes in a file name, on the common file systems

[[noreturn]] void RaiseFileError(int error) {
  throw RunError{ErrorNumberFromSystem(error != 0 ? error : EIO)};
}

// The file a name stands for: a symbolic link is followed to the file it
// names, so that the link stays a link and its target is replaced.
fs::path ResolveLinks(fs::path path) {
  for (int hops = 0; hops < kSymlinkLimit; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    fs::path target = fs::read_symlink(path, ec);
    if (ec) RaiseFileError(ec.value());
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  RaiseFileError(ELOOP);
}

// A temporary file beside the output, named after it and after this
// program, so a leftover from a killed run tells what it was. The output's
// name is shortened, at a character boundary, where the whole would pass the
// longest name a folder takes, so that every name that can be written can
// also be replaced.
fs::path TemporaryNameFor(const fs::path& target) {
  static std::mt19937 random{std::random_device{}()};
  const std::string suffix = ".sorvelin-" + std::to_string(random() % 1000000) + ".tmp";
  std::string name = target.filename().string();
  if (name.size() + suffix.size() > kLongestName) {
    size_t keep = kLongestName - suffix.size();
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    name.resize(keep);
  }
  return target.parent_path() / (name + suffix);
}

// Opening for appending asks the system itself whether this process may
// write the file, without changing it.
void CheckWritable(const fs::path& path) {
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (!file) RaiseFileError(errno);
  std::fclose(file);
}

// An open output: either a temporary file renamed over the target by
// Commit, and removed if the run fails first, or, for a target that exists
// and is not a regular file (a device, a pipe), the target itself.
class OutputFile {
 public:
  explicit OutputFile(const fs::path& name) {
    target_ = ResolveLinks(name);
    std::error_code ec;
    const fs::file_status status = fs::status(target_, ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
      Open(target_, "wb");
      return;
    }
    // Renaming over a file needs only the folder's permission; a file that
    // could not be opened for writing must not be replaced either.
    if (fs::exists(status)) CheckWritable(target_);
    for (int attempt = 0; attempt < 100 && !file_; ++attempt) {
      temporary_ = TemporaryNameFor(target_);
      errno = 0;
      file_.reset(std::fopen(temporary_.c_str(), "wbx"));
      if (!file_ && errno != EEXIST) break;
    }
    if (!file_) {
      temporary_.clear();
      RaiseFileError(errno);
    }
    // The replacement keeps the permissions of the file it replaces.
    if (fs::exists(status)) fs::permissions(temporary_, status.permissions(), ec);
  }

  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  ~OutputFile() {
    file_.reset();
    if (!temporary_.empty()) {
      std::error_code ec;
      fs::remove(temporary_, ec);
    }
  }

  void Write(const std::string& bytes) {
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) RaiseFileError(errno);
  }

  void Commit() {
    errno = 0;
    if (std::fflush(file_.get()) != 0) RaiseFileError(errno);
    std::FILE* file = file_.release();
    errno = 0;
    if (std::fclose(file) != 0) RaiseFileError(errno);
    if (temporary_.empty()) return;
    std::error_code ec;
    fs::rename(temporary_, target_, ec);
    if (ec) RaiseFileError(ec.value());
    temporary_.clear();
  }

 private:
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  void Open(const fs::path& path, const char* mode) {
    errno = 0;
    file_.reset(std::fopen(path.c_str(), mode));
    if (!file_) RaiseFileError(errno);
  }

  fs::path target_;
  fs::path temporary_;
  std::unique_ptr<std::FILE, Closer> file_;
};

}  // namespace

void WriteOutput(ConversionState& state, const RunInputs& inputs) {
  OutputFile file(inputs.OutputName());
  std::string buffer;
  buffer.reserve(kFlushSize * 2);
  for (int i = 0; i <= state.OutLine; ++i) {
    AppendCp932(buffer, state.OutputLines[i]);
    buffer += "\r\n";
    if (buffer.size() >= kFlushSize) {
      file.Write(buffer);
      buffer.clear();
    }
  }
  file.Write(buffer);
  file.Commit();
}

}  // namespace sorvelin
