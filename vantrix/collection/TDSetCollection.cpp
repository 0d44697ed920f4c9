// The set collection descriptor.
#include "vantrix/collection/TDSetCollection.h"

#include <cstring>
#include <new>
#include <string>

#include "fundo/debug/DebugStream.h"
#include "vantrix/collection/GData.h"
#include "vantrix/collection/GSet.h"
#include "vantrix/collection/internal/CollectionSlots.h"
#include "vantrix/data/TDHostSwitches.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/internal/KindSupport.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/pointer/TDPointer.h"

namespace {

// Writes held into the datum's pointer slot; InflateDefData uses it with nullptr to make the empty
// set.
void StoreSet(void *slot, GSet *held) { vantrix_collection::Store<GSet>(slot, held); }

constexpr uint32_t kIdSetPrint = 0x565C0001u;

using vantrix_collection::Usable;

}  // namespace

int32_t TDSetCollectionImp::ComputeHashValue() const {
  // Offsets the single-container hash by the set type code 0x73 (115) in unsigned arithmetic, one
  // less than the map's 116.
  return static_cast<int32_t>(static_cast<uint32_t>(TDSingleContainerImp::ComputeHashValue()) + 115u);
}

// With nothrow, a failed allocation yields a null TDImpPtr instead of an exception.
TDImpPtr TDSetCollectionImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TDSetCollectionImp); }

MgErr TDSetCollectionImp::VerifyData(void const *data, VXContext const *context) const {
  return vantrix_collection::Verify<GSet>(*this, data, context);
}

int32_t TDSetCollectionImp::DataSizeCore(ITargetPlatformAlignment *target) const { return PointerSizeFor(target); }

int32_t TDSetCollectionImp::DefinedType(int32_t how) const {
  // A set without an element type is never defined; otherwise it is defined exactly when its
  // element type is.
  TDImp const *e = GetEltTDNoCopy().get();
  return e ? e->DefinedType(how) : 0;
}

MgErr TDSetCollectionImp::InflateDefData(void *data, int32_t keep, int32_t, int32_t) const {
  // A keep of zero resets the slot to null, the empty set; a nonzero keep or null data changes
  // nothing.
  if (data && !keep) StoreSet(data, nullptr);
  return mgNoErr;
}

MgErr TDSetCollectionImp::DeflateData(void *data, void *end, int32_t release, HandleAllocationInterface const &) const {
  return vantrix_collection::Deflate<GSet>(data, end, release);
}

MgErr TDSetCollectionImp::ShrinkData(void *data, void *end, int32_t, HandleAllocationInterface const &allocation) const {
  // The flags are ignored; shrinking always asks DeflateData to release.
  return DeflateData(data, end, 1, allocation);
}

uint32_t TDSetCollectionImp::FlatDataSize(VXDataWriter *writer, void const *data) const {
  return vantrix_collection::FlatSize<GSet>(writer, data);
}

int32_t TDSetCollectionImp::WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const {
  return vantrix_collection::Write<GSet>(writer, data, count, error,
                                         [](GSet &held, VXDataWriter *w) { held.WriteElements(w); });
}

int32_t TDSetCollectionImp::ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const {
  // The descriptor's own context wins when it is Usable; otherwise the reader's context is used,
  // and null when there is no reader.
  VXContext const *context = Usable(GetContext()) ? GetContext() : (reader ? reader->GetContext() : nullptr);
  TDR element(GetEltTDNoCopy(), 1);
  struct Kind {
    TDR const &element;
    StdSetSpecialization spec;
    VXContext const *context;
    // Elements without a datum are skipped through their type.
    bool Refuses(void *slot) const { return !slot && !element.GetImpRaw(); }
    void Skip(VXDataReader *reader, int32_t n, int32_t *error) const {
      // One call skips all n elements through the element type with no destination; the reader's
      // error is taken only if the type reported none.
      element.GetImpRaw()->ReadData(reader, nullptr, n, error);
      if (*error == 0) *error = reader->GetError();
    }
    // spec and context are fixed once in ReadData, so every set built during this read gets the
    // same specialization; the reader argument is not used.
    GSet *Make(VXDataReader *) const { return GSet::Factory(spec, element, context, nullptr); }
    MgErr ReadInto(GSet &set, VXDataReader *reader, int32_t n) const { return set.ReadElements(reader, n); }
  };
  return vantrix_collection::Read<GSet>(reader, data, count, error,
                                        Kind{element, GSet::FindSpecialization(element), context});
}

MgErr TDSetCollectionImp::CopyData(void const *source, void *destination, int32_t, VXContext const *context) const {
  // The last argument tells Copy whether the descriptor's own context is usable; the passed flags
  // are ignored.
  return vantrix_collection::Copy<GSet>(*this, source, destination, context, Usable(GetContext()));
}

MgErr TDSetCollectionImp::CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,
                                              int32_t flags) const {
  // Only set-to-set conversion is allowed; any other destination type gives mgArgErr, and the copy
  // runs with no context.
  if (!destinationTD || destinationTD->GetTypeCode() != GetTypeCode()) return mgArgErr;
  return CopyData(source, destination, flags, nullptr);
}

MgErr TDSetCollectionImp::ResetToDefaultData(void *data) const {
  vantrix_collection::Reset<GSet>(data);
  return mgNoErr;
}

void TDSetCollectionImp::PrintDebugStr(unsigned char const *prefix) const {
  // Prints the title under the tabbed prefix, then builds that prefix again for the base class's
  // element output.
  vantrix_internal::DebugLine(vantrix_internal::TabbedPrefix(prefix) + "type = set collection", kIdSetPrint);
  std::string extended = vantrix_internal::TabbedPrefix(prefix);
  TDSingleContainerImp::PrintDebugStr(vantrix_internal::AsPrefix(extended));
}

int32_t TDSetCollectionImp::CmpTD(TDImp const *other, int32_t flags, int32_t) const {
  // other is checked to be a set collection before it is read as one; the element types compared
  // next may be null on either side.
  if (!other || !other->IsSetCollection()) return CmpTDResult::kTypesDiffer;
  TDImp const *mine = GetEltTDNoCopy().get();
  TDImp const *theirs = static_cast<TDSetCollectionImp const *>(other)->GetEltTDNoCopy().get();
  return vantrix_collection::CompareElementTypes(mine, theirs, flags);
}

// ---- handles, shared descriptor, factory ------------------------------------------------------

namespace {
TDImpPtr NewSet(TD const &element, unsigned char const *name, bool checkIn) {
  // A null or sub-type element gives a null impl.
  if (element.IsNull() || element.IsSubType()) return TDImpPtr();
  TDImpPtr imp = vantrix_internal::MakeNamedImp<TDSetCollectionImp>(name, false, TDImpPtr());
  if (!imp) return imp;
  // If the element type cannot be stored, the half-built descriptor is dropped and null returned.
  if (static_cast<TDSetCollectionImp *>(imp.get())->SetEltTD(element) != mgNoErr) return TDImpPtr();
  // Read handles get the checked-in impl, while writable handles keep it writable.
  return checkIn ? imp->CheckIn() : imp;
}
}  // namespace

TDRSetCollection::TDRSetCollection(TDR const &element, unsigned char const *name)
    : TDRSingleContainer(NewSet(element, name, true), 1) {}
TDRSetCollection::TDRSetCollection(unsigned char const *name)
    : TDRSingleContainer(vantrix_internal::MakeNamedImp<TDSetCollectionImp>(name, true, TDImpPtr()), 1) {}
TDWSetCollection::TDWSetCollection(TDW const &element, unsigned char const *name)
    : TDWSingleContainer(NewSet(element, name, false), 1) {}
TDWSetCollection::TDWSetCollection(unsigned char const *name)
    : TDWSingleContainer(vantrix_internal::MakeNamedImp<TDSetCollectionImp>(name, false, TDImpPtr()), 1) {}
TDWSetCollection TDRSetCollection::CheckOut() const {
  return TDWSetCollection(imp_ ? imp_->CloneOrCheckOut() : TDImpPtr(), 1);
}
TDRSetCollection TDWSetCollection::CheckIn() const { return TDRSetCollection(imp_ ? imp_->CheckIn() : TDImpPtr(), 1); }
TDWSetCollection TDWSetCollection::Clone() const {
  return TDWSetCollection(imp_ ? imp_->CloneOrCheckOut() : TDImpPtr(), 1);
}

namespace {
GlobalTypeEntry gSetEntry;

class TDSetCollectionFactory : public TDTypeFactory {
 public:
  TDImpPtr CreateImpForReading(TDDataReader *, int16_t, int32_t *) override {
    // Sets read from a stream start as a new empty descriptor, or null on allocation failure.
    return TDImpPtr(new (std::nothrow) TDSetCollectionImp);
  }
  TDImpPtr CreateUnflattenHandler(int16_t) override { return GetSetCollectionTD().GetImp(); }
};
}  // namespace

TDR const &GetSetCollectionTD() {
  // The lambda builds the shared set from a void element type with no name; it is kept through
  // gSetEntry.
  return TDSharedType(gSetEntry, [] { return TDRSetCollection(GetVoidTD(), nullptr); });
}

void RegisterSetTypeFactory() {
  static TDSetCollectionFactory factory;
  // Registers the function-local static factory under the set type code.
  RegisterTypeFactory(TDCode::kSetCollection, &factory);
}
