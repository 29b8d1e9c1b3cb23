#include "threads.h"

#include <exception>
#include <memory>
#include <system_error>

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <mutex>
#include <vector>
#else
#include <thread>
#endif

namespace sorvelin {

#if defined(__unix__) || defined(__APPLE__)

namespace {

// As much as a thread of the C library gets by default on Linux; only the
// pages a thread touches take memory.
constexpr std::size_t kStackBytes = std::size_t{8} << 20;

// One page under each stack is never mapped for use, so that a stack that
// overflows faults instead of writing into its neighbour.
std::size_t GuardBytes() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

class StackPool {
 public:
  void* Take() {
    {
      std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        void* stack = free_.back();
        free_.pop_back();
        return stack;
      }
    }
    const std::size_t guard = GuardBytes();
    void* mapping =
        mmap(nullptr, guard + kStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return nullptr;
    mprotect(mapping, guard, PROT_NONE);
    return static_cast<char*>(mapping) + guard;
  }

  void Give(void* stack) {
    std::lock_guard lock(mutex_);
    free_.push_back(stack);
  }

 private:
  std::mutex mutex_;
  std::vector<void*> free_;
};

// Never destroyed: a stack is in use until its thread is joined, which may
// be after static destruction has begun in a caller that exits early.
StackPool& Stacks() {
  static auto* pool = new StackPool;
  return *pool;
}

}  // namespace

struct BatchThread::Running {
  std::function<void()> work;
  void* stack = nullptr;
  pthread_t thread{};
};

namespace {

extern "C" void* RunBatchThread(void* argument) {
  // As with std::thread, an exception that leaves the work ends the program.
  try {
    static_cast<std::function<void()>*>(argument)->operator()();
  } catch (...) {
    std::terminate();
  }
  return nullptr;
}

}  // namespace

BatchThread::BatchThread(std::function<void()> work) {
  auto running = std::make_unique<Running>();
  running->work = std::move(work);
  running->stack = Stacks().Take();
  if (running->stack == nullptr)
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  pthread_attr_t attributes;
  int error = pthread_attr_init(&attributes);
  if (error == 0) {
    error = pthread_attr_setstack(&attributes, running->stack, kStackBytes);
    if (error == 0) error = pthread_create(&running->thread, &attributes, RunBatchThread, &running->work);
    pthread_attr_destroy(&attributes);
  }
  if (error != 0) {
    Stacks().Give(running->stack);
    throw std::system_error(error, std::generic_category(), "cannot start a thread");
  }
  running_ = running.release();
}

void BatchThread::Join() {
  if (running_ == nullptr) return;
  pthread_join(running_->thread, nullptr);
  Stacks().Give(running_->stack);
  delete running_;
  running_ = nullptr;
}

#else

struct BatchThread::Running {
  std::thread thread;
};

BatchThread::BatchThread(std::function<void()> work) : running_(new Running{std::thread(std::move(work))}) {}

void BatchThread::Join() {
  if (running_ == nullptr) return;
  running_->thread.join();
  delete running_;
  running_ = nullptr;
}

#endif

BatchThread::~BatchThread() { Join(); }

BatchThread::BatchThread(BatchThread&& other) noexcept : running_(other.running_) {
  other.running_ = nullptr;
}

}  // namespace sorvelin
