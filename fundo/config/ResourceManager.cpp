// fundo/config/ResourceManager.cpp - cookie jars, the resource manager service and
// the null resource objects.
#include "fundo/config/ResourceManager.h"

#include <atomic>
#include <new>

#include "fundo/Millisecs.h"
#include "fundo/config/ConfigManager.h"
#include "fundo/config/ResourceStore.h"
#include "fundo/debug/DebugStream.h"
#include "fundo/debug/VXExcept.h"
#include "fundo/services/ServiceObject.h"
#include "fundo/services/Services.h"

// Radix tree that maps a 20-bit cookie index to a slot. Each level takes its bits of the index
// through mask and shift. Levels 0 to 2 are pointer blocks of 2^bits entries, and level 3 blocks
// hold kPouchSlots slots of slotSize bytes. valid is false unless the level widths add up to
// kIndexBits.
struct CookieJarTree {
  struct Level {
    uint32_t mask;
    uint8_t bits;
    uint8_t shift;
  };
  Level levels[4];
  int32_t slotSize;
  void **root;
  bool valid;
};

namespace {

// Widths run from the root (level 0) down to the pouch level. They add up to 20, matching
// kIndexBits, and the last width, 6, gives the 64 slots of kPouchSlots.
constexpr uint8_t kLevelBits[4] = {4, 5, 5, 6};
constexpr int32_t kIndexBits = 20;
constexpr int32_t kSlotHeader = 8;
constexpr int32_t kPouchSlots = 64;

// Running total of the sizes of all disposed jars. It only grows and is printed in MCDisposeJar's
// report.
std::atomic<int64_t> g_totalJarBytes{0};

// DoStart sets these and DoStop clears them, so the accessors below answer nullptr outside a
// running service.
ResClassStorageCookieJar *g_openFiles = nullptr;
ThMutex g_resourceFileLock = nullptr;
ThMutex g_sharedReadOnlyLock = nullptr;
// Presets stay in force until DoStart reads the configuration, and they keep their last values
// after stop.
bool g_shareReadOnly = true;
bool g_weakValidation = false;

// Levels 0 to 2 are blocks of pointers; level 3 blocks ("pouches") hold slots.
void WalkTree(void **block, int32_t level, CookieJarTree const &tree, MCJarStats *stats, bool free) {
  // Null entries of a partly filled block end here, so only allocated branches are counted or
  // freed.
  if (!block) return;
  if (level < 3) {
    int32_t entries = 1 << tree.levels[level].bits;
    if (stats) {
      ++stats->treeNodes;
      stats->size += entries * static_cast<int32_t>(sizeof(void *));
    }
    for (int32_t i = 0; i < entries; ++i) WalkTree(static_cast<void **>(block[i]), level + 1, tree, stats, free);
  } else if (stats) {
    ++stats->pouches;
    stats->size += kPouchSlots * tree.slotSize;
  }
  // Children are visited before this block is freed, because the block holds their pointers.
  if (free) DSDisposePtr(reinterpret_cast<UPtr>(block));
}

void Report(_DebugOutputLevel level, char const *text) { FUNDO_DEBUG_REPORT_PARTS(level, 0u, text); }

void ReportReleasingNonResource() { Report(kDebugLevel2, "Releasing a non-resource"); }

class ResourceManagerServiceObject final : public RefcountedServiceObject_T<ResourceManagerServiceObject> {
 public:
  char const *Name() override { return "ResourceManager"; }
  void ListDependencies(IServiceDependencyList *list) override {
    list->Add(MemoryManagerService());
    list->Add(PathManagerService());
    list->Add(FileManagerService());
  }
  // A throw from the jar constructor becomes an MgErr here. Only a failure to create
  // ResourceFileLock reaches the returned err; a failed shared lock just stays nullptr.
  FUNDO_NODISCARD MgErr DoStart() override {
    try {
      g_openFiles = new ResClassStorageCookieJar;
    } catch (...) {
      return MgErrOfCurrentException(__FILE__, __LINE__);
    }
    MgErr err = ThMutexCreate(&g_resourceFileLock, "ResourceFileLock");
    if (err) g_resourceFileLock = nullptr;
    g_sharedReadOnlyLock = nullptr;
    int32_t share = g_shareReadOnly ? 1 : 0;
    static unsigned char const kShareToken[] = "\x1AShareReadOnlyResourceFiles";
    // A missing token keeps the preset.
    static_cast<void>(CfgGetDefault(kCfgBool, kShareToken, &share));
    g_shareReadOnly = share != 0;
    if (g_resourceFileLock && g_shareReadOnly &&
        ThMutexCreate(&g_sharedReadOnlyLock, "SharedReadOnlyResourceFileLock") != mgNoErr)
      g_sharedReadOnlyLock = nullptr;
    int32_t weak = g_weakValidation ? 1 : 0;
    static unsigned char const kWeakToken[] = "\x19UseWeakRsrcFileValidation";
    static_cast<void>(CfgGetDefault(kCfgBool, kWeakToken, &weak));  // missing: the preset stays
    g_weakValidation = weak != 0;
    return err;
  }
  // A missing jar or failed count is reported as serious, open files only as a warning. Teardown
  // goes on either way and always answers mgNoErr.
  FUNDO_NODISCARD MgErr DoStop() override {
    int32_t count = 0;
    if (!g_openFiles || MCJarCookieCount(g_openFiles->Jar(), &count) != mgNoErr)
      Report(kDebugSerious, "ResFileMap::~ResFileMap. Bad Cookie Jar()");
    else if (count > 0)
      Report(kDebugLevel2, "The Resource Manager is being shut down with open files!");
    // Deleting the jar disposes it through ~BaseCookieJar. The locks are destroyed last and
    // nulled, so the accessors answer nullptr afterwards.
    delete g_openFiles;
    g_openFiles = nullptr;
    RDisposeAllResources();
    if (g_resourceFileLock) ThMutexDestroy(g_resourceFileLock);
    if (g_sharedReadOnlyLock) ThMutexDestroy(g_sharedReadOnlyLock);
    g_resourceFileLock = g_sharedReadOnlyLock = nullptr;
    return mgNoErr;
  }
};

}  // namespace

IServiceObject *ResourceManagerService() { return ResourceManagerServiceObject::Instance(); }

bool ShareReadOnlyResourceFiles() { return g_shareReadOnly; }
bool UseWeakRsrcFileValidation() { return g_weakValidation; }
ThMutex ResourceFileLock() { return g_resourceFileLock; }
ThMutex SharedReadOnlyResourceFileLock() { return g_sharedReadOnlyLock; }
ResClassStorageCookieJar *OpenResourceFiles() { return g_openFiles; }

// The record is allocated cleared, so lock, tree and counters start null or zero. Any later
// failure disposes the partial jar and answers nullptr.
MCJar MCCreateJar(int32_t recordSize, int32_t alignment) {
  auto jar = reinterpret_cast<MCJar>(DSNewHClr(sizeof(CookieJarRecord)));
  if (!jar) return nullptr;
  CookieJarRecord &r = **jar;
  if (ThMutexCreate(&r.lock, "JarRights") != mgNoErr) r.lock = nullptr;
  // The id keeps the low 12 bits of the clock, so it is 1 to 4095, with 0 moved to 1.
  r.id = Millisecs() & 0xFFFu;
  if (r.id == 0) r.id = 1;
  r.recordSize = recordSize;
  // The record plus an 8-byte slot header, in whole 32-bit words.
  r.slotSize = (recordSize + kSlotHeader + 3) & ~3;
  // Example: an 8-byte record gives (8 + 8 + 3) & ~3 = 16, and an aligned jar then rounds that up
  // to 64.
  if (alignment) r.slotSize = (r.slotSize + 63) & ~63;
  r.alignment = alignment;
  r.cookieCount = 0;
  r.highWater = 0;
  auto *tree = new (std::nothrow) CookieJarTree{};
  if (tree) {
    int32_t shift = 0, total = 0;
    // Shifts build up from the pouch level: level 3 masks 0x3F at shift 0, level 2 0x7C0 at 6,
    // level 1 0xF800 at 11, level 0 0xF0000 at 16.
    for (int32_t level = 3; level >= 0; --level) {
      tree->levels[level].bits = kLevelBits[level];
      tree->levels[level].shift = static_cast<uint8_t>(shift);
      tree->levels[level].mask = ((1u << kLevelBits[level]) - 1u) << shift;
      shift += kLevelBits[level];
      total += kLevelBits[level];
    }
    tree->slotSize = r.slotSize;
    tree->root = nullptr;
    tree->valid = total == kIndexBits;
  }
  r.tree = tree;
  if (!tree || !tree->valid) {
    MCDisposeJar(jar);
    return nullptr;
  }
  return jar;
}

FUNDO_NODISCARD MgErr MCJarCookieCount(MCJar jar, int32_t *out) {
  // A null handle, a null record or a null out answers mgArgErr without writing out.
  if (!jar || !*jar || !out) return mgArgErr;
  *out = (*jar)->cookieCount;
  return mgNoErr;
}

MCJarStats MCJarStatistics(MCJar jar) {
  MCJarStats stats{};
  // A null jar gives all zeros. Otherwise the size counts the record plus every node and pouch the
  // walk finds.
  if (!jar || !*jar) return stats;
  CookieJarRecord &r = **jar;
  stats.highWater = r.highWater;
  stats.size = static_cast<int32_t>(sizeof(CookieJarRecord));
  if (r.tree) WalkTree(r.tree->root, 0, *r.tree, &stats, false);
  return stats;
}

MgErr MCDisposeJar(MCJar jar) {
  // A null jar is a no-op. Statistics are taken before freeing, because both use the same walk
  // over the tree.
  if (!jar || !*jar) return mgNoErr;
  CookieJarRecord &r = **jar;
  if (r.cookieCount > 0) {
    FUNDO_DEBUG_REPORT_PARTS(kDebugLevel0, 0u, "Disposing jar with ", r.cookieCount, " cookies remaining");
  }
  MCJarStats stats = MCJarStatistics(jar);
  int64_t total = g_totalJarBytes.fetch_add(stats.size) + stats.size;
  {
    FUNDO_DEBUG_REPORT_PARTS(kDebugLevel0, 0u, "MCDisposeJar(", DbgFmtPtr(jar), "): highWater=", stats.highWater,
                             "; nTreeNodes=", stats.treeNodes, "; nPouches=", stats.pouches, "; size=", stats.size,
                             "; total=", static_cast<long long>(total));
  }
  if (r.lock) ThMutexDestroy(r.lock);
  if (r.tree) {
    WalkTree(r.tree->root, 0, *r.tree, nullptr, true);
    delete r.tree;
  }
  DSDisposeHandle(reinterpret_cast<UHandle>(jar));
  return mgNoErr;
}

BaseCookieJar::~BaseCookieJar() {
  if (jar_) MCDisposeJar(jar_);
}

// Records are single ResClassStorage pointers with no alignment. A failure throws instead of
// leaving a null jar.
ResClassStorageCookieJar::ResClassStorageCookieJar() {
  jar_ = MCCreateJar(static_cast<int32_t>(sizeof(ResClassStorage *)), 0);
  if (!jar_) ThrowVXExcept(mFullErr, "cookie jar", __FILE__, __LINE__);
}

// The null objects' answers, slot by slot.
MgErr NULLResFile::Slot1() { return 13; }
MgErr NULLResFile::Slot2(int32_t, int32_t, int32_t) { return 13; }
MgErr NULLResFile::Slot3(int32_t, int32_t, int32_t) { return 13; }
MgErr NULLResFile::Slot4(int32_t, int32_t, int32_t) { return 13; }
// Slot5 and Slot7 answer 15, where the other ResChain slots answer 13. No override reads its
// arguments.
MgErr NULLResFile::Slot5(int32_t, int32_t, int32_t) { return 15; }
MgErr NULLResFile::Slot6(int32_t, int32_t, int32_t, int32_t) { return 13; }
MgErr NULLResFile::Slot7(int32_t, int32_t) { return 15; }
MgErr NULLResFile::Slot8() { return 13; }
MgErr NULLResFile::Slot9(int32_t, int32_t, int32_t, int32_t, int32_t) { return 13; }
MgErr NULLResFile::Slot10(int32_t, int32_t, int32_t, int32_t) { return 13; }
MgErr NULLResFile::Slot11(int32_t, int32_t, int32_t, int32_t) { return 13; }
MgErr NULLResFile::Slot12(int32_t, int32_t, int32_t) { return 13; }
MgErr NULLResFile::Slot13(int32_t) { return 13; }
MgErr NULLResFile::Slot14(int32_t, int32_t) { return 13; }
MgErr NULLResFile::Slot15(int32_t) { return 13; }
MgErr NULLResFile::Slot16(int32_t, int32_t, int32_t) { return 13; }
MgErr NULLResFile::Slot17(int32_t, int32_t) { return 13; }
MgErr NULLResFile::Slot18(int32_t) { return 13; }
MgErr NULLResFile::Slot19(int32_t, int32_t, int32_t) { return 13; }
MgErr NULLResFile::Slot20(int32_t) { return 13; }
MgErr NULLResFile::Slot21(int32_t) { return 13; }
// Slot22 to Slot24 answer 8.
MgErr NULLResFile::Slot22(int32_t) { return 8; }
MgErr NULLResFile::Slot23(int32_t) { return 8; }
MgErr NULLResFile::Slot24(int32_t) { return 8; }
// Only this slot writes a debug report. Slot8 and Slot10 to Slot12 answer 0, and the others answer
// 15.
MgErr NULLResource::Slot1() {
  ReportReleasingNonResource();
  return 15;
}
MgErr NULLResource::Slot2() { return 15; }
MgErr NULLResource::Slot3() { return 15; }
MgErr NULLResource::Slot4(int32_t) { return 15; }
MgErr NULLResource::Slot5(int32_t) { return 15; }
MgErr NULLResource::Slot6(int32_t, int32_t, int32_t) { return 15; }
MgErr NULLResource::Slot7(int32_t) { return 15; }
MgErr NULLResource::Slot8() { return 0; }
MgErr NULLResource::Slot9() { return 15; }
MgErr NULLResource::Slot10() { return 0; }
MgErr NULLResource::Slot11() { return 0; }
MgErr NULLResource::Slot12(int32_t) { return 0; }
