// Reading a file or standard input block by block so that neither a FIFO
// without a writer nor a silent pipe keeps a read past a cancel request.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

namespace sorvelin::readers {

// Whether the run has asked to stop; null never stops.
inline bool CancelRequested(const std::atomic<bool>* cancel) {
  return cancel != nullptr && cancel->load(std::memory_order_relaxed);
}

// The error text of a read that stopped for a cancel request.
constexpr const char* kCancelledRead = "cancelled";

class BlockFile {
 public:
  // Opens `path` for reading without waiting for a FIFO's writer; -1 from
  // the open means failed(), with errno's text in Error().
  BlockFile(const std::string& path, const std::atomic<bool>* cancel);
  // Standard input, read through the descriptor the process was given.
  explicit BlockFile(const std::atomic<bool>* cancel);
  ~BlockFile();
  BlockFile(const BlockFile&) = delete;
  BlockFile& operator=(const BlockFile&) = delete;

  bool opened() const { return fd_ >= 0; }
  // Up to `size` bytes; 0 at the end; -1 on an error or a cancel request
  // (then Error() is kCancelledRead).
  long Read(char* buffer, std::size_t size);
  // Moves to `offset` from `whence` (lseek); -1 where the file cannot seek.
  long long Seek(long long offset, int whence);
  bool seekable() const { return seekable_; }
  const std::string& Error() const { return error_; }

 private:
  void Settle();

  int fd_ = -1;
  bool owned_ = true;
  bool waits_ = false;  // a FIFO, a pipe or a terminal: reads wait for ready
  bool seekable_ = false;
  bool seen_bytes_ = false;
  int saved_flags_ = -1;  // standard input's own flags, given back at the end
  const std::atomic<bool>* cancel_;
  std::string error_;
};

}  // namespace sorvelin::readers
