// Descriptor implementation base, handles, check-in and check-out, the type
// dictionary and the table of shared descriptors.
#include "vantrix/TD.h"

#include <cstring>
#include <new>
#include <string>

#include "fundo/DebugStream.h"
#include "fundo/MemoryManager.h"
#include "fundo/ThMutex.h"
#include "vantrix/VXDataReader.h"
#include "vantrix/VXDataWriter.h"

TDImp::TDImp(TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp) : name_(name), typedef_(typedefImp) {}

// Releases the typedef reference before the name's, explicitly rather than by the members'
// destruction order.
TDImp::~TDImp() {
  typedef_ = TDTypedefImpPtr();
  name_ = TDNameImpPtr();
}

int32_t TDImp::GetHashValue() const {
  // The cached hash is trusted only for read-only descriptors; a writable one is recomputed on
  // every call, and the result is still stored.
  if (IsReadOnlyTD() && HashIsValid()) return CachedHash();
  int32_t hash = ComputeHashValue();
  StoreHash(hash);
  return hash;
}

int32_t TDImp::ComputeHashValue() const {
  // The kNotIdentity bits are masked out, so descriptors that differ only there hash alike, as
  // IsSameAs also ignores them. The type code goes through int16_t before squaring: code 5 adds
  // 25, and a code whose low 16 bits are 0xFFFF counts as -1 and adds 1. The sum wraps as
  // unsigned.
  uint32_t h = flags_ & ~TDFlags::kNotIdentity;
  if (name_) h += static_cast<uint32_t>(name_->GetHashValue());
  if (typedef_) h += static_cast<uint32_t>(typedef_->GetHashValue());
  int32_t c = static_cast<int16_t>(GetTypeCode());
  h += static_cast<uint32_t>(c * c);
  return static_cast<int32_t>(h);
}

int32_t TDImp::IsSameAs(TDImp const &other) const {
  // Two valid cached hashes that differ prove a difference cheaply; equal hashes still go through
  // the full comparison below.
  if (HashIsValid() && other.HashIsValid() && CachedHash() != other.CachedHash()) return 0;
  if (GetTypeCode() != other.GetTypeCode()) return 0;
  // OR-ing kNotIdentity into both sides makes those bits irrelevant to the comparison.
  if ((flags_ | TDFlags::kNotIdentity) != (other.flags_ | TDFlags::kNotIdentity)) return 0;
  // Either both have a name or neither does; the same holds for the typedef below.
  if (static_cast<bool>(name_) != static_cast<bool>(other.name_)) return 0;
  if (name_ && !name_->IsSameAs(other.name_.get())) return 0;
  if (static_cast<bool>(typedef_) != static_cast<bool>(other.typedef_)) return 0;
  if (typedef_ && !typedef_->IsSameAs(other.typedef_.get())) return 0;
  return 1;
}

void TDImp::MemberCheckIn(TDImpPtr &target) const {
  if (!target) return;
  TDImp &t = *target;
  // `target` is a fresh copy: it gets these flags plus kReadOnly, and its name and typedef are
  // replaced by the versions CheckInName and CheckInTypedef give back. Each change invalidates the
  // hash, since flags, name and typedef all feed it.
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

void TDImp::MemberCloneOrCheckOut(TDImpPtr &target) const {
  if (!target) return;
  TDImp &t = *target;
  t.InvalidateHash();
  // The mirror of MemberCheckIn: kReadOnly is cleared and the members are checked out, so the copy
  // can be changed.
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
  // The first lookup runs under the dictionary's lock: when an equal descriptor is already stored,
  // it is returned and no copy is built. A failed NewEmptyImp gives back the null pointer.
  TDImpPtr found = GTDDictionary().LockedFind(*this);
  if (found) return found;
  TDImpPtr shared = NewEmptyImp();
  if (!shared) return shared;
  MemberCheckIn(shared);
  // Another thread may have stored an equal one meanwhile: that one wins.
  GTDDictionary().FindOrInsert(shared);
  return shared;
}

TDImpPtr TDImp::CloneOrCheckOut() const {
  // Always a new writable copy, never an entry of the dictionary; null when NewEmptyImp fails.
  TDImpPtr copy = NewEmptyImp();
  if (copy) MemberCloneOrCheckOut(copy);
  return copy;
}

// Each setter invalidates the hash, since flags, name and typedef are all inputs to it.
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

MgErr TDImp::SetNameCStr(unsigned char const *cstr) {
  // A null or empty string clears the name rather than storing an empty one.
  if (!cstr || !cstr[0]) {
    SetNameImp(TDNameImpPtr());
    return mgNoErr;
  }
  // The length comes from strlen, so `cstr` must end in a zero byte; nothrow new turns a failed
  // allocation into mFullErr.
  TDNameImpPtr name(new (std::nothrow) TDNameImp(cstr, static_cast<uint32_t>(std::strlen(reinterpret_cast<char const *>(cstr)))));
  if (!name) return mFullErr;
  SetNameImp(name);
  return mgNoErr;
}

// Answers whether the descriptor was ephemeral before; with queryOnly it only asks. A function
// descriptor is refused with a debug report and answers 0 unchanged. The hash is invalidated even
// for a query.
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

int32_t TDImp::UnephemeralizeTD(int32_t queryOnly) {
  int32_t was = (flags_ & TDFlags::kEphemeral) ? 1 : 0;
  // Unlike EphemeralizeTD, a query returns before the hash is touched, and a function descriptor
  // answers 0 without a report.
  if (queryOnly) return was;
  InvalidateHash();
  if (IsFunction()) return 0;
  flags_ &= ~TDFlags::kEphemeral;
  return was;
}

// Descriptor records are written by the record writer, which this library
// does not have yet: both answer a failure rather than a wrong record.
MgErr TDImp::GetFlatSizeForSaving(int32_t *, TDDataWriter *, int32_t *) const { return mgGenericErr; }
MgErr TDImp::FlattenTDForSaving(TDDataWriter *, int32_t *) const { return mgGenericErr; }
// Succeeds without writing anything.
MgErr TDImp::FlattenTDPartsForSaving(TDDataWriter *) const { return mgNoErr; }

MgErr TDImp::ConstructTD(TDDataReader *) {
  InvalidateHash();
  return mgNoErr;
}

MgErr TDImp::ConvertTDIndicesToTDImpPtrs(FlatDataCacheHelper *) { return mgNoErr; }
MgErr TDImp::VerifyData(void const *, VXContext const *) const { return mgNoErr; }
int32_t TDImp::HasEnum() const { return 0; }
int32_t TDImp::HasUnits() const { return 0; }
// The base alignment is the datum's own size.
int32_t TDImp::GetAlignment(ITargetPlatformAlignment *target) const { return DataSizeCore(target); }
int TDImp::AlignDatumCore(int offset, ITargetPlatformAlignment *) const { return offset; }
int32_t TDImp::DefinedType(int32_t) const { return 1; }
MgErr TDImp::InflateDefData(void *, int32_t, int32_t, int32_t) const { return mgNoErr; }
MgErr TDImp::DeflateData(void *, void *, int32_t, HandleAllocationInterface const &) const { return mgNoErr; }
DataShapes TDImp::DataShapeCore(int32_t) const { return kDataShapeNone; }
MgErr TDImp::ShrinkData(void *, void *, int32_t, HandleAllocationInterface const &) const { return mgNoErr; }

// The base flat size is the size in memory, whatever the writer and datum are.
uint32_t TDImp::FlatDataSize(VXDataWriter *, void const *) const {
  return static_cast<uint32_t>(DataSizeCore(nullptr));
}

int32_t TDImp::IsFlatDataFixedSize() const { return 0; }

int32_t TDImp::ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const {
  if (!reader) return 0;
  uint32_t before = reader->GetBuffer() ? reader->GetBuffer()->GetOffset() : 0;
  // A count of zero or less reads nothing. The product is taken in 64 bits: size 8 and count
  // 0x10000000 give 0x80000000, above the 32-bit limit, so nothing is read and the reader gets
  // mgStreamShortErr.
  int64_t bytes = int64_t{DataSizeCore(nullptr)} * (count > 0 ? count : 0);
  if (bytes > 0 && bytes <= 0x7FFFFFFF) reader->ReadBytes(data, static_cast<uint32_t>(bytes));
  if (bytes > 0x7FFFFFFF) reader->SetError(mgStreamShortErr);
  if (error) *error = reader->GetError();
  // Answers how far the buffer's offset moved, not the bytes asked for; 0 when the reader has no
  // buffer.
  return reader->GetBuffer() ? static_cast<int32_t>(reader->GetBuffer()->GetOffset() - before) : 0;
}

int32_t TDImp::WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const {
  if (!writer) return 0;
  uint32_t before = writer->GetBuffer() ? writer->GetBuffer()->GetBytesWritten() : 0;
  int64_t bytes = int64_t{DataSizeCore(nullptr)} * (count > 0 ? count : 0);
  if (bytes > 0 && bytes <= 0x7FFFFFFF) writer->WriteBytes(data, static_cast<uint32_t>(bytes));
  // The writer's side of the same limit sets mgArgErr instead.
  if (bytes > 0x7FFFFFFF) writer->SetError(mgArgErr);
  if (error) *error = writer->GetError();
  return writer->GetBuffer() ? static_cast<int32_t>(writer->GetBuffer()->GetBytesWritten() - before) : 0;
}

MgErr TDImp::CopyData(void const *source, void *destination, int32_t, VXContext const *) const {
  int32_t size = DataSizeCore(nullptr);
  // memmove allows source and destination to overlap; the count argument is ignored, so one datum
  // is copied.
  if (size > 0 && source && destination) std::memmove(destination, source, static_cast<size_t>(size));
  return mgNoErr;
}

bool TDImp::CopyDataConvertDestOverride(TDImp const *, void const *, void *, int32_t, int32_t *) const { return false; }
MgErr TDImp::CopyDataConvertCore(TDImp const *, void const *, void *, int32_t) const { return mgNoErr; }

MgErr TDImp::ResetToDefaultData(void *data) const {
  int32_t size = DataSizeCore(nullptr);
  // The default datum is all zero bytes over one datum's size.
  if (size > 0 && data) std::memset(data, 0, static_cast<size_t>(size));
  return mgNoErr;
}

int32_t TDImp::CompareClassData(int32_t result, void const *, TDImp const *, TDImp **) const { return result; }
MgErr TDImp::MutateBooleanTD(TDImpPtr *, int32_t) const { return mgNoErr; }
int32_t TDImp::Accept(ITDVisitor *) const { return 0; }

void TDImp::PrintDebugStr(unsigned char const *prefix) const {
  char const *p = prefix ? reinterpret_cast<char const *>(prefix) : "";
  if (name_) name_->PrintDebugStr(p);
  if (typedef_) typedef_->PrintDebugStr(p);
}

int32_t TDImp::CmpTD(TDImp const *other, int32_t, int32_t acc) const {
  // Setting bit 1 of `acc` marks a difference; only the type codes are compared here, and a null
  // `other` counts as different.
  if (!other || other->GetTypeCode() != GetTypeCode()) return acc | 1;
  return acc;
}

bool TDImp::CmpTDOverride(TDImp const *, int32_t, int32_t &) const { return false; }
int32_t TDImp::CompareForSorting(TDImp const *) const { return 0; }
// Only a conversion to the same type code counts as lossless here.
bool TDImp::ConversionIsLossless(TDImp const *other) const { return other && other->GetTypeCode() == GetTypeCode(); }

// Each predicate VANTRIX_TD_PREDICATES_A names gets a base definition answering 0; the slot
// argument is not used.
#define VANTRIX_TD_DEFINE_PREDICATE(name, slot) \
  int32_t TDImp::name() const { return 0; }
VANTRIX_TD_PREDICATES_A(VANTRIX_TD_DEFINE_PREDICATE)
#undef VANTRIX_TD_DEFINE_PREDICATE
int32_t TDImp::IsErrorCluster(int32_t) const { return 0; }
int32_t TDImp::IsFPGAInterfaceType() const { return 0; }
// The only predicate here read from the flags.
int32_t TDImp::IsGeneric() const { return (flags_ & TDFlags::kGeneric) ? 1 : 0; }
int32_t TDImp::IsSemiGeneric() const { return 0; }
int32_t TDImp::IsPythonSessionRefType() const { return 0; }
int32_t TDImp::IsTLSNetworkConfigRef() const { return 0; }
int32_t TDImp::IsRecursiveType() const { return 0; }

TDTraverseValue TDImp::TraverseTD(TDVisitFunction, void *, TDShouldRecurseFunction, TDImpPtr *) const {
  return kTraverseContinue;
}

VXContext const *TDImp::GetContext() const { return nullptr; }
// No context is kept: only the hash is invalidated.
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
// Raw storage in which the dictionary is built on the first call to GTDDictionary, by
// MGPlacementMake, rather than at static initialization; the null descriptor below works the same
// way.
alignas(TDDictionary) unsigned char gDictionaryStorage[sizeof(TDDictionary)];
TDDictionary *gDictionary = nullptr;
alignas(TDR) unsigned char gNullTDStorage[sizeof(TDR)];
TDR *gNullTD = nullptr;
}  // namespace

TDDictionary &GTDDictionary() {
  if (!gDictionary) MGPlacementMake(gDictionaryStorage, &gDictionary);
  return *gDictionary;
}

TDImpPtr const &GNullImpPtr() {
  // A function-local static: every caller gets the same empty handle.
  static TDImpPtr const null;
  return null;
}

TDR const &GNullTD() {
  if (!gNullTD) MGPlacementMake(gNullTDStorage, &gNullTD);
  return *gNullTD;
}

// A notification hook that does nothing here.
void ErasingFromDictionary(void const *) {}

// ---- handles ------------------------------------------------------------------

TDW TDR::CheckOut() const {
  // A null handle checks out as an empty writable handle.
  if (!imp_) return TDW();
  return TDW(imp_->CloneOrCheckOut(), 1);
}

TDR TDW::CheckIn() const {
  // A null writable handle checks in as the shared null descriptor.
  if (!imp_) return GNullTD();
  return TDR(imp_->CheckIn(), 1);
}

TDW TDW::Clone() const {
  // Cloning a null handle gives the check-out of the null descriptor.
  if (!imp_) return GNullTD().CheckOut();
  return TDW(imp_->CloneOrCheckOut(), 1);
}

// ---- shared descriptors -------------------------------------------------------

namespace {
GlobalTypeEntry *gRegistered = nullptr;
ThMutex gRegisterMutex = nullptr;
}  // namespace

// The registered entries form an intrusive list, the newest first. An entry whose descriptor is
// already set is left as it is, so registering it twice keeps the first descriptor and links the
// entry only once.
void TDRegisterType(GlobalTypeEntry *entry, TDR const &td) {
  if (!entry) return;
  ThMutexGuard guard(&gRegisterMutex);
  if (!entry->td.IsNull()) return;
  entry->td = td;
  entry->next = gRegistered;
  gRegistered = entry;
}

void TDUnregisterAllTypes() {
  // `next` is read before the entry is cleared, since clearing unlinks it. Each entry drops its
  // descriptor and link, and the lock is destroyed last.
  for (GlobalTypeEntry *entry = gRegistered; entry;) {
    GlobalTypeEntry *next = entry->next;
    entry->td = TDR();
    entry->next = nullptr;
    entry = next;
  }
  gRegistered = nullptr;
  if (gRegisterMutex) ThMutexDestroy(gRegisterMutex);
  gRegisterMutex = nullptr;
}

MgErr TDCreateRegisterMutex() {
  // A second call while the lock exists does nothing.
  if (gRegisterMutex) return mgNoErr;
  return ThMutexCreate(&gRegisterMutex, "RegisterMutex");
}

int32_t TDRegisteredTypeCount() {
  ThMutexGuard guard(&gRegisterMutex);
  int32_t n = 0;
  // Counts by walking the whole list under the lock.
  for (GlobalTypeEntry *entry = gRegistered; entry; entry = entry->next) ++n;
  return n;
}
