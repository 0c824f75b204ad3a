// Replaces the global allocation functions of the test executable to record the largest
// single request, so that tests can show that sizes written in a file reserve nothing. Kept in
// a file of its own so that no inlined call pairs these with the library's own.

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> tracking{false};
std::atomic<size_t> largest{0};
}  // namespace

void ResetLargestAllocation(bool track) {
  largest = 0;
  tracking = track;
}

size_t LargestAllocation() { return largest.load(); }

void* operator new(size_t n) {
  if (tracking.load(std::memory_order_relaxed)) {
    size_t seen = largest.load();
    while (n > seen && !largest.compare_exchange_weak(seen, n)) {
    }
  }
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
