// vantrix/container/TDArray.h - the array descriptor (type code 0x40): an element
// descriptor and one dimension word per dimension (vantrix/container/TDArrayDims.h).
// Its value is a handle laid out as vantrix/container/TDArrayData.h describes.
//
// Flattened array data is the current size of each dimension (n signed
// 32-bit words; n is the descriptor's, not stored) followed by the elements
// in row-major order in their own flattened form. A NULL handle flattens as
// n zero sizes. Streams before 0x04502004 pack Boolean elements into 16-bit
// words, most significant bit first, each row of the last dimension
// starting a new word.
#pragma once

#include <cstdint>

#include "vantrix/container/TDArrayDims.h"
#include "vantrix/container/TDContainer.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

namespace TDCode {
constexpr TDTypeCode kArray = 0x40;
constexpr TDTypeCode kArrayDataPtr = 0x41;
}

class TDArrayBaseImp : public TDSingleContainerImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  int32_t ConvertTDIndicesToTDImpPtrs(FlatDataCacheHelper *cursor) override;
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
  FUNDO_NODISCARD MgErr GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const override;
  // Refuses (1, nothing written) more dimensions than a record carries.
  FUNDO_NODISCARD MgErr FlattenTDForSaving(TDDataWriter *writer, int32_t *index) const override;
  FUNDO_NODISCARD MgErr FlattenTDPartsForSaving(TDDataWriter *writer) const override;
  FUNDO_NODISCARD MgErr ConstructTD(TDDataReader *reader) override;

  // Copies the source value (of this type) into the destination value of
  // `destinationType`, keeping the destination's shape: positions inside
  // the source's extent are converted, the others reset to default data.
  // Nothing happens (0) unless the dimension counts agree and the
  // destination value is not empty. Either type may be an array or a view.
  FUNDO_NODISCARD MgErr CopyArrayFixedSize(TDArrayBaseImp const *destinationType, uint8_t *destinationData,
                           uint8_t const *sourceData) const;

  uint32_t GetNumDims() const { return static_cast<uint32_t>(dims_.size()); }
  TDDimList const &GetDims() const { return dims_; }
  int32_t GetDimSize(uint32_t index) const { return DimsGetSize(&dims_, index); }
  int32_t BoundedOrFixed() const { return DimsBoundedOrFixed(&dims_); }
  int32_t IsWellFormed() const { return DimsIsWellFormed(&dims_); }
  FUNDO_NODISCARD MgErr AddDim(int32_t size, int32_t position);
  FUNDO_NODISCARD MgErr RemoveDim(uint32_t index);
  FUNDO_NODISCARD MgErr RemoveAllDims();
  FUNDO_NODISCARD MgErr SetDimSize(uint32_t index, int32_t size);
  FUNDO_NODISCARD MgErr SetNumDims(uint32_t count);
  // A new imp of the other kind (array or subarray) with the same element,
  // dimensions, attributes and flag word; null without memory.
  TDImpPtr ConvertToOtherKind() const;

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
  FUNDO_NODISCARD MgErr VerifyData(void const *data, VXContext const *context) const override;
  FUNDO_NODISCARD MgErr InflateDefData(void *data, int32_t mode, int32_t clear, int32_t arg) const override;
  FUNDO_NODISCARD MgErr DeflateData(void *data, void *end, int32_t dispose, HandleAllocationInterface const &allocation) const override;
  DataShapes DataShapeCore(int32_t) const override { return static_cast<DataShapes>(1); }
  FUNDO_NODISCARD MgErr ShrinkData(void *data, void *end, int32_t mode, HandleAllocationInterface const &allocation) const override;
  uint32_t FlatDataSize(VXDataWriter *writer, void const *data) const override;
  int32_t IsFlatDataFixedSize() const override;
  int32_t ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const override;
  int32_t WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const override;
  // Flag 0x1 converts Boolean widths (packed 16-bit words and bytes, or
  // the Booleans inside the elements).
  FUNDO_NODISCARD MgErr CopyData(void const *source, void *destination, int32_t flags, VXContext const *context) const override;
  // Into an array or a subarray view of the same dimension count.
  FUNDO_NODISCARD MgErr CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,
                            int32_t flags) const override;
  FUNDO_NODISCARD MgErr ResetToDefaultData(void *data) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  int32_t IsArray() const override { return 1; }
  int32_t IsArrayOnly() const override { return 1; }

 private:
  FUNDO_NODISCARD MgErr WriteArray(VXDataWriter *writer, UHandle handle, int32_t *error) const;
  FUNDO_NODISCARD MgErr ReadArray(VXDataReader *reader, UHandle *handle, int32_t *error) const;
  [[gnu::visibility("hidden")]]
  void ReadFitting(VXDataReader *reader, uint8_t *destination, int32_t const *readSizes, int32_t const *heldSizes,
                   int32_t const *strides, int32_t dim, bool inert, int32_t *error) const;
};

class TDArrayDataPtrImp : public TDArrayBaseImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  // One variable dimension of nothing.
  TDArrayDataPtrImp();
  TDArrayDataPtrImp(TDImpPtr const &element, TDDimList dims);
  TDTypeCode GetTypeCode() const override { return TDCode::kArrayDataPtr; }
  TDImpPtr NewEmptyImp() const override;
  // One pointer.
  int32_t DataSizeCore(ITargetPlatformAlignment *target) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  int32_t IsArrayDataPtr() const override { return 1; }
};

// The shared one-dimensional variable array of void (the array factory's
// answer for unflattening).
TDR const &GetVoid1DTD();

class TDRSubArray;
class TDWSubArray;
class TDWArray;

// Handles over any array kind (array, subarray, array data pointer).
class TDRArrayBase : public TDRSingleContainer {
 public:
  TDRArrayBase() = default;
  TDRArrayBase(TDImpPtr const &imp, int32_t ok) : TDRSingleContainer(imp, ok && imp && imp->IsArrayBase()) {}
  uint32_t GetNumDims() const;
  // 0 for an index out of range.
  int32_t GetDimSize(uint32_t index) const;
  // 0x80000000 for a null handle.
  int32_t BoundedOrFixed() const;
  // -1 for a null handle.
  int32_t IsWellFormed() const;
  bool IsColumnVector() const;
  // Copies the source value (of this type) into the destination value,
  // keeping the destination's shape; 0 for a null handle.
  int32_t CopyArrayFixedSize(TDRArrayBase const &destinationType, unsigned char *destinationData,
                             unsigned char *sourceData) const;

 protected:
  TDArrayBaseImp const *Base() const { return static_cast<TDArrayBaseImp const *>(GetImpRaw()); }
};

class TDWArrayBase : public TDWSingleContainer {
 public:
  TDWArrayBase() = default;
  TDWArrayBase(TDImpPtr const &imp, int32_t ok) : TDWSingleContainer(imp, ok && imp && imp->IsArrayBase()) {}
  uint32_t GetNumDims() const;
  int32_t GetDimSize(uint32_t index) const;
  int32_t BoundedOrFixed() const;
  int32_t IsWellFormed() const;
  bool IsColumnVector() const;
  int32_t CopyArrayFixedSize(TDRArrayBase const &destinationType, unsigned char *destinationData,
                             unsigned char *sourceData) const;
  // Edits: 42 for a null handle.
  FUNDO_NODISCARD MgErr AddDim(int32_t size, int32_t position) const;
  FUNDO_NODISCARD MgErr RemoveDim(uint32_t index) const;
  FUNDO_NODISCARD MgErr RemoveAllDims() const;
  FUNDO_NODISCARD MgErr SetDimSize(uint32_t index, int32_t size) const;
  FUNDO_NODISCARD MgErr SetNumDims(uint32_t count) const;
  // Answers the previous state; false (and nothing changed) for a null handle.
  bool SetIsColumnVector(bool on) const;

 protected:
  TDArrayBaseImp *Base() const { return static_cast<TDArrayBaseImp *>(GetImpRaw()); }
};

class TDRArray : public TDRArrayBase {
 public:
  TDRArray() = default;
  TDRArray(TDImpPtr const &imp, int32_t ok) : TDRArrayBase(imp, ok && imp && imp->IsArrayOnly()) {}
  // A shared array of `numDims` variable dimensions of element; a non-empty
  // name becomes its name.
  TDRArray(int32_t numDims, TDR const &element, unsigned char const *name);
  // A shared one-dimensional variable array of nothing.
  explicit TDRArray(unsigned char const *name);
  TDWArray CheckOut() const;
  // Sizes the value's handle for `count` elements; the caller writes the sizes.
  FUNDO_NODISCARD MgErr SetArraySize(UHandle *handle, uint32_t count) const;
  void *GetFirstElementPtr(UHandle handle, ITargetPlatformAlignment *target) const;
  // A new, unshared subarray descriptor of the same members.
  TDRSubArray ConvertToSubArray() const;
};

// The writable array holds a writable element handed to the (count,
// element, name) constructor as it is, without a copy: the caller must not
// change it afterwards.
class TDWArray : public TDWArrayBase {
 public:
  TDWArray() = default;
  TDWArray(TDImpPtr const &imp, int32_t ok) : TDWArrayBase(imp, ok && imp && imp->IsArrayOnly()) {}
  // A new writable array of `element` (held as containers hold elements)
  // with the given dimension words.
  TDWArray(TD const &element, TDDimList dims);
  TDWArray(int32_t numDims, TDW const &element, unsigned char const *name);
  explicit TDWArray(unsigned char const *name);
  TDRArray CheckIn() const;
  TDWArray Clone() const;
  void *GetFirstElementPtr(UHandle handle, ITargetPlatformAlignment *target) const;
  TDWSubArray ConvertToSubArray() const;
};

class TDRArrayDataPtr : public TDRArrayBase {
 public:
  TDRArrayDataPtr() = default;
  TDRArrayDataPtr(TDImpPtr const &imp, int32_t ok) : TDRArrayBase(imp, ok && imp && imp->IsArrayDataPtr()) {}
  TDRArrayDataPtr(int32_t numDims, TDR const &element, unsigned char const *name);
};

class TDWArrayDataPtr : public TDWArrayBase {
 public:
  TDWArrayDataPtr() = default;
  TDWArrayDataPtr(TDImpPtr const &imp, int32_t ok) : TDWArrayBase(imp, ok && imp && imp->IsArrayDataPtr()) {}
  TDWArrayDataPtr(int32_t numDims, TDW const &element, unsigned char const *name);
  TDRArrayDataPtr CheckIn() const { return TDRArrayDataPtr(TDW::CheckIn().GetImp(), 1); }
};

VANTRIX_API_END
