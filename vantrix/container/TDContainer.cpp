// vantrix/container/TDContainer.cpp - element storage, identity and walks of containers.
#include "vantrix/container/TDContainer.h"

#include <cstring>
#include <new>
#include <string>

#include "fundo/debug/DebugStream.h"
#include "vantrix/descriptor/TDAttribute.h"
#include "vantrix/internal/DebugLines.h"

namespace {

// Identifiers passed with debug reports: this one tags an append of a null descriptor, the next
// tags a set of one, and the third tags every line that container printing emits.
constexpr uint32_t kIdAppendInvalid = 0xED37BDBFu;
constexpr uint32_t kIdSetInvalid = 0x33CFB639u;
constexpr uint32_t kIdContainerPrint = 0x7D440001u;

// Clips the caller's prefix through the internal helper, so nested prints build on a string of
// bounded length.
std::string Bounded(unsigned char const *prefix) { return vantrix_internal::BoundedPrefix(prefix); }

void ContainerLine(std::string const &text) { vantrix_internal::DebugLine(text, kIdContainerPrint); }

// The pointer is valid only while s is alive and unchanged, so callers pass named locals, or
// temporaries used within the same full expression.
unsigned char const *U(std::string const &s) { return reinterpret_cast<unsigned char const *>(s.c_str()); }

// A traversal result of -1 becomes kTraverseContinue before it is passed up to the caller; every
// other value is returned unchanged.
TDTraverseValue Unskipped(TDTraverseValue v) { return static_cast<int32_t>(v) == -1 ? kTraverseContinue : v; }

}  // namespace

// A checked-in imp is shared as it is. Any other imp is copied through CloneOrCheckOut, so the
// container never aliases a descriptor the caller can still write. Callers report a null result as
// mFullErr, or as mgArgErr when the handle itself was null.
TDImpPtr HeldForm(TD const &element) {
  TDImpPtr const &imp = element.GetImp();
  if (!imp) return TDImpPtr();
  if (imp->IsReadOnlyTD()) return imp;
  return imp->CloneOrCheckOut();
}

// ---- single ----

TDSingleContainerImp::TDSingleContainerImp(TDImpPtr const &element, TDNameImpPtr const &name,
                                           TDTypedefImpPtr const &typedefImp)
    : TDContainerImp(name, typedefImp), element_(element) {}

// Adds the element's hash to the base hash with wrapping unsigned arithmetic; an empty container
// hashes as the base alone.
int32_t TDSingleContainerImp::ComputeHashValue() const {
  uint32_t h = static_cast<uint32_t>(TDImp::ComputeHashValue());
  if (element_) h += static_cast<uint32_t>(element_->GetHashValue());
  return static_cast<int32_t>(h);
}

// The static_cast below assumes that a nonzero base result means other is also a single container.
int32_t TDSingleContainerImp::IsSameAs(TDImp const &other) const {
  if (&other == this) return 1;
  if (!TDImp::IsSameAs(other)) return 0;
  auto const &o = static_cast<TDSingleContainerImp const &>(other);
  // Both empty counts as the same, and one empty counts as different. Otherwise a shared element
  // pointer matches without a deep comparison.
  if (static_cast<bool>(element_) != static_cast<bool>(o.element_)) return 0;
  return !element_ || element_.get() == o.element_.get() || element_->IsSameAs(*o.element_);
}

// Fills a copy made by the base: its element becomes a private copy of this one's, so writing
// through the copy never touches this container's element.
void TDSingleContainerImp::MemberCloneOrCheckOut(TDImpPtr &target) const {
  if (!target) return;
  TDImp::MemberCloneOrCheckOut(target);
  auto *t = static_cast<TDSingleContainerImp *>(target.get());
  t->element_ = element_ ? element_->CloneOrCheckOut() : TDImpPtr();
  // A copy is as deep as its source; only records read from a stream are held to the limit.
  static_cast<void>(t->NoteElementDepth(t->element_.get()));
  t->InvalidateHash();
}

// Mirrors MemberCloneOrCheckOut, but the target ends up holding the checked-in form of the
// element.
void TDSingleContainerImp::MemberCheckIn(TDImpPtr &target) const {
  if (!target) return;
  TDImp::MemberCheckIn(target);
  auto *t = static_cast<TDSingleContainerImp *>(target.get());
  t->element_ = element_ ? element_->CheckIn() : TDImpPtr();
  // A copy is as deep as its source; only records read from a stream are held to the limit.
  static_cast<void>(t->NoteElementDepth(t->element_.get()));
  t->InvalidateHash();
}

// Orders containers by their elements, and any kind other than a single container counts as empty.
// Example: holding an element against an empty one returns 1 - 0 = 1, and two empty ones return 0.
int32_t TDSingleContainerImp::CompareForSorting(TDImp const *other) const {
  auto const *o = other && other->IsSingleContainer() ? static_cast<TDSingleContainerImp const *>(other) : nullptr;
  TDImp const *a = element_.get();
  TDImp const *b = o ? o->element_.get() : nullptr;
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  return a->CompareForSortingCommon(b);
}

// Lossless only between two single containers whose elements are both present and convert
// losslessly; an empty side is never lossless.
bool TDSingleContainerImp::ConversionIsLossless(TDImp const *other) const {
  if (!other || !other->IsSingleContainer()) return false;
  auto const *o = static_cast<TDSingleContainerImp const *>(other);
  if (!element_ || !o->element_) return false;
  return element_->ConversionIsLossless(o->element_.get());
}

// Visits this node first, and a stop or a replacement for this node ends the walk here. Otherwise,
// unless shouldRecurse refuses, it walks the element. Any replacement produced for the element is
// stored in its place, even though the method is const.
TDTraverseValue TDSingleContainerImp::TraverseTD(TDVisitFunction visit, void *data,
                                                 TDShouldRecurseFunction shouldRecurse,
                                                 TDImpPtr *replacement) const {
  TDImpPtr self(const_cast<TDSingleContainerImp *>(this));
  TDTraverseValue r = TDTraverseVisit(visit, this, data, replacement);
  if (r != kTraverseContinue || (replacement && *replacement)) return Unskipped(r);
  if ((shouldRecurse && !shouldRecurse(self, data)) || !element_) return kTraverseContinue;
  TDImpPtr fresh;
  TDTraverseValue e = element_->TraverseTD(visit, data, shouldRecurse, &fresh);
  // HeldForm keeps a checked-in replacement shared and copies a writable one before StoreEltTD
  // stores it.
  if (fresh) const_cast<TDSingleContainerImp *>(this)->StoreEltTD(HeldForm(TD(fresh, 1)));
  return Unskipped(e);
}

// Prints the element inside braces at the same prefix, or a NULL line, then the base fields.
void TDSingleContainerImp::PrintDebugStr(unsigned char const *prefix) const {
  std::string p = Bounded(prefix);
  ContainerLine(p + "element = {");
  if (element_) {
    element_->PrintDebugStr(U(p));
  } else {
    ContainerLine(p + "\tNULL");
  }
  ContainerLine(p + "\t}");
  TDImp::PrintDebugStr(U(p));
}

namespace {

// A shared descriptor never changes: only a private one is mutated.
int32_t MutateHeld(TDImpPtr *held, int32_t mode) {
  // Returns 0 for no pointer, a null imp or a read-only imp. Otherwise the imp's own
  // MutateBooleanTD may replace *held, and its result is returned.
  if (!held || !*held || (*held)->IsReadOnlyTD()) return 0;
  return (*held)->MutateBooleanTD(held, mode);
}

}  // namespace

// Mutates a local copy of the element pointer, so this container's element_ is never reassigned. A
// change is set on *target only when *target is a single container.
MgErr TDSingleContainerImp::MutateBooleanTD(TDImpPtr *target, int32_t mode) const {
  TDImpPtr element = element_;
  int32_t changed = MutateHeld(&element, mode);
  if (changed && target && *target && (*target)->IsSingleContainer())
    // Only exhausted memory fails here, and the target then keeps its old element.
    static_cast<void>(static_cast<TDSingleContainerImp *>(target->get())->SetEltTD(TDW(element, 1)));
  return changed;
}

// Edits the elements of *target, not of this container. Each private element is mutated through a
// local pointer and written back at the same index, and read-only elements are left as they are.
MgErr TDMultiContainerImp::MutateBooleanTD(TDImpPtr *target, int32_t mode) const {
  if (!target || !*target || !(*target)->IsMultiContainer()) return 0;
  auto *held = static_cast<TDMultiContainerImp *>(target->get());
  int32_t changed = 0;
  for (uint32_t i = 0; i < held->GetNumElts(); ++i) {
    TDImpPtr element = held->GetEltTDNoCopy(i);
    if (MutateHeld(&element, mode)) {
      (void)held->ReplaceEltTDAt(TDW(element, 1), i);  // i < GetNumElts(), the only refusal
      changed = 1;
    }
  }
  return changed;
}

// The hash is dropped before validation, so even a refused call clears it.
MgErr TDSingleContainerImp::SetEltTD(TD const &element) {
  InvalidateHash();
  if (element.IsNull()) {
    FUNDO_DEBUG_REPORT(kDebugLevel2, kIdSetInvalid, "Trying to set an invalid TD to a TDSingleContainer");
    return mgArgErr;
  }
  TDImpPtr held = HeldForm(element);
  if (!held) return mFullErr;
  StoreEltTD(held);
  return mgNoErr;
}

// Stores without checks. The depth only rises, so replacing a deep element with a shallow one
// leaves GetNestingDepth unchanged.
void TDSingleContainerImp::StoreEltTD(TDImpPtr const &element) {
  InvalidateHash();
  element_ = element;
  // Only records read from a stream are held to the nesting limit (ConstructTD checks it).
  static_cast<void>(NoteElementDepth(element.get()));
}

void TDSingleContainerImp::CloneOrCheckOutEltTD(TDImpPtr &out) const {
  out = element_ ? element_->CloneOrCheckOut() : TDImpPtr();
}

// Clearing stores null. DepthOf(null) is 0, so depth_ is at least 1 afterward.
void TDSingleContainerImp::RemoveEltTD() { StoreEltTD(TDImpPtr()); }

// ---- multi ----

TDMultiContainerImp::TDMultiContainerImp(TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp)
    : TDContainerImp(name, typedefImp) {}

// Folds the elements in order as h = rotl(h + hash_i, i), so the same elements in another order
// hash differently. Example with two elements: rotl(rotl(base + h0, 0) + h1, 1). A null slot is
// skipped but still uses up its index.
int32_t TDMultiContainerImp::ComputeHashValue() const {
  uint32_t h = static_cast<uint32_t>(TDImp::ComputeHashValue());
  for (size_t i = 0; i < elements_.size(); ++i) {
    if (elements_[i]) h = RotateLeft(h + static_cast<uint32_t>(elements_[i]->GetHashValue()), static_cast<uint32_t>(i));
  }
  return static_cast<int32_t>(h);
}

// Equal only when the lengths match and, index by index, both slots are null, hold the same
// pointer, or hold elements that are IsSameAs.
int32_t TDMultiContainerImp::IsSameAs(TDImp const &other) const {
  if (&other == this) return 1;
  if (!TDImp::IsSameAs(other)) return 0;
  auto const &o = static_cast<TDMultiContainerImp const &>(other);
  if (elements_.size() != o.elements_.size()) return 0;
  for (size_t i = 0; i < elements_.size(); ++i) {
    TDImp const *a = elements_[i].get();
    TDImp const *b = o.elements_[i].get();
    if (!a && !b) continue;
    if (!a || !b) return 0;
    if (a != b && !a->IsSameAs(*b)) return 0;
  }
  return 1;
}

// Rebuilds the target's list from private copies of this list's elements. Null slots are dropped,
// so the copy can be shorter than the source.
void TDMultiContainerImp::MemberCloneOrCheckOut(TDImpPtr &target) const {
  if (!target) return;
  TDImp::MemberCloneOrCheckOut(target);
  auto *t = static_cast<TDMultiContainerImp *>(target.get());
  t->elements_.clear();
  t->elements_.reserve(elements_.size());
  for (auto const &e : elements_) {
    if (!e) continue;
    t->elements_.push_back(e->CloneOrCheckOut());
    // A copy is as deep as its source; only records read from a stream are held to the limit.
    static_cast<void>(t->NoteElementDepth(t->elements_.back().get()));
  }
  t->InvalidateHash();
}

// Same rebuild as MemberCloneOrCheckOut, but each element is stored in its checked-in form.
void TDMultiContainerImp::MemberCheckIn(TDImpPtr &target) const {
  if (!target) return;
  TDImp::MemberCheckIn(target);
  auto *t = static_cast<TDMultiContainerImp *>(target.get());
  t->elements_.clear();
  t->elements_.reserve(elements_.size());
  for (auto const &e : elements_) {
    if (!e) continue;
    t->elements_.push_back(e->CheckIn());
    // A copy is as deep as its source; only records read from a stream are held to the limit.
    static_cast<void>(t->NoteElementDepth(t->elements_.back().get()));
  }
  t->InvalidateHash();
}

// Orders first by element count, then by the first element that differs; a non-multi other counts
// as having no elements. Example: 3 elements against 2 returns 1. When o is null, the loop runs
// only if this list is empty too, so o is never dereferenced.
int32_t TDMultiContainerImp::CompareForSorting(TDImp const *other) const {
  auto const *o = other && other->IsMultiContainer() ? static_cast<TDMultiContainerImp const *>(other) : nullptr;
  uint32_t na = GetNumElts();
  uint32_t nb = o ? o->GetNumElts() : 0;
  if (na != nb) return static_cast<int32_t>(na - nb);
  for (uint32_t i = 0; i < na; ++i) {
    TDImp const *a = elements_[i].get();
    TDImp const *b = o->elements_[i].get();
    if (!a || !b) {
      if (a != b) return (a ? 1 : 0) - (b ? 1 : 0);
      continue;
    }
    if (int32_t r = a->CompareForSortingCommon(b)) return r;
  }
  return 0;
}

// True only when the counts match and every pair is present and lossless; two empty lists are
// lossless.
bool TDMultiContainerImp::ConversionIsLossless(TDImp const *other) const {
  if (!other || !other->IsMultiContainer()) return false;
  auto const *o = static_cast<TDMultiContainerImp const *>(other);
  if (o->GetNumElts() != GetNumElts()) return false;
  for (size_t i = 0; i < elements_.size(); ++i) {
    if (!elements_[i] || !o->elements_[i] || !elements_[i]->ConversionIsLossless(o->elements_[i].get())) return false;
  }
  return true;
}

// Visits this node, then each element in order. A replacement returned for an element is written
// back at its index. The first non-continue result from an element ends the walk, after that
// element's replacement has been stored.
TDTraverseValue TDMultiContainerImp::TraverseTD(TDVisitFunction visit, void *data,
                                                TDShouldRecurseFunction shouldRecurse, TDImpPtr *replacement) const {
  TDImpPtr self(const_cast<TDMultiContainerImp *>(this));
  TDTraverseValue r = TDTraverseVisit(visit, this, data, replacement);
  if (r != kTraverseContinue || (replacement && *replacement)) return Unskipped(r);
  if (shouldRecurse && !shouldRecurse(self, data)) return kTraverseContinue;
  for (uint32_t i = 0; i < GetNumElts(); ++i) {
    TDImpPtr element = elements_[i];
    if (!element) continue;
    TDImpPtr fresh;
    TDTraverseValue e = element->TraverseTD(visit, data, shouldRecurse, &fresh);
    // i is within the elements, the only refusal.
    if (fresh) (void)const_cast<TDMultiContainerImp *>(this)->ReplaceEltTDAt(TD(fresh, 1), i);
    if (e != kTraverseContinue) return Unskipped(e);
  }
  return kTraverseContinue;
}

// Prints the count, then each element inside braces, with the element's own lines one tab deeper.
void TDMultiContainerImp::PrintDebugStr(unsigned char const *prefix) const {
  std::string p = Bounded(prefix);
  ContainerLine(p + "number of elements = " + std::to_string(elements_.size()));
  std::string inner = Bounded(U(p + "\t"));
  for (size_t i = 0; i < elements_.size(); ++i) {
    ContainerLine(p + "\telement " + std::to_string(i) + " = {");
    if (elements_[i]) {
      elements_[i]->PrintDebugStr(U(inner));
    } else {
      ContainerLine(p + "\tNULL");
    }
    ContainerLine(p + "\t\t}");
  }
  TDImp::PrintDebugStr(U(p));
}

// A null descriptor is refused with a level-2 debug report. If the copy or the vector growth
// fails, mFullErr is returned and the list is left unchanged.
MgErr TDMultiContainerImp::AppendEltTD(TD const &element) {
  InvalidateHash();
  if (element.IsNull()) {
    FUNDO_DEBUG_REPORT(kDebugLevel2, kIdAppendInvalid, "Trying to append an invalid TD to a TDMultiContainer");
    return mgArgErr;
  }
  TDImpPtr held = HeldForm(element);
  if (!held) return mFullErr;
  // Only records read from a stream are held to the nesting limit (ConstructTD checks it).
  static_cast<void>(NoteElementDepth(held.get()));
  try {
    elements_.push_back(held);
  } catch (std::bad_alloc const &) {
    return mFullErr;
  }
  return mgNoErr;
}

// index may equal the count, which appends; anything larger is refused. Example: with 3 elements,
// index 3 appends and 4 returns mgArgErr.
MgErr TDMultiContainerImp::InsertEltTDAt(TD const &element, uint32_t index) {
  InvalidateHash();
  if (element.IsNull()) return mgArgErr;
  if (index > elements_.size()) return mgArgErr;
  TDImpPtr held = HeldForm(element);
  if (!held) return mFullErr;
  // Only records read from a stream are held to the nesting limit (ConstructTD checks it).
  static_cast<void>(NoteElementDepth(held.get()));
  try {
    elements_.insert(elements_.begin() + index, held);
  } catch (std::bad_alloc const &) {
    return mFullErr;
  }
  return mgNoErr;
}

// The index must name an existing element. The slot is assigned in place, so only the copy in
// HeldForm can fail.
MgErr TDMultiContainerImp::ReplaceEltTDAt(TD const &element, uint32_t index) {
  InvalidateHash();
  if (element.IsNull()) return mgArgErr;
  if (index >= elements_.size()) return mgArgErr;
  TDImpPtr held = HeldForm(element);
  if (!held) return mFullErr;
  // Only records read from a stream are held to the nesting limit (ConstructTD checks it).
  static_cast<void>(NoteElementDepth(held.get()));
  elements_[index] = held;
  return mgNoErr;
}

// Later elements shift down by one, so any index held across this call may now point at a
// different element.
MgErr TDMultiContainerImp::RemoveEltTD(uint32_t index) {
  InvalidateHash();
  if (index >= elements_.size()) return mgArgErr;
  elements_.erase(elements_.begin() + index);
  return mgNoErr;
}

// Empties the list; depth_ is not lowered.
MgErr TDMultiContainerImp::RemoveAllEltTDs() {
  InvalidateHash();
  elements_.clear();
  return mgNoErr;
}

// Returns a reference to the slot itself, valid only until the list next changes.
TDImpPtr const &TDMultiContainerImp::GetEltTDNoCopy(uint32_t index) const {
  return index < elements_.size() ? elements_[index] : GNullImpPtr();
}

// A slot in range that holds null also yields the null pointer.
void TDMultiContainerImp::CloneOrCheckOutEltTD(TDImpPtr &out, uint32_t index) const {
  if (index >= elements_.size()) {
    out = TDImpPtr();
    return;
  }
  out = elements_[index] ? elements_[index]->CloneOrCheckOut() : GNullImpPtr();
}

// Compares the name, cut to at most 255 bytes, against each element's full name, and the first
// match wins. Example: a 300-byte query matches an element named by its first 255 bytes. Elements
// without a name imp, or whose name cannot be read, are skipped.
int32_t TDMultiContainerImp::GetEltPos(unsigned char const *name) const {
  if (!name) return -1;
  size_t length = std::strlen(reinterpret_cast<char const *>(name));
  if (length > 255) length = 255;
  for (size_t i = 0; i < elements_.size(); ++i) {
    if (!elements_[i]) continue;
    TDNameImpPtr const &n = elements_[i]->GetNameImp();
    if (!n) continue;
    std::string text;
    if (TD(elements_[i], 1).GetName(&text) != mgNoErr) continue;
    if (text.size() == length && std::memcmp(text.data(), name, length) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

// Only grows capacity: a count of zero or less, or one within the current capacity, does nothing.
// std::exception also catches a length_error for an oversized count.
MgErr TDMultiContainerImp::ReserveElementCount(int32_t count) {
  if (count > 0 && static_cast<size_t>(count) > elements_.capacity()) {
    try {
      elements_.reserve(static_cast<size_t>(count));
    } catch (std::exception const &) {
      return mFullErr;
    }
  }
  return mgNoErr;
}

// ---- handles ----

TDR TDRSingleContainer::GetEltTD() const {
  // A read handle onto the stored element itself, not a copy; a null handle for a null container
  // or an empty one.
  if (IsNull()) return GNullTD();
  TDImpPtr const &e = static_cast<TDSingleContainerImp const *>(GetImpRaw())->GetEltTDNoCopy();
  return e ? TDR(e, 1) : GNullTD();
}

TDW TDWSingleContainer::GetEltTD() const {
  if (IsNull()) return TDW();
  TDImpPtr copy;
  static_cast<TDSingleContainerImp const *>(GetImpRaw())->CloneOrCheckOutEltTD(copy);
  return TDW(copy, 1);
}

// A null handle gives mgGenericErr, which is different from the mgArgErr the imp returns for a
// null element.
MgErr TDWSingleContainer::SetEltTD(TD const &element) const {
  if (IsNull()) return mgGenericErr;
  return static_cast<TDSingleContainerImp *>(GetImpRaw())->SetEltTD(element);
}

MgErr TDWSingleContainer::RemoveEltTD() const {
  if (IsNull()) return mgGenericErr;
  static_cast<TDSingleContainerImp *>(GetImpRaw())->RemoveEltTD();
  return mgNoErr;
}

uint32_t TDRMultiContainer::GetNumElts() const {
  return IsNull() ? 0 : static_cast<TDMultiContainerImp const *>(GetImpRaw())->GetNumElts();
}

// A read handle onto the slot's element, not a copy; an index out of range gives the null handle.
TDR TDRMultiContainer::GetEltTD(uint32_t index) const {
  if (IsNull()) return GNullTD();
  TDImpPtr const &e = static_cast<TDMultiContainerImp const *>(GetImpRaw())->GetEltTDNoCopy(index);
  return e ? TDR(e, 1) : GNullTD();
}

int32_t TDRMultiContainer::GetEltPos(unsigned char const *name) const {
  return IsNull() ? -1 : static_cast<TDMultiContainerImp const *>(GetImpRaw())->GetEltPos(name);
}

uint32_t TDWMultiContainer::GetNumElts() const { return IsNull() ? 0 : Multi()->GetNumElts(); }

TDW TDWMultiContainer::GetEltTD(uint32_t index) const {
  if (IsNull()) return TDW();
  TDImpPtr copy;
  Multi()->CloneOrCheckOutEltTD(copy, index);
  return TDW(copy, 1);
}

// Each of these write-handle operations returns mgGenericErr on a null handle and otherwise
// forwards to the imp.
int32_t TDWMultiContainer::GetEltPos(unsigned char const *name) const { return IsNull() ? -1 : Multi()->GetEltPos(name); }
MgErr TDWMultiContainer::AppendEltTD(TD const &e) const { return IsNull() ? mgGenericErr : Multi()->AppendEltTD(e); }
MgErr TDWMultiContainer::InsertEltTDAt(TD const &e, uint32_t i) const {
  return IsNull() ? mgGenericErr : Multi()->InsertEltTDAt(e, i);
}
MgErr TDWMultiContainer::ReplaceEltTDAt(TD const &e, uint32_t i) const {
  return IsNull() ? mgGenericErr : Multi()->ReplaceEltTDAt(e, i);
}
MgErr TDWMultiContainer::RemoveEltTD(uint32_t i) const { return IsNull() ? mgGenericErr : Multi()->RemoveEltTD(i); }
MgErr TDWMultiContainer::RemoveAllEltTDs() const { return IsNull() ? mgGenericErr : Multi()->RemoveAllEltTDs(); }
MgErr TDWMultiContainer::ReserveElementCount(int32_t n) const {
  return IsNull() ? mgGenericErr : Multi()->ReserveElementCount(n);
}
