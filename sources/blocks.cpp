#include "blocks.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sorvelin::readers {
namespace {

// How long a read waits for bytes before it asks again whether to stop.
constexpr int kWaitMilliseconds = 100;

}  // namespace

BlockFile::BlockFile(const std::string& path, const std::atomic<bool>* cancel) : cancel_(cancel) {
  // Not waiting for a FIFO's writer here: the reads wait instead, asking
  // for a cancel request as they do.
  fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = std::strerror(errno);
    return;
  }
  Settle();
}

BlockFile::BlockFile(const std::atomic<bool>* cancel) : fd_(STDIN_FILENO), owned_(false), cancel_(cancel) {
  saved_flags_ = ::fcntl(fd_, F_GETFL);
  if (saved_flags_ < 0) {
    error_ = std::strerror(errno);
    fd_ = -1;
    return;
  }
  Settle();
}

void BlockFile::Settle() {
  struct stat status {};
  if (::fstat(fd_, &status) != 0) return;
  waits_ = S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode) || S_ISSOCK(status.st_mode);
  seekable_ = S_ISREG(status.st_mode) || S_ISBLK(status.st_mode);
  // Files never wait, whatever their flags say, and a site's pages are
  // opened by the thousand: only a pipe or a device needs its flags set, to
  // be read without blocking, behind poll.
  if (!waits_) return;
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags >= 0) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

BlockFile::~BlockFile() {
  if (fd_ < 0) return;
  if (owned_) {
    ::close(fd_);
  } else if (saved_flags_ >= 0) {
    ::fcntl(fd_, F_SETFL, saved_flags_);
  }
}

long BlockFile::Read(char* buffer, std::size_t size) {
  for (;;) {
    if (CancelRequested(cancel_)) {
      error_ = kCancelledRead;
      return -1;
    }
    if (waits_) {
      pollfd ready{fd_, POLLIN, 0};
      const int n = ::poll(&ready, 1, kWaitMilliseconds);
      // A FIFO opened after its writer (standard input opened again as
      // /dev/stdin) never reports the writer's end: once bytes have come, a
      // quiet wait asks the read itself, which tells the end from a pause.
      if ((n == 0 && !seen_bytes_) || (n < 0 && errno == EINTR)) continue;
    }
    const ssize_t n = ::read(fd_, buffer, size);
    if (n > 0) seen_bytes_ = true;
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR || errno == EAGAIN) continue;
    error_ = std::strerror(errno);
    return -1;
  }
}

long long BlockFile::Seek(long long offset, int whence) {
  if (!seekable_) return -1;
  return static_cast<long long>(::lseek(fd_, static_cast<off_t>(offset), whence));
}

}  // namespace sorvelin::readers
