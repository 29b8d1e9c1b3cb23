// The converter's memory for large blocks. A run holds the page's kept bytes
// and its output text in two blocks of about the page's size; on 4 KiB pages
// the kernel takes one fault for each page of them, which costs a large page
// as much time as converting it. Blocks of 1 MiB or more come from mappings
// aligned to 2 MiB that ask for transparent huge pages, one fault per 2 MiB.
// Every other block is the C library's. Only the converter's executable
// holds this file, so the libraries and the Python module keep the usual
// allocator; sanitizer builds leave it out, as they bring their own.
#include <sys/mman.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(MADV_HUGEPAGE)

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kLargeBlock = std::size_t{1} << 20;
// The block starts this far into its mapping, which keeps the alignment
// that operator new promises and leaves room for the mapping's size.
constexpr std::size_t kHeader = 64;

// The large blocks in use, so that a delete knows its own blocks from the C
// library's; a block that finds no free entry comes from the C library.
constexpr std::size_t kMostLargeBlocks = 256;
std::array<std::atomic<void*>, kMostLargeBlocks> large_blocks{};

bool Register(void* block) {
  for (std::atomic<void*>& entry : large_blocks) {
    void* expected = nullptr;
    if (entry.compare_exchange_strong(expected, block, std::memory_order_acq_rel)) return true;
  }
  return false;
}

bool Unregister(void* block) {
  for (std::atomic<void*>& entry : large_blocks) {
    void* expected = block;
    if (entry.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel)) return true;
  }
  return false;
}

// A mapping of `size` bytes whose start is a multiple of 2 MiB: a larger one
// is mapped and its ends beyond the aligned part are given back.
void* MapAligned(std::size_t size) {
  const std::size_t mapped = size + kHugePage;
  void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t end = start + mapped;
  if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
  void* block = reinterpret_cast<void*>(aligned);
  madvise(block, size, MADV_HUGEPAGE);  // only advice: 4 KiB pages still work
  return block;
}

void* AllocateLarge(std::size_t size) {
  if (size > SIZE_MAX - kHeader - 2 * kHugePage) return nullptr;
  const std::size_t mapping = (size + kHeader + kHugePage - 1) & ~(kHugePage - 1);
  void* start = MapAligned(mapping);
  if (start == nullptr) return nullptr;
  *static_cast<std::size_t*>(start) = mapping;
  void* block = static_cast<char*>(start) + kHeader;
  if (!Register(block)) {
    munmap(start, mapping);
    return nullptr;
  }
  return block;
}

bool IsLarge(void* block) {
  return (reinterpret_cast<std::uintptr_t>(block) & (kHugePage - 1)) == kHeader && Unregister(block);
}

void* Allocate(std::size_t size) {
  if (size >= kLargeBlock) {
    if (void* block = AllocateLarge(size)) return block;
  }
  for (;;) {
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void Free(void* block) noexcept {
  if (block == nullptr) return;
  if (IsLarge(block)) {
    void* start = static_cast<char*>(block) - kHeader;
    munmap(start, *static_cast<std::size_t*>(start));
    return;
  }
  std::free(block);
}

}  // namespace

// The other forms (nothrow, arrays) of the standard library call these.
void* operator new(std::size_t size) { return Allocate(size); }
void operator delete(void* block) noexcept { Free(block); }
void operator delete(void* block, std::size_t) noexcept { Free(block); }

#endif
