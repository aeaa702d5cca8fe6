/*
 * Replaces the process's allocation functions with counting wrappers around glibc's allocator.
 * Each allocating entry point first records the request in calls and bytes, then adds the usable
 * size of the block it got to live and raises peak if needed; freeing subtracts that size again.
 * The two pairs measure different things: bytes sums requested sizes and never falls, while live
 * follows what glibc really set aside.
 */
#include "bench/alloc_count.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <malloc.h>
#include <new>

// glibc's own allocator under its exported internal names; the definitions below replace the
// public ones for the whole process and forward here.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {

// Constant-initialised, so the counters are already valid when an allocation arrives before any
// dynamic initialiser has run.
std::atomic<std::size_t> calls{0}, bytes{0};
// Signed: a block the loader allocated before these took over may be freed here.
std::atomic<long long> live{0}, peak{0};

inline void note(std::size_t n) {
  calls.fetch_add(1, std::memory_order_relaxed);
  bytes.fetch_add(n, std::memory_order_relaxed);
}

// The block p (null: none) now in use, or no longer.
inline void taken(void* p) {
  if (!p) return;
  const long long now = live.fetch_add(static_cast<long long>(malloc_usable_size(p)),
                                       std::memory_order_relaxed) +
                        static_cast<long long>(malloc_usable_size(p));
  long long top = peak.load(std::memory_order_relaxed);
  // A failed exchange reloads top, so the loop ends once this thread's value is stored or another
  // thread has stored one at least as high.
  while (now > top && !peak.compare_exchange_weak(top, now, std::memory_order_relaxed)) {
  }
}
inline void released(void* p) {
  if (p) live.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
}

inline void* track(void* p) {
  taken(p);
  return p;
}

void* newBytes(std::size_t n) {
  note(n);
  // A zero-size new asks for one byte but is noted as 0: calls rises by 1, bytes by 0, and live by
  // the usable size of the block.
  if (void* p = __libc_malloc(n ? n : 1)) return track(p);
  throw std::bad_alloc();
}

void* newAligned(std::size_t n, std::align_val_t a) {
  note(n);
  if (void* p = __libc_memalign(static_cast<std::size_t>(a), n ? n : 1)) return track(p);
  throw std::bad_alloc();
}

void release(void* p) {
  // Must come before the free, because the size is read from the block itself.
  released(p);
  __libc_free(p);
}

}  // namespace

namespace alloc_count {
Snapshot now() { return {calls.load(), bytes.load()}; }
// A negative balance reads as 0; cast directly, it would become a huge unsigned number.
std::size_t liveBytes() { return static_cast<std::size_t>(std::max(0LL, live.load())); }
std::size_t peakBytes() { return static_cast<std::size_t>(std::max(0LL, peak.load())); }
// Restarts from the bytes now in use, not from zero, so blocks still held count towards the next
// peak.
void resetPeak() { peak.store(live.load()); }
}  // namespace alloc_count

extern "C" {
void* malloc(std::size_t n) {
  note(n);
  return track(__libc_malloc(n));
}
void* calloc(std::size_t k, std::size_t n) {
  note(k * n);
  return track(__libc_calloc(k, n));
}
void* realloc(void* p, std::size_t n) {
  note(n);
  // The old block counts until it is gone: a failed realloc keeps it.
  const long long before = p ? static_cast<long long>(malloc_usable_size(p)) : 0;
  void* q = __libc_realloc(p, n);
  // With n == 0 glibc frees p and returns null, so the old size goes and nothing is added. Growing
  // from 24 to 40 usable bytes subtracts 24, then track adds 40.
  if (q || n == 0) live.fetch_sub(before, std::memory_order_relaxed);
  return track(q);
}
void free(void* p) { release(p); }
int posix_memalign(void** out, std::size_t a, std::size_t n) {
  note(n);
  void* p = __libc_memalign(a, n);
  if (!p) return ENOMEM;
  *out = track(p);
  return 0;
}
void* aligned_alloc(std::size_t a, std::size_t n) {
  note(n);
  return track(__libc_memalign(a, n));
}
void* memalign(std::size_t a, std::size_t n) {
  note(n);
  return track(__libc_memalign(a, n));
}
}

void* operator new(std::size_t n) { return newBytes(n); }
void* operator new[](std::size_t n) { return newBytes(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  note(n);
  return track(__libc_malloc(n ? n : 1));
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  note(n);
  return track(__libc_malloc(n ? n : 1));
}
void* operator new(std::size_t n, std::align_val_t a) { return newAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return newAligned(n, a); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
// The size and alignment arguments are not needed, since glibc finds both from the pointer.
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
