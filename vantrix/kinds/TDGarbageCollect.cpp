// Garbage collection of the dictionaries, the flattened-type cache and the
// recursive-types table.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "fundo/HiResClock.h"
#include "fundo/config/ConfigManager.h"
#include "fundo/debug/DebugStream.h"
#include "fundo/threads/ThMutex.h"
#include "vantrix/container/TDFunction.h"
#include "vantrix/descriptor/RecursiveTypes.h"
#include "vantrix/descriptor/TypeManager.h"
#include "vantrix/record/FlattenedTypeCache.h"

namespace {

// Runs the type garbage collection. The flattened-type cache is collected first. Then all
// dictionaries are collected in passes until a pass removes nothing, the recursive-types table is
// pruned, and the passes start again as long as pruning shrank the table. The table is a global
// multimap from typedef hash to full recursive types, guarded by a mutex; EnterRecursiveType fills
// it and pruning drops entries that no container in the main dictionary reaches. An optional
// listener hears when dictionary collection starts and ends, and a configuration token, read once,
// turns on a one-line summary of timings and removal counts.
constexpr uint32_t kIdSummary = 0x54474301u;

// ---- recursive types ----

std::atomic<bool> gRecursiveTypes{false};

struct RecursiveTypesTable {
  // Stays null when creating the mutex fails; the table is kept anyway.
  ThMutex lock = nullptr;
  std::multimap<int32_t, TDImpPtr> types;  // by the hash of the type's typedef
};

RecursiveTypesTable *gTable = nullptr;

// Walk state: the refnum the search starts from, and the first function found below it.
struct SubFunctionSearch {
  TDImp const *refnum;
  TDImpPtr found;
};

// The function a refnum refers to: the first function directly below it.
TDTraverseValue FindSubFunction(TDImpPtr const &td, void *data) {
  auto *search = static_cast<SubFunctionSearch *>(data);
  // The refnum itself is stepped over so the walk goes on into what it holds.
  if (!td || td.get() == search->refnum) return kTraverseContinue;
  if (td->IsFunction()) {
    search->found = td;
    return kTraverseStop;
  }
  return static_cast<TDTraverseValue>(-1);  // not below another descriptor
}

bool CollectAlways(TDImpPtr const &, void *) { return true; }

TDImpPtr SubFunctionOf(TDImp const *refnum) {
  SubFunctionSearch search{refnum, TDImpPtr()};
  // Recursion is always allowed; FindSubFunction's return values alone limit how far the search
  // goes.
  refnum->TraverseTD(FindSubFunction, &search, CollectAlways, nullptr);
  return search.found;
}

// The full type a recursive refnum stands for, or null.
TDImpPtr FullTypeOf(TDImp const *refnum) {
  TDImpPtr function = SubFunctionOf(refnum);
  if (!function) return TDImpPtr();
  return TDRFunction(function, 1).GetRecursiveType().GetImp();
}

// The table's type whose typedef equals typedefImp; the caller holds the lock.
TDImpPtr FindByTypedef(TDTypedefImp const *typedefImp) {
  // Entries sharing the hash are only candidates. IsSameAs on the typedefs decides, so hash
  // collisions do no harm.
  auto range = gTable->types.equal_range(typedefImp->GetHashValue());
  for (auto it = range.first; it != range.second; ++it) {
    TDTypedefImp const *stored = it->second->GetTypedefImp().get();
    if (stored && stored->IsSameAs(typedefImp)) return it->second;
  }
  return TDImpPtr();
}

// Marking state: the table's entries, and the ones found reachable so far.
struct Marking {
  std::unordered_set<TDImp const *> const *entered;
  std::unordered_set<TDImp const *> marked;
};

TDTraverseValue Mark(TDImpPtr const &td, void *data) {
  auto *marking = static_cast<Marking *>(data);
  if (!td) return kTraverseContinue;
  // A table entry met in the walk is marked. A recursive refnum also marks the full type it stands
  // for, which the walk itself may never visit.
  if (marking->entered->count(td.get())) marking->marked.insert(td.get());
  if (td->IsRecursiveType()) {
    TDImpPtr full = FullTypeOf(td.get());
    if (full) marking->marked.insert(full.get());
  }
  return kTraverseContinue;
}

// ---- collection statistics ----

std::atomic<int32_t> gRuns{0};
// Called with true before dictionary collection and with false after. It is read once per run, so
// both calls reach the same listener.
void (*gListener)(bool) = nullptr;
std::once_flag gLoggingRead;
bool gLogging = false;

// Sum of the entry counts of every dictionary, used before and after each pass to count removals.
int32_t TotalEntries() {
  int32_t total = 0;
  ITDDictionary *const *dictionaries = GetTDDictionaries();
  for (int32_t i = 0; i < GetNumDictionaries(); ++i) total += dictionaries[i]->NumEntries();
  return total;
}

void ReadLoggingToken() {
  // A length-prefixed string: the first byte counts the 33 characters that follow it.
  static unsigned char const kToken[] = "\x21vantrix.garbageCollection.logging";
  int32_t on = 0;
  if (CfgGetDefault(kCfgBool, kToken, &on) == mgNoErr) gLogging = on != 0;
}

// For example, 25 of 200 gives 12.5; a whole of 0 gives 0 instead of dividing by zero.
double Percent(int32_t part, int32_t whole) { return whole == 0 ? 0.0 : 100.0 * part / whole; }

// firstTotal holds the entries before the first pass (-1 until set), lastTotal the entries before
// the latest pass, and perPass the removals of each pass.
struct Passes {
  int32_t firstTotal = -1;
  int32_t lastTotal = 0;
  int32_t removed = 0;
  std::vector<int32_t> perPass;
};

// Builds one line: TypeGC[run], the local time, the flat-cache time and removed/visited counts,
// then the dictionary time, first total, per-pass removals, last total and overall share removed.
// Times print with three significant digits.
void Summarise(int32_t run, std::tm const &when, int32_t millis, double flatMs, FlatTypeCacheCounts const &flat,
               double dictMs, Passes const &passes) {
  char date[64];
  std::snprintf(date, sizeof date, "%04d.%02d.%02d %02d:%02d:%02d.%03d", when.tm_year + 1900, when.tm_mon + 1,
                when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec, millis);
  std::ostringstream out;
  out.precision(3);
  out << "TypeGC[" << run << "] " << date << " {Flat:" << flatMs << "ms, " << Percent(flat.removed, flat.visited)
      << "%(" << flat.removed << "/" << flat.visited << ")}";
  out << " {Dicts:" << dictMs << "ms, " << passes.firstTotal << "[";
  for (size_t i = 0; i < passes.perPass.size(); ++i) out << (i ? "," : "") << passes.perPass[i];
  out << "]" << passes.lastTotal << ", " << Percent(passes.removed, passes.firstTotal) << "%(" << passes.removed
      << "/" << passes.firstTotal << ")}";
  FUNDO_DEBUG_REPORT_PARTS(kDebugLevel1, kIdSummary, out.str().c_str());
}

}  // namespace

// ---- recursive types ----

void TDEnableRecursiveTypes(bool on) { gRecursiveTypes.store(on, std::memory_order_relaxed); }
bool TDRecursiveTypesEnabled() { return gRecursiveTypes.load(std::memory_order_relaxed); }

FUNDO_NODISCARD MgErr CreateRecursiveTypesTable() {
  // A second call keeps the existing table and succeeds.
  if (gTable) return mgNoErr;
  auto *table = new (std::nothrow) RecursiveTypesTable;
  if (!table) return mFullErr;
  if (ThMutexCreate(&table->lock, "RecursiveTypesTableMutex") != mgNoErr) table->lock = nullptr;
  gTable = table;
  return mgNoErr;
}

void DestroyRecursiveTypesTable() {
  if (!gTable) return;
  RecursiveTypesTable *table = gTable;
  // gTable is cleared before teardown, so later calls see no table.
  gTable = nullptr;
  if (table->lock) ThMutexDestroy(table->lock);
  delete table;
}

bool RecursiveTypesTableExists() { return gTable != nullptr; }

int32_t RecursiveTypesTableSize() {
  if (!gTable) return 0;
  ThMutexGuard guard(&gTable->lock);
  return static_cast<int32_t>(gTable->types.size());
}

FUNDO_NODISCARD MgErr EnterRecursiveType(TD const &fullType) {
  // Only types with a typedef can be entered, and that typedef's hash is the key.
  if (fullType.IsNull() || !fullType.GetImp()->GetTypedefImp() || !gTable) return mgArgErr;
  TDImpPtr const &imp = fullType.GetImp();
  int32_t hash = imp->GetTypedefImp()->GetHashValue();
  ThMutexGuard guard(&gTable->lock);
  auto range = gTable->types.equal_range(hash);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second.get() == imp.get() || it->second->IsSameAs(*imp)) return mgNoErr;
  try {
    gTable->types.emplace(hash, imp);
  } catch (std::bad_alloc const &) {
    return mFullErr;
  }
  return mgNoErr;
}

FUNDO_NODISCARD MgErr InsertRecursiveTypeIntoTable(TD const &refnum) {
  if (refnum.IsNull() || !refnum.IsRecursiveType()) return mgArgErr;
  TDImpPtr full = FullTypeOf(refnum.GetImpRaw());
  if (!full) return mgArgErr;
  return EnterRecursiveType(TD(full, 1));
}

int32_t IsReferenceToType(TDR const &td) {
  if (!TDRecursiveTypesEnabled() || td.IsNull()) return 0;
  if (td.IsRecursiveType()) return 1;
  if (!td.IsVXObjStrictVIRef()) return 0;
  TDImpPtr function = SubFunctionOf(td.GetImpRaw());
  return function && function->GetTypedefImp() ? 1 : 0;
}

TDR InflateRecursiveType(TDR const &td) {
  if (!TDRecursiveTypesEnabled() || td.IsNull()) return td;
  if (td.IsRecursiveType()) return TDR(FullTypeOf(td.GetImpRaw()), 1);
  if (!IsReferenceToType(td)) return td;
  TDImpPtr function = SubFunctionOf(td.GetImpRaw());
  if (!gTable || !function) return GNullTD();
  ThMutexGuard guard(&gTable->lock);
  return TDR(FindByTypedef(function->GetTypedefImp().get()), 1);
}

// Mark and sweep. The table's entries are the candidates, every container in the main dictionary
// is walked to mark the ones it reaches, and unmarked entries are erased. Returns how many were
// dropped.
int32_t CollectRecursiveTypesTable() {
  if (!gTable) return 0;
  std::vector<TDImpPtr> dropped;
  {
    ThMutexGuard guard(&gTable->lock);
    if (gTable->types.empty()) return 0;
    // Reachability is noted beside the descriptors, never in their flag
    // words: other threads read those while the collection runs.
    std::unordered_set<TDImp const *> entered;
    for (auto const &entry : gTable->types) entered.insert(entry.second.get());
    Marking marking{&entered, {}};
    GTDDictionary().ForEachLocked([&marking](TDImpPtr const &td) {
      if (!td->IsContainer()) return;
      // Typedef'd containers with a reference count of 2 or less are not walked, so they alone
      // keep no entry alive.
      if (td->GetTypedefImp() && td->RefCount() <= 2) return;
      td->TraverseTD(Mark, &marking, CollectAlways, nullptr);
    });
    for (auto it = gTable->types.begin(); it != gTable->types.end();) {
      if (marking.marked.count(it->second.get())) {
        ++it;
      } else {
        // Erased entries are moved into dropped instead of being destroyed while the lock is held.
        dropped.push_back(it->second);
        it = gTable->types.erase(it);
      }
    }
  }
  // Released outside the locks: a type's last reference may go here.
  return static_cast<int32_t>(dropped.size());
}

// ---- the collection ----

void SetGarbageCollectingListener(void (*listener)(bool)) { gListener = listener; }

void GarbageCollectDictionaries() {
  // Run numbers start at 1.
  int32_t run = gRuns.fetch_add(1, std::memory_order_relaxed) + 1;
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm when{};
  localtime_r(&seconds, &when);
  int32_t millis = static_cast<int32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);

  HiResClock start;
  start.SetToNow();
  // The flattened-type cache is collected before the listener is told, and is timed apart from the
  // dictionaries.
  FlatTypeCacheCounts flat = FlattenedTypeCache::GarbageCollect();
  HiResClock flatEnd;
  flatEnd.SetToNow();
  void (*listener)(bool) = gListener;
  if (listener) listener(true);

  Passes passes;
  ITDDictionary *const *dictionaries = GetTDDictionaries();
  // The inner loop repeats dictionary passes until one removes nothing. The outer loop then prunes
  // the table and starts another round only if the table shrank.
  for (;;) {
    for (;;) {
      int32_t before = TotalEntries();
      for (int32_t i = 0; i < GetNumDictionaries(); ++i) dictionaries[i]->GarbageCollect();
      // For example, 500 entries before and 480 after records 20. A pass removing 0 ends the inner
      // loop, so the last perPass value is at most 0.
      int32_t removed = before - TotalEntries();
      if (passes.firstTotal < 0) passes.firstTotal = before;
      passes.lastTotal = before;
      passes.perPass.push_back(removed);
      passes.removed += removed;
      if (removed <= 0) break;
    }
    if (!RecursiveTypesTableExists()) break;
    int32_t size = RecursiveTypesTableSize();
    CollectRecursiveTypesTable();
    if (RecursiveTypesTableSize() == size) break;
  }
  HiResClock end;
  end.SetToNow();

  // The logging token is read once per process, at the first collection.
  std::call_once(gLoggingRead, ReadLoggingToken);
  if (gLogging)
    Summarise(run, when, millis, (flatEnd.ToSeconds() - start.ToSeconds()) * 1000.0, flat,
              (end.ToSeconds() - flatEnd.ToSeconds()) * 1000.0, passes);
  if (listener) listener(false);
}
