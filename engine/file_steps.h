// The steps the engine's writes of an output are made of, shared with the
// batch, whose outputs beneath its folder take the same steps from an open
// folder down (batch/output_tree.h). Not for the programs themselves: they
// write through files.h.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "engine.h"

namespace sorvelin {

// An open file descriptor, closed when it goes out of scope.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Reset(); }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Hands the descriptor to the caller, who closes it.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes now and reports the close's own error, which a write may only show here.
  int Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_ = -1;
};

// Keeps the system's error (EIO for none) as the thread's LastSystemError
// and gives the run's error number for it.
int FileError(int error);

// Writes every byte, one block at a time with a cancel check before each;
// `wait_for_room` for a FIFO, whose reader may keep it full.
int WriteAll(int fd, std::string_view bytes, bool wait_for_room, ProgressSink& progress);

// An unnamed file in the folder, or -1 where the system or the file system
// has none (then a named temporary file stands in).
int OpenUnnamedTemporary(int folder);

// Gives an unnamed file the name `name`, which no file of the folder has,
// and closes it; a close that fails takes the name away again. Returns an
// errno value: EEXIST when a file of that name exists.
int LinkAsNew(Descriptor& file, int folder, const std::string& name);

// Writes the output `name` of the open folder, whose status (lstat) is
// `status`, or null when no file has the name. The name is never followed
// as a link: the callers have settled what it stands for.
int WriteInFolder(int folder, const std::string& folder_path, const std::string& name,
                  const struct stat* status, std::string_view bytes, ProgressSink& progress);

}  // namespace sorvelin
