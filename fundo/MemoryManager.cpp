// fundo/MemoryManager.cpp - memory handles over the C heap and the placement
// deletors of process-wide singletons.
//
// Handles are kept simple here: a master pointer of its own and a data block
// with an 8-byte header holding the size. The set of live handles tells a real
// handle from any other pointer.
#include "fundo/MemoryManager.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "fundo/DebugStream.h"
#include "fundo/ServiceObject.h"
#include "fundo/Services.h"

namespace {

constexpr uint32_t kMemoryErrorId = 0x3E3A0001u;
constexpr uint32_t kBadHandleId = 0x3E3A0002u;
constexpr uint32_t kLeakId = 0x3E3A0003u;
constexpr uint32_t kRecoveredId = 0x3E3A0004u;
constexpr size_t kHeader = 8;

struct HandleTable {
  std::mutex lock;
  std::unordered_set<UHandle> live;
};

// Never destroyed: handles may be disposed from static destructors.
HandleTable &Table() {
  static HandleTable *table = new HandleTable;
  return *table;
}

bool IsLive(UHandle handle) {
  HandleTable &t = Table();
  std::lock_guard<std::mutex> guard(t.lock);
  return t.live.count(handle) != 0;
}

uint8_t *BlockOf(UHandle handle) { return *handle - kHeader; }

uint32_t SizeOf(UHandle handle) {
  uint32_t size;
  std::memcpy(&size, BlockOf(handle), sizeof size);
  return size;
}

void ReportMemoryError(MgErr err, char const *operation) {
  DebugStream ds(__FILE__, __LINE__, "", kDebugLevel2);
  ds.SetMessageId(kMemoryErrorId);
  ds.Append("Memory error ");
  ToDebugStream(ds, err);
  ds.Append(" in ");
  ds.Append(operation);
  ds.Process();
}

UHandle NewHandle(uint32_t size, bool clear) {
  auto *master = static_cast<uint8_t **>(std::malloc(sizeof(uint8_t *)));
  if (!master) return nullptr;
  auto *block = static_cast<uint8_t *>(clear ? std::calloc(1, kHeader + size) : std::malloc(kHeader + size));
  if (!block) {
    std::free(master);
    return nullptr;
  }
  std::memcpy(block, &size, sizeof size);
  *master = block + kHeader;
  try {
    HandleTable &t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    t.live.insert(master);
  } catch (...) {
    std::free(block);
    std::free(master);
    return nullptr;
  }
  return master;
}

MgErr DisposeHandle(UHandle handle) {
  {
    HandleTable &t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    if (t.live.erase(handle) == 0) return mgBadHandleErr;
  }
  std::free(BlockOf(handle));
  std::free(handle);
  return mgNoErr;
}

MGPlacementDeletor *gDeletors = nullptr;
std::mutex gDeletorLock;

}  // namespace

UHandle DSNewHandle(uint32_t size) { return NewHandle(size, false); }
UHandle DSNewHClr(uint32_t size) { return NewHandle(size, true); }

MgErr DSDisposeHandle(UHandle handle) {
  if (!handle) return mgNoErr;
  MgErr err = DisposeHandle(handle);
  if (err != mgNoErr) ReportMemoryError(err, "DSDisposeHandle");
  return err;
}

uint32_t DSGetHandleSize(UHandle handle) {
  if (!handle || !IsLive(handle)) {
    FUNDO_DEBUG_REPORT(kDebugFatal, kBadHandleId, "");
    return 0;
  }
  return SizeOf(handle);
}

MgErr DSSetHandleSize(UHandle handle, uint32_t size) {
  if (!handle || !IsLive(handle)) {
    FUNDO_DEBUG_REPORT(kDebugFatal, kBadHandleId, "");
    return mgBadHandleErr;
  }
  auto *block = static_cast<uint8_t *>(std::realloc(BlockOf(handle), kHeader + size));
  if (!block) {
    ReportMemoryError(mFullErr, "DSSetHandleSize");
    return mFullErr;
  }
  std::memcpy(block, &size, sizeof size);
  *handle = block + kHeader;
  return mgNoErr;
}

MgErr DSSetHandleSizeOrNewHandle(UHandle *handle, uint32_t size) {
  if (!handle) return mgArgErr;
  if (*handle) return DSSetHandleSize(*handle, size);
  *handle = DSNewHandle(size);
  return *handle ? mgNoErr : mFullErr;
}

UPtr DSNewPtr(uint32_t size) { return static_cast<UPtr>(std::malloc(size ? size : 1)); }
UPtr DSNewPClr(uint32_t size) { return static_cast<UPtr>(std::calloc(1, size ? size : 1)); }

MgErr DSDisposePtr(UPtr pointer) {
  if (!pointer) return mgArgErr;
  std::free(pointer);
  return mgNoErr;
}

void MGPlacementNewRegisterDeletor(MGPlacementDeletor *deletor) {
  if (!deletor) return;
  std::lock_guard<std::mutex> guard(gDeletorLock);
  deletor->next = gDeletors;
  gDeletors = deletor;
}

void MGPlacementRunDeletors() {
  MGPlacementDeletor *list;
  {
    std::lock_guard<std::mutex> guard(gDeletorLock);
    list = gDeletors;
    gDeletors = nullptr;
  }
  while (list) {
    MGPlacementDeletor *next = list->next;
    delete list;
    list = next;
  }
}

// Disposes every handle still allocated, reporting each, and the total.
static void RecoverLeakedHandles() {
  std::unordered_set<UHandle> leaked;
  {
    HandleTable &t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    leaked.swap(t.live);
  }
  int32_t count = 0;
  uint64_t bytes = 0;
  for (UHandle handle : leaked) {
    uint32_t size = SizeOf(handle);
    {
      DebugStream ds(__FILE__, __LINE__, "", kDebugLevel0);
      ds.SetMessageId(kLeakId);
      ds.Append("handle ");
      ToDebugStream(ds, DbgFmtPtr(handle));
      ds.Append(", size ");
      ToDebugStream(ds, size);
      ds.Append(" still allocated.");
      ds.Process();
    }
    std::free(BlockOf(handle));
    std::free(handle);
    ++count;
    bytes += size;
  }
  DebugStream ds(__FILE__, __LINE__, "", kDebugLevel0);
  ds.SetMessageId(kRecoveredId);
  ds.Append("Recovered ");
  ToDebugStream(ds, count);
  ds.Append(" Handles for ");
  ToDebugStream(ds, static_cast<long long>(bytes));
  ds.Append(" bytes.");
  ds.Process();
}

class MemoryManagerServiceObject : public RefcountedServiceObject_T<MemoryManagerServiceObject> {
 public:

  char const *Name() override { return "MemoryManager"; }
  void ListDependencies(IServiceDependencyList *list) override {
    list->Add(ThMutexService());
    list->Add(ProtectedAtomicOperationsService());
  }
  MgErr DoStart() override { return mgNoErr; }
  MgErr DoStop() override {
    RecoverLeakedHandles();
    MGPlacementRunDeletors();
    return mgNoErr;
  }
};

IServiceObject *MemoryManagerService() { return MemoryManagerServiceObject::Instance(); }
