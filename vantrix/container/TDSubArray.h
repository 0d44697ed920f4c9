// vantrix/container/TDSubArray.h - the subarray descriptor (type code 0x4F): its value
// is a view record into another array's elements, not an array.
//
// View record on this build: the 8-byte address of the first viewed
// element, then per dimension, outermost first, the size (int32) and the
// byte stride (int32). For a target platform the address takes the
// target's pointer size. The element at (i0, ..., in-1) lies at address +
// sum(ik x stridek). A view flattens exactly as an array of its sizes would;
// views cannot be read from a stream.
#pragma once

#include <cstdint>

#include "vantrix/container/TDArray.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

namespace TDCode {
constexpr TDTypeCode kSubArray = 0x4F;
}

class TDSubArrayImp : public TDArrayBaseImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  TDSubArrayImp();
  TDSubArrayImp(TDImpPtr const &element, TDDimList dims);
  TDTypeCode GetTypeCode() const override { return TDCode::kSubArray; }
  TDImpPtr NewEmptyImp() const override;
  int32_t DataSizeCore(ITargetPlatformAlignment *target) const override;
  int32_t GetAlignment(ITargetPlatformAlignment *target) const override;
  DataShapes DataShapeCore(int32_t) const override { return static_cast<DataShapes>(1); }
  FUNDO_NODISCARD MgErr ShrinkData(void *data, void *end, int32_t flags, HandleAllocationInterface const &allocation) const override;
  uint32_t FlatDataSize(VXDataWriter *writer, void const *data) const override;
  int32_t IsFlatDataFixedSize() const override;
  // 1 (reported), nothing consumed.
  int32_t ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const override;
  int32_t WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const override;
  // Copies the record only: both point at the same elements.
  FUNDO_NODISCARD MgErr CopyData(void const *source, void *destination, int32_t flags, VXContext const *context) const override;
  // Into a view (the record only) or into an array (the viewed elements).
  FUNDO_NODISCARD MgErr CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,
                            int32_t flags) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  int32_t IsArray() const override { return 1; }
  int32_t IsSubArrayOnly() const override { return 1; }
  int32_t IsSubType() const override { return 1; }

 private:
  [[gnu::visibility("hidden")]]
  void WriteLevel(VXDataWriter *writer, uint8_t const *p, int32_t const *pairs, int32_t left, int32_t *error) const;
};

class TDRSubArray : public TDRArrayBase {
 public:
  TDRSubArray() = default;
  TDRSubArray(TDImpPtr const &imp, int32_t ok) : TDRArrayBase(imp, ok && imp && imp->IsSubArrayOnly()) {}
  // Offsets inside the view record; 0 (reported) past the last dimension.
  uint32_t GetArrayPtrOffset(ITargetPlatformAlignment *target) const;
  uint32_t GetDimSizeOffset(uint32_t index, ITargetPlatformAlignment *target) const;
  uint32_t GetStrideOffset(uint32_t index, ITargetPlatformAlignment *target) const;
  // A new, unshared array descriptor of the same members.
  TDRArray ConvertToArray() const;
};

class TDWSubArray : public TDWArrayBase {
 public:
  TDWSubArray() = default;
  TDWSubArray(TD const &element, TDDimList dims);
  TDWSubArray(TDImpPtr const &imp, int32_t ok) : TDWArrayBase(imp, ok && imp && imp->IsSubArrayOnly()) {}
  TDRSubArray CheckIn() const { return TDRSubArray(TDW::CheckIn().GetImp(), 1); }
  uint32_t GetArrayPtrOffset(ITargetPlatformAlignment *target) const;
  uint32_t GetDimSizeOffset(uint32_t index, ITargetPlatformAlignment *target) const;
  uint32_t GetStrideOffset(uint32_t index, ITargetPlatformAlignment *target) const;
  TDWArray ConvertToArray() const;
};

// The layout of a view record for a target (without one: the native
// record), as the shared clusters "SubArray" {dataPtr, dimensionSpecifier}
// and "DimensionSpecifier" {dimensionSize, stride} lay it out.
struct SubArrayRecordLayout {
  int32_t dimensionsOffset;  // of the first (size, stride) pair
  int32_t pairSize;          // bytes per pair
  int32_t strideOffset;      // of the stride inside a pair
};
[[gnu::visibility("hidden")]]
SubArrayRecordLayout GetSubArrayRecordLayout(ITargetPlatformAlignment *target);

class TDRCluster;
// The view record as descriptors, made once: "DimensionSpecifier" is an
// Int32 "dimensionSize" and a pointer "stride"; "SubArray" is a pointer
// "dataPtr" and a repeated block "dimensionSpecifier" of one
// DimensionSpecifier.
TDRCluster const &GetDimensionSpecifierTD();
TDRCluster const &GetSubArrayTD();

VANTRIX_API_END
