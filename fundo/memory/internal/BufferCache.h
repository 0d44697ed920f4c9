// fundo/memory/internal/BufferCache.h - freed large handle blocks kept for reuse.
//
// Only handle operations called with their selective flag use it: a
// selective dispose hands a block of a size inside the window (minimum
// buffer size up to, not including, the clean-up threshold) to Add, and a
// selective allocation or resize asks Take first. The newest entry is at the
// front; the oldest go when the count or the total exceeds its limit.
#pragma once

#include <cstdint>
#include <list>

#include "fundo/FundoTypes.h"
#include "fundo/memory/internal/MemoryLayout.h"
#include "fundo/threads/ThMutex.h"

namespace fundo_internal {

class BufferCache {
 public:
  BufferCache() = default;
  ~BufferCache();
  BufferCache(const BufferCache &) = delete;
  BufferCache &operator=(const BufferCache &) = delete;

  // Makes the lock; 2 when that fails.
  FUNDO_NODISCARD MgErr Init();
  // Keeps the handle data block (trims the oldest when over a limit).
  void Add(uint8_t *data, uint32_t size);
  // A data block laid out for (size, placement), or NULL.
  uint8_t *Take(uint32_t size, Placement placement);
  // Frees every cached block.
  void Clear();
  bool InWindow(uint32_t size) const;

  int32_t Count() const;
  uint32_t TotalBytes() const;

  void SetMaxCount(int32_t value) { maxCount_ = value; }
  void SetMinBufferSize(int32_t value) { minBufferSize_ = value; }
  void SetCleanUpThreshold(int32_t value) { cleanUpThreshold_ = value; }
  void SetResizeFactor(float value) { resizeFactor_ = value; }
  int32_t MaxCount() const { return maxCount_; }
  int32_t MinBufferSize() const { return minBufferSize_; }
  int32_t CleanUpThreshold() const { return cleanUpThreshold_; }
  float ResizeFactor() const { return resizeFactor_; }

 private:
  struct Entry {
    uint8_t *data;
    uint32_t size;
  };
  void Trim();
  static void FreeBlock(uint8_t *data);

  std::list<Entry> entries_;
  int32_t count_ = 0;
  uint32_t total_ = 0;
  int32_t minBufferSize_ = 16384;
  int32_t maxCount_ = 5;
  int32_t cleanUpThreshold_ = 31457280;
  float resizeFactor_ = 1.5f;
  mutable ThMutex lock_ = nullptr;
};

}  // namespace fundo_internal
