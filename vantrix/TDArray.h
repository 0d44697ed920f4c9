// vantrix/TDArray.h - the array descriptor (type code 0x40): an element
// descriptor and one dimension word per dimension (vantrix/TDArrayDims.h).
// Its value is a handle laid out as vantrix/TDArrayData.h describes.
//
// Flattened array data is the current size of each dimension (n signed
// 32-bit words; n is the descriptor's, not stored) followed by the elements
// in row-major order in their own flattened form. A NULL handle flattens as
// n zero sizes. Streams before 0x04502004 pack Boolean elements into 16-bit
// words, most significant bit first, each row of the last dimension
// starting a new word.
#pragma once

#include <cstdint>

#include "vantrix/TDArrayDims.h"
#include "vantrix/TDContainer.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

namespace TDCode {
constexpr TDTypeCode kArray = 0x40;
}

class TDArrayBaseImp : public TDSingleContainerImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  MgErr ConvertTDIndicesToTDImpPtrs(FlatDataCacheHelper *cursor) override;
  TDArrayBaseImp(TDImpPtr const &element, TDDimList dims, TDNameImpPtr const &name,
                 TDTypedefImpPtr const &typedefImp);
  int32_t ComputeHashValue() const override;
  int32_t IsSameAs(TDImp const &other) const override;
  void MemberCloneOrCheckOut(TDImpPtr &target) const override;
  void MemberCheckIn(TDImpPtr &target) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  int32_t CompareForSorting(TDImp const *other) const override;
  int32_t CmpTD(TDImp const *other, int32_t flags, int32_t acc) const override;
  int32_t DefinedType(int32_t how) const override;
  int32_t IsArrayBase() const override { return 1; }
  MgErr GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const override;
  // Refuses (1, nothing written) more dimensions than a record carries.
  MgErr FlattenTDForSaving(TDDataWriter *writer, int32_t *index) const override;
  MgErr FlattenTDPartsForSaving(TDDataWriter *writer) const override;
  MgErr ConstructTD(TDDataReader *reader) override;

  uint32_t GetNumDims() const { return static_cast<uint32_t>(dims_.size()); }
  TDDimList const &GetDims() const { return dims_; }
  int32_t GetDimSize(uint32_t index) const { return DimsGetSize(&dims_, index); }
  int32_t BoundedOrFixed() const { return DimsBoundedOrFixed(&dims_); }
  int32_t IsWellFormed() const { return DimsIsWellFormed(&dims_); }
  MgErr AddDim(int32_t size, int32_t position);
  MgErr RemoveDim(uint32_t index);
  MgErr RemoveAllDims();
  MgErr SetDimSize(uint32_t index, int32_t size);
  MgErr SetNumDims(uint32_t count);

 private:
  TDDimList dims_;
};

class TDArrayImp : public TDArrayBaseImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  // One variable dimension of nothing.
  TDArrayImp();
  TDArrayImp(TDImpPtr const &element, TDDimList dims, TDNameImpPtr const &name = TDNameImpPtr(),
             TDTypedefImpPtr const &typedefImp = TDTypedefImpPtr());
  TDTypeCode GetTypeCode() const override { return TDCode::kArray; }
  TDImpPtr NewEmptyImp() const override;
  int32_t DataSizeCore(ITargetPlatformAlignment *target) const override;
  MgErr InflateDefData(void *data, int32_t mode, int32_t clear, int32_t arg) const override;
  MgErr DeflateData(void *data, void *end, int32_t dispose, HandleAllocationInterface const &allocation) const override;
  DataShapes DataShapeCore(int32_t) const override { return static_cast<DataShapes>(1); }
  MgErr ShrinkData(void *data, void *end, int32_t mode, HandleAllocationInterface const &allocation) const override;
  uint32_t FlatDataSize(VXDataWriter *writer, void const *data) const override;
  int32_t IsFlatDataFixedSize() const override;
  int32_t ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const override;
  int32_t WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const override;
  MgErr CopyData(void const *source, void *destination, int32_t flags, VXContext const *context) const override;
  MgErr ResetToDefaultData(void *data) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  int32_t IsArray() const override { return 1; }
  int32_t IsArrayOnly() const override { return 1; }

 private:
  MgErr WriteArray(VXDataWriter *writer, UHandle handle, int32_t *error) const;
  MgErr ReadArray(VXDataReader *reader, UHandle *handle, int32_t *error) const;
  void ReadFitting(VXDataReader *reader, uint8_t *destination, int32_t const *readSizes, int32_t const *heldSizes,
                   int32_t const *strides, int32_t dim, bool inert, int32_t *error) const;
};

// Any array kind, sub-arrays included.
class TDRArrayBase : public TDRSingleContainer {
 public:
  TDRArrayBase() = default;
  TDRArrayBase(TDImpPtr const &imp, int32_t ok) : TDRSingleContainer(imp, ok && imp && imp->IsArrayBase()) {}
};

class TDWArrayBase : public TDWSingleContainer {
 public:
  TDWArrayBase() = default;
  TDWArrayBase(TDImpPtr const &imp, int32_t ok) : TDWSingleContainer(imp, ok && imp && imp->IsArrayBase()) {}
};

class TDRArray : public TDRSingleContainer {
 public:
  TDRArray() = default;
  TDRArray(TDImpPtr const &imp, int32_t ok) : TDRSingleContainer(imp, ok && imp && imp->IsArray()) {}
  // A shared array of `numDims` variable dimensions of element; a non-empty
  // name becomes its name.
  TDRArray(int32_t numDims, TDR const &element, unsigned char const *name);
  uint32_t GetNumDims() const;
  int32_t GetDimSize(uint32_t index) const;
  int32_t BoundedOrFixed() const;
  int32_t IsWellFormed() const;
  // Sizes the value's handle for `count` elements; the caller writes the sizes.
  MgErr SetArraySize(UHandle *handle, uint32_t count) const;
};

class TDWArray : public TDWSingleContainer {
 public:
  TDWArray() = default;
  TDWArray(TDImpPtr const &imp, int32_t ok) : TDWSingleContainer(imp, ok && imp && imp->IsArray()) {}
  // A new writable array of `element` (held as containers hold elements)
  // with the given dimension words.
  TDWArray(TD const &element, TDDimList dims);
  TDR CheckIn() const { return TDW::CheckIn(); }
  uint32_t GetNumDims() const;
  int32_t GetDimSize(uint32_t index) const;
  int32_t BoundedOrFixed() const;
  int32_t IsWellFormed() const;
  MgErr AddDim(int32_t size, int32_t position) const;
  MgErr RemoveDim(uint32_t index) const;
  MgErr SetDimSize(uint32_t index, int32_t size) const;
  MgErr SetNumDims(uint32_t count) const;

 private:
  TDArrayBaseImp *Base() const { return static_cast<TDArrayBaseImp *>(GetImpRaw()); }
};

VANTRIX_API_END
