// Replacement of every global operator new and delete that counts the
// allocations made. Kept apart from its users so the compiler never inlines
// a replacement into a caller (it would then take malloc's pointer for
// operator new's and warn about the matching free).
#include "alloc_counter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Atomic because any thread may allocate. Both are constant-initialised, so allocations made
// before main are counted too.
std::atomic<long> allocations{0};
std::atomic<long> bytes{0};

// Counts the request before malloc is tried, so a failed one is included, and returns null on
// failure for the caller to handle. A size of 0 asks for 1 byte, as malloc(0) may return null,
// which would look like a failure.
void* counted(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  bytes.fetch_add(static_cast<long>(n), std::memory_order_relaxed);
  return std::malloc(n == 0 ? 1 : n);
}

void* counted_aligned(std::size_t n, std::align_val_t a) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  bytes.fetch_add(static_cast<long>(n), std::memory_order_relaxed);
  const auto align = static_cast<std::size_t>(a);
  // Rounds up: n = 20 with align 16 gives 35 / 16 = 2, so 32 bytes, though bytes grew by 20 only.
  // For n = 0 the result is 0, and align is asked for instead.
  const std::size_t size = (n + align - 1) / align * align;  // aligned_alloc wants a multiple
  return std::aligned_alloc(align, size == 0 ? align : size);
}

}  // namespace

// The throwing forms must not return null, so a failure becomes std::bad_alloc.
void* operator new(std::size_t n) {
  if (void* p = counted(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = counted(n)) return p;
  throw std::bad_alloc();
}
// The nothrow forms hand the null on to the caller.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return counted(n); }
void* operator new(std::size_t n, std::align_val_t a) {
  if (void* p = counted_aligned(n, a)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n, std::align_val_t a) {
  if (void* p = counted_aligned(n, a)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return counted_aligned(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return counted_aligned(n, a);
}
// Each form ends in std::free, which takes memory from malloc and aligned_alloc alike and ignores
// null, so size and alignment are not needed.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

// A running total that deletes do not lower; take the difference of two readings to measure a
// stretch of code.
long allocation_count() { return allocations.load(std::memory_order_relaxed); }
long allocated_bytes() { return bytes.load(std::memory_order_relaxed); }
