// The file system under a run: reading pages, replacing outputs safely, and
// the run's error numbers for the system's errors. The calls that one system
// alone offers (Linux's unnamed temporary files) stay behind the two small
// functions OpenUnnamedTemporary and LinkUnnamedTemporary.
#include "files.h"

#include "file_steps.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <vector>

namespace fs = std::filesystem;

namespace sorvelin {
namespace {

constexpr std::size_t kBlockSize = 1 << 16;
constexpr int kWaitMilliseconds = 100;     // the longest wait between two cancel checks
constexpr int kSymlinkLimit = 40;          // as many links as the system itself follows
constexpr std::size_t kLongestName = 255;  // bytes in a file name, on the common file systems
constexpr int kTemporaryAttempts = 100;

// A folder opened only to name files in it: a folder that may be searched
// but not listed (mode 0311) still takes outputs, as it does by path.
#ifdef O_PATH
constexpr int kFolderLookup = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderLookup = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

thread_local int t_last_system_error = 0;

// Waits until the descriptor is ready for `events`, asking for cancel at
// least every tenth of a second. True when ready (or hung up), false on cancel.
bool WaitReady(int fd, short events, ProgressSink& progress) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, kWaitMilliseconds);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return true;  // the read or write shows the error
    if (progress.PollCancel()) return false;
  }
}

bool IsFifo(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode);
}

void SetBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// The file a name stands for: a symbolic link is followed to the file it
// names, so that the link stays a link and its target is replaced. The last
// name's status is kept in `status` (and `exists`), as a name that is no link
// has the same status followed or not, which spares a second look-up in the
// output's folder.
int ResolveLinks(fs::path& path, struct stat& status, bool& exists) {
  for (int hops = 0; hops < kSymlinkLimit; ++hops) {
    exists = ::lstat(path.c_str(), &status) == 0;
    if (!exists || !S_ISLNK(status.st_mode)) return kFileDone;
    std::error_code ec;
    fs::path target = fs::read_symlink(path, ec);
    if (ec) return FileError(ec.value());
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return FileError(ELOOP);
}

// A temporary name for the output, in its folder, after the output and this
// program, so a leftover of a crashed fallback run tells what it was. The
// output's name is shortened, at a character boundary, where the whole would
// pass the longest name a folder takes, so that every name that can be
// written can also be replaced; names are used relative to the folder, so
// the folder's path adds nothing to their length.
std::string TemporaryNameFor(const std::string& name) {
  thread_local std::mt19937 random{std::random_device{}()};
  const std::string suffix = ".sorvelin-" + std::to_string(random() % 1000000) + ".tmp";
  std::string kept = name;
  if (kept.size() + suffix.size() > kLongestName) {
    std::size_t keep = kLongestName - suffix.size();
    while (keep > 0 && (static_cast<unsigned char>(kept[keep]) & 0xC0) == 0x80) --keep;
    kept.resize(keep);
  }
  return kept + suffix;
}

// The process's temporary files: the named ones of writes in progress, by
// folder path and name, for RemoveTemporaryFilesInProgress, and whether
// named ones stand in for the unnamed ones throughout.
struct TemporaryFiles {
  std::mutex mutex;
  std::set<std::string> in_progress;
  std::atomic<bool> always_named{false};
};

TemporaryFiles g_temporary_files;

void Register(const std::string& path) {
  const std::lock_guard lock(g_temporary_files.mutex);
  g_temporary_files.in_progress.insert(path);
}

void Unregister(const std::string& path) {
  const std::lock_guard lock(g_temporary_files.mutex);
  g_temporary_files.in_progress.erase(path);
}

// Gives an unnamed file the name `name` in the folder; returns an errno value.
int LinkUnnamedTemporary(int fd, int folder, const std::string& name) {
#ifdef O_TMPFILE
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  const int error = errno;
#ifdef AT_EMPTY_PATH
  // Without /proc the descriptor itself can be linked, given the right to.
  if (::linkat(fd, "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
#endif
  return error;
#else
  (void)fd;
  (void)folder;
  (void)name;
  return EOPNOTSUPP;
#endif
}

// A temporary file beside the output that becomes the output on Commit and
// vanishes otherwise.
class Replacement {
 public:
  ~Replacement() {
    file_.Reset();
    if (!name_.empty()) Remove();
  }

  int Open(int folder, const std::string& folder_path, const std::string& name, const struct stat* replaced) {
    name_in_folder_ = name;
    folder_ = folder;
    folder_path_ = folder_path;
    fresh_ = replaced == nullptr;
    file_.Reset(OpenUnnamedTemporary(folder_));
    if (!file_.valid()) {
      for (int attempt = 0; attempt < kTemporaryAttempts && !file_.valid(); ++attempt) {
        const std::string name = TemporaryNameFor(name_in_folder_);
        file_.Reset(::openat(folder_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (file_.valid()) {
          name_ = name;
          Register(RegisteredPath());
        } else if (errno != EEXIST) {
          break;
        }
      }
      if (!file_.valid()) return FileError(errno);
    }
    if (replaced != nullptr) {
      // As root the replacement keeps the owner and group too; a set-user bit
      // that changing the owner clears is set again by the mode after it.
      if (replaced->st_uid != ::geteuid() || replaced->st_gid != ::getegid()) {
        [[maybe_unused]] const int ignored = ::fchown(file_.get(), replaced->st_uid, replaced->st_gid);
      }
      ::fchmod(file_.get(), replaced->st_mode & 07777);
    }
    return kFileDone;
  }

  int fd() const { return file_.get(); }

  int Commit() {
    if (name_.empty() && fresh_) {
      // No file had the output's name: the file takes it in one step of the
      // folder. The system links over nothing, so a file of that name that
      // appeared meanwhile is replaced as any other below.
      const int error = LinkAsNew(file_, folder_, name_in_folder_);
      if (error == 0) return kFileDone;
      if (error != EEXIST) return FileError(error);
    }
    if (name_.empty()) {
      // Linked in under a temporary name, as a file cannot be linked over another.
      for (int attempt = 0; attempt < kTemporaryAttempts && name_.empty(); ++attempt) {
        const std::string name = TemporaryNameFor(name_in_folder_);
        const int error = LinkUnnamedTemporary(file_.get(), folder_, name);
        if (error == 0) {
          name_ = name;
          Register(RegisteredPath());
        } else if (error != EEXIST) {
          return FileError(error);
        }
      }
      if (name_.empty()) return FileError(EEXIST);
    }
    if (const int error = file_.Close(); error != 0) return FileError(error);
    if (::renameat(folder_, name_.c_str(), folder_, name_in_folder_.c_str()) != 0) {
      return FileError(errno);
    }
    Unregister(RegisteredPath());
    name_.clear();
    return kFileDone;
  }

 private:
  std::string RegisteredPath() const { return folder_path_ + "/" + name_; }

  void Remove() {
    ::unlinkat(folder_, name_.c_str(), 0);
    Unregister(RegisteredPath());
    name_.clear();
  }

  int folder_ = -1;  // the caller's, open for as long as this
  Descriptor file_;
  std::string folder_path_;
  std::string name_in_folder_;
  std::string name_;    // the temporary file's name, once it has one
  bool fresh_ = false;  // no file had the output's name when it was opened
};

// Opens a FIFO for writing without waiting for a reader past a cancel
// request: the system refuses a writer without a reader at once when asked
// not to wait, so the open is retried.
int OpenFifoForWriting(int folder, const std::string& name, ProgressSink& progress, Descriptor& file) {
  for (;;) {
    file.Reset(::openat(folder, name.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (file.valid()) return kFileDone;
    if (errno != ENXIO && errno != EINTR) return FileError(errno);
    if (progress.PollCancel()) return kFileCancelled;
    ::poll(nullptr, 0, kWaitMilliseconds);
  }
}

// Writes a device or a FIFO in place: there is nothing to rename over it.
int WriteInPlace(int folder, const std::string& name, bool fifo, std::string_view bytes, ProgressSink& progress) {
  Descriptor file;
  if (fifo) {
    if (const int result = OpenFifoForWriting(folder, name, progress, file); result != kFileDone) return result;
  } else {
    file.Reset(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file.valid()) return FileError(errno);
  }
  if (const int result = WriteAll(file.get(), bytes, fifo, progress); result != kFileDone) return result;
  if (const int error = file.Close(); error != 0) return FileError(error);
  return kFileDone;
}

}  // namespace

int FileError(int error) {
  t_last_system_error = error != 0 ? error : EIO;
  return ErrorNumberFromSystem(t_last_system_error);
}

int WriteAll(int fd, std::string_view bytes, bool wait_for_room, ProgressSink& progress) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (progress.PollCancel()) return kFileCancelled;
    if (wait_for_room && !WaitReady(fd, POLLOUT, progress)) return kFileCancelled;
    const std::size_t count = std::min(kBlockSize, bytes.size() - done);
    const ssize_t written = ::write(fd, bytes.data() + done, count);
    if (written < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return FileError(errno);
    }
    if (written == 0) return FileError(EIO);
    done += static_cast<std::size_t>(written);
  }
  return kFileDone;
}

int OpenUnnamedTemporary(int folder) {
#ifdef O_TMPFILE
  if (g_temporary_files.always_named.load()) return -1;
  return ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
#else
  (void)folder;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

int LinkAsNew(Descriptor& file, int folder, const std::string& name) {
  if (const int error = LinkUnnamedTemporary(file.get(), folder, name); error != 0) return error;
  if (const int closed = file.Close(); closed != 0) {
    ::unlinkat(folder, name.c_str(), 0);
    return closed;
  }
  return 0;
}

int WriteInFolder(int folder, const std::string& folder_path, const std::string& name, const struct stat* status,
                  std::string_view bytes, ProgressSink& progress) {
  if (status != nullptr && !S_ISREG(status->st_mode))
    return WriteInPlace(folder, name, S_ISFIFO(status->st_mode), bytes, progress);
  if (status != nullptr) {
    // Renaming over a file needs only the folder's permission; a file that
    // could not be opened for writing must not be replaced either.
    Descriptor probe(::openat(folder, name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    if (!probe.valid()) return FileError(errno);
  }
  Replacement replacement;
  if (const int result = replacement.Open(folder, folder_path, name, status); result != kFileDone) return result;
  if (const int result = WriteAll(replacement.fd(), bytes, false, progress); result != kFileDone) return result;
  return replacement.Commit();
}

int ErrorNumberFromSystem(int error) {
  switch (error) {
#ifdef ENOMEDIUM
    case ENOMEDIUM:
#endif
    case ENODEV:
    case ENXIO: return kDeviceUnavailable;
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return kPermissionDenied;
    case ENOSPC: return kDiskFull;
    case EIO: return kDeviceIoError;
    case ENOMEM: return kOutOfMemory;
    default: return kPathFileAccessError;
  }
}

int ReadFileBlocks(const std::string& path, ProgressSink& progress,
                   const std::function<void(std::string_view block)>& block) {
  // Not waiting for a FIFO's writer at the open; the reads below wait instead,
  // with cancel checks.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) return FileError(errno);
  const bool fifo = IsFifo(file.get());
  if (!fifo) SetBlocking(file.get());
  std::vector<char> buffer(kBlockSize);
  for (;;) {
    if (progress.PollCancel()) return kFileCancelled;
    if (fifo && !WaitReady(file.get(), POLLIN, progress)) return kFileCancelled;
    const ssize_t count = ::read(file.get(), buffer.data(), buffer.size());
    if (count < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return FileError(errno);
    }
    if (count == 0) return kFileDone;
    block(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
  }
}

int ReadPageFile(const std::string& path, ProgressSink& progress, std::string& bytes, std::size_t max_bytes) {
  // Thrown from the block handler, so that the read stops at once.
  struct TooLarge {};
  bytes.clear();
  try {
    const int result = ReadFileBlocks(path, progress, [&](std::string_view block) {
      if (block.size() > max_bytes - bytes.size()) throw TooLarge{};
      bytes.append(block);
    });
    if (result != kFileDone) bytes.clear();
    return result;
  } catch (const TooLarge&) {
    bytes.clear();
    return kOutOfMemory;
  }
}

bool IsSameFile(const std::string& first, const std::string& second) {
  struct stat a {};
  struct stat b {};
  if (::stat(first.c_str(), &a) != 0 || ::stat(second.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int WriteOutputFile(const std::string& output, std::string_view bytes, ProgressSink& progress,
                    const std::string& input) {
  fs::path target = output;
  struct stat status {};
  bool exists = false;
  if (const int result = ResolveLinks(target, status, exists); result != kFileDone) return result;
  if (!input.empty() && IsSameFile(input, target.string())) return kFileIsInput;
  const std::string folder_path = target.has_parent_path() ? target.parent_path().string() : ".";
  const Descriptor folder(::open(folder_path.c_str(), kFolderLookup));
  if (!folder.valid()) return FileError(errno);
  return WriteInFolder(folder.get(), folder_path, target.filename().string(), exists ? &status : nullptr, bytes,
                       progress);
}

int LastSystemError() { return t_last_system_error; }

void UseNamedTemporaryFiles(bool named) { g_temporary_files.always_named.store(named); }

void RemoveTemporaryFilesInProgress() {
  const std::lock_guard lock(g_temporary_files.mutex);
  for (const std::string& path : g_temporary_files.in_progress) ::unlink(path.c_str());
  g_temporary_files.in_progress.clear();
}

}  // namespace sorvelin
