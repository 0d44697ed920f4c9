// fundo/paths/PathItemStorage.cpp - interned path elements, their record buffers
// and per-element caches.
#include <algorithm>
#include <new>

#include "fundo/memory/MemoryManager.h"
#include "fundo/paths/PathRef.h"
#include "fundo/paths/internal/PathState.h"
#include "fundo/services/MGAppInterface.h"
#include "fundo/strings/StringUtils.h"
#include "fundo/threads/ProtectedAtomic.h"

using namespace fundo_internal;

namespace fundo_internal {

// next(this) makes a new buffer a ring of one. Each record gets its placeholder name and room for
// two children up front.
StorageBuffer::StorageBuffer() : next(this) {
  for (PathItemElement &record : records) {
    record.name = "000000000000";
    record.children.reserve(2);
  }
}

namespace {
PathState *g_state = nullptr;
alignas(PathState) unsigned char g_stateStorage[sizeof(PathState)];
}  // namespace

// The state is built in static storage by placement on the first call and then reused.
PathState &Paths() {
  if (!g_state) MGPlacementMake(g_stateStorage, &g_state);
  return *g_state;
}

}  // namespace fundo_internal

// Children are kept sorted by this value, and FindOrCreateChild searches by it.
int32_t PathNameHash(std::string const &name) {
  return static_cast<int32_t>(StringUtils::HashString(name.c_str(), -1, false));
}

namespace {

// Estimated bytes that PurgeCache adds to its total for each removed cache entry and for a table
// it deletes.
constexpr int32_t kTableEntryBytes = 28;
constexpr int32_t kTableBytes = 8;

// Tests the address range of the records array, so any pointer into a record counts, not just the
// start of one.
bool InBuffer(StorageBuffer const *buffer, void const *p) {
  auto const *first = reinterpret_cast<unsigned char const *>(buffer->records);
  auto const *last = reinterpret_cast<unsigned char const *>(buffer->records + kRecordsPerBuffer);
  auto const *q = static_cast<unsigned char const *>(p);
  return q >= first && q < last;
}

// Only the first matching entry is erased. Its index is reported so CreateElement can correct an
// insertion position.
void RemoveChildEntry(PathItemElement *parent, PathItemElement *child, size_t *removedAt = nullptr) {
  auto &children = parent->children;
  for (size_t i = 0; i < children.size(); ++i) {
    if (children[i].child == child) {
      children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
      if (removedAt) *removedAt = i;
      return;
    }
  }
}

void ReportOverRelease(PathItemElement *e) {
  PathReport(__FILE__, __LINE__, kDebugLevel1, "name= ", e->name);
  PathReport(__FILE__, __LINE__, kDebugLevel1, "element= ", DbgFmtPtr(e));
  PathReport(__FILE__, __LINE__, kDebugLevel1, "count= ", e->refCount.load());
  PathReport(__FILE__, __LINE__, kDebugLevel2,
             "Release of PathItemElement, but we did not have enough retains");
}

// Drops one reference; an element whose count reaches 0 leaves its parent's
// children and releases the parent in turn. A loop rather than recursion, so
// chains of any depth release in bounded stack. The path mutex is held.
void ReleaseLocked(PathItemElement *e) {
  while (e) {
    // A count already at or below zero is reported, yet the decrement still happens.
    if (e->refCount.load() <= 0) ReportOverRelease(e);
    // fetch_sub returns the old count. From 2 it returns 2, the new count is 1, and the walk
    // stops.
    if (e->refCount.fetch_sub(1) - 1 != 0) return;
    PathItemElement *parent = e->parent;
    if (parent) RemoveChildEntry(parent, e);
    e->parent = nullptr;
    // The freed record is returned to the pool for ScanBuffer to claim again. Its parent loses the
    // reference the child held on it, so the loop continues there.
    e->PurgeCache(0);
    e->inUse = 0;
    e = parent;
  }
}

// With no references left, everything goes. Otherwise mode 0 or 3 purges all, mode 1 volatile or
// expired items, mode 2 only expired items, and any other mode nothing.
bool ShouldPurge(PathRef::CachedItem const *item, int32_t count, int32_t mode) {
  if (count <= 0) return true;
  switch (mode) {
    case 0:
    case 3:
      return true;
    case 1:
      return item->IsVolatile() || item->IsExpired();
    case 2:
      return item->IsExpired();
    default:
      return false;
  }
}

// Walks down from the cursor and wraps from 0 to the last record. The cursor is left one below
// each tried record: after trying record 0 it becomes kRecordsPerBuffer-1. A record is taken only
// if the atomic swap on inUse succeeds.
PathItemElement *ScanBuffer(StorageBuffer *buffer) {
  for (int32_t tried = 0; tried < kRecordsPerBuffer; ++tried) {
    int32_t index = buffer->cursor;
    buffer->cursor = index == 0 ? kRecordsPerBuffer - 1 : index - 1;
    PathItemElement *record = &buffer->records[index];
    if (record->inUse == 0 && ProtectedCompareAndSwap(&record->inUse, 1, 0)) return record;
  }
  return nullptr;
}

// The buffer is listed in s.buffers, which IsValid consults, only when the list exists. If listing
// it throws, the buffer is deleted and nullptr returned.
StorageBuffer *NewBuffer() {
  PathState &s = Paths();
  auto *buffer = new (std::nothrow) StorageBuffer;
  if (!buffer) return nullptr;
  try {
    PathLock lock(s.bufferListMutex);
    if (s.buffers) s.buffers->push_back(buffer);
  } catch (std::bad_alloc const &) {
    delete buffer;
    return nullptr;
  }
  return buffer;
}

// Called with the storage mutex held. It walks the ring from the current buffer, and a successful
// buffer becomes current so the next claim starts there.
PathItemElement *ClaimRecord() {
  PathState &s = Paths();
  StorageBuffer *start = s.current;
  if (!start) {
    start = NewBuffer();
    if (!start) return nullptr;
    s.current = start;
  }
  StorageBuffer *buffer = start;
  StorageBuffer *last = start;
  do {
    if (PathItemElement *record = ScanBuffer(buffer)) {
      s.current = buffer;
      return record;
    }
    last = buffer;
    buffer = buffer->next;
  } while (buffer != start);
  // When every buffer is full, a new one is spliced in after the last buffer visited, just before
  // start, and the claim is made from it.
  StorageBuffer *fresh = NewBuffer();
  if (!fresh) return nullptr;
  fresh->next = last->next;
  last->next = fresh;
  s.current = fresh;
  return ScanBuffer(fresh);
}

// extra is the buffer being destroyed: it has already left s.buffers, so IsValid alone would miss
// it.
bool IsInAnyBuffer(void const *p, StorageBuffer const *extra) {
  return (extra && InBuffer(extra, p)) || PathItemElement::IsValid(p);
}

// One record of a buffer that is going away.
void DestroyRecord(PathItemElement &record, StorageBuffer const *buffer) {
  // Outstanding references are reported and zeroed. The parent link is undone only when both
  // pointers lie in known buffers and the record is free.
  PathState &s = Paths();
  int32_t count = record.refCount.load();
  if (count != 0) {
    PathReport(__FILE__, __LINE__, kDebugLevel1, "name= ", record.name);
    PathReport(__FILE__, __LINE__, kDebugLevel1, "parent= ", DbgFmtPtr(record.parent));
    PathReport(__FILE__, __LINE__, kDebugLevel2,
               "Deleting PathItemElement with outstanding references = ", count);
    record.refCount = 0;
  }
  {
    PathLock lock(s.pathMutex);
    if (record.parent) {
      if (IsInAnyBuffer(&record, buffer) && IsInAnyBuffer(record.parent, buffer)) {
        if (record.inUse == 0) {
          RemoveChildEntry(record.parent, &record);
          ReleaseLocked(record.parent);
          record.parent = nullptr;
        }
      } else {
        PathReport(__FILE__, __LINE__, kDebugLevel2, "element= ", DbgFmtPtr(&record));
        PathReport(__FILE__, __LINE__, kDebugLevel2, "name= ", record.name);
        PathReport(__FILE__, __LINE__, kDebugLevel2, "parent= ", DbgFmtPtr(record.parent));
        PathReport(__FILE__, __LINE__, kDebugLevel2, "Invalid parent");
      }
    }
    record.PurgeCache(0);
  }
  // Swapping with empty objects gives back their capacity, which clear would keep.
  std::vector<PathItemElement::ChildEntry>().swap(record.children);
  std::string().swap(record.name);
}

// Unlinks a buffer from the ring and the list, then destroys its records.
// The storage mutex is held. The bytes freed.
int64_t DestroyBuffer(StorageBuffer *buffer) {
  // Live records are reported but destroyed all the same. The return value is the buffer's size.
  PathState &s = Paths();
  int32_t live = 0;
  for (PathItemElement &record : buffer->records) {
    if (record.inUse == 0) continue;
    ++live;
    PathReport(__FILE__, __LINE__, kDebugLevel1, "element= ", DbgFmtPtr(&record));
    PathReport(__FILE__, __LINE__, kDebugLevel1, "name= ", record.name);
    PathReport(__FILE__, __LINE__, kDebugLevel1, "parent= ", DbgFmtPtr(record.parent));
  }
  if (live)
    PathReport(__FILE__, __LINE__, kDebugLevel2, "Killing a storage buffer with ", live, " live object(s)");

  // Finds the ring predecessor. When the buffer is alone, the ring becomes empty and current
  // becomes null. Otherwise current moves on if it pointed here.
  StorageBuffer *before = buffer;
  while (before->next != buffer) before = before->next;
  if (before == buffer) {
    s.current = nullptr;
  } else {
    before->next = buffer->next;
    if (s.current == buffer) s.current = buffer->next;
  }
  {
    PathLock lock(s.bufferListMutex);
    if (s.buffers) s.buffers->erase(std::remove(s.buffers->begin(), s.buffers->end(), buffer), s.buffers->end());
  }
  for (PathItemElement &record : buffer->records) DestroyRecord(record, buffer);
  delete buffer;
  return static_cast<int64_t>(sizeof(StorageBuffer));
}

// Every element below `root`, children before parents, taken apart by force.
// The path mutex is held.
void ForceDestroySubtree(PathItemElement *root) {
  // A depth-first walk that records each element after its parent. Walking it in reverse frees
  // children first, and each child drops its reference on its parent.
  std::vector<PathItemElement *> stack;
  for (auto const &entry : root->children) stack.push_back(entry.child);
  std::vector<PathItemElement *> order;
  while (!stack.empty()) {
    PathItemElement *e = stack.back();
    stack.pop_back();
    order.push_back(e);
    for (auto const &entry : e->children) stack.push_back(entry.child);
  }
  // `order` lists every parent before its children: walk it backwards.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    PathItemElement *e = *it;
    e->PurgeCache(0);
    delete e->cache;
    e->cache = nullptr;
    // The element's own count is forced to 0 whatever references remain.
    e->refCount = 0;
    e->inUse = 0;
    if (PathItemElement *parent = e->parent) {
      RemoveChildEntry(parent, e);
      e->parent = nullptr;
      ReleaseLocked(parent);
    }
    e->name.clear();
    e->depth = 0;
  }
}

}  // namespace

// --- elements ---------------------------------------------------------------

PathItemElement *PathItemElement::FindOrCreateChild(std::string const &childName) {
  // lower_bound finds the first child with this hash. Names then settle collisions. A found child
  // gains a reference. Otherwise the new child is inserted at position, which keeps the order. The
  // path mutex is held while CreateElement takes the storage mutex.
  PathState &s = Paths();
  PathLock lock(s.pathMutex);
  int32_t hash = PathNameHash(childName);
  auto it = std::lower_bound(children.begin(), children.end(), hash,
                             [](ChildEntry const &e, int32_t h) { return e.hash < h; });
  size_t position = static_cast<size_t>(it - children.begin());
  for (size_t i = position; i < children.size() && children[i].hash == hash; ++i) {
    PathItemElement *child = children[i].child;
    if (child->name == childName) {
      child->refCount.fetch_add(1);
      return child;
    }
  }
  return PathItemStorage::CreateElement(childName, hash, this, static_cast<uint32_t>(position));
}

void PathItemElement::Release(bool lockHeld) {
  // lockHeld means the caller already holds the path mutex, so it is not taken again.
  PathLock lock(Paths().pathMutex, !lockHeld);
  ReleaseLocked(this);
}

// Only buffers in s.buffers count, so this is false before Start or after Stop.
bool PathItemElement::IsValid(void const *p) {
  PathState &s = Paths();
  PathLock lock(s.bufferListMutex);
  if (!s.buffers) return false;
  for (StorageBuffer const *buffer : *s.buffers)
    if (InBuffer(buffer, p)) return true;
  return false;
}

// The table is created only to store a non-NULL item. Storing takes ownership and calls Attached.
// A NULL item deletes and removes an existing entry. Replacing an entry deletes the old item.
// Allocation failure answers mFullErr.
MgErr PathItemElement::StoreCachedItem(char const *key, PathRef::CachedItem *item) {
  PathState &s = Paths();
  PathLock lock(s.pathMutex);
  try {
    if (!cache) {
      if (!item) return mgNoErr;
      cache = new CacheTable;
    }
    auto found = cache->find(key);
    if (found == cache->end()) {
      if (!item) return mgNoErr;
      cache->emplace(key, item);
      item->Attached();
      return mgNoErr;
    }
    delete found->second;
    if (item) {
      found->second = item;
      item->Attached();
    } else {
      cache->erase(found);
    }
    return mgNoErr;
  } catch (std::bad_alloc const &) {
    return mFullErr;
  }
}

// This element is checked first. Mode 0 then climbs the ancestors; mode 2 searches the descendants
// depth-first. Expired items and items of another class are skipped.
PathRef::CachedItem *PathItemElement::FindCachedItem(char const *key, char const *className, int32_t mode) {
  try {
    auto lookHere = [&](PathItemElement *e) -> PathRef::CachedItem * {
      if (!e->cache) return nullptr;
      auto found = e->cache->find(key);
      if (found == e->cache->end()) return nullptr;
      PathRef::CachedItem *item = found->second;
      return (!item->IsExpired() && item->IsKindOf(className)) ? item : nullptr;
    };
    if (PathRef::CachedItem *item = lookHere(this)) return item;
    if (mode == 0) {
      for (PathItemElement *e = parent; e; e = e->parent)
        if (PathRef::CachedItem *item = lookHere(e)) return item;
    } else if (mode == 2) {
      for (auto const &entry : children)
        if (PathRef::CachedItem *item = entry.child->FindCachedItem(key, className, 2)) return item;
    }
    return nullptr;
  } catch (std::bad_alloc const &) {
    return nullptr;
  }
}

// Mode 3 purges the children first. Freed bytes are estimated: one item of Size 100 that empties
// the table counts 100+28+8 = 136.
int32_t PathItemElement::PurgeCache(int32_t mode) {
  int32_t freed = 0;
  if (mode == 3)
    for (auto const &entry : children) freed += entry.child->PurgeCache(3);
  if (cache) {
    int32_t count = refCount.load();
    for (auto it = cache->begin(); it != cache->end();) {
      if (ShouldPurge(it->second, count, mode)) {
        freed += it->second->Size() + kTableEntryBytes;
        delete it->second;
        it = cache->erase(it);
      } else {
        ++it;
      }
    }
    if (cache->empty()) {
      delete cache;
      cache = nullptr;
      freed += kTableBytes;
    }
  }
  // Gives back even the two slots the buffer constructor reserved.
  if (children.empty() && children.capacity() > 0) children.shrink_to_fit();
  return freed;
}

// --- storage -----------------------------------------------------------------

namespace PathItemStorage {

// Creates the storage and buffer-list mutexes and the buffer list. If the second mutex fails, the
// first stays created.
FUNDO_NODISCARD MgErr Start() {
  PathState &s = Paths();
  MgErr err = ThMutexCreate(&s.storageMutex, "PathItemStorage");
  if (err) return err;
  err = ThMutexCreate(&s.bufferListMutex, "PathItemStorageBuffers");
  if (err) return err;
  s.buffers = new (std::nothrow) std::vector<StorageBuffer *>;
  return s.buffers ? mgNoErr : mFullErr;
}

PathItemElement *CreateElement(std::string const &name, int32_t hash, PathItemElement *parent,
                               uint32_t position) {
  PathState &s = Paths();
  // The storage mutex is held across the claim and the linking.
  PathLock lock(s.storageMutex);
  PathItemElement *record = ClaimRecord();
  if (!record) {
    PathReport(__FILE__, __LINE__, kDebugLevel2, "Out of memory!");
    return nullptr;
  }
  try {
    // A claimed record may still point at a parent. It is unlinked from it and that parent is
    // released.
    if (PathItemElement *old = record->parent) {
      size_t removedAt = 0;
      RemoveChildEntry(old, record, &removedAt);
      // If the removed entry sat before the insertion point in the same parent, the point shifts
      // down: position 3 with removedAt 1 becomes 2.
      if (old == parent && removedAt < position) --position;
      record->parent = nullptr;
      ReleaseLocked(old);
    }
    record->PurgeCache(0);
    // The caller gets one reference, and the parent gains one for this child. Depth is 0 for roots
    // and the parent's depth plus 1 otherwise.
    record->refCount = 1;
    record->parent = parent;
    record->name = name;
    if (!parent) {
      record->depth = 0;
    } else {
      auto &children = parent->children;
      if (position >= children.size())
        children.push_back({hash, record});
      else
        children.insert(children.begin() + position, {hash, record});
      parent->refCount.fetch_add(1);
      record->depth = parent->depth + 1;
    }
    return record;
  } catch (std::bad_alloc const &) {
    // On allocation failure the record goes back to the pool.
    record->refCount = 0;
    record->parent = nullptr;
    record->inUse = 0;
    return nullptr;
  }
}

// Out-of-range slots are ignored. The old root is released and the new one retained. Setting a
// slot after Standard has read one is reported.
void SetStandard(int32_t index, PathItemElement *element) {
  PathState &s = Paths();
  if (index < 0 || index >= PathRef::kRootSlots) return;
  if (!s.rootsMayBeSet)
    PathReport(__FILE__, __LINE__, kDebugLevel2,
               "Possible threading issue, see documentation note for PathItemStorage::SetStandard!");
  if (PathItemElement *old = s.roots[index]) old->Release(false);
  s.roots[index] = element;
  if (element) element->Retain();
}

// An empty slot answers 7, the value FileManager.h names mgNotFoundErr, except the not-a-path
// slot, which may be empty.
FUNDO_NODISCARD MgErr Standard(uint32_t index, PathItemElement **out) {
  if (index >= PathRef::kRootSlots || !out) return mgArgErr;
  PathState &s = Paths();
  *out = s.roots[index];
  s.rootsMayBeSet = false;
  if (!*out && index != PathRef::kNotAPathRoot) return 7;
  return mgNoErr;
}

int64_t GarbageCollect(int32_t mode) {
  PathState &s = Paths();
  int64_t total = 0;
  {
    PathLock lock(s.storageMutex);
    StorageBuffer *start = s.current;
    if (start) {
      std::vector<StorageBuffer *> ring;
      StorageBuffer *b = start;
      do {
        ring.push_back(b);
        b = b->next;
      } while (b != start);
      for (StorageBuffer *buffer : ring) {
        bool anyInUse = false;
        for (PathItemElement &record : buffer->records) {
          if (record.inUse) {
            anyInUse = true;
            int32_t excess = record.refCount.load() - static_cast<int32_t>(record.children.size());
            if (mode == 2 && excess > 0)
              PathReport(__FILE__, __LINE__, kDebugLevel0, "Leaked Path Element: ", excess, " refs to ",
                         record.name);
          } else if (mode == 2) {
            PathLock pathLock(s.pathMutex);
            record.PurgeCache(0);
          }
        }
        if (!anyInUse && mode == 2) total += DestroyBuffer(buffer);
      }
    }
  }
  PathReport(__FILE__, __LINE__, kDebugLevel0, "Path Garbage Collect: ", static_cast<long long>(total),
             " bytes reclaimed");
  return total;
}

void Stop() {
  PathState &s = Paths();
  // When the app query is nonzero, every cache under each root is purged first, so the collection
  // below finds more free records.
  MGAppInterface *app = MGApp();
  if (app && app->AppQuery14() != 0) {
    for (PathItemElement *root : s.roots) {
      if (!root) continue;
      PathLock lock(s.pathMutex);
      root->PurgeCache(3);
    }
  }
  GarbageCollect(2);
  // For each slot, the slot's reference is dropped and the subtree is torn down by force. Anything
  // still linked is reported.
  for (int32_t index = 0; index < PathRef::kRootSlots; ++index) {
    s.rootsMayBeSet = true;
    PathItemElement *root = s.roots[index];
    s.roots[index] = nullptr;
    if (!root) continue;
    root->Release(false);
    PathLock lock(s.pathMutex);
    ForceDestroySubtree(root);
    if (root->parent || root->refCount.load() != 0 || root->cache)
      PathReport(__FILE__, __LINE__, kDebugLevel1, "Possible path leak, unable to purge elements of base #",
                 index);
  }
  {
    // Each DestroyBuffer moves current on until the ring is empty.
    PathLock lock(s.storageMutex);
    while (s.current) DestroyBuffer(s.current);
  }
  delete s.buffers;
  s.buffers = nullptr;
  ThMutexDestroy(s.storageMutex);
  ThMutexDestroy(s.bufferListMutex);
  s.storageMutex = nullptr;
  s.bufferListMutex = nullptr;
}

int32_t BufferCount() {
  PathState &s = Paths();
  // Counts only buffers listed in s.buffers, and is 0 before Start or after Stop.
  PathLock lock(s.bufferListMutex);
  return s.buffers ? static_cast<int32_t>(s.buffers->size()) : 0;
}

}  // namespace PathItemStorage
