// The set collection descriptor.
#include "vantrix/collection/TDSetCollection.h"

#include <cstring>
#include <new>
#include <string>

#include "fundo/DebugStream.h"
#include "vantrix/collection/GData.h"
#include "vantrix/collection/GSet.h"
#include "vantrix/data/TDHostSwitches.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/pointer/TDPointer.h"
#include "vantrix/record/VXDataReader.h"
#include "vantrix/record/VXDataWriter.h"
#include "vantrix/collection/internal/CollectionSlots.h"
#include "vantrix/internal/KindSupport.h"

namespace {

using vantrix_collection::InputOffset;
using vantrix_collection::OutputOffset;
GSet *Held(void const *slot) { return vantrix_collection::Held<GSet>(slot); }
void Store(void *slot, GSet *held) { vantrix_collection::Store<GSet>(slot, held); }
void *SlotAt(void *data, int32_t i) { return vantrix_collection::SlotAt<GSet>(data, i); }

constexpr uint32_t kIdPrint = 0x565C0001u;

using vantrix_collection::Usable;

}  // namespace

int32_t TDSetCollectionImp::ComputeHashValue() const {
  return static_cast<int32_t>(static_cast<uint32_t>(TDSingleContainerImp::ComputeHashValue()) + 115u);
}

TDImpPtr TDSetCollectionImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TDSetCollectionImp); }

MgErr TDSetCollectionImp::VerifyData(void const *data, VXContext const *context) const {
  GSet *set = data ? Held(data) : nullptr;
  if (!set) return mgNoErr;
  int32_t found = set->VerifyData(context);
  if (found != 0) ReportVerifyError(found, GetTypeCode(), data, 0);
  return found;
}

int32_t TDSetCollectionImp::DataSizeCore(ITargetPlatformAlignment *target) const { return PointerSizeFor(target); }

int32_t TDSetCollectionImp::DefinedType(int32_t how) const {
  TDImp const *e = GetEltTDNoCopy().get();
  return e ? e->DefinedType(how) : 0;
}

MgErr TDSetCollectionImp::InflateDefData(void *data, int32_t keep, int32_t, int32_t) const {
  if (data && !keep) Store(data, nullptr);
  return mgNoErr;
}

MgErr TDSetCollectionImp::DeflateData(void *data, void *end, int32_t release, HandleAllocationInterface const &) const {
  return vantrix_collection::Deflate<GSet>(data, end, release);
}

MgErr TDSetCollectionImp::ShrinkData(void *data, void *end, int32_t, HandleAllocationInterface const &allocation) const {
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
  if (!reader) return 0;
  int32_t local = 0;
  if (!error) error = &local;
  uint32_t before = InputOffset(reader);
  if (*error != 0) return 0;
  VXContext const *context = Usable(GetContext()) ? GetContext() : reader->GetContext();
  TDR element(GetEltTDNoCopy(), 1);
  StdSetSpecialization spec = GSet::FindSpecialization(element);
  for (int32_t i = 0; i < count; ++i) {
    int32_t n = reader->ReadI32();
    *error = reader->GetError();
    if (*error != 0) break;
    // A negative count is no set.
    if (n < 0) {
      *error = mgStreamMalformedErr;
      break;
    }
    void *slot = data ? SlotAt(data, i) : nullptr;
    GSet *set = slot ? Held(slot) : nullptr;
    if (n == 0) {
      if (set) set->Clear();
      continue;
    }
    if (!slot) {
      if (!element.GetImpRaw()) {
        *error = mgArgErr;
        break;
      }
      element.GetImpRaw()->ReadData(reader, nullptr, n, error);
      if (*error == 0) *error = reader->GetError();
      if (*error != 0) break;
      continue;
    }
    if (set) {
      set->Clear();
    } else {
      set = GSet::Factory(spec, element, context, nullptr);
      if (!set) {
        *error = mFullErr;
        break;
      }
      Store(slot, set);
    }
    *error = set->ReadElements(reader, n);
    if (*error != 0) break;
  }
  return static_cast<int32_t>(InputOffset(reader) - before);
}

MgErr TDSetCollectionImp::CopyData(void const *source, void *destination, int32_t, VXContext const *context) const {
  if (!source || !destination) return mgNoErr;
  GSet *from = Held(source);
  GSet *to = Held(destination);
  VXContext const *own = Usable(GetContext());
  VXContext const *sourceContext = from && Usable(from->GetContext()) ? from->GetContext() : own;
  VXContext const *destinationContext =
      context ? context : (to && Usable(to->GetContext()) ? to->GetContext() : own);
  TDR self(TDImpPtr(const_cast<TDSetCollectionImp *>(this)), 1);
  if (sourceContext && destinationContext && sourceContext != destinationContext && self.ContainsVariantAsData()) {
    // Variants resolve their types in their context: the copy goes through
    // the stream form into a descriptor bound to the destination's.
    TDW rebound = self.CheckOut();
    rebound.SetContextRecursive(destinationContext);
    return FlattenAndUnflattenData(self, source, rebound.CheckIn(), destination);
  }
  return vantrix_collection::CopyHeld<GSet>(from, to, destination);
}

MgErr TDSetCollectionImp::CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,
                                              int32_t flags) const {
  if (!destinationTD || destinationTD->GetTypeCode() != GetTypeCode()) return mgArgErr;
  return CopyData(source, destination, flags, nullptr);
}

MgErr TDSetCollectionImp::ResetToDefaultData(void *data) const {
  if (GSet *set = data ? Held(data) : nullptr) set->Clear();
  return mgNoErr;
}

void TDSetCollectionImp::PrintDebugStr(unsigned char const *prefix) const {
  vantrix_internal::DebugLine(vantrix_internal::TabbedPrefix(prefix) + "type = set collection", kIdPrint);
  std::string extended = vantrix_internal::TabbedPrefix(prefix);
  TDSingleContainerImp::PrintDebugStr(vantrix_internal::AsPrefix(extended));
}

int32_t TDSetCollectionImp::CmpTD(TDImp const *other, int32_t flags, int32_t) const {
  if (!other || !other->IsSetCollection()) return CmpTDResult::kTypesDiffer;
  TDImp const *mine = GetEltTDNoCopy().get();
  TDImp const *theirs = static_cast<TDSetCollectionImp const *>(other)->GetEltTDNoCopy().get();
  if (!mine || !theirs) return CmpTDResult::kTypesDiffer;
  int32_t adjusted = (flags & ~0x80000) | 0x800 | ((flags & 0x400) ? 0 : 0x400);
  int32_t result = mine->CmpTDCommon(theirs, adjusted);
  if (result & 0x7FC0) return result;
  if (result & 0x80019) return CmpTDResult::kTypesDiffer;
  if (!(flags & 0x400) && (result & 0x20)) result = (result & ~0x20) | 0x01;
  return result;
}

// ---- handles, shared descriptor, factory ------------------------------------------------------

namespace {
TDImpPtr NewSet(TD const &element, unsigned char const *name, bool checkIn) {
  if (element.IsNull() || element.IsSubType()) return TDImpPtr();
  TDImpPtr imp = vantrix_internal::MakeNamedImp<TDSetCollectionImp>(name, false, TDImpPtr());
  if (!imp) return imp;
  if (static_cast<TDSetCollectionImp *>(imp.get())->SetEltTD(element) != mgNoErr) return TDImpPtr();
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
    return TDImpPtr(new (std::nothrow) TDSetCollectionImp);
  }
  TDImpPtr CreateUnflattenHandler(int16_t) override { return GetSetCollectionTD().GetImp(); }
};
}  // namespace

TDR const &GetSetCollectionTD() {
  return TDSharedType(gSetEntry, [] { return TDRSetCollection(GetVoidTD(), nullptr); });
}

void RegisterSetTypeFactory() {
  static TDSetCollectionFactory factory;
  RegisterTypeFactory(TDCode::kSetCollection, &factory);
}
