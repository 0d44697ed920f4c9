// Typed sets.
#include "vantrix/collection/GSet.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <set>
#include <vector>

#include "fundo/debug/DebugStream.h"
#include "vantrix/collection/internal/LStrOrder.h"
#include "vantrix/data/TDHostSwitches.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/string/TDStringBase.h"

namespace {

// Identifier for fatal debug reports about set specializations that the factory functions do not
// handle.
constexpr uint32_t kIdSetSpec = 0x565B0001u;

// ---- element policies -------------------------------------------------------------------

// Plain integers, held by value.
template <class T>
struct PlainPolicy {
  using Element = T;
  // Orders by T's own <, so the set is in numeric order, signed or unsigned according to T.
  struct Less {
    bool operator()(T a, T b) const { return a < b; }
  };
  // Three-way comparer over caller datums, each pointing at a T; the value is read by memcpy,
  // which needs no particular alignment.
  struct Functor : TriStateCompareFunctor {
    int32_t operator()(void const *a, void const *b) const override {
      T x, y;
      std::memcpy(&x, a, sizeof x);
      std::memcpy(&y, b, sizeof y);
      return x < y ? -1 : (x > y ? 1 : 0);
    }
  };
  static constexpr int32_t kObjectBytes = 16;
  // Per-element charge in memory reports: 8 plus the value's width, for example 12 bytes for
  // int32_t.
  static constexpr int32_t kElementBytes = 8 + static_cast<int32_t>(sizeof(T));

  Less MakeLess() const { return Less(); }
  // Elements live by value in the set nodes, so a datum is the address of the node's element; the
  // const_cast lets callers receive it as plain data.
  void *Datum(Element const &e) const { return const_cast<Element *>(&e); }
  Element FromDatum(void const *datum) const {
    T v;
    std::memcpy(&v, datum, sizeof v);
    return v;
  }
  // Copying a plain value cannot fail.
  FUNDO_NODISCARD MgErr Copy(Element const &from, Element *to) const {
    *to = from;
    return mgNoErr;
  }
  // Plain values own nothing to free.
  void Release(Element &) const {}
  // Inserts from the caller's datum; frees an adopted block.
  FUNDO_NODISCARD MgErr Take(void *datum, DataOwnership mode, Element *out, bool) const {
    *out = FromDatum(datum);
    // The value is read out before an adopted block is disposed, since that block is the datum
    // itself.
    return mode == kDataAdopt ? DSDisposePtr(static_cast<UPtr>(datum)) : mgNoErr;
  }
  void Drop(void *, DataOwnership) const {}
  uint32_t FlatSize(VXDataWriter *, Element const &) const { return sizeof(T); }
  // Writes exactly sizeof(T) bytes through the unsigned writer of that width; the cast keeps a
  // signed value's bit pattern. Example: int16_t -1 goes out through WriteU16 as 0xFFFF.
  void Write(VXDataWriter *w, Element const &e) const {
    if constexpr (sizeof(T) == 1) {
      w->WriteU8(static_cast<uint8_t>(e));
    } else if constexpr (sizeof(T) == 2) {
      w->WriteU16(static_cast<uint16_t>(e));
    } else if constexpr (sizeof(T) == 4) {
      w->WriteU32(static_cast<uint32_t>(e));
    } else {
      w->WriteU64(static_cast<uint64_t>(e));
    }
  }
  // Mirrors Write. The result is the reader's error state, so a failed read is reported even after
  // a value has been stored into out.
  FUNDO_NODISCARD MgErr Read(VXDataReader *r, Element *out) const {
    if constexpr (sizeof(T) == 1) {
      *out = static_cast<T>(r->ReadU8());
    } else if constexpr (sizeof(T) == 2) {
      *out = static_cast<T>(r->ReadU16());
    } else if constexpr (sizeof(T) == 4) {
      *out = static_cast<T>(r->ReadU32());
    } else {
      *out = static_cast<T>(r->ReadU64());
    }
    return r->GetError();
  }
  int32_t Verify(Element const &, VXContext const *) const { return 0; }
  TriStateCompareFunctor *GetFunctor() const {
    static Functor functor;
    return &functor;
  }
  // Plain elements own nothing: the host is never asked about them.
  TDR ElementType() const { return TDR(); }
  // Makes GSetOf skip the mode check, drop duplicates without Drop, skip host size queries, and
  // transform by building a fresh tree.
  bool plain = true;
};

// Strings, held as owned handles; null equals empty.
struct LStrPolicy {
  using Element = LStrHandle;
  // All string ordering goes through LStrOrder, the same function maps use, so sets and maps order
  // strings alike.
  static int32_t Order(LStrHandle a, LStrHandle b) { return vantrix_internal::LStrOrder(a, b); }
  struct Less {
    bool operator()(LStrHandle a, LStrHandle b) const { return Order(a, b) < 0; }
  };
  struct Functor : TriStateCompareFunctor {
    int32_t operator()(void const *a, void const *b) const override {
      LStrHandle x, y;
      std::memcpy(&x, a, sizeof x);
      std::memcpy(&y, b, sizeof y);
      return Order(x, y);
    }
  };
  // Fixed charges used in memory reports.
  static constexpr int32_t kObjectBytes = 20;
  static constexpr int32_t kElementBytes = 8;

  Less MakeLess() const { return Less(); }
  // The set stores the handle itself; the datum is the address of that handle in the node.
  void *Datum(Element const &e) const { return const_cast<Element *>(&e); }
  Element FromDatum(void const *datum) const {
    LStrHandle h;
    std::memcpy(&h, datum, sizeof h);
    return h;
  }
  // A null handle copies to null without allocating.
  FUNDO_NODISCARD MgErr Copy(Element const &from, Element *to) const {
    *to = nullptr;
    if (!from) return mgNoErr;
    UHandle h = nullptr;
    MgErr err = DSCopyHandle(&h, reinterpret_cast<UHandle>(from));
    *to = reinterpret_cast<LStrHandle>(h);
    return err;
  }
  // Leaves e null after freeing it.
  void Release(Element &e) const {
    if (e) DSDisposeHandle(reinterpret_cast<UHandle>(e));
    e = nullptr;
  }
  // Copy mode duplicates the string; exchange and adopt take the caller's handle. Insert calls
  // this only for elements not yet held, so present is false on those calls.
  FUNDO_NODISCARD MgErr Take(void *datum, DataOwnership mode, Element *out, bool present) const {
    LStrHandle h = FromDatum(datum);
    if (mode == kDataCopy) return Copy(h, out);
    // Exchange and adopt take the caller's handle and leave null behind.
    *out = h;
    LStrHandle none = nullptr;
    if (!present || mode == kDataAdopt) std::memcpy(datum, &none, sizeof none);
    return mgNoErr;
  }
  // Only an adopted handle is freed; under copy and exchange the handle stays with the caller.
  void Drop(void *datum, DataOwnership mode) const {
    if (mode != kDataAdopt) return;
    LStrHandle h = FromDatum(datum);
    if (h) DSDisposeHandle(reinterpret_cast<UHandle>(h));
    LStrHandle none = nullptr;
    std::memcpy(datum, &none, sizeof none);
  }
  // Size, write, read and verify all go through the string type's implementation, with the element
  // slot as the datum.
  uint32_t FlatSize(VXDataWriter *w, Element const &e) const {
    return GetStringTD().GetImpRaw()->FlatDataSize(w, &e);
  }
  void Write(VXDataWriter *w, Element const &e) const { w->WriteData(GetStringTD(), &e, 1); }
  // The slot is cleared before the string type reads into it, and the string type's error code is
  // returned.
  FUNDO_NODISCARD MgErr Read(VXDataReader *r, Element *out) const {
    *out = nullptr;
    int32_t err = 0;
    GetStringTD().GetImpRaw()->ReadData(r, out, 1, &err);
    return err;
  }
  int32_t Verify(Element const &e, VXContext const *context) const {
    return GetStringTD().GetImpRaw()->VerifyData(&e, context);
  }
  TriStateCompareFunctor *GetFunctor() const {
    static Functor functor;
    return &functor;
  }
  TDR ElementType() const { return GetStringTD(); }
  bool plain = false;
};

// Anything else, as data blocks through a dispatch table.
struct GenericPolicy {
  using Element = void *;
  // Dispatch table for the element type; the set holds one counted reference to it.
  GDataDispatchTable *table = nullptr;
  struct Less {
    GDataDispatchTable *table;
    // Elements are data block pointers compared through the table.
    bool operator()(void *a, void *b) const { return table->LessThan(a, b); }
  };
  static constexpr int32_t kObjectBytes = 24;
  static constexpr int32_t kElementBytes = 8;

  Less MakeLess() const { return Less{table}; }
  // An element is already a pointer to its data block, so the datum is that pointer.
  void *Datum(Element const &e) const { return e; }
  Element FromDatum(void const *datum) const { return const_cast<void *>(datum); }
  FUNDO_NODISCARD MgErr Copy(Element const &from, Element *to) const {
    *to = nullptr;
    if (MgErr err = table->AllocateAndInflate(to)) return err;
    return table->CopyData(from, *to);
  }
  void Release(Element &e) const { table->DeflateAndDeallocate(&e); }
  FUNDO_NODISCARD MgErr Take(void *datum, DataOwnership mode, Element *out, bool) const {
    *out = nullptr;
    // MakeOwnedCopy applies the mode to turn the caller's block into one the set owns.
    return table->MakeOwnedCopy(datum, out, mode);
  }
  void Drop(void *datum, DataOwnership mode) const {
    // Only adopted blocks are freed; other blocks stay with the caller.
    if (mode == kDataAdopt) table->DeflateAndDeallocate(&datum);
  }
  uint32_t FlatSize(VXDataWriter *w, Element const &e) const {
    return table->GetTD().GetImpRaw()->FlatDataSize(w, e);
  }
  void Write(VXDataWriter *w, Element const &e) const { w->WriteData(TDR(table->GetTD().GetImp(), 1), e, 1); }
  // Allocates a block and reads into it; on a read error the block is freed before the error is
  // returned.
  FUNDO_NODISCARD MgErr Read(VXDataReader *r, Element *out) const {
    *out = nullptr;
    if (MgErr err = table->AllocateAndInflate(out)) return err;
    int32_t err = 0;
    table->GetTD().GetImpRaw()->ReadData(r, *out, 1, &err);
    if (err != 0) table->DeflateAndDeallocate(out);
    return err;
  }
  int32_t Verify(Element const &e, VXContext const *context) const {
    return table->GetTD().GetImpRaw()->VerifyData(e, context);
  }
  TriStateCompareFunctor *GetFunctor() const { return table->GetCompareFunctor(); }
  TDR ElementType() const { return TDR(table->GetTD().GetImp(), 1); }
  bool plain = false;
};

// ---- the set ------------------------------------------------------------------------------

template <class Policy>
class GSetOf : public GSet {
 public:
  using Element = typename Policy::Element;
  using Tree = std::set<Element, typename Policy::Less>;

  // The comparator is built from policy_, which is declared before tree_ and so is already
  // initialized. For the generic policy, the comparator keeps the table pointer.
  GSetOf(VXContext const *context, Policy policy)
      : GSet(context), policy_(policy), tree_(policy_.MakeLess()) {}
  // Only the generic policy holds a counted table reference. Clear frees the elements before that
  // reference is released.
  ~GSetOf() override {
    Clear();
    if constexpr (std::is_same_v<Policy, GenericPolicy>) GDataDispatchTable::DecrementRefCount(policy_.table);
  }

  uint32_t Size() const override { return static_cast<uint32_t>(tree_.size()); }
  bool IsEmpty() const override { return tree_.empty(); }

  // Copies the policy and, for the generic form, takes an extra table reference before
  // construction, because the new set's destructor releases one; the reference is returned if
  // allocation fails. A copy whose filling fails is deleted, which frees its partial contents.
  GSet *Clone() const override {
    Policy policy = policy_;
    if constexpr (std::is_same_v<Policy, GenericPolicy>) GDataDispatchTable::IncrementRefCount(policy.table);
    auto *copy = new (std::nothrow) GSetOf(context_, policy);
    if (!copy) {
      if constexpr (std::is_same_v<Policy, GenericPolicy>) GDataDispatchTable::DecrementRefCount(policy.table);
      return nullptr;
    }
    if (copy->CopyFrom(*this) != mgNoErr) {
      delete copy;
      return nullptr;
    }
    return copy;
  }

  // Deep-copies each element through the policy. The source must be the same GSetOf
  // specialization, as the static_cast assumes. Elements copied before a failure stay in this set.
  // Inserts are hinted at the end because the source is already ordered.
  FUNDO_NODISCARD MgErr CopyFrom(GSet const &source) override {
    auto const &other = static_cast<GSetOf const &>(source);
    if (&other == this) return mgNoErr;
    Clear();
    try {
      for (Element const &e : other.tree_) {
        Element copy{};
        if (MgErr err = policy_.Copy(e, &copy)) return err;
        tree_.insert(tree_.end(), copy);
      }
    } catch (...) {
      return mFullErr;
    }
    return mgNoErr;
  }

  // Orders by context address unless skipped, then by size, then by the first differing element in
  // tree order; equalityOnly reports any difference as 1. Example: {1,2} against {1,3} gives -1.
  int32_t Compare(GSet const &source, bool equalityOnly, bool skipContextCheck) const override {
    auto const &other = static_cast<GSetOf const &>(source);
    if (!skipContextCheck && context_ != other.context_)
      return reinterpret_cast<uintptr_t>(context_) < reinterpret_cast<uintptr_t>(other.context_) ? -1 : 1;
    if (tree_.size() != other.tree_.size()) return equalityOnly ? 1 : (tree_.size() < other.tree_.size() ? -1 : 1);
    auto less = tree_.key_comp();
    for (auto x = tree_.begin(), y = other.tree_.begin(); x != tree_.end(); ++x, ++y) {
      if (less(*x, *y) || less(*y, *x)) {
        if (equalityOnly) return 1;
        return less(*x, *y) ? -1 : 1;
      }
    }
    return 0;
  }

  // Plain sets accept any mode. Other sets return mgNoErr without change when the mode lies
  // outside kDataCopy through kDataAdopt. An element already present is kept as is; the caller's
  // datum is freed only under adopt.
  FUNDO_NODISCARD MgErr Insert(void *elementDatum, DataOwnership mode, bool *alreadyPresent) override {
    if (!policy_.plain && (mode < kDataCopy || mode > kDataAdopt)) return mgNoErr;
    try {
      // For generic sets the probe is the caller's block itself, compared through the table
      // without taking ownership of it.
      Element probe = policy_.FromDatum(elementDatum);
      bool present = tree_.find(probe) != tree_.end();
      if (alreadyPresent) *alreadyPresent = present;
      if (present) {
        if (policy_.plain) return mode == kDataAdopt ? DSDisposePtr(static_cast<UPtr>(elementDatum)) : mgNoErr;
        policy_.Drop(elementDatum, mode);
        return mgNoErr;
      }
      Element owned{};
      if (MgErr err = policy_.Take(elementDatum, mode, &owned, present)) return err;
      // Take has already moved or copied ownership, so the set now owns the inserted element.
      tree_.insert(owned);
      return mgNoErr;
    } catch (...) {
      return mFullErr;
    }
  }

  // The element is copied out before erase destroys its node, then freed through the policy.
  void Remove(void const *elementDatum, bool *notFound) override {
    auto at = tree_.find(policy_.FromDatum(elementDatum));
    if (notFound) *notFound = at == tree_.end();
    if (at == tree_.end()) return;
    Element e = *at;
    tree_.erase(at);
    policy_.Release(e);
  }

  // Elements are copied out first because mutation can change their order. Plain sets mutate
  // copies into a fresh tree, which is swapped in only if every mutation succeeds, so an error
  // leaves the set unchanged. Other sets are emptied and rebuilt.
  FUNDO_NODISCARD MgErr Transform(GElementMutator &mutator, bool *merged) override {
    if (merged) *merged = false;
    if (tree_.empty()) return mgNoErr;
    std::vector<Element> taken;
    try {
      taken.assign(tree_.begin(), tree_.end());
    } catch (...) {
      return mFullErr;
    }
    if (policy_.plain) {
      Tree fresh(policy_.MakeLess());
      for (Element e : taken) {
        if (MgErr err = mutator.Mutate(&e)) return err;
        if (!fresh.insert(e).second && merged) *merged = true;
      }
      tree_.swap(fresh);
      return mgNoErr;
    }
    // From here the elements are held only through taken; each one is either reinserted or
    // released.
    tree_.clear();
    MgErr result = mgNoErr;
    for (size_t i = 0; i < taken.size(); ++i) {
      Element e = taken[i];
      // Once one mutation fails, result carries that error, and every later element skips mutation
      // and is released; elements reinserted earlier remain. The mutator gets the datum of the
      // local copy e, so a string handle it replaces is the one that gets inserted.
      MgErr err = result == mgNoErr ? mutator.Mutate(policy_.Datum(e)) : result;
      if (err != mgNoErr) {
        // Storage that cannot go back is released, never leaked.
        result = err;
        policy_.Release(e);
        continue;
      }
      // On a collision, the element already in the tree is kept and the later one is freed.
      if (!tree_.insert(e).second) {
        if (merged) *merged = true;
        policy_.Release(e);
      }
    }
    return result;
  }

  // Elements in a std::set are const, so each is copied into a mutable value for Release; the tree
  // is cleared afterwards.
  void Clear() override {
    for (Element const &e : tree_) {
      Element owned = e;
      policy_.Release(owned);
    }
    tree_.clear();
  }

  // Measures, then clears, and returns the bytes just freed; the set object's fixed size is left
  // out when includeObject is false.
  int32_t DeflateContents(bool includeObject) override {
    int32_t blocks = 0, bytes = 0;
    GetMemoryUsage(&blocks, &bytes);
    if (!includeObject) bytes -= Policy::kObjectBytes;
    Clear();
    return bytes;
  }

  // Counts one block per element plus one, and kElementBytes per element plus kObjectBytes, plus
  // host-reported extras for non-plain sets. Example: three int32_t elements give 4 blocks and
  // 3*12+16 = 52 bytes.
  void GetMemoryUsage(int32_t *blocks, int32_t *bytes) const override {
    int32_t n = static_cast<int32_t>(tree_.size());
    // What elements own beyond their fixed size only the host knows.
    uint32_t extraBlocks = 0, extraBytes = 0;
    if (!policy_.plain)
      if (VXCompleteDataSizeProc proc = GetCompleteDataSizeProc()) {
        TDR type = policy_.ElementType();
        // The fixed size of one element, passed to the host procedure; it is 0 when the type has
        // no implementation.
        int32_t size = type.GetImpRaw() ? type.GetImpRaw()->DataSizeCore(nullptr) : 0;
        for (Element const &e : tree_) {
          uint32_t c = 0, b = 0;
          proc(policy_.Datum(e), size, type, &c, &b);
          extraBlocks += c;
          extraBytes += b;
        }
      }
    if (blocks) *blocks = n + 1 + static_cast<int32_t>(extraBlocks);
    if (bytes) *bytes = n * Policy::kElementBytes + Policy::kObjectBytes + static_cast<int32_t>(extraBytes);
  }

  // A generic lookup compares the caller's block through the table; a string lookup compares the
  // handle read from the datum.
  bool Contains(void const *elementDatum) const override {
    return tree_.find(policy_.FromDatum(elementDatum)) != tree_.end();
  }

  // Both datums point into the set's own storage; each is null when the set is empty.
  void GetFirstAndLast(void **first, void **last) const override {
    if (first) *first = tree_.empty() ? nullptr : policy_.Datum(*tree_.begin());
    if (last) *last = tree_.empty() ? nullptr : policy_.Datum(*tree_.rbegin());
  }

  // An iterator is a heap-allocated const_iterator behind a void*, starting at the first element.
  // It must be freed with DeleteIterator, and erasing the element it points at invalidates it.
  FUNDO_NODISCARD MgErr NewIterator(void **iterator) const override {
    if (!iterator) return mgNoErr;
    *iterator = new (std::nothrow) typename Tree::const_iterator(tree_.begin());
    return *iterator ? mgNoErr : mFullErr;
  }
  void DeleteIterator(void **iterator) const override {
    if (!iterator || !*iterator) return;
    delete static_cast<typename Tree::const_iterator *>(*iterator);
    *iterator = nullptr;
  }
  void ResetIterator(void *iterator) const override { Cell(iterator) = tree_.begin(); }
  void AdvanceIterator(void *iterator) const override {
    if (Cell(iterator) != tree_.end()) ++Cell(iterator);
  }
  bool IteratorAtEnd(void *iterator) const override { return Cell(iterator) == tree_.end(); }
  void *IteratorElement(void *iterator) const override {
    return Cell(iterator) == tree_.end() ? nullptr : policy_.Datum(*Cell(iterator));
  }
  // Returns the current element's datum and advances, or returns atEnd once the iterator is
  // exhausted.
  void *NextElement(void *iterator, void *atEnd) const override {
    if (Cell(iterator) == tree_.end()) return atEnd;
    void *datum = policy_.Datum(*Cell(iterator));
    ++Cell(iterator);
    return datum;
  }

  uint32_t FlatDataSize(VXDataWriter *writer) const override {
    uint32_t total = 0;
    for (Element const &e : tree_) total += policy_.FlatSize(writer, e);
    return total;
  }

  // Stops at the first writer error.
  void WriteElements(VXDataWriter *writer) const override {
    for (Element const &e : tree_) {
      if (writer->GetError() != 0) return;
      policy_.Write(writer, e);
    }
  }

  // Reads count elements. A repeated element is freed and ends the read with kDuplicateSetElement,
  // and a read error returns at once. Elements inserted before either stay in the set.
  FUNDO_NODISCARD MgErr ReadElements(VXDataReader *reader, int32_t count) override {
    try {
      for (int32_t i = 0; i < count; ++i) {
        Element e{};
        if (MgErr err = policy_.Read(reader, &e)) return err;
        if (!tree_.insert(e).second) {
          policy_.Release(e);
          return kDuplicateSetElement;
        }
      }
    } catch (...) {
      return mFullErr;
    }
    return reader->GetError();
  }

  // ORs every element's verification code; the result is always 0 for plain sets.
  int32_t VerifyData(VXContext const *context) const override {
    int32_t found = 0;
    for (Element const &e : tree_) found |= policy_.Verify(e, context);
    return found;
  }

  TriStateCompareFunctor *GetCompareFunctor() const override { return policy_.GetFunctor(); }

 private:
  // Reinterprets an opaque cell made by NewIterator or IteratorFactory.
  static typename Tree::const_iterator &Cell(void *iterator) {
    return *static_cast<typename Tree::const_iterator *>(iterator);
  }

  Policy policy_;
  Tree tree_;
};

// Plain sets hold no table, so creation can fail only through allocation, which yields null.
template <class T>
GSet *NewPlain(VXContext const *context) {
  return new (std::nothrow) GSetOf<PlainPolicy<T>>(context, PlainPolicy<T>());
}

// Iterator cells made without a set: the same cell type the set of the
// specialization makes, left unpositioned until the set resets it.
template <class Policy>
void *NewCell() {
  // IteratorUnfactory must receive the same specialization, so that the cell is deleted as the
  // type it was made as.
  return new (std::nothrow) typename GSetOf<Policy>::Tree::const_iterator();
}

template <class Policy>
void FreeCell(void **iterator) {
  // Deletes the cell as its real type and nulls the caller's pointer; deleting a null cell does
  // nothing.
  delete static_cast<typename GSetOf<Policy>::Tree::const_iterator *>(*iterator);
  *iterator = nullptr;
}

// Shared fatal report for the two iterator factories.
void SpecNotImplemented(char const *text, StdSetSpecialization spec) {
  FUNDO_DEBUG_REPORT_PARTS(kDebugFatal, kIdSetSpec, text, static_cast<int32_t>(spec));
}

}  // namespace

// Strings are checked first, then refnums: a refnum with no data shape and a 4-byte size is held
// as a uint32_t, and any other refnum generically. Integer type codes map to their plain sets.
// Everything else, including a type with no implementation, is generic.
StdSetSpecialization GSet::FindSpecialization(TDR const &elementType) {
  if (elementType.IsString()) return kSetLStrHandle;
  TDImp const *imp = elementType.GetImpRaw();
  if (!imp) return kSetGeneric;
  if (imp->IsRefnum())
    return imp->DataShapeCore(1) == kDataShapeNone && imp->DataSizeCore(nullptr) == 4 ? kSetUInt32 : kSetGeneric;
  switch (elementType.GetTypeCode()) {
    case TDCode::kInt8: return kSetInt8;
    case TDCode::kInt16: return kSetInt16;
    case TDCode::kInt32: return kSetInt32;
    case TDCode::kInt64: return kSetInt64;
    case TDCode::kUInt8: return kSetUInt8;
    case TDCode::kUInt16: return kSetUInt16;
    case TDCode::kUInt32: return kSetUInt32;
    case TDCode::kUInt64: return kSetUInt64;
    default: return kSetGeneric;
  }
}

// Builds the requested or detected specialization. Only the generic form needs a dispatch table;
// the set receives that one reference, which is released if allocation fails. Unsupported values
// are reported as fatal and yield null.
GSet *GSet::Factory(StdSetSpecialization spec, TDR const &elementType, VXContext const *context,
                    GDataDispatchGenProcs *procs) {
  if (spec == kSetFindSpecialization) spec = FindSpecialization(elementType);
  switch (spec) {
    case kSetGeneric: {
      GDataDispatchTable *table = GDataDispatchTable::Factory(elementType, procs);
      if (!table) return nullptr;
      GenericPolicy policy;
      policy.table = table;
      GSet *set = new (std::nothrow) GSetOf<GenericPolicy>(context, policy);
      if (!set) GDataDispatchTable::DecrementRefCount(table);
      return set;
    }
    case kSetLStrHandle: return new (std::nothrow) GSetOf<LStrPolicy>(context, LStrPolicy());
    case kSetInt64: return NewPlain<int64_t>(context);
    case kSetUInt64: return NewPlain<uint64_t>(context);
    case kSetInt32: return NewPlain<int32_t>(context);
    case kSetUInt32: return NewPlain<uint32_t>(context);
    case kSetInt16: return NewPlain<int16_t>(context);
    case kSetUInt16: return NewPlain<uint16_t>(context);
    case kSetInt8: return NewPlain<int8_t>(context);
    case kSetUInt8: return NewPlain<uint8_t>(context);
    default: {
      FUNDO_DEBUG_REPORT_PARTS(kDebugFatal, kIdSetSpec, "Set specialization not implemented in Factory ",
                               static_cast<int32_t>(spec));
      return nullptr;
    }
  }
}

// Makes an iterator cell without a set. It resolves the specialization the same way Factory does,
// so the cell type matches the one the set's iterators use.
void *GSet::IteratorFactory(StdSetSpecialization spec, TDR const &elementType) {
  if (spec == kSetFindSpecialization) spec = FindSpecialization(elementType);
  switch (spec) {
    case kSetGeneric: return NewCell<GenericPolicy>();
    case kSetLStrHandle: return NewCell<LStrPolicy>();
    case kSetInt64: return NewCell<PlainPolicy<int64_t>>();
    case kSetUInt64: return NewCell<PlainPolicy<uint64_t>>();
    case kSetInt32: return NewCell<PlainPolicy<int32_t>>();
    case kSetUInt32: return NewCell<PlainPolicy<uint32_t>>();
    case kSetInt16: return NewCell<PlainPolicy<int16_t>>();
    case kSetUInt16: return NewCell<PlainPolicy<uint16_t>>();
    case kSetInt8: return NewCell<PlainPolicy<int8_t>>();
    case kSetUInt8: return NewCell<PlainPolicy<uint8_t>>();
    default: SpecNotImplemented("Set specialization not implemented in IteratorFactory ", spec); return nullptr;
  }
}

// Frees a cell made by IteratorFactory; spec must resolve to the same specialization used to make
// it. A null pointer-to-cell is ignored.
void GSet::IteratorUnfactory(StdSetSpecialization spec, TDR const &elementType, void **iterator) {
  if (!iterator) return;
  if (spec == kSetFindSpecialization) spec = FindSpecialization(elementType);
  switch (spec) {
    case kSetGeneric: FreeCell<GenericPolicy>(iterator); return;
    case kSetLStrHandle: FreeCell<LStrPolicy>(iterator); return;
    case kSetInt64: FreeCell<PlainPolicy<int64_t>>(iterator); return;
    case kSetUInt64: FreeCell<PlainPolicy<uint64_t>>(iterator); return;
    case kSetInt32: FreeCell<PlainPolicy<int32_t>>(iterator); return;
    case kSetUInt32: FreeCell<PlainPolicy<uint32_t>>(iterator); return;
    case kSetInt16: FreeCell<PlainPolicy<int16_t>>(iterator); return;
    case kSetUInt16: FreeCell<PlainPolicy<uint16_t>>(iterator); return;
    case kSetInt8: FreeCell<PlainPolicy<int8_t>>(iterator); return;
    case kSetUInt8: FreeCell<PlainPolicy<uint8_t>>(iterator); return;
    default: SpecNotImplemented("Set specialization not implemented in IteratorUnfactory ", spec); return;
  }
}
