// vantrix/collection/GData.h - data dispatch tables: reference-counted objects bound to
// one type descriptor that allocate, copy, compare, reset and free data of
// that type for the generic collections. One table exists per distinct
// flattened type (and context), kept in a process-wide cache; the host may
// supply its own tables through a factory hook.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "fundo/FundoTypes.h"
#include "vantrix/descriptor/TD.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

class GDataDispatchTable;

// Three-way comparison: only the sign of the answer counts.
class TriStateCompareFunctor {
 public:
  virtual int32_t operator()(void const *a, void const *b) const = 0;  // 0
  virtual ~TriStateCompareFunctor() = default;
};

class GDispatchTableTriStateCompareFunctor : public TriStateCompareFunctor {
 public:
  explicit GDispatchTableTriStateCompareFunctor(GDataDispatchTable *table) : table_(table) {}
  int32_t operator()(void const *a, void const *b) const override;
  void SetTable(GDataDispatchTable *table) { table_ = table; }

 private:
  GDataDispatchTable *table_;
};

// The host's generator procedures; passed through to its factory only.
struct GDataDispatchGenProcs;

// What an insert does with the caller's datum: 0 copy; 1 exchange (the
// caller's datum is left with what the container's block held); 2 adopt
// (the container takes the caller's block).
enum DataOwnership : int32_t { kDataCopy = 0, kDataExchange = 1, kDataAdopt = 2 };

class GDataDispatchTable {
 public:
  GDataDispatchTable();
  virtual ~GDataDispatchTable();                                           // 0
  FUNDO_NODISCARD virtual MgErr AllocateAndInflate(void **const p) const;                  // 1
  FUNDO_NODISCARD virtual MgErr ResetToDefaultData(void *data) const;                      // 2
  virtual void Deflate(void **const p) const;                              // 3
  virtual void DeflateAndDeallocate(void **const p) const;                 // 4
  FUNDO_NODISCARD virtual MgErr CopyData(void const *source, void *destination) const;     // 5
  virtual bool IsEqual(void const *a, void const *b) const;                // 6
  virtual int32_t Compare(void const *a, void const *b) const;             // 7
  virtual bool LessThan(void const *a, void const *b) const;               // 8
  virtual TriStateCompareFunctor *GetCompareFunctor();                     // 9

  // The table for the descriptor with one reference for the caller; null
  // when none could be made.
  static GDataDispatchTable *Factory(TDR const &type, GDataDispatchGenProcs *procs);
  static void IncrementRefCount(GDataDispatchTable *table);
  // The last reference destroys the table and forgets its cache entry.
  static void DecrementRefCount(GDataDispatchTable *table);
  int32_t MakeOwnedCopy(void *source, void **destination, DataOwnership mode);

  TD const &GetTD() const { return type_; }
  int32_t GetRefCount() const { return references_.load(); }
  // For tables the host's factory makes.
  void SetTD(TDR const &type) { type_ = type; }

 private:
  GDispatchTableTriStateCompareFunctor functor_;
  TD type_;
  std::atomic<int32_t> references_{1};
};

// The element holder of the generic collections: one data block or null.
struct GData {
  void *data = nullptr;
};

class GDataLessThan {
 public:
  explicit GDataLessThan(GDataDispatchTable *table = nullptr) : table_(table) {}
  bool operator()(GData const &a, GData const &b) const { return table_->LessThan(a.data, b.data); }

 private:
  GDataDispatchTable *table_;
};

// The cache's lock, made by the type manager's start and destroyed by its
// stop (without it the cache runs unlocked).
void CreateGDataDispatchTableMutex();
void DestroyGDataDispatchTableMutex();

// Copies a datum between two descriptors through the stream form.
FUNDO_NODISCARD MgErr FlattenAndUnflattenData(TDR const &sourceType, void const *source, TDR const &destinationType,
                              void *destination);

// The host's hooks: a short text naming a type (the cache key's body), and
// a factory of tables of its own. Null removes them.
using TypeToShortStringProc = std::string (*)(TDR const &type, bool forKey, bool *containsVariant);
using GDataDispatchTableFactoryProc = GDataDispatchTable *(*)(std::string key, TDR const &type,
                                                             GDataDispatchGenProcs *procs);
void SetTypeToShortStringProc(TypeToShortStringProc proc);
void SetGDataDispatchTableFactoryProc(GDataDispatchTableFactoryProc proc);

// The number of tables in the cache (for tests of the cache's life).
int32_t GDataDispatchTableCacheSize();

VANTRIX_API_END
