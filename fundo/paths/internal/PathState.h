// fundo/paths/internal/PathState.h - the path module's process-wide state.
//
// Made in static storage on first use with a placement deletor, so the
// memory manager's stop destroys it and the next start of the runtime makes
// it afresh.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fundo/debug/DebugStream.h"
#include "fundo/paths/PathRef.h"
#include "fundo/threads/ThMutex.h"

namespace fundo_internal {

constexpr int32_t kRecordsPerBuffer = 512;

struct StorageBuffer {
  StorageBuffer();
  PathItemElement records[kRecordsPerBuffer];
  StorageBuffer *next;
  int32_t cursor = kRecordsPerBuffer - 1;
};

struct PathState {
  ThMutex pathMutex = nullptr;
  ThMutex storageMutex = nullptr;
  ThMutex bufferListMutex = nullptr;
  StorageBuffer *current = nullptr;
  std::vector<StorageBuffer *> *buffers = nullptr;
  PathItemElement *roots[PathRef::kRootSlots] = {};
  bool rootsMayBeSet = true;
  bool moduleStarted = false;
  MgErr moduleResult = mgNoErr;
};

PathState &Paths();

// Takes a mutex that may not exist yet (before the module starts nothing
// is shared, so nothing is locked).
class PathLock {
 public:
  explicit PathLock(ThMutex mutex, bool take = true) : mutex_(take ? mutex : nullptr) {
    if (mutex_) ThMutexLock(mutex_);
  }
  ~PathLock() {
    if (mutex_) ThMutexUnlock(mutex_);
  }
  PathLock(const PathLock &) = delete;
  PathLock &operator=(const PathLock &) = delete;

 private:
  ThMutex mutex_;
};

// One diagnostic made of texts, numbers and formatters.
template <class... Parts>
void PathReport(char const *file, int32_t line, _DebugOutputLevel level, Parts const &...parts) {
  DebugReportAt(file, line, "", level, 0u, parts...);
}

}  // namespace fundo_internal
