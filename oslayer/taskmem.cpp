// oslayer/taskmem.cpp - the task allocator over the C heap.
#include "oslayer/taskmem.h"

#include <atomic>
#include <cstdlib>

namespace oslayer::taskmem {
namespace {

// Successful calls still to let through before injected failures start; used only while gFail is
// non-zero.
std::atomic<unsigned> gSkip{0};
// Injected failures still to produce; zero turns injection off, whatever gSkip holds.
std::atomic<unsigned> gFail{0};

// The skip count is spent first, then one failure per call until gFail reaches zero: after
// failAfter(2, 1), calls one and two answer false, call three answers true, and later calls answer
// false.
bool injectFailure() {
  if (gFail.load(std::memory_order_relaxed) == 0) return false;
  unsigned skip = gSkip.load(std::memory_order_relaxed);
  if (skip > 0) {
    gSkip.store(skip - 1, std::memory_order_relaxed);
    return false;
  }
  gFail.fetch_sub(1, std::memory_order_relaxed);
  return true;
}

}  // namespace

void *allocate(size_t bytes) {
  // Zero-size requests bypass injection and consume neither counter, and ask malloc for one byte.
  if (bytes != 0 && injectFailure()) return nullptr;
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void *reallocate(void *block, size_t bytes) {
  // Size zero frees and answers null before injection is consulted, so it never consumes a count.
  if (bytes == 0) {
    std::free(block);
    return nullptr;
  }
  // An injected failure returns before realloc, so the old block stays valid.
  if (injectFailure()) return nullptr;
  return std::realloc(block, bytes);
}

void release(void *block) { std::free(block); }

void failAfter(unsigned skip, unsigned count) {
  gSkip.store(skip, std::memory_order_relaxed);
  gFail.store(count, std::memory_order_relaxed);
}

}  // namespace oslayer::taskmem
