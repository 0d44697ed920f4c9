// Typed maps.
#include "vantrix/collection/GMap.h"

#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "fundo/debug/DebugStream.h"
#include "vantrix/collection/internal/LStrOrder.h"
#include "vantrix/data/TDHostSwitches.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/string/TDStringBase.h"

namespace {

// Identifier passed with the fatal debug report when Factory is asked for a map specialization it
// does not build.
constexpr uint32_t kIdSpec = 0x565D0001u;

// Three-way comparer handed out for string-keyed maps. Each argument points at a slot holding a
// string handle. The handle is read out by memcpy and ordered with the same LStrOrder the tree
// uses, giving a negative, zero or positive result.
struct LStrFunctor : TriStateCompareFunctor {
  int32_t operator()(void const *a, void const *b) const override {
    LStrHandle x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return vantrix_internal::LStrOrder(x, y);
  }
};

// A key is a string handle (keyTable null) or a data block of the key table.
class GMapOf : public GMap {
 public:
  // Tree ordering. With a key table, the tree's void* keys are data block pointers compared
  // through that table. With no table, they are the string handles themselves.
  // GetKeyCompareFunctor hands out the matching three-way comparer for each case.
  struct Less {
    GDataDispatchTable *keys;
    bool operator()(void *a, void *b) const {
      if (keys) return keys->LessThan(a, b);
      return vantrix_internal::LStrOrder(static_cast<LStrHandle>(a), static_cast<LStrHandle>(b)) < 0;
    }
  };
  using Tree = std::map<void *, void *, Less>;

  // Takes over one reference to each dispatch table from the caller; keys is null for string keys.
  // Factory and Clone both acquire these references before construction, and the destructor gives
  // them back.
  GMapOf(VXContext const *context, GDataDispatchTable *keys, GDataDispatchTable *values)
      : GMap(context), keys_(keys), values_(values), tree_(Less{keys}) {}
  // Clear runs first so every key and value block is freed through the tables while their
  // references are still held.
  ~GMapOf() override {
    Clear();
    if (keys_) GDataDispatchTable::DecrementRefCount(keys_);
    GDataDispatchTable::DecrementRefCount(values_);
  }

  uint32_t Size() const override { return static_cast<uint32_t>(tree_.size()); }
  bool IsEmpty() const override { return tree_.empty(); }

  // The table references are taken before construction because the new map's destructor releases
  // them. If allocation fails they are returned here. If copying fails, deleting the copy frees
  // the entries it had already made, along with the references.
  GMap *Clone() const override {
    if (keys_) GDataDispatchTable::IncrementRefCount(keys_);
    GDataDispatchTable::IncrementRefCount(values_);
    auto *copy = new (std::nothrow) GMapOf(context_, keys_, values_);
    if (!copy) {
      if (keys_) GDataDispatchTable::DecrementRefCount(keys_);
      GDataDispatchTable::DecrementRefCount(values_);
      return nullptr;
    }
    if (copy->CopyFrom(*this) != mgNoErr) {
      delete copy;
      return nullptr;
    }
    return copy;
  }

  // Copies every entry deeply: keys through CopyKey, values by allocating a fresh block and
  // copying into it. The source must be a GMapOf, as the static_cast assumes. Entries copied
  // before a failure remain in this map, and the failed pair is released. Because the source is
  // already ordered, each insert is hinted at the end.
  FUNDO_NODISCARD MgErr CopyFrom(GMap const &source) override {
    auto const &other = static_cast<GMapOf const &>(source);
    if (&other == this) return mgNoErr;
    Clear();
    try {
      for (auto const &[key, value] : other.tree_) {
        void *k = nullptr, *v = nullptr;
        MgErr err = CopyKey(key, &k);
        if (err == mgNoErr) err = values_->AllocateAndInflate(&v);
        if (err == mgNoErr) err = values_->CopyData(value, v);
        if (err != mgNoErr) {
          ReleaseKey(k);
          values_->DeflateAndDeallocate(&v);
          return err;
        }
        tree_.emplace_hint(tree_.end(), k, v);
      }
    } catch (...) {
      // A throw from the tree's node allocation is reported as out of memory.
      return mFullErr;
    }
    return mgNoErr;
  }

  // Orders first by context address (unless skipContextCheck), then by entry count, then entry by
  // entry in key order, where a key difference outranks a value difference. equalityOnly turns
  // every difference into 1. Example: a 2-entry map against a 3-entry map gives -1, or 1 with
  // equalityOnly.
  int32_t Compare(GMap const &source, bool equalityOnly, bool skipContextCheck) const override {
    auto const &other = static_cast<GMapOf const &>(source);
    if (!skipContextCheck && context_ != other.context_)
      return reinterpret_cast<uintptr_t>(context_) < reinterpret_cast<uintptr_t>(other.context_) ? -1 : 1;
    if (tree_.size() != other.tree_.size()) return equalityOnly ? 1 : (tree_.size() < other.tree_.size() ? -1 : 1);
    Less less = tree_.key_comp();
    for (auto x = tree_.begin(), y = other.tree_.begin(); x != tree_.end(); ++x, ++y) {
      // Two keys count as equal when neither is less; values use the same two-way test through the
      // value table.
      bool keyLess = less(x->first, y->first), keyMore = less(y->first, x->first);
      bool valueLess = values_->LessThan(x->second, y->second), valueMore = values_->LessThan(y->second, x->second);
      if (keyLess || keyMore || valueLess || valueMore) {
        if (equalityOnly) return 1;
        if (keyLess || keyMore) return keyLess ? -1 : 1;
        return valueLess ? -1 : 1;
      }
    }
    return 0;
  }

  // A new key takes ownership of the key and the value according to their modes. For an existing
  // key, an adopted key datum is dropped, and the value is replaced by copy, by adoption, or by
  // byte exchange. Exchange hands the old value back through valueDatum. IsEqual is consulted only
  // when the caller passes valueUnchanged; an equal value then leaves the stored one untouched.
  FUNDO_NODISCARD MgErr Insert(void *keyDatum, DataOwnership keyMode, void *valueDatum, DataOwnership valueMode, bool *keyExisted,
               bool *valueUnchanged) override {
    if (valueUnchanged) *valueUnchanged = false;
    try {
      // For string keys the probe is the caller's handle read out of the datum. Nothing is owned
      // yet, so a miss leaves the caller's data untouched until TakeKey runs.
      void *probe = KeyOf(keyDatum);
      auto at = tree_.find(probe);
      if (at == tree_.end()) {
        if (keyExisted) *keyExisted = false;
        void *k = nullptr, *v = nullptr;
        MgErr err = TakeKey(keyDatum, keyMode, &k);
        if (err == mgNoErr) err = values_->MakeOwnedCopy(valueDatum, &v, valueMode);
        if (err != mgNoErr) {
          ReleaseKey(k);
          // Under adopt the caller's value block is not freed here. Under the other modes, any
          // block MakeOwnedCopy made is freed.
          if (valueMode != kDataAdopt) values_->DeflateAndDeallocate(&v);
          return err;
        }
        tree_.emplace(k, v);
        return mgNoErr;
      }
      if (keyExisted) *keyExisted = true;
      // The stored key is kept, so an adopted key datum is freed here; copy and exchange leave the
      // key with the caller.
      if (keyMode == kDataAdopt) DropKey(keyDatum);
      if (valueUnchanged && values_->IsEqual(valueDatum, at->second)) {
        *valueUnchanged = true;
        // For an equal adopted value, the map keeps its own block and frees the caller's.
        if (valueMode == kDataAdopt) values_->DeflateAndDeallocate(&valueDatum);
        return mgNoErr;
      }
      if (valueMode == kDataCopy) return values_->CopyData(valueDatum, at->second);
      if (valueMode == kDataAdopt) {
        values_->DeflateAndDeallocate(&at->second);
        at->second = valueDatum;
        return mgNoErr;
      }
      // Exchange swaps the fixed-size bytes of the caller's block and the stored block, so the
      // caller ends up holding the old value. The size comes from the value type's DataSizeCore;
      // with no type implementation it is 0 and nothing moves. Example: a 4-byte value type swaps
      // 4 bytes.
      int32_t size = values_->GetTD().GetImpRaw() ? values_->GetTD().GetImpRaw()->DataSizeCore(nullptr) : 0;
      auto *x = static_cast<uint8_t *>(valueDatum);
      auto *y = static_cast<uint8_t *>(at->second);
      for (int32_t i = 0; i < size; ++i) std::swap(x[i], y[i]);
      return mgNoErr;
    } catch (...) {
      return mFullErr;
    }
  }

  // On a hit, the entry is erased and its value bytes are exchanged into valueOut, so the caller
  // receives the removed value. The key, and the block now holding valueOut's previous contents,
  // are then freed. On a miss, valueOut is reset to the type's default.
  void Remove(void const *keyDatum, void *valueOut, bool *notFound) override {
    auto at = tree_.find(KeyOf(const_cast<void *>(keyDatum)));
    if (notFound) *notFound = at == tree_.end();
    if (at == tree_.end()) {
      // The miss is the answer; a value that cannot be reset keeps what it held.
      if (valueOut) (void)values_->ResetToDefaultData(valueOut);
      return;
    }
    // Key and value are copied out before the erase, because erasing destroys the node that holds
    // them.
    void *k = at->first, *v = at->second;
    tree_.erase(at);
    if (valueOut) {
      int32_t size = values_->GetTD().GetImpRaw() ? values_->GetTD().GetImpRaw()->DataSizeCore(nullptr) : 0;
      auto *x = static_cast<uint8_t *>(valueOut);
      auto *y = static_cast<uint8_t *>(v);
      for (int32_t i = 0; i < size; ++i) std::swap(x[i], y[i]);
    }
    ReleaseKey(k);
    values_->DeflateAndDeallocate(&v);
  }

  // Without a key mutator, values are mutated in place, stopping at the first error, and merged is
  // left unset. With one, every entry is taken out, mutated and reinserted, because a changed key
  // may belong elsewhere in the order or collide with another key.
  FUNDO_NODISCARD MgErr Transform(GElementMutator *keyMutator, GElementMutator *valueMutator, bool *merged) override {
    if (tree_.empty() || (!keyMutator && !valueMutator)) return mgNoErr;
    if (!keyMutator) {
      for (auto &entry : tree_)
        if (MgErr err = valueMutator->Mutate(entry.second)) return err;
      return mgNoErr;
    }
    if (merged) *merged = false;
    std::vector<std::pair<void *, void *>> taken;
    try {
      taken.assign(tree_.begin(), tree_.end());
    } catch (...) {
      return mFullErr;
    }
    // From here the tree owns nothing; each taken pair must be either reinserted or released.
    tree_.clear();
    MgErr result = mgNoErr;
    // k is a reference into taken, so for string keys KeyDatum gives the mutator the address of
    // that handle, and whatever handle the mutator leaves there is what gets reinserted. Once one
    // mutation fails, result stays failed and every later pair is released too; pairs reinserted
    // before the failure remain.
    for (auto &[k, v] : taken) {
      if (result == mgNoErr) result = keyMutator->Mutate(KeyDatum(k));
      if (result == mgNoErr && valueMutator) result = valueMutator->Mutate(v);
      if (result != mgNoErr) {
        // What cannot go back is released, never leaked.
        ReleaseKey(k);
        values_->DeflateAndDeallocate(&v);
        continue;
      }
      auto at = tree_.find(k);
      if (at == tree_.end()) {
        tree_.emplace(k, v);
        continue;
      }
      // A later key that collides replaces the value and goes.
      if (merged) *merged = true;
      values_->DeflateAndDeallocate(&at->second);
      at->second = v;
      ReleaseKey(k);
    }
    return result;
  }

  // The value pointer is copied into v because DeflateAndDeallocate takes the address of what it
  // frees. The nodes themselves go in the clear that follows.
  void Clear() override {
    for (auto &entry : tree_) {
      ReleaseKey(entry.first);
      void *v = entry.second;
      values_->DeflateAndDeallocate(&v);
    }
    tree_.clear();
  }

  // Measures before clearing and returns the byte count it is about to free. Without
  // includeObject, the map's own fixed size (ObjectBytes) is left out.
  int32_t DeflateContents(bool includeObject) override {
    int32_t blocks = 0, bytes = 0;
    GetMemoryUsage(&blocks, &bytes);
    if (!includeObject) bytes -= ObjectBytes();
    Clear();
    return bytes;
  }

  // Counts one block per entry plus one for the map, and 8 bytes per entry plus ObjectBytes. It
  // then adds what the host's complete-data-size procedure reports for each key and value.
  // Example: three string-keyed entries with no host procedure give 4 blocks and 3*8+28 = 52
  // bytes.
  void GetMemoryUsage(int32_t *blocks, int32_t *bytes) const override {
    int32_t n = static_cast<int32_t>(tree_.size());
    // What keys and values own beyond their fixed size only the host knows.
    uint32_t extraBlocks = 0, extraBytes = 0;
    if (VXCompleteDataSizeProc proc = GetCompleteDataSizeProc()) {
      // The TDRs are built once, outside the loop. String keys use the string type because there
      // is no key table.
      TDR key(keys_ ? keys_->GetTD().GetImp() : GetStringTD().GetImp(), 1);
      TDR value(values_->GetTD().GetImp(), 1);
      int32_t keySize = KeySize(), valueSize = ValueSize();
      for (auto const &[k, v] : tree_) {
        uint32_t c = 0, b = 0;
        // For string keys, KeyDatum(k) is the address of the handle in the node, which is the
        // datum form the string type expects.
        proc(KeyDatum(k), keySize, key, &c, &b);
        extraBlocks += c;
        extraBytes += b;
        c = b = 0;
        proc(v, valueSize, value, &c, &b);
        extraBlocks += c;
        extraBytes += b;
      }
    }
    if (blocks) *blocks = n + 1 + static_cast<int32_t>(extraBlocks);
    if (bytes) *bytes = n * 8 + ObjectBytes() + static_cast<int32_t>(extraBytes);
  }

  // Returns the stored value block itself, or null on a miss; the map still owns the block.
  void *Lookup(void const *keyDatum) const override {
    auto at = tree_.find(KeyOf(const_cast<void *>(keyDatum)));
    return at == tree_.end() ? nullptr : at->second;
  }

  // Both results are key datums in the map's own storage; each is null for an empty map.
  void GetFirstAndLastKeys(void **first, void **last) const override {
    if (first) *first = tree_.empty() ? nullptr : KeyDatum(tree_.begin()->first);
    if (last) *last = tree_.empty() ? nullptr : KeyDatum(tree_.rbegin()->first);
  }

  // An iterator is a heap-allocated tree const_iterator behind a void*. It starts at the first
  // entry and must be freed through DeleteIterator. As with any std::map iterator, erasing its
  // entry invalidates it. A null out-pointer makes this call a no-op.
  FUNDO_NODISCARD MgErr NewIterator(void **iterator) const override {
    if (!iterator) return mgNoErr;
    *iterator = new (std::nothrow) Tree::const_iterator(tree_.begin());
    return *iterator ? mgNoErr : mFullErr;
  }
  void DeleteIterator(void **iterator) const override {
    if (!iterator || !*iterator) return;
    delete static_cast<Tree::const_iterator *>(*iterator);
    *iterator = nullptr;
  }
  void ResetIterator(void *iterator) const override { Cell(iterator) = tree_.begin(); }
  void AdvanceIterator(void *iterator) const override {
    // Advancing past the end is ignored, so callers can loop until IteratorAtEnd.
    if (Cell(iterator) != tree_.end()) ++Cell(iterator);
  }
  bool IteratorAtEnd(void *iterator) const override { return Cell(iterator) == tree_.end(); }
  void *IteratorKey(void *iterator) const override {
    return Cell(iterator) == tree_.end() ? nullptr : KeyDatum(Cell(iterator)->first);
  }
  void *IteratorValue(void *iterator) const override {
    return Cell(iterator) == tree_.end() ? nullptr : Cell(iterator)->second;
  }
  void IteratorKeyAndValue(void *iterator, void **key, void **value) const override {
    if (key) *key = IteratorKey(iterator);
    if (value) *value = IteratorValue(iterator);
  }
  // Lays out one entry flat in destination: KeySize bytes of key followed by ValueSize bytes of
  // value. For string keys the key bytes are the map's own handle, not a copy of the string.
  void CopyEntryTo(void *iterator, void *destination) const override {
    if (Cell(iterator) == tree_.end() || !destination) return;
    int32_t keySize = KeySize(), valueSize = ValueSize();
    auto *out = static_cast<uint8_t *>(destination);
    if (keySize > 0) std::memmove(out, KeyDatum(Cell(iterator)->first), static_cast<size_t>(keySize));
    if (valueSize > 0) std::memmove(out + keySize, Cell(iterator)->second, static_cast<size_t>(valueSize));
  }
  // Returns atEnd unchanged once the iterator is exhausted. Otherwise it fills destination with
  // the current entry, moves on, and returns destination, so a caller can loop until it sees
  // atEnd.
  void *NextEntry(void *iterator, void *atEnd, void *destination) const override {
    if (Cell(iterator) == tree_.end()) return atEnd;
    CopyEntryTo(iterator, destination);
    ++Cell(iterator);
    return destination;
  }

  // Sums the flattened size of each key and each value, as the key type and value type compute it
  // for this writer.
  uint32_t FlatDataSize(VXDataWriter *writer) const override {
    uint32_t total = 0;
    for (auto const &[k, v] : tree_)
      total += KeyTD()->FlatDataSize(writer, KeyDatum(k)) + values_->GetTD().GetImpRaw()->FlatDataSize(writer, v);
    return total;
  }

  void WriteEntries(VXDataWriter *writer) const override {
    // KeyTD() yields the string type exactly when keys_ is null, so string-keyed maps write their
    // keys with the string type directly.
    TDR key(KeyTD() == GetStringTD().GetImpRaw() ? GetStringTD().GetImp() : keys_->GetTD().GetImp(), 1);
    TDR value(values_->GetTD().GetImp(), 1);
    for (auto const &[k, v] : tree_) {
      // Stops at the first writer error, leaving the remaining entries unwritten.
      if (writer->GetError() != 0) return;
      writer->WriteData(key, KeyDatum(k), 1);
      writer->WriteData(value, v, 1);
    }
  }

  // Reads count pairs, reusing one key slot (a key block, or a string handle slot) and one value
  // block for every pair, and inserts each pair. Keys go in by exchange through a key table, or by
  // adopting the read handle. Values go in by exchange. A repeated key ends the read with
  // kDuplicateMapKey. Pairs inserted before any failure stay in the map.
  FUNDO_NODISCARD MgErr ReadEntries(VXDataReader *reader, int32_t count) override {
    void *keyBlock = nullptr, *valueBlock = nullptr;
    LStrHandle holder = nullptr;
    MgErr err = values_->AllocateAndInflate(&valueBlock);
    if (err == mgNoErr && keys_) err = keys_->AllocateAndInflate(&keyBlock);
    for (int32_t i = 0; i < count && err == mgNoErr; ++i) {
      void *keyDatum = keys_ ? keyBlock : static_cast<void *>(&holder);
      int32_t readError = 0;
      KeyTD()->ReadData(reader, keyDatum, 1, &readError);
      if (readError == 0) values_->GetTD().GetImpRaw()->ReadData(reader, valueBlock, 1, &readError);
      if (readError != 0) {
        err = readError;
        break;
      }
      bool existed = false;
      err = Insert(keyDatum, keys_ ? kDataExchange : kDataAdopt, valueBlock, kDataExchange, &existed, nullptr);
      if (err == mgNoErr && existed) err = kDuplicateMapKey;
    }
    // A handle left in the string slot, such as one read just before the value read failed, is
    // freed here.
    if (holder) DSDisposeHandle(reinterpret_cast<UHandle>(holder));
    if (keys_) keys_->DeflateAndDeallocate(&keyBlock);
    values_->DeflateAndDeallocate(&valueBlock);
    // A reader error that did not surface through ReadData is still returned.
    return err != mgNoErr ? err : reader->GetError();
  }

  // ORs the verification codes of every key and value, so a nonzero bit from any entry shows in
  // the result.
  int32_t VerifyData(VXContext const *context) const override {
    int32_t found = 0;
    for (auto const &[k, v] : tree_)
      found |= KeyTD()->VerifyData(KeyDatum(k), context) | values_->GetTD().GetImpRaw()->VerifyData(v, context);
    return found;
  }

  TriStateCompareFunctor *GetKeyCompareFunctor() const override {
    // One static comparer serves every string-keyed map.
    static LStrFunctor strings;
    return keys_ ? keys_->GetCompareFunctor() : &strings;
  }

 private:
  // String keys live in the tree as the handle itself; their datum is the
  // address of the tree's copy of it.
  void *KeyOf(void *datum) const {
    // With a key table, the datum is the key block and is used as is; otherwise the handle is read
    // out of the datum.
    if (keys_) return datum;
    LStrHandle h;
    std::memcpy(&h, datum, sizeof h);
    return h;
  }
  // Takes the key by reference so that, for string keys, the returned address is the caller's slot
  // (a tree node or an element of taken), not a temporary copy.
  void *KeyDatum(void *const &key) const { return keys_ ? key : const_cast<void **>(&key); }
  TDImp const *KeyTD() const { return keys_ ? keys_->GetTD().GetImpRaw() : GetStringTD().GetImpRaw(); }
  // The fixed size of one key, as CopyEntryTo lays it out.
  int32_t KeySize() const { return keys_ ? KeyTD()->DataSizeCore(nullptr) : static_cast<int32_t>(sizeof(LStrHandle)); }
  int32_t ValueSize() const {
    return values_->GetTD().GetImpRaw() ? values_->GetTD().GetImpRaw()->DataSizeCore(nullptr) : 0;
  }
  // Fixed byte count charged for the map object in memory reports; it is larger when a key table
  // is held.
  int32_t ObjectBytes() const { return keys_ ? 32 : 28; }

  // A null string handle copies to null with no allocation.
  FUNDO_NODISCARD MgErr CopyKey(void *key, void **out) const {
    *out = nullptr;
    if (keys_) {
      if (MgErr err = keys_->AllocateAndInflate(out)) return err;
      return keys_->CopyData(key, *out);
    }
    if (!key) return mgNoErr;
    UHandle h = nullptr;
    MgErr err = DSCopyHandle(&h, static_cast<UHandle>(key));
    *out = h;
    return err;
  }
  // Copy mode duplicates the handle's string. Exchange and adopt move the handle into the map and
  // leave null in the caller's slot.
  FUNDO_NODISCARD MgErr TakeKey(void *datum, DataOwnership mode, void **out) const {
    if (keys_) return keys_->MakeOwnedCopy(datum, out, mode);
    LStrHandle h;
    std::memcpy(&h, datum, sizeof h);
    if (mode == kDataCopy) return CopyKey(h, out);
    *out = h;
    LStrHandle none = nullptr;
    std::memcpy(datum, &none, sizeof none);
    return mgNoErr;
  }
  // Frees a key that is still in the caller's datum form, unlike ReleaseKey, which frees a key as
  // the tree stores it. The caller's string slot is left null.
  void DropKey(void *datum) const {
    if (keys_) {
      keys_->DeflateAndDeallocate(&datum);
      return;
    }
    LStrHandle h;
    std::memcpy(&h, datum, sizeof h);
    if (h) DSDisposeHandle(reinterpret_cast<UHandle>(h));
    LStrHandle none = nullptr;
    std::memcpy(datum, &none, sizeof none);
  }
  void ReleaseKey(void *key) const {
    if (!key) return;
    if (keys_) {
      keys_->DeflateAndDeallocate(&key);
    } else {
      DSDisposeHandle(static_cast<UHandle>(key));
    }
  }
  // Reinterprets the opaque iterator made by NewIterator.
  static Tree::const_iterator &Cell(void *iterator) { return *static_cast<Tree::const_iterator *>(iterator); }

  GDataDispatchTable *keys_;
  GDataDispatchTable *values_;
  Tree tree_;
};

}  // namespace

// Only the key type matters: string keys get the handle-keyed form, and any other key type gets
// the key-table form.
StdMapSpecialization GMap::FindSpecialization(TDR const &keyType, TDR const &) {
  return keyType.IsString() ? kMapLStrHandle : kMapGeneric;
}

// Builds a map of the requested or detected specialization. String keys get no key table, while a
// value table is always built. The new map receives the single reference each table Factory
// returned. Every failure path returns null after releasing the tables made so far.
GMap *GMap::Factory(StdMapSpecialization spec, TDR const &keyType, TDR const &valueType, VXContext const *context,
                    GDataDispatchGenProcs *keyProcs, GDataDispatchGenProcs *valueProcs) {
  if (spec == kMapFindSpecialization) spec = FindSpecialization(keyType, valueType);
  if (spec != kMapGeneric && spec != kMapLStrHandle) {
    // An unsupported specialization is reported as fatal, and null is returned.
    FUNDO_DEBUG_REPORT_PARTS(kDebugFatal, kIdSpec, "Map specialization not implemented ", static_cast<int32_t>(spec));
    return nullptr;
  }
  GDataDispatchTable *keys = nullptr;
  if (spec == kMapGeneric) {
    keys = GDataDispatchTable::Factory(keyType, keyProcs);
    if (!keys) return nullptr;
  }
  GDataDispatchTable *values = GDataDispatchTable::Factory(valueType, valueProcs);
  if (!values) {
    if (keys) GDataDispatchTable::DecrementRefCount(keys);
    return nullptr;
  }
  GMap *map = new (std::nothrow) GMapOf(context, keys, values);
  if (!map) {
    if (keys) GDataDispatchTable::DecrementRefCount(keys);
    GDataDispatchTable::DecrementRefCount(values);
  }
  return map;
}
