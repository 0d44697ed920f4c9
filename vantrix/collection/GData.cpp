// Data dispatch tables and their cache.
#include "vantrix/collection/GData.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <utility>

#include "fundo/services/MGAppInterface.h"
#include "fundo/streams/BinDataStream.h"
#include "fundo/threads/ThMutex.h"
#include "vantrix/data/TDUtilityCompare.h"
#include "vantrix/descriptor/PersistTDData.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/record/TDDataStream.h"

namespace {

std::map<std::string, GDataDispatchTable *> &Cache() {
  // The map is allocated and never deleted by this code, so it still exists for tables released
  // late in process shutdown.
  static auto *cache = new std::map<std::string, GDataDispatchTable *>;
  return *cache;
}
// Stays null until CreateGDataDispatchTableMutex succeeds.
ThMutex gCacheLock = nullptr;
std::atomic<TypeToShortStringProc> gShortString{nullptr};
std::atomic<GDataDispatchTableFactoryProc> gHostFactory{nullptr};

// Without an application object the version is 0; it selects the stream form used both for cache
// keys and for FlattenAndUnflattenData.
uint32_t RunningVersion() {
  MGAppInterface *app = MGApp();
  return app ? app->GetVersion() : 0;
}

// The key is "G." followed by the host's short text or, without that hook, the flattened
// descriptor bytes; a descriptor with a context also gets the context's address, e.g. ".0x1000",
// so equal types in different contexts get separate tables.
std::string KeyOf(TDR const &type, bool *containsVariant) {
  std::string text;
  if (TypeToShortStringProc proc = gShortString.load()) {
    text = proc(type, true, containsVariant);
  } else {
    PersistTDData persist(RunningVersion());
    LStrOutputBuf out(4096);
    {
      TDDataWriter writer(&persist, &out, BigEndianizer(), kVXDataWriterOptionsNone);
      uint32_t index = 0;
      // A type that fails to flatten is keyed by the bytes written before the failure.
      static_cast<void>(FlattenTDForSaving(type, &writer, &index));
    }
    // A non-positive byte count gives an empty body.
    if (LStrHandle h = out.GetHandle(0))
      text.assign(reinterpret_cast<char const *>((*h)->str), static_cast<size_t>((*h)->cnt > 0 ? (*h)->cnt : 0));
    // The flattened form does not detect variants, so it always reports none.
    if (containsVariant) *containsVariant = false;
  }
  std::string key = "G." + text;
  if (VXContext const *context = type.GetContext()) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".0x%llx",
                  static_cast<unsigned long long>(static_cast<long long>(reinterpret_cast<intptr_t>(context))));
    key += suffix;
  }
  return key;
}

// A descriptor without an imp counts as size 0.
int32_t Size(TD const &type) { return type.GetImpRaw() ? type.GetImpRaw()->DataSizeCore(nullptr) : 0; }

void DeflateAt(TD const &type, void *datum) {
  if (TDImp const *imp = type.GetImpRaw()) {
    NormalHandleAllocationInterface allocation;
    int32_t size = imp->DataSizeCore(nullptr);
    // Releasing what the datum owns: a refusal would leave nothing else to free.
    (void)imp->DeflateData(datum, static_cast<uint8_t *>(datum) + (size > 0 ? size : 1), 1, allocation);
  }
}

}  // namespace

int32_t GDispatchTableTriStateCompareFunctor::operator()(void const *a, void const *b) const {
  return table_->Compare(a, b);
}

GDataDispatchTable::GDataDispatchTable() : functor_(this) {}
GDataDispatchTable::~GDataDispatchTable() = default;

MgErr GDataDispatchTable::AllocateAndInflate(void **const p) const {
  if (!p) return mgArgErr;
  // A block that already exists is kept as it is and counts as success.
  if (*p) return mgNoErr;
  int32_t size = Size(type_);
  // The block is cleared and is at least one byte, so a zero-size type still gets a non-null
  // block.
  void *block = DSNewPClr(static_cast<uint32_t>(size > 0 ? size : 1));
  if (!block) return mFullErr;
  *p = block;
  // Default data is inflated only for types that have a data shape; the others keep the cleared
  // bytes.
  if (type_.GetImpRaw() && type_.GetImpRaw()->DataShapeCore(1) != kDataShapeNone)
    return type_.GetImpRaw()->InflateDefData(block, 0, 1, 0);
  return mgNoErr;
}

MgErr GDataDispatchTable::ResetToDefaultData(void *data) const {
  return type_.GetImpRaw() ? type_.GetImpRaw()->ResetToDefaultData(data) : mgArgErr;
}

void GDataDispatchTable::Deflate(void **const p) const {
  if (!p || !*p) return;
  DeflateAt(type_, p);
  *p = nullptr;
}

void GDataDispatchTable::DeflateAndDeallocate(void **const p) const {
  if (!p || !*p) return;
  // What the datum owns is released before its block is disposed.
  DeflateAt(type_, *p);
  DSDisposePtr(static_cast<UPtr>(*p));
  *p = nullptr;
}

MgErr GDataDispatchTable::CopyData(void const *source, void *destination) const {
  TDImp const *imp = type_.GetImpRaw();
  return imp ? imp->CopyData(source, destination, 0, imp->GetContext()) : mgArgErr;
}

bool GDataDispatchTable::IsEqual(void const *a, void const *b) const {
  return CompareDataTDR(TDR(type_.GetImp(), 1), a, b, 0, 1) == 0;
}

int32_t GDataDispatchTable::Compare(void const *a, void const *b) const {
  return CompareDataTDR(TDR(type_.GetImp(), 1), a, b, 0, 0);
}

bool GDataDispatchTable::LessThan(void const *a, void const *b) const { return Compare(a, b) < 0; }

TriStateCompareFunctor *GDataDispatchTable::GetCompareFunctor() { return &functor_; }

GDataDispatchTable *GDataDispatchTable::Factory(TDR const &type, GDataDispatchGenProcs *procs) {
  bool containsVariant = false;
  std::string key;
  // Building the key can throw (string growth or the host's procedure); the caller then gets null
  // instead of the exception.
  try {
    key = KeyOf(type, &containsVariant);
  } catch (...) {
    return nullptr;
  }
  // The lookup, any creation and the insertion share one hold, so concurrent requests for one key
  // end with a single table.
  ThMutexGuard hold(&gCacheLock);
  auto found = Cache().find(key);
  if (found != Cache().end()) {
    // A cached table gains a reference for the caller; a new table already starts at 1.
    IncrementRefCount(found->second);
    return found->second;
  }
  GDataDispatchTable *table = nullptr;
  if (GDataDispatchTableFactoryProc host = gHostFactory.load()) {
    table = host(key, type, procs);
  } else {
    table = new (std::nothrow) GDataDispatchTable;
    if (table) table->type_ = type;
  }
  if (!table) return nullptr;
  // If the insertion throws, the table is still returned but uncached, and its last release then
  // finds no entry to erase.
  try {
    Cache()[key] = table;
  } catch (...) {
  }
  return table;
}

void GDataDispatchTable::IncrementRefCount(GDataDispatchTable *table) { ++table->references_; }

void GDataDispatchTable::DecrementRefCount(GDataDispatchTable *table) {
  ThMutexGuard hold(&gCacheLock);
  // Only the release that brings the count to zero removes and deletes the table.
  if (--table->references_ != 0) return;
  // The entry is found by its value, not by a key computed again: the
  // host's short-string procedure may answer differently by now.
  for (auto at = Cache().begin(); at != Cache().end();) {
    if (at->second == table) {
      at = Cache().erase(at);
    } else {
      ++at;
    }
  }
  delete table;
}

int32_t GDataDispatchTable::MakeOwnedCopy(void *source, void **destination, DataOwnership mode) {
  // Adopt hands the caller's block over directly; nothing is allocated or copied.
  if (mode == kDataAdopt) {
    *destination = source;
    return mgNoErr;
  }
  // A block is allocated only when *destination is null; an existing one is reused as it is.
  if (MgErr err = AllocateAndInflate(destination)) return err;
  if (mode == kDataCopy) return CopyData(source, *destination);
  // Exchange swaps the raw bytes: for a size of 8, eight bytes change places, so the source now
  // holds the freshly inflated default.
  int32_t size = Size(type_);
  auto *x = static_cast<uint8_t *>(source);
  auto *y = static_cast<uint8_t *>(*destination);
  for (int32_t i = 0; i < size; ++i) std::swap(x[i], y[i]);
  return mgNoErr;
}

void CreateGDataDispatchTableMutex() {
  // Without a lock the cache is used unguarded, as it is before this call.
  if (!gCacheLock && ThMutexCreate(&gCacheLock, "gTDRToGDataDispatchTableMapMutex") != mgNoErr) gCacheLock = nullptr;
}

void DestroyGDataDispatchTableMutex() {
  // The lock is reset to null so a later create can make a new one.
  if (gCacheLock) ThMutexDestroy(gCacheLock);
  gCacheLock = nullptr;
}

FUNDO_NODISCARD MgErr FlattenAndUnflattenData(TDR const &sourceType, void const *source, TDR const &destinationType,
                              void *destination) {
  uint32_t version = RunningVersion();
  PersistTDData writePersist(version);
  LStrOutputBuf out(4096);
  MgErr err;
  {
    // The writer's scope ends before the buffer's bytes are taken.
    TDDataWriter writer(&writePersist, &out, BigEndianizer(), kVXDataWriterOptionsNone);
    writer.WriteData(sourceType, source, 1);
    err = writer.GetError();
  }
  if (err != mgNoErr) return err;
  LStrHandle h = out.GetHandle(0);
  // A missing or non-positive count reads as zero bytes.
  uint32_t size = h && (*h)->cnt > 0 ? static_cast<uint32_t>((*h)->cnt) : 0;
  PersistTDData readPersist(version);
  MemInputBuf in(h ? (*h)->str : nullptr, size);
  TDDataReader reader(&readPersist, &in, BigEndianizer(), kReaderOptionsNone);
  // A null destination type reads nothing and leaves the reader's error unset.
  if ((err = reader.ReadData(destinationType, destination, 1)) != mgNoErr) return err;
  return reader.GetError();
}

void SetTypeToShortStringProc(TypeToShortStringProc proc) { gShortString.store(proc); }
void SetGDataDispatchTableFactoryProc(GDataDispatchTableFactoryProc proc) { gHostFactory.store(proc); }

int32_t GDataDispatchTableCacheSize() {
  ThMutexGuard hold(&gCacheLock);
  return static_cast<int32_t>(Cache().size());
}
