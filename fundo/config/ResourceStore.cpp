// fundo/config/ResourceStore.cpp - resources kept by the running resource manager.
#include "fundo/config/ResourceStore.h"

#include <map>
#include <new>
#include <tuple>

#include "fundo/config/ResourceManager.h"
#include "fundo/paths/FileManager.h"
#include "fundo/threads/ThMutex.h"

namespace {

using ResourceKey = std::tuple<uint32_t, int32_t, int32_t>;
using ResourceMap = std::map<ResourceKey, UHandle>;

// Made on first use and guarded by the resource-file lock, which exists
// only while the resource manager runs.
ResourceMap *g_store = nullptr;

// Scoped hold on the resource-file lock: the constructor locks what ResourceFileLock() returns and
// the destructor unlocks it, so every return path below lets it go.
class StoreLock {
 public:
  StoreLock() : lock_(ResourceFileLock()) { ThMutexLock(lock_); }
  ~StoreLock() { ThMutexUnlock(lock_); }
  StoreLock(StoreLock const &) = delete;
  StoreLock &operator=(StoreLock const &) = delete;
  // A null lock means the resource manager is not running, and callers then answer mgGenericErr.
  bool Running() const { return lock_ != nullptr; }

 private:
  ThMutex lock_;
};

}  // namespace

FUNDO_NODISCARD MgErr RAdd(UHandle handle, uint32_t type, _ResourceType resourceType, int32_t id, int32_t) {
  if (!handle) return mgArgErr;
  StoreLock locked;
  if (!locked.Running()) return mgGenericErr;
  try {
    // The map is created here on first add; RDisposeAllResources deletes it, so the next RAdd
    // starts an empty one.
    if (!g_store) g_store = new ResourceMap;
    // emplace never overwrites: when the key is taken, inserted is false and the stored handle
    // stays. A bad_alloc from the map lands below.
    auto [it, inserted] = g_store->emplace(ResourceKey{type, resourceType, id}, handle);
    return inserted ? mgNoErr : mgExistsErr;
  } catch (std::bad_alloc const &) {
    return mFullErr;
  }
}

FUNDO_NODISCARD MgErr RGet(uint32_t type, _ResourceType resourceType, int32_t id, UHandle *out) {
  if (!out) return mgArgErr;
  StoreLock locked;
  if (!locked.Running()) return mgGenericErr;
  if (!g_store) return mgNotFoundErr;
  auto it = g_store->find(ResourceKey{type, resourceType, id});
  if (it == g_store->end()) return mgNotFoundErr;
  *out = it->second;
  return mgNoErr;
}

FUNDO_NODISCARD MgErr RRemove(uint32_t type, _ResourceType resourceType, int32_t id) {
  StoreLock locked;
  if (!locked.Running()) return mgGenericErr;
  if (!g_store) return mgNotFoundErr;
  auto it = g_store->find(ResourceKey{type, resourceType, id});
  if (it == g_store->end()) return mgNotFoundErr;
  // The handle is freed before its entry is erased, so a handle that RGet gave out for this key is
  // dead afterwards.
  DSDisposeHandle(it->second);
  g_store->erase(it);
  return mgNoErr;
}

void RDisposeAllResources() {
  StoreLock locked;
  if (!g_store) return;
  // Every stored handle is freed, then the map, and the pointer is reset so a later RAdd can build
  // it again.
  for (auto &entry : *g_store) DSDisposeHandle(entry.second);
  delete g_store;
  g_store = nullptr;
}
