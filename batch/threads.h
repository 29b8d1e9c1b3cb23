// The batch's threads.
#pragma once

#include <functional>

namespace sorvelin {

// A thread that runs `work` and is joined when destroyed. Where there are
// POSIX threads it runs on a stack that the process keeps for its whole
// life and gives to the next such thread: a thread that ends on a stack of
// the C library's hands the stack's pages back to the system, and in a
// process of many threads that makes every core that runs one stop and
// flush its address translations, once per thread. Throws std::system_error
// when the system starts no more threads.
class BatchThread {
 public:
  explicit BatchThread(std::function<void()> work);
  ~BatchThread();
  BatchThread(BatchThread&& other) noexcept;
  BatchThread(const BatchThread&) = delete;
  BatchThread& operator=(const BatchThread&) = delete;
  BatchThread& operator=(BatchThread&&) = delete;
  void Join();

 private:
  struct Running;
  Running* running_ = nullptr;
};

}  // namespace sorvelin
