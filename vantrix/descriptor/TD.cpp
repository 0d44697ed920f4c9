// Descriptor implementation base, handles, check-in and check-out, the type
// dictionary and the table of shared descriptors.
#include "vantrix/descriptor/TD.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "fundo/NumericSupport.h"
#include "fundo/debug/DebugStream.h"
#include "fundo/memory/MemoryManager.h"
#include "fundo/threads/ThMutex.h"
#include "vantrix/descriptor/TDLayout.h"
#include "vantrix/descriptor/TargetPlatform.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/internal/TDVisit.h"

// Stores the name and typedef imps as given; the flags stay as the class declares them.
TDImp::TDImp(TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp) : name_(name), typedef_(typedefImp) {}

TDImp::~TDImp() {
  typedef_ = TDTypedefImpPtr();
  name_ = TDNameImpPtr();
}

// A read-only imp never changes, so its valid cached hash can be reused. A writable imp recomputes
// its hash on every call and still stores it.
int32_t TDImp::GetHashValue() const {
  if (IsReadOnlyTD() && HashIsValid()) return CachedHash();
  int32_t hash = ComputeHashValue();
  StoreHash(hash);
  return hash;
}

// Sums the flags (without the kNotIdentity bits), the name hash, the typedef hash and the square
// of the sign-extended type code, with unsigned wrap-around. For example, code 0x0A with no flags,
// name or typedef hashes to 100.
int32_t TDImp::ComputeHashValue() const {
  uint32_t h = flags_ & ~TDFlags::kNotIdentity;
  if (name_) h += static_cast<uint32_t>(name_->GetHashValue());
  if (typedef_) h += static_cast<uint32_t>(typedef_->GetHashValue());
  int32_t c = static_cast<int16_t>(GetTypeCode());
  h += static_cast<uint32_t>(c * c);
  return static_cast<int32_t>(h);
}

// Cheap rejections come first: two valid cached hashes that differ, different type codes, flags
// that differ outside kNotIdentity, or a name or typedef present on one side only. Then the name
// and typedef are compared deeply. Kind-specific parts are not compared here.
int32_t TDImp::IsSameAs(TDImp const &other) const {
  if (HashIsValid() && other.HashIsValid() && CachedHash() != other.CachedHash()) return 0;
  if (GetTypeCode() != other.GetTypeCode()) return 0;
  if ((flags_ | TDFlags::kNotIdentity) != (other.flags_ | TDFlags::kNotIdentity)) return 0;
  if (static_cast<bool>(name_) != static_cast<bool>(other.name_)) return 0;
  if (name_ && !name_->IsSameAs(other.name_.get())) return 0;
  if (static_cast<bool>(typedef_) != static_cast<bool>(other.typedef_)) return 0;
  if (typedef_ && !typedef_->IsSameAs(other.typedef_.get())) return 0;
  return 1;
}

// Fills target as the read-only counterpart of this imp. The name and typedef are replaced by
// those that CheckInName and CheckInTypedef answer, and the hash is invalidated after each change,
// because all three take part in it.
void TDImp::MemberCheckIn(TDImpPtr &target) const {
  if (!target) return;
  TDImp &t = *target;
  t.InvalidateHash();
  t.flags_ = flags_ | TDFlags::kReadOnly;
  if (name_) {
    t.name_ = CheckInName(name_.get());
    t.InvalidateHash();
  }
  if (typedef_) {
    t.typedef_ = CheckInTypedef(typedef_.get());
    t.InvalidateHash();
  }
}

// The mirror of MemberCheckIn: kReadOnly is cleared and the name and typedef come from
// CheckOutName and CheckOutTypedef.
void TDImp::MemberCloneOrCheckOut(TDImpPtr &target) const {
  if (!target) return;
  TDImp &t = *target;
  t.InvalidateHash();
  t.flags_ = flags_ & ~TDFlags::kReadOnly;
  if (name_) {
    t.name_ = CheckOutName(name_.get());
    t.InvalidateHash();
  }
  if (typedef_) {
    t.typedef_ = CheckOutTypedef(typedef_.get());
    t.InvalidateHash();
  }
}

TDImpPtr TDImp::CheckIn() const {
  // One the type dictionary holds is what the lookup would find: no two
  // stored descriptors are equal. A held one cannot be collected meanwhile.
  if (NotedAsStored()) return TDImpPtr(const_cast<TDImp *>(this));
  // Another thread may store an equal one meanwhile: that one wins.
  return GTDDictionary().CheckIn(*this, [](TDImp const *self) {
    // The dictionary calls this lambda to build what it stores: an imp from NewEmptyImp filled by
    // MemberCheckIn, or null when NewEmptyImp gives none.
    TDImpPtr shared = self->NewEmptyImp();
    if (shared) self->MemberCheckIn(shared);
    return shared;
  });
}

// Always makes a new writable imp; the result is null when NewEmptyImp gives none.
TDImpPtr TDImp::CloneOrCheckOut() const {
  TDImpPtr copy = NewEmptyImp();
  if (copy) MemberCloneOrCheckOut(copy);
  return copy;
}

// Every setter invalidates the hash, because flags, name and typedef all feed ComputeHashValue.
void TDImp::SetFlags(uint32_t flags) {
  flags_ = flags;
  InvalidateHash();
}

void TDImp::SetNameImp(TDNameImpPtr const &name) {
  name_ = name;
  InvalidateHash();
}

void TDImp::SetTypedefImp(TDTypedefImpPtr const &typedefImp) {
  typedef_ = typedefImp;
  InvalidateHash();
}

// A null or empty string removes the name.
MgErr TDImp::SetNameCStr(unsigned char const *cstr) {
  InvalidateHash();
  if (!cstr || !cstr[0]) {
    SetNameImp(TDNameImpPtr());
    return mgNoErr;
  }
  auto length = static_cast<uint32_t>(std::strlen(reinterpret_cast<char const *>(cstr)));
  // Only this imp holds it: the text may change in place. A name shared
  // with other descriptors or the name dictionary must stay as it is.
  if (name_ && name_->RefCount() == 1) return name_->SetText(cstr, length);
  // Allocation does not throw. On failure the old name is dropped as well and mFullErr is
  // answered.
  TDNameImpPtr name(new (std::nothrow) TDNameImp(cstr, length));
  if (!name) {
    SetNameImp(TDNameImpPtr());
    return mFullErr;
  }
  SetNameImp(name);
  return mgNoErr;
}

void TDImp::SetNoSelectMask(int32_t on) {
  SetFlags(on ? flags_ | TDFlags::kNoSelect : flags_ & ~TDFlags::kNoSelect);
}

// Answers an OR of CmpTDResult bits. The typedef level is compared first; the call then recurses
// with kBelowTypedef to compare what lies beneath the typedef, and finally the kind's own
// CmpTDOverride or CmpTD is consulted.
int32_t TDImp::CmpTDCommon(TDImp const *other, int32_t options) const {
  using namespace CmpTDOption;
  TDImp const &a = *this;
  TDImp const &b = *other;
  int32_t acc = 0;
  bool tA = static_cast<bool>(a.typedef_), tB = static_cast<bool>(b.typedef_);
  bool nA = static_cast<bool>(a.name_), nB = static_cast<bool>(b.name_);
  // Below the typedef level, the name of a typedef'd descriptor does not count, because it was
  // already judged with the typedef.
  if (options & kBelowTypedef) {
    // The name of a typedef'd descriptor belongs to the typedef level.
    if (tA) nA = false;
    if (tB) nB = false;
  }
  // With kDisregardTypedefs, both sides are treated as having no typedef, and the names count
  // again.
  if ((options & kDisregardTypedefs) && (tA || tB)) {
    if (options & kBelowTypedef) {
      nA = static_cast<bool>(a.name_);
      nB = static_cast<bool>(b.name_);
    }
    tA = tB = false;
  }
  // Names are checked against options, not effective, so kNamesInParts alone does not compare
  // names at this level; it only adds kNames for the recursion and for the kind's own comparison.
  if (options & kNames) {
    if (nA != nB) acc = CmpTDResult::kNamesDiffer;
    if (nA && nB && CompareNamesForCmpTD(a.name_.get(), b.name_.get()) != 0) acc = CmpTDResult::kNamesDiffer;
  }
  int32_t effective = options;
  if (effective & kNamesInParts) effective |= kNames;
  // In the recursive call the bit is cleared again, so the kind's comparison and any parts it
  // compares see a full, typedef-aware comparison.
  if (effective & kBelowTypedef) {
    effective &= ~kBelowTypedef;
  } else {
    // Picks the bit that reports a typedef difference. Later checks override earlier ones, so
    // kTypedefIsTypeDifference wins over kIgnoreTypedefDifference and kTypedefAsBit20.
    int32_t typedefBit = CmpTDResult::kTypedef;
    if (effective & kTypedefAsBit20) typedefBit = CmpTDResult::kTypedefAsBit20;
    if (effective & kIgnoreTypedefDifference) typedefBit = 0;
    if (effective & kTypedefIsTypeDifference) typedefBit = CmpTDResult::kTypesDiffer;
    // When both sides are typedef'd, the typedefs are compared, and then the descriptors beneath
    // them.
    if (!(effective & kIgnoreTypedefDifference) && tA && tB) {
      if (CompareTypedefsForCmpTD(a.typedef_.get(), b.typedef_.get(), effective) != 0) acc |= typedefBit;
      return CmpTDCommon(other, effective | kBelowTypedef) | acc;
    }
    // When only one side is typedef'd, the difference is always flagged, and the underlying types
    // are compared as well.
    if (tA != tB) return CmpTDCommon(other, effective | kBelowTypedef) | acc | typedefBit;
  }
  // The override is asked on b, with a as the argument, and may add bits to acc through the
  // reference. When it answers true, acc is the whole result.
  if (b.CmpTDOverride(this, effective, acc)) return acc;
  if (effective & kFlagsCodesAndNamePresence) {
    uint32_t ignored = TDFlags::kNotIdentity;
    // When both sides carry kKindSpecific, kEphemeral is also left out of the flag comparison.
    if ((a.flags_ & TDFlags::kKindSpecific) && (b.flags_ & TDFlags::kKindSpecific)) ignored |= TDFlags::kEphemeral;
    if ((a.flags_ | ignored) != (b.flags_ | ignored) || a.GetTypeCode() != b.GetTypeCode() || nA != nB)
      acc |= CmpTDResult::kTypesDiffer;
  }
  if ((effective & kGenericMustAgree) && ((a.flags_ ^ b.flags_) & TDFlags::kGeneric)) acc |= CmpTDResult::kTypesDiffer;
  if ((effective & kEphemeralMustAgree) && ((a.flags_ ^ b.flags_) & TDFlags::kEphemeral))
    acc |= CmpTDResult::kTypesDiffer;
  // The base CmpTD checks only the type codes; kinds compare their own parts here.
  return a.CmpTD(other, effective, acc) | acc;
}

// Sorting order: the sign-extended type code first (for example, code 3 against 5 answers -2),
// then name presence (no name sorts first), then the names, then typedef presence and the
// typedefs, and finally the kind's CompareForSorting.
int32_t TDImp::CompareForSortingCommon(TDImp const *other) const {
  int32_t codeA = static_cast<int16_t>(GetTypeCode()), codeB = static_cast<int16_t>(other->GetTypeCode());
  if (codeA != codeB) return codeA - codeB;
  int32_t hasA = name_ ? 1 : 0, hasB = other->name_ ? 1 : 0;
  if (hasA != hasB) return hasA - hasB;
  if (hasA) {
    int32_t r = CompareNamesForSorting(name_.get(), other->name_.get());
    if (r != 0) return r;
  }
  hasA = typedef_ ? 1 : 0;
  hasB = other->typedef_ ? 1 : 0;
  if (hasA != hasB) return hasA - hasB;
  if (hasA) {
    int32_t r = CompareTypedefsForSorting(typedef_.get(), other->typedef_.get());
    if (r != 0) return r;
  }
  return CompareForSorting(other);
}

// Answers whether the imp was ephemeral, and sets the flag unless queryOnly. A function is
// reported and answers 0 unchanged. The hash is invalidated even for a query.
int32_t TDImp::EphemeralizeTD(int32_t queryOnly) {
  InvalidateHash();
  int32_t was = (flags_ & TDFlags::kEphemeral) ? 1 : 0;
  if (IsFunction()) {
    FUNDO_DEBUG_REPORT(kDebugSerious, 0x56540001u, "EphemeralizeTD on functionCode?");
    return 0;
  }
  if (!queryOnly) flags_ |= TDFlags::kEphemeral;
  return was;
}

// A query answers before the hash is touched. A function answers 0 and keeps its flag.
int32_t TDImp::UnephemeralizeTD(int32_t queryOnly) {
  int32_t was = (flags_ & TDFlags::kEphemeral) ? 1 : 0;
  if (queryOnly) return was;
  InvalidateHash();
  if (IsFunction()) return 0;
  flags_ &= ~TDFlags::kEphemeral;
  return was;
}

// Descriptor records are written by the record writer, which this library
// does not have yet: both answer a failure rather than a wrong record.
// GetFlatSizeForSaving and FlattenTDForSaving: TDRecord.cpp.
MgErr TDImp::FlattenTDPartsForSaving(TDDataWriter *) const { return mgNoErr; }

// The base reads nothing; it only invalidates the hash.
MgErr TDImp::ConstructTD(TDDataReader *) {
  InvalidateHash();
  return mgNoErr;
}

// Answers how many bytes the cached record grew by; a failure shows on the cursor.
int32_t TDImp::ConvertTDIndicesToTDImpPtrs(FlatDataCacheHelper *) { return 0; }
MgErr TDImp::VerifyData(void const *, VXContext const *) const { return mgNoErr; }
int32_t TDImp::HasEnum() const { return 0; }
int32_t TDImp::HasUnits() const { return 0; }
// For example, with a cap of 8, a size of 4 aligns to 4, a size of 12 to 8, and a size of 0 to 1;
// with a cap of 1 every size aligns to 1.
int32_t TDImp::GetAlignment(ITargetPlatformAlignment *target) const {
  // The data size, capped by the largest alignment (packed below 2).
  int32_t size = DataSizeCore(target);
  int32_t cap = MaxAlignmentFor(target);
  if (cap < 2) return 1;
  return size < cap ? (size > 0 ? size : 1) : cap;
}
// With a largest alignment of 1 or less, the offset is left as it is.
int TDImp::AlignDatumCore(int offset, ITargetPlatformAlignment *target) const {
  int32_t max = MaxAlignmentFor(target);
  return max <= 1 ? offset : AlignOffset(offset, GetAlignment(target), max);
}
int32_t TDImp::DefinedType(int32_t) const { return 1; }
// Only when a is 0 and b is nonzero are the data cleared, using the size DataSizeCore reports for
// no target.
MgErr TDImp::InflateDefData(void *data, int32_t a, int32_t b, int32_t) const {
  if (a == 0 && b != 0) ClearMem(data, DataSizeCore(nullptr));
  return mgNoErr;
}
MgErr TDImp::DeflateData(void *, void *, int32_t, HandleAllocationInterface const &) const { return mgNoErr; }
DataShapes TDImp::DataShapeCore(int32_t) const { return kDataShapeNone; }
MgErr TDImp::ShrinkData(void *, void *, int32_t, HandleAllocationInterface const &) const { return mgNoErr; }

// The base flat size is the in-memory size for no target.
uint32_t TDImp::FlatDataSize(VXDataWriter *, void const *) const {
  return static_cast<uint32_t>(DataSizeCore(nullptr));
}

int32_t TDImp::IsFlatDataFixedSize() const { return 0; }

// Reads count elements of DataSizeCore bytes each, straight into data. A count of zero or less
// reads nothing. The product is taken in 64 bits, so 0x10000 times 0x10000 exceeds the limit and
// sets mgStreamShortErr instead of wrapping. The answer is how far the buffer offset moved, for
// example 24 for 3 elements of 8 bytes.
int32_t TDImp::ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const {
  if (!reader) return 0;
  uint32_t before = reader->GetBuffer() ? reader->GetBuffer()->GetOffset() : 0;
  int64_t bytes = int64_t{DataSizeCore(nullptr)} * (count > 0 ? count : 0);
  if (bytes > 0 && bytes <= 0x7FFFFFFF) reader->ReadBytes(data, static_cast<uint32_t>(bytes));
  if (bytes > 0x7FFFFFFF) reader->SetError(mgStreamShortErr);
  if (error) *error = reader->GetError();
  return reader->GetBuffer() ? static_cast<int32_t>(reader->GetBuffer()->GetOffset() - before) : 0;
}

// The same as ReadData, for writing; a total over the limit sets mgArgErr and writes nothing.
int32_t TDImp::WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const {
  if (!writer) return 0;
  uint32_t before = writer->GetBuffer() ? writer->GetBuffer()->GetBytesWritten() : 0;
  int64_t bytes = int64_t{DataSizeCore(nullptr)} * (count > 0 ? count : 0);
  if (bytes > 0 && bytes <= 0x7FFFFFFF) writer->WriteBytes(data, static_cast<uint32_t>(bytes));
  if (bytes > 0x7FFFFFFF) writer->SetError(mgArgErr);
  if (error) *error = writer->GetError();
  return writer->GetBuffer() ? static_cast<int32_t>(writer->GetBuffer()->GetBytesWritten() - before) : 0;
}

// Only numerics have data the base can copy; every other kind copies its own.
MgErr TDImp::CopyData(void const *source, void *destination, int32_t, VXContext const *) const {
  TDTypeCode code = GetTypeCode();
  int32_t low = code & 0xFF;
  // Copies only when the low byte of the code is 1 to 30 and NumSize gives a positive size;
  // anything else is reported and answers mgArgErr.
  if (low >= 1 && low <= 30 && NumSize(code) > 0) {
    MoveBlock(source, destination, NumSize(code));
    return mgNoErr;
  }
  FUNDO_DEBUG_REPORT_PARTS(kDebugSerious, 0x56540010u, "CopyData bad type=", DbgFmtNum("0x%08x", code));
  return mgArgErr;
}

bool TDImp::CopyDataConvertDestOverride(TDImp const *, void const *, void *, int32_t, int32_t *) const { return false; }
MgErr TDImp::CopyDataConvertCore(TDImp const *, void const *, void *, int32_t) const { return mgNoErr; }

// A null data pointer or a size of zero clears nothing.
MgErr TDImp::ResetToDefaultData(void *data) const {
  int32_t size = DataSizeCore(nullptr);
  if (size > 0 && data) std::memset(data, 0, static_cast<size_t>(size));
  return mgNoErr;
}

int32_t TDImp::CompareClassData(int32_t result, void const *, TDImp const *, TDImp **) const { return result; }
MgErr TDImp::MutateBooleanTD(TDImpPtr *, int32_t) const { return mgNoErr; }
// A kind without handles of its own visits as a generic descriptor.
int32_t TDImp::Accept(ITDVisitor *visitor) const { return VANTRIX_TD_VISIT(, TDR, TDW); }

// A null handle answers 0 without visiting. Otherwise the answer is 1, whatever the visit did.
int32_t TD::Accept(ITDVisitor *visitor) const {
  if (!imp_) return 0;
  imp_->Accept(visitor);
  return 1;
}

// A null prefix prints as empty.
void TDImp::PrintDebugStr(unsigned char const *prefix) const {
  char const *p = prefix ? reinterpret_cast<char const *>(prefix) : "";
  if (name_) name_->PrintDebugStr(p);
  if (typedef_) typedef_->PrintDebugStr(p);
}

int32_t TDImp::CmpTD(TDImp const *other, int32_t, int32_t) const {
  return !other || other->GetTypeCode() != GetTypeCode() ? CmpTDResult::kTypesDiffer : 0;
}

bool TDImp::CmpTDOverride(TDImp const *, int32_t, int32_t &) const { return false; }
int32_t TDImp::CompareForSorting(TDImp const *) const { return 0; }
// At the base level, only the same type code converts without loss.
bool TDImp::ConversionIsLossless(TDImp const *other) const { return other && other->GetTypeCode() == GetTypeCode(); }

#define VANTRIX_TD_DEFINE_PREDICATE(name, slot) \
  int32_t TDImp::name() const { return 0; }
// Defines every predicate in list A to answer 0; kinds override the ones that apply to them.
VANTRIX_TD_PREDICATES_A(VANTRIX_TD_DEFINE_PREDICATE)
#undef VANTRIX_TD_DEFINE_PREDICATE
int32_t TDImp::IsErrorCluster(int32_t) const { return 0; }
int32_t TDImp::IsFPGAInterfaceType() const { return 0; }
int32_t TDImp::IsGeneric() const { return (flags_ & TDFlags::kGeneric) ? 1 : 0; }
int32_t TDImp::IsSemiGeneric() const { return 0; }
int32_t TDImp::IsPythonSessionRefType() const { return 0; }
int32_t TDImp::IsTLSNetworkConfigRef() const { return 0; }
int32_t TDImp::IsRecursiveType() const { return 0; }

namespace {
// The replacement pointer of the part being visited on this thread, for the visit callback to find
// through TDTraverseReplacementSlot.
thread_local TDImpPtr *tReplacementSlot = nullptr;
}  // namespace

TDImpPtr *TDTraverseReplacementSlot() { return tReplacementSlot; }

// The outer slot is saved and restored around the callback, so nested traversals on one thread
// each see their own slot, and the outer slot is back once the callback returns.
TDTraverseValue TDTraverseVisit(TDVisitFunction visit, TDImp const *part, void *data, TDImpPtr *replacement) {
  if (!visit) return kTraverseContinue;
  TDImpPtr *outer = tReplacementSlot;
  tReplacementSlot = replacement;
  TDTraverseValue r = visit(TDImpPtr(const_cast<TDImp *>(part)), data);
  tReplacementSlot = outer;
  return r;
}

// The base has no parts, so only this imp is visited. A result of -1 is answered as
// kTraverseContinue.
TDTraverseValue TDImp::TraverseTD(TDVisitFunction visit, void *data, TDShouldRecurseFunction,
                                  TDImpPtr *replacement) const {
  if (!visit) return kTraverseContinue;
  TDTraverseValue r = TDTraverseVisit(visit, this, data, replacement);
  return static_cast<int32_t>(r) == -1 ? kTraverseContinue : r;
}

VXContext const *TDImp::GetContext() const { return nullptr; }
// The base holds no context, so only the hash is invalidated.
void TDImp::SetContext(VXContext const *) { InvalidateHash(); }

void TDImp::SetGenericness(int32_t generic) {
  if (generic) {
    flags_ |= TDFlags::kGeneric;
  } else {
    flags_ &= ~TDFlags::kGeneric;
  }
  InvalidateHash();
}

bool TDImp::HoldsContext() const { return false; }

// ---- the type dictionary and the null handle --------------------------------

namespace {
// Raw storage, so no static constructor or destructor runs for these objects; each is built in
// place by MGPlacementMake on the first call to its accessor.
alignas(TDDictionary) unsigned char gDictionaryStorage[sizeof(TDDictionary)];
TDDictionary *gDictionary = nullptr;
alignas(TDR) unsigned char gNullTDStorage[sizeof(TDR)];
TDR *gNullTD = nullptr;
}  // namespace

TDDictionary &GTDDictionary() {
  if (!gDictionary) MGPlacementMake(gDictionaryStorage, &gDictionary);
  return *gDictionary;
}

// A function-local static, built once, so every caller shares one null pointer.
TDImpPtr const &GNullImpPtr() {
  static TDImpPtr const null;
  return null;
}

TDR const &GNullTD() {
  if (!gNullTD) MGPlacementMake(gNullTDStorage, &gNullTD);
  return *gNullTD;
}

void ErasingFromDictionary(void const *) {}

// ---- handles ------------------------------------------------------------------

TDW TDR::CheckOut() const {
  // A null handle checks out as an empty writer; otherwise the writer gets a new writable copy.
  if (!imp_) return TDW();
  return TDW(imp_->CloneOrCheckOut(), 1);
}

// Never null: with no imp, no name or no text, the shared empty Pascal string is answered.
unsigned char const *TD::GetNamePStr() const {
  static unsigned char const kEmptyPStr[1] = {0};
  if (!imp_ || !imp_->GetNameImp() || !imp_->GetNameImp()->GetNamePStr()) return kEmptyPStr;
  return imp_->GetNameImp()->GetNamePStr();
}

// With no imp, the answer is mgGenericErr. An imp without a name answers mgNoErr and leaves out
// untouched, even when out is null. Only with a name does a null out give mgArgErr.
MgErr TD::GetName(std::string *out) const {
  if (!imp_) return mgGenericErr;
  unsigned char const *pstr = imp_->GetNameImp() ? imp_->GetNameImp()->GetNamePStr() : nullptr;
  if (!imp_->GetNameImp()) return mgNoErr;
  if (!out) return mgArgErr;
  out->assign(pstr ? reinterpret_cast<char const *>(pstr + 1) : "", pstr ? pstr[0] : 0);
  return mgNoErr;
}

// The same imp, including two null handles, compares equal; a single null handle differs in type.
int32_t TD::CmpTD(TD const &other, int32_t options) const {
  if (imp_.get() == other.imp_.get()) return 0;
  if (!imp_ || !other.imp_) return CmpTDResult::kTypesDiffer;
  return imp_->CmpTDCommon(other.imp_.get(), options);
}

// A null handle sorts before any descriptor.
int32_t TD::CompareForSorting(TD const &other) const {
  if (imp_.get() == other.imp_.get()) return 0;
  if (!other.imp_) return 1;
  if (!imp_) return -1;
  return imp_->CompareForSortingCommon(other.imp_.get());
}

int32_t TD::CompareTDForCopy(TD const &other) const {
  if (imp_.get() == other.imp_.get()) return 0;
  if (!imp_ || !other.imp_) return CmpTDResult::kTypesDiffer;
  // Clusters of one element compare as that element once clusters exist.
  return imp_->CmpTD(other.imp_.get(), CmpTDOption::kForCopy, 0);
}

bool TD::ConversionIsLossless(TD const &other) const {
  if (imp_.get() == other.imp_.get()) return true;
  if (!imp_ || !other.imp_) return false;
  return imp_->ConversionIsLossless(other.imp_.get());
}

TDRTypedef TDR::GetTypedef() const {
  return imp_ && imp_->GetTypedefImp() ? TDRTypedef(imp_->GetTypedefImp()) : TDRTypedef(TDTypedefImpPtr());
}

MgErr TDW::SetName(unsigned char const *cstr) const { return imp_ ? imp_->SetNameCStr(cstr) : mgGenericErr; }

MgErr TDW::SetName(std::string const &name) const {
  if (!imp_) return mgGenericErr;
  return imp_->SetNameCStr(reinterpret_cast<unsigned char const *>(name.c_str()));
}

// A null pstr removes the name. The copy into std::string provides the terminating zero that
// SetNameCStr needs; an embedded zero byte cuts the name short at that point.
MgErr TDW::SetNamePStr(unsigned char const *pstr) const {
  if (!imp_) return mgGenericErr;
  if (!pstr) return RemoveName();
  std::string text(reinterpret_cast<char const *>(pstr + 1), pstr[0]);
  return imp_->SetNameCStr(reinterpret_cast<unsigned char const *>(text.c_str()));
}

MgErr TDW::SetName(TDWName const &name) const {
  if (!imp_) return mgGenericErr;
  imp_->SetNameImp(name.GetImp());
  return mgNoErr;
}

MgErr TDW::RemoveName() const {
  if (!imp_) return mgGenericErr;
  imp_->SetNameImp(TDNameImpPtr());
  return mgNoErr;
}

MgErr TDW::SetTypedef(TDWTypedef const &typedefHandle) const {
  if (!imp_) return mgGenericErr;
  imp_->SetTypedefImp(typedefHandle.GetImp());
  return mgNoErr;
}

MgErr TDW::RemoveTypedef() const {
  if (!imp_) return mgGenericErr;
  imp_->SetTypedefImp(TDTypedefImpPtr());
  return mgNoErr;
}

MgErr TDW::SetNoSelectMask(int32_t on) const {
  if (!imp_) return mgGenericErr;
  imp_->SetNoSelectMask(on);
  return mgNoErr;
}

MgErr TDW::SetGenericness(int32_t on) const {
  if (!imp_) return mgGenericErr;
  imp_->SetGenericness(on);
  return mgNoErr;
}

// A null handle checks in as the shared null handle; otherwise the answer is the dictionary's
// shared equal of this imp.
TDR TDW::CheckIn() const {
  if (!imp_) return GNullTD();
  return TDR(imp_->CheckIn(), 1);
}

// A null handle clones to what GNullTD().CheckOut() gives, which is an empty writer.
TDW TDW::Clone() const {
  if (!imp_) return GNullTD().CheckOut();
  return TDW(imp_->CloneOrCheckOut(), 1);
}

// ---- shared descriptors -------------------------------------------------------

namespace {
// A singly linked list of registered entries, newest first, threaded through each entry's next
// field.
GlobalTypeEntry *gRegistered = nullptr;
ThMutex gRegisterMutex = nullptr;
}  // namespace

// A null entry or a null descriptor is ignored, and an entry already filled keeps its first
// descriptor. filled is stored with release after td and next are set, so a thread that loads it
// with acquire also sees them.
void TDRegisterType(GlobalTypeEntry *entry, TDR const &td) {
  if (!entry || td.IsNull()) return;
  ThMutexGuard guard(&gRegisterMutex);
  if (entry->filled.load(std::memory_order_relaxed)) return;
  entry->td = td;
  entry->next = gRegistered;
  gRegistered = entry;
  entry->filled.store(true, std::memory_order_release);
}

// Takes no lock. Each entry is emptied and unlinked, so it can be filled again, and the mutex is
// destroyed.
void TDUnregisterAllTypes() {
  for (GlobalTypeEntry *entry = gRegistered; entry;) {
    GlobalTypeEntry *next = entry->next;
    entry->filled.store(false, std::memory_order_release);
    entry->td = TDR();
    entry->next = nullptr;
    entry = next;
  }
  gRegistered = nullptr;
  if (gRegisterMutex) ThMutexDestroy(gRegisterMutex);
  gRegisterMutex = nullptr;
}

// Does nothing while the mutex exists.
FUNDO_NODISCARD MgErr TDCreateRegisterMutex() {
  if (gRegisterMutex) return mgNoErr;
  return ThMutexCreate(&gRegisterMutex, "RegisterMutex");
}

int32_t TDRegisteredTypeCount() {
  ThMutexGuard guard(&gRegisterMutex);
  int32_t n = 0;
  for (GlobalTypeEntry *entry = gRegistered; entry; entry = entry->next) ++n;
  return n;
}

// ---- target platforms -----------------------------------------------------------

namespace {
// Stays 0 until SetDSAlign is called. Relaxed ordering is enough, because no other data is
// published along with this value.
std::atomic<int32_t> gDSAlign{0};
}  // namespace

void SetDSAlign(int32_t alignment) { gDSAlign.store(alignment, std::memory_order_relaxed); }
int32_t GetDSAlign() { return gDSAlign.load(std::memory_order_relaxed); }

// A null target falls back to the process-wide alignment set by SetDSAlign.
int32_t MaxAlignmentFor(ITargetPlatformAlignment const *target) {
  return target ? target->GetMaxAlignment() : GetDSAlign();
}
