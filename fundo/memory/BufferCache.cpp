// fundo/memory/BufferCache.cpp - the selective-deallocation buffer cache and its
// limits, which the start-up sets from the configuration.
#include "fundo/memory/internal/BufferCache.h"

#include <cstdlib>
#include <new>

#include "fundo/memory/MemoryManager.h"
#include "fundo/memory/internal/MemoryZone.h"

namespace fundo_internal {

// Clear takes the lock for each entry, so it has to run before the mutex is destroyed.
BufferCache::~BufferCache() {
  Clear();
  ThMutexDestroy(lock_);
}

// Repeated calls keep the existing mutex. A failed create is answered as mFullErr.
MgErr BufferCache::Init() {
  if (lock_) return mgNoErr;
  return ThMutexCreate(&lock_, "BufferCache") == mgNoErr ? mgNoErr : mFullErr;
}

// The block's layout is viewed with the current handle guard size to find the allocation start
// that free needs.
void BufferCache::FreeBlock(uint8_t *data) { std::free(AllocationOf(ViewBlock(data, HandleGuardSize()))); }

// The window is half-open. With a minimum of 1024 and a threshold of 65536, a 65536-byte request
// is not served from the cache.
bool BufferCache::InWindow(uint32_t size) const {
  return static_cast<int64_t>(size) >= minBufferSize_ && static_cast<int64_t>(size) < cleanUpThreshold_;
}

int32_t BufferCache::Count() const {
  ThMutexGuard guard(&lock_);
  return count_;
}

uint32_t BufferCache::TotalBytes() const {
  ThMutexGuard guard(&lock_);
  return total_;
}

// New entries go to the front, and Trim evicts from the back, so the oldest blocks are freed
// first.
void BufferCache::Add(uint8_t *data, uint32_t size) {
  bool over;
  {
    ThMutexGuard guard(&lock_);
    try {
      entries_.push_front(Entry{data, size});
    } catch (const std::bad_alloc &) {
      data = nullptr;  // not kept: freed below
    }
    if (data) {
      ++count_;
      total_ += size;
    }
    // The over-limit test is made under the lock, but Trim runs after it is released, because Trim
    // takes the lock itself for each entry.
    over = count_ > maxCount_ || static_cast<int64_t>(total_) > cleanUpThreshold_;
  }
  if (!data) return;
  if (over) Trim();
}

// Evicts the oldest entry until both the count and the byte total are within their limits. Each
// block is freed outside the lock.
void BufferCache::Trim() {
  for (;;) {
    uint8_t *victim;
    {
      ThMutexGuard guard(&lock_);
      if ((count_ <= maxCount_ && static_cast<int64_t>(total_) <= cleanUpThreshold_) || entries_.empty()) return;
      victim = entries_.back().data;
      total_ -= entries_.back().size;
      --count_;
      entries_.pop_back();
    }
    FreeBlock(victim);
  }
}

// Picks the smallest cached block at least as large as size. On any refusal it returns NULL and
// the entry stays cached.
uint8_t *BufferCache::Take(uint32_t size, Placement placement) {
  if (!InWindow(size)) return nullptr;
  ThMutexGuard guard(&lock_);
  auto best = entries_.end();
  for (auto it = entries_.begin(); it != entries_.end(); ++it)
    if (it->size >= size && (best == entries_.end() || it->size < best->size)) best = it;
  if (best == entries_.end()) return nullptr;
  uint32_t guardBytes = HandleGuardSize();
  uint8_t *data = nullptr;
  if (best->size == size) {
    BlockView view = ViewBlock(best->data, guardBytes);
    // A block of the exact size is reused as it is when its alignment is a multiple of the
    // request's and its offset matches; 32-aligned serves a 16-aligned request.
    if (view.placement.alignment % placement.alignment == 0 && view.placement.offset == placement.offset)
      data = best->data;
  } else if (static_cast<float>(size) * resizeFactor_ >= static_cast<float>(best->size)) {
    BlockView view = ViewBlock(best->data, guardBytes);
    uint32_t bytes = AllocationSize(size, placement, guardBytes);
    if (bytes != 0 && ResizeInPlace(AllocationOf(view), size_t{view.lead} + bytes))
      data = LayOutBlock(view.start, size, placement, guardBytes, view.lead,
                         HeldBlock{view.capacity, view.heldClass});
  }
  if (!data) return nullptr;
  total_ -= best->size;
  --count_;
  entries_.erase(best);
  return data;
}

// Empties the cache from the front, freeing each block outside the lock.
void BufferCache::Clear() {
  for (;;) {
    uint8_t *victim;
    {
      ThMutexGuard guard(&lock_);
      if (entries_.empty()) return;
      victim = entries_.front().data;
      total_ -= entries_.front().size;
      --count_;
      entries_.pop_front();
    }
    FreeBlock(victim);
  }
}

}  // namespace fundo_internal

// Answers false when there is no current cache or no settings to fill.
bool GetBufferCacheSettings(BufferCacheSettings *settings) {
  fundo_internal::BufferCache *cache = fundo_internal::CurrentBufferCache();
  if (!cache || !settings) return false;
  *settings = {cache->MaxCount(), cache->MinBufferSize(), cache->CleanUpThreshold(), cache->ResizeFactor()};
  return true;
}

// Does nothing when there is no current cache.
void SetBufferCacheSettings(BufferCacheSettings const &settings) {
  fundo_internal::BufferCache *cache = fundo_internal::CurrentBufferCache();
  if (!cache) return;
  cache->SetMaxCount(settings.maxCount);
  cache->SetMinBufferSize(settings.minBufferSize);
  cache->SetCleanUpThreshold(settings.cleanUpThreshold);
  cache->SetResizeFactor(settings.resizeFactor);
}
