// vantrix/variant/TDVariant.h - the variant descriptor (type code 0x53): a datum of
// it is one VxVariant * (null: the empty variant). A variant descriptor may
// carry the context its variants resolve their inner types in; the context
// is part of its identity.
#pragma once

#include <cstdint>

#include "vantrix/descriptor/TD.h"
#include "vantrix/descriptor/TDTypeFactory.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

namespace TDCode {
constexpr TDTypeCode kVxVariant = 0x53;
}

class TDVXVariantImp : public TDImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  explicit TDVXVariantImp(TDNameImpPtr const &name = TDNameImpPtr(), TDTypedefImpPtr const &typedefImp = TDTypedefImpPtr(),
                          VXContext const *context = nullptr)
      : TDImp(name, typedefImp), context_(context) {}
  int32_t ComputeHashValue() const override;
  TDTypeCode GetTypeCode() const override { return TDCode::kVxVariant; }
  int32_t IsSameAs(TDImp const &other) const override;
  TDImpPtr NewEmptyImp() const override;
  void MemberCloneOrCheckOut(TDImpPtr &target) const override;
  void MemberCheckIn(TDImpPtr &target) const override;
  FUNDO_NODISCARD MgErr ConstructTD(TDDataReader *reader) override;
  FUNDO_NODISCARD MgErr VerifyData(void const *data, VXContext const *context) const override;
  int32_t DataSizeCore(ITargetPlatformAlignment *target) const override;
  FUNDO_NODISCARD MgErr InflateDefData(void *data, int32_t keep, int32_t clear, int32_t unused) const override;
  FUNDO_NODISCARD MgErr DeflateData(void *data, void *end, int32_t flags, HandleAllocationInterface const &allocation) const override;
  DataShapes DataShapeCore(int32_t) const override { return static_cast<DataShapes>(1); }
  FUNDO_NODISCARD MgErr ShrinkData(void *data, void *end, int32_t keep, HandleAllocationInterface const &allocation) const override;
  // 16 for streams before flattened variants, 8 without data.
  uint32_t FlatDataSize(VXDataWriter *writer, void const *data) const override;
  int32_t ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const override;
  int32_t WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const override;
  FUNDO_NODISCARD MgErr CopyData(void const *source, void *destination, int32_t flags, VXContext const *context) const override;
  // Called on the destination with the source's type: any value but a
  // variant becomes the destination variant's content.
  bool CopyDataConvertDestOverride(TDImp const *sourceTD, void const *source, void *destination, int32_t flags,
                                   int32_t *error) const override;
  FUNDO_NODISCARD MgErr CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,
                            int32_t flags) const override;
  FUNDO_NODISCARD MgErr ResetToDefaultData(void *data) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  int32_t CmpTD(TDImp const *other, int32_t flags, int32_t acc) const override;
  bool CmpTDOverride(TDImp const *other, int32_t flags, int32_t &result) const override;
  int32_t CompareForSorting(TDImp const *other) const override;
  int32_t IsVxVariant() const override { return 1; }
  VXContext const *GetContext() const override { return context_; }
  void SetContext(VXContext const *context) override;
  bool HoldsContext() const override { return true; }

 private:
  VXContext const *context_;
};

class TDWVXVariant;
class TDRVXVariant : public TDR {
 public:
  TDRVXVariant(TDImpPtr const &imp, int32_t ok) : TDR(imp, ok && imp && imp->IsVxVariant()) {}
  explicit TDRVXVariant(unsigned char const *name = nullptr, VXContext const *context = nullptr);
  TDWVXVariant CheckOut() const;
};

class TDWVXVariant : public TDW {
 public:
  TDWVXVariant(TDImpPtr const &imp, int32_t ok) : TDW(imp, ok && imp && imp->IsVxVariant()) {}
  explicit TDWVXVariant(unsigned char const *name = nullptr, VXContext const *context = nullptr);
  TDRVXVariant CheckIn() const;
  TDWVXVariant Clone() const;
};

// The shared variant descriptor: no name, no context.
TDR const &GetVxVariantTD();

// Registers the factory of 0x53.
[[gnu::visibility("hidden")]]
void RegisterVariantTypeFactory();

VANTRIX_API_END
