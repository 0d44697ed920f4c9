// vantrix/collection/TDMapCollection.h - the map collection descriptor (type code
// 0x74): a multi container of the key type (element 0) and the value type
// (element 1) whose datum is one pointer to a GMap (null: the empty map).
#pragma once

#include <cstdint>

#include "vantrix/container/TDCluster.h"
#include "vantrix/container/TDContainer.h"
#include "vantrix/descriptor/TDTypeFactory.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

namespace TDCode {
constexpr TDTypeCode kMapCollection = 0x74;
}

class TDMapCollectionImp : public TDMultiContainerImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  explicit TDMapCollectionImp(TDNameImpPtr const &name = TDNameImpPtr(),
                              TDTypedefImpPtr const &typedefImp = TDTypedefImpPtr())
      : TDMultiContainerImp(name, typedefImp) {}
  int32_t ComputeHashValue() const override;
  TDTypeCode GetTypeCode() const override { return TDCode::kMapCollection; }
  TDImpPtr NewEmptyImp() const override;
  FUNDO_NODISCARD MgErr VerifyData(void const *data, VXContext const *context) const override;
  int32_t DataSizeCore(ITargetPlatformAlignment *target) const override;
  int32_t DefinedType(int32_t how) const override;
  FUNDO_NODISCARD MgErr InflateDefData(void *data, int32_t keep, int32_t clear, int32_t unused) const override;
  FUNDO_NODISCARD MgErr DeflateData(void *data, void *end, int32_t release, HandleAllocationInterface const &allocation) const override;
  DataShapes DataShapeCore(int32_t) const override { return static_cast<DataShapes>(1); }
  FUNDO_NODISCARD MgErr ShrinkData(void *data, void *end, int32_t flags, HandleAllocationInterface const &allocation) const override;
  uint32_t FlatDataSize(VXDataWriter *writer, void const *data) const override;
  int32_t ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const override;
  int32_t WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const override;
  FUNDO_NODISCARD MgErr CopyData(void const *source, void *destination, int32_t flags, VXContext const *context) const override;
  FUNDO_NODISCARD MgErr CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,
                            int32_t flags) const override;
  FUNDO_NODISCARD MgErr ResetToDefaultData(void *data) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  int32_t CmpTD(TDImp const *other, int32_t flags, int32_t acc) const override;
  int32_t IsCollection() const override { return 1; }
  int32_t IsMapCollection() const override { return 1; }
};

class TDWMapCollection;
class TDRMapCollection : public TDRMultiContainer {
 public:
  TDRMapCollection(TDImpPtr const &imp, int32_t ok) : TDRMultiContainer(imp, ok && imp && imp->IsMapCollection()) {}
  // Null unless both types are present and neither is a sub-type.
  TDRMapCollection(TDR const &key, TDR const &value, unsigned char const *name);
  explicit TDRMapCollection(unsigned char const *name = nullptr);
  TDWMapCollection CheckOut() const;
  TDR GetKeyTD() const { return GetEltTD(0); }
  TDR GetValueTD() const { return GetEltTD(1); }
  TDRCluster MakeClusterOfKeyAndValueTypes() const;
};

class TDWMapCollection : public TDWMultiContainer {
 public:
  TDWMapCollection(TDImpPtr const &imp, int32_t ok) : TDWMultiContainer(imp, ok && imp && imp->IsMapCollection()) {}
  TDWMapCollection(TDW const &key, TDW const &value, unsigned char const *name);
  explicit TDWMapCollection(unsigned char const *name = nullptr);
  TDRMapCollection CheckIn() const;
  TDWMapCollection Clone() const;
  TDW GetKeyTD() const { return GetEltTD(0); }
  TDW GetValueTD() const { return GetEltTD(1); }
  FUNDO_NODISCARD MgErr SetKeyTD(TDW const &key) const;
  FUNDO_NODISCARD MgErr SetValueTD(TDW const &value) const;
  TDWCluster MakeClusterOfKeyAndValueTypes() const;
};

// The shared map from void to void.
[[gnu::visibility("hidden")]]
TDR const &GetMapCollectionTD();
[[gnu::visibility("hidden")]]
void RegisterMapTypeFactory();

VANTRIX_API_END
