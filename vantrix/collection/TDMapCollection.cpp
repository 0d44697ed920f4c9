// The map collection descriptor.
#include "vantrix/collection/TDMapCollection.h"

#include <cstring>
#include <new>
#include <string>

#include "fundo/debug/DebugStream.h"
#include "vantrix/collection/GData.h"
#include "vantrix/collection/GMap.h"
#include "vantrix/collection/internal/CollectionSlots.h"
#include "vantrix/data/TDHostSwitches.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/internal/KindSupport.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/pointer/TDPointer.h"

namespace {

// Writes held into the datum's pointer slot; passing nullptr leaves the slot as the empty map.
void Store(void *slot, GMap *held) { vantrix_collection::Store<GMap>(slot, held); }

constexpr uint32_t kIdPrint = 0x565E0001u;

// The key and value types as a cluster (void for a missing one).
TDWCluster KeyValueCluster(TDImp const *map) {
  // m is tested for null and each index against GetNumElts, so a map with fewer than two element
  // types still yields two fields. For example, a key of int with no value gives the cluster (int,
  // void).
  auto const *m = static_cast<TDMultiContainerImp const *>(map);
  TDWCluster cluster(static_cast<unsigned char const *>(nullptr));
  for (uint32_t i = 0; i < 2; ++i) {
    TDImpPtr const &part = m && i < m->GetNumElts() ? m->GetEltTDNoCopy(i) : GNullImpPtr();
    // Each field is checked out to match the writable cluster being built; read-only callers check
    // the whole cluster back in.
    cluster << (part ? TDR(part, 1).CheckOut() : GetVoidTD().CheckOut());
  }
  return cluster;
}

}  // namespace

int32_t TDMapCollectionImp::ComputeHashValue() const {
  // Adds the map type code 0x74 (116) to the multi-container hash in unsigned arithmetic, where
  // overflow wraps, so the result is offset from the base hash by the type code.
  return static_cast<int32_t>(static_cast<uint32_t>(TDMultiContainerImp::ComputeHashValue()) + 116u);
}

TDImpPtr TDMapCollectionImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TDMapCollectionImp); }

MgErr TDMapCollectionImp::VerifyData(void const *data, VXContext const *context) const {
  return vantrix_collection::Verify<GMap>(*this, data, context);
}

int32_t TDMapCollectionImp::DataSizeCore(ITargetPlatformAlignment *target) const { return PointerSizeFor(target); }

int32_t TDMapCollectionImp::DefinedType(int32_t how) const {
  // A map is defined only when it has exactly its key and value types and both report defined for
  // how.
  if (GetNumElts() != 2) return 0;
  return GetEltTDNoCopy(0)->DefinedType(how) && GetEltTDNoCopy(1)->DefinedType(how) ? 1 : 0;
}

MgErr TDMapCollectionImp::InflateDefData(void *data, int32_t keep, int32_t, int32_t) const {
  // When keep is zero the slot is reset to null, the empty map; a nonzero keep or a null data
  // pointer leaves everything as it is.
  if (data && !keep) Store(data, nullptr);
  return mgNoErr;
}

MgErr TDMapCollectionImp::DeflateData(void *data, void *end, int32_t release, HandleAllocationInterface const &) const {
  return vantrix_collection::Deflate<GMap>(data, end, release);
}

MgErr TDMapCollectionImp::ShrinkData(void *data, void *end, int32_t, HandleAllocationInterface const &allocation) const {
  // Shrinking always releases: the flags are ignored and release 1 goes to DeflateData.
  return DeflateData(data, end, 1, allocation);
}

uint32_t TDMapCollectionImp::FlatDataSize(VXDataWriter *writer, void const *data) const {
  return vantrix_collection::FlatSize<GMap>(writer, data);
}

int32_t TDMapCollectionImp::WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const {
  return vantrix_collection::Write<GMap>(writer, data, count, error,
                                         [](GMap &held, VXDataWriter *w) { held.WriteEntries(w); });
}

int32_t TDMapCollectionImp::ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const {
  // Without exactly two element types, both handles are built from a null impl and Kind below
  // refuses the datum.
  bool twoTypes = GetNumElts() == 2;
  TDR key(twoTypes ? GetEltTDNoCopy(0) : TDImpPtr(), 1), value(twoTypes ? GetEltTDNoCopy(1) : TDImpPtr(), 1);
  struct Kind {
    bool twoTypes;
    TDR const &key, &value;
    // An incomplete map cannot make a GMap, so the slot, when present, is set to the empty map and
    // the datum is refused.
    bool Refuses(void *slot) const {
      if (twoTypes) return false;
      if (slot) Store(slot, nullptr);
      return true;
    }
    void Skip(VXDataReader *reader, int32_t n, int32_t *error) const {
      // Key and value alternately, stopping at the first error.
      for (int32_t k = 0; k < n && *error == 0; ++k) {
        // Each entry is read as a key datum, then a value datum, with no destination. A key
        // failure skips the value, and the reader's own error is checked after each pair. For n of
        // 3 this runs k = 0, 1, 2 unless error turns nonzero first.
        key.GetImpRaw()->ReadData(reader, nullptr, 1, error);
        if (*error == 0) value.GetImpRaw()->ReadData(reader, nullptr, 1, error);
        if (*error == 0) *error = reader->GetError();
      }
    }
    GMap *Make(VXDataReader *reader) const {
      // Passes kMapFindSpecialization rather than a precomputed specialization, unlike the set.
      // The reader's context is used, and both trailing arguments are null.
      return GMap::Factory(kMapFindSpecialization, key, value, reader->GetContext(), nullptr, nullptr);
    }
    MgErr ReadInto(GMap &map, VXDataReader *reader, int32_t n) const { return map.ReadEntries(reader, n); }
  };
  return vantrix_collection::Read<GMap>(reader, data, count, error, Kind{twoTypes, key, value});
}

MgErr TDMapCollectionImp::CopyData(void const *source, void *destination, int32_t, VXContext const *context) const {
  // The set passes whether its own context is usable as the last argument, but the map passes
  // nullptr; the flags are not used.
  return vantrix_collection::Copy<GMap>(*this, source, destination, context, nullptr);
}

MgErr TDMapCollectionImp::CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,
                                              int32_t flags) const {
  // Conversion only runs between descriptors of the same type code, map to map; anything else is
  // mgArgErr. The copy then runs with no context.
  if (!destinationTD || destinationTD->GetTypeCode() != GetTypeCode()) return mgArgErr;
  return CopyData(source, destination, flags, nullptr);
}

MgErr TDMapCollectionImp::ResetToDefaultData(void *data) const {
  vantrix_collection::Reset<GMap>(data);
  return mgNoErr;
}

void TDMapCollectionImp::PrintDebugStr(unsigned char const *prefix) const {
  std::string extended = vantrix_internal::TabbedPrefix(prefix);
  // The title line and the base class's element lines share the extended prefix built from the
  // caller's prefix.
  vantrix_internal::DebugLine(extended + "type = map collection", kIdPrint);
  TDMultiContainerImp::PrintDebugStr(vantrix_internal::AsPrefix(extended));
}

int32_t TDMapCollectionImp::CmpTD(TDImp const *other, int32_t flags, int32_t) const {
  // Both sides are first turned into key-value clusters, so a missing type compares as void
  // instead of failing.
  if (!other || !other->IsMapCollection()) return CmpTDResult::kTypesDiffer;
  TDRCluster mine = KeyValueCluster(this).CheckIn();
  TDRCluster theirs = KeyValueCluster(other).CheckIn();
  return vantrix_collection::CompareElementTypes(mine.GetImpRaw(), theirs.GetImpRaw(), flags);
}

// ---- handles, shared descriptor, factory ------------------------------------------------------

namespace {
TDImpPtr NewMap(TD const &key, TD const &value, unsigned char const *name) {
  // Returns a null impl for a null or sub-type key or value.
  if (key.IsNull() || value.IsNull() || key.IsSubType() || value.IsSubType()) return TDImpPtr();
  TDImpPtr imp = vantrix_internal::MakeNamedImp<TDMapCollectionImp>(name, false);
  if (!imp) return imp;
  auto *map = static_cast<TDMapCollectionImp *>(imp.get());
  // A map without both its key and value types is no map.
  if (map->AppendEltTD(key) != mgNoErr || map->AppendEltTD(value) != mgNoErr) return TDImpPtr();
  return imp;
}
}  // namespace

TDRMapCollection::TDRMapCollection(TDR const &key, TDR const &value, unsigned char const *name)
    : TDRMultiContainer(NewMap(key, value, name), 1) {}
// Makes a map with no element types; on a writable handle, SetKeyTD and SetValueTD fill them in.
TDRMapCollection::TDRMapCollection(unsigned char const *name)
    : TDRMultiContainer(vantrix_internal::MakeNamedImp<TDMapCollectionImp>(name, false), 1) {}
TDWMapCollection::TDWMapCollection(TDW const &key, TDW const &value, unsigned char const *name)
    : TDWMultiContainer(NewMap(key, value, name), 1) {}
TDWMapCollection::TDWMapCollection(unsigned char const *name)
    : TDWMultiContainer(vantrix_internal::MakeNamedImp<TDMapCollectionImp>(name, false), 1) {}
TDWMapCollection TDRMapCollection::CheckOut() const {
  return TDWMapCollection(imp_ ? imp_->CloneOrCheckOut() : TDImpPtr(), 1);
}
TDRMapCollection TDWMapCollection::CheckIn() const { return TDRMapCollection(imp_ ? imp_->CheckIn() : TDImpPtr(), 1); }
TDWMapCollection TDWMapCollection::Clone() const {
  return TDWMapCollection(imp_ ? imp_->CloneOrCheckOut() : TDImpPtr(), 1);
}

MgErr TDWMapCollection::SetKeyTD(TDW const &key) const {
  if (IsNull()) return mgGenericErr;
  // The key is always element 0: it is appended to an empty map and replaces element 0 otherwise.
  return GetNumElts() == 0 ? AppendEltTD(key) : ReplaceEltTDAt(key, 0);
}

MgErr TDWMapCollection::SetValueTD(TDW const &value) const {
  if (IsNull()) return mgGenericErr;
  // The value must land at index 1. With two or more types it replaces element 1. An empty map
  // first gets a void key, so setting an int value gives (void, int). A map holding only a key
  // gets the value appended.
  if (GetNumElts() >= 2) return ReplaceEltTDAt(value, 1);
  if (GetNumElts() == 0)
    if (MgErr err = AppendEltTD(GetVoidTD().CheckOut())) return err;
  return AppendEltTD(value);
}

TDRCluster TDRMapCollection::MakeClusterOfKeyAndValueTypes() const { return KeyValueCluster(GetImpRaw()).CheckIn(); }
TDWCluster TDWMapCollection::MakeClusterOfKeyAndValueTypes() const { return KeyValueCluster(GetImpRaw()); }

namespace {
GlobalTypeEntry gMapEntry;

class TDMapCollectionFactory : public TDTypeFactory {
 public:
  TDImpPtr CreateImpForReading(TDDataReader *, int16_t, int32_t *) override {
    // Each descriptor read from a stream starts as a new empty map impl, or null if allocation
    // fails.
    return TDImpPtr(new (std::nothrow) TDMapCollectionImp);
  }
  TDImpPtr CreateUnflattenHandler(int16_t) override { return GetMapCollectionTD().GetImp(); }
};
}  // namespace

TDR const &GetMapCollectionTD() {
  return TDSharedType(gMapEntry, [] {
    // The shared instance is built with a void key and value and then checked in; if construction
    // failed, the TDR holds a null impl.
    TDRMapCollection map(GetVoidTD(), GetVoidTD(), nullptr);
    return TDR(map.GetImp() ? map.GetImpRaw()->CheckIn() : TDImpPtr(), 1);
  });
}

void RegisterMapTypeFactory() {
  static TDMapCollectionFactory factory;
  // Binds the map type code 0x74 to the function-local static factory, which lives until program
  // end.
  RegisterTypeFactory(TDCode::kMapCollection, &factory);
}
