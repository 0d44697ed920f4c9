// vantrix/descriptor/TDDictionary.h - the dictionaries that make equal shared objects
// one object (hash-consing): descriptors, and each attribute kind.
//
// A dictionary maps the 32-bit hash of an object to the pointers that hold
// the stored objects with that hash; equality is decided by the object's
// IsSameAs, never by the hash alone. Each stored pointer holds one
// reference, so an object held by the dictionary alone has count 1 and is
// what garbage collection removes.
#pragma once

#include <cstdint>
#include <utility>

#include <boost/unordered_map.hpp>

#include "fundo/FundoTypes.h"
#include "fundo/threads/ThMutex.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

class ITDDictionary {
 public:
  virtual int32_t NumEntries() const = 0;   // 0
  virtual void GarbageCollect() = 0;        // 1
  virtual char const *GetName() const = 0;  // 2
  virtual void Clear() = 0;                 // 3
  virtual ~ITDDictionary() = default;       // 4
};

// Told when dictionary erasing may begin (start) and has ended (stop).
void ErasingFromDictionary(void const *context);

// Told, under the dictionary's lock, when a dictionary takes an object in
// or lets it go; nothing for most kinds.
template <class Dict, class ImpType>
[[gnu::visibility("hidden")]] inline void DictionaryNoteStored(Dict const &, ImpType const &, bool) {}

// As DictionaryNoteStored(..., true), for a new object that no other
// thread can reach yet.
template <class Dict, class ImpType>
[[gnu::visibility("hidden")]] inline void DictionaryNoteStoredNew(Dict const &dictionary, ImpType const &imp) {
  DictionaryNoteStored(dictionary, imp, true);
}

struct DictionaryHashIdentity {
  size_t operator()(uint32_t hash) const { return hash; }
};

// PtrType holds an ImpType (get(), GetRaw()); DictionaryIsSame(ImpType const&,
// ImpType const&) decides equality.
template <class PtrType, class ImpType>
class Dictionary : public ITDDictionary {
 public:
  Dictionary() {
    table_ = new (std::nothrow) Table;
    if (table_) table_->max_load_factor(1.0f);
    if (ThMutexCreate(&lock_, "DictionaryMutex") != mgNoErr) lock_ = nullptr;
  }
  ~Dictionary() override {
    if (table_)
      for (auto const &entry : *table_) DictionaryNoteStored(*this, *entry.second.get(), false);
    delete table_;
    if (lock_) ThMutexDestroy(lock_);
  }
  Dictionary(const Dictionary &) = delete;
  Dictionary &operator=(const Dictionary &) = delete;

  // Under the lock: collections count entries while other threads check in.
  int32_t NumEntries() const override {
    if (!table_) return 0;
    ThMutexGuard guard(const_cast<ThMutex *>(&lock_));
    return static_cast<int32_t>(table_->size());
  }

  void GarbageCollect() override {
    if (!table_) return;
    ThMutexGuard guard(&lock_);
    for (auto it = table_->begin(); it != table_->end();) {
      if (it->second.GetRaw()->RefCount() == 1) {
        it = table_->erase(it);
      } else {
        ++it;
      }
    }
  }

  char const *GetName() const override { return "Unnamed"; }

  void Clear() override {
    if (!table_) return;
    Table old;
    {
      ThMutexGuard guard(&lock_);
      for (auto const &entry : *table_) DictionaryNoteStored(*this, *entry.second.get(), false);
      table_->swap(old);
    }
    // Released outside the lock: what they hold may live in other dictionaries.
  }

  // The stored pointer equal to probe, or the (null) end value. The caller
  // holds the lock.
  PtrType const &Find(ImpType const &probe) const {
    if (!table_) return end_;
    uint32_t hash = static_cast<uint32_t>(probe.GetHashValue());
    auto range = table_->equal_range(hash);
    for (auto it = range.first; it != range.second; ++it)
      if (DictionaryIsSame(probe, *it->second.get())) return it->second;
    return end_;
  }

  PtrType LockedFind(ImpType const &probe) const {
    ThMutexGuard guard(const_cast<ThMutex *>(&lock_));
    return Find(probe);
  }

  // p becomes the stored equal object, or is stored. 42 without a table.
  FUNDO_NODISCARD MgErr FindOrInsert(PtrType &p) {
    if (!table_) return mgGenericErr;
    StoreOrTakeFound(p, false);
    return mgNoErr;
  }

  // As FindOrInsert, for a copy just made that p alone holds: the
  // dictionary's reference is counted without an interlocked step, since
  // no other thread can reach the copy before it is stored. Anything else
  // is counted as FindOrInsert counts it.
  FUNDO_NODISCARD MgErr FindOrInsertNew(PtrType &p) {
    if (!table_) return mgGenericErr;
    StoreOrTakeFound(p, p.HoldsNewObjectAlone());
    return mgNoErr;
  }

  // The shared form of `imp`: the stored equal object, or a private copy
  // (made by `copyOut`, which may fail with NULL) that is then stored.
  template <class CopyOut>
  PtrType CheckIn(ImpType const &imp, CopyOut &&copyOut) {
    PtrType found = LockedFind(imp);
    if (found) return found;
    PtrType copy = copyOut(&imp);
    // Only a dictionary without a table fails, and the private copy then serves unshared.
    if (copy) static_cast<void>(FindOrInsertNew(copy));
    return copy;
  }

  // Calls f with every stored pointer under the lock; f must not use this
  // dictionary.
  template <class F>
  void ForEachLocked(F &&f) const {
    if (!table_) return;
    ThMutexGuard guard(const_cast<ThMutex *>(&lock_));
    for (auto const &entry : *table_) f(entry.second);
  }

  size_t BucketCount() const { return table_ ? table_->bucket_count() : 0; }
  float MaxLoadFactor() const { return table_ ? table_->max_load_factor() : 0.0f; }

 private:
  // FindOrInsert's work under the lock; `fresh`: p holds a new object alone
  // (HoldsNewObjectAlone). What p held before it became the stored object
  // is let go after the lock.
  [[gnu::visibility("hidden")]] void StoreOrTakeFound(PtrType &p, bool fresh) {
    PtrType dropped;
    ThMutexGuard guard(&lock_);
    PtrType const &found = Find(*p.get());
    if (found) {
      dropped = std::move(p);
      p = found;
    } else if (fresh) {
      table_->emplace(static_cast<uint32_t>(p->GetHashValue()), p.SecondOfNew());
      DictionaryNoteStoredNew(*this, *p.get());
    } else {
      table_->emplace(static_cast<uint32_t>(p->GetHashValue()), p);
      DictionaryNoteStored(*this, *p.get(), true);
    }
  }

  using Table = boost::unordered_multimap<uint32_t, PtrType, DictionaryHashIdentity>;
  Table *table_ = nullptr;
  ThMutex lock_ = nullptr;
  PtrType end_;
};

VANTRIX_API_END
