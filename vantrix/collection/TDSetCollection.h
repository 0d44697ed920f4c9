// vantrix/collection/TDSetCollection.h - the set collection descriptor (type code
// 0x73): a single container of its element type whose datum is one pointer
// to a GSet (null: the empty set).
#pragma once

#include <cstdint>

#include "vantrix/container/TDContainer.h"
#include "vantrix/descriptor/TDTypeFactory.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

namespace TDCode {
constexpr TDTypeCode kSetCollection = 0x73;
}

class TDSetCollectionImp : public TDSingleContainerImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  explicit TDSetCollectionImp(TDImpPtr const &element = TDImpPtr(), TDNameImpPtr const &name = TDNameImpPtr(),
                              TDTypedefImpPtr const &typedefImp = TDTypedefImpPtr())
      : TDSingleContainerImp(element, name, typedefImp) {}
  int32_t ComputeHashValue() const override;
  TDTypeCode GetTypeCode() const override { return TDCode::kSetCollection; }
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
  int32_t IsSetCollection() const override { return 1; }
};

class TDWSetCollection;
class TDRSetCollection : public TDRSingleContainer {
 public:
  TDRSetCollection(TDImpPtr const &imp, int32_t ok) : TDRSingleContainer(imp, ok && imp && imp->IsSetCollection()) {}
  // A null or sub-type element gives a null handle.
  TDRSetCollection(TDR const &element, unsigned char const *name);
  explicit TDRSetCollection(unsigned char const *name = nullptr);
  TDWSetCollection CheckOut() const;
};

class TDWSetCollection : public TDWSingleContainer {
 public:
  TDWSetCollection(TDImpPtr const &imp, int32_t ok) : TDWSingleContainer(imp, ok && imp && imp->IsSetCollection()) {}
  TDWSetCollection(TDW const &element, unsigned char const *name);
  explicit TDWSetCollection(unsigned char const *name = nullptr);
  TDRSetCollection CheckIn() const;
  TDWSetCollection Clone() const;
};

// The shared set of void.
[[gnu::visibility("hidden")]]
TDR const &GetSetCollectionTD();
[[gnu::visibility("hidden")]]
void RegisterSetTypeFactory();

VANTRIX_API_END
