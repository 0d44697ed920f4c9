// vantrix/container/TDBlock.h - raw memory whose layout the type system does not
// interpret field by field: the block (0x60, opaque bytes), the type block
// (0x61, the memory of one descriptor copied as bytes), the void block
// (0x62, no bytes), the aligned block (0x63, opaque bytes with an alignment)
// and the repeated block (0x64, consecutive aligned elements).
//
// The constructors hold the element they are given as it is, writable or
// not (only SetEltTD copies a writable element): the caller must not change
// a writable element it handed in.
#pragma once

#include <cstdint>

#include "vantrix/container/TDContainer.h"

#include "vantrix/Export.h"

// Type codes that the GetTypeCode overrides below return, one for each block kind.
VANTRIX_API_BEGIN

namespace TDCode {
constexpr TDTypeCode kBlock = 0x60;
constexpr TDTypeCode kTypeBlock = 0x61;
constexpr TDTypeCode kVoidBlock = 0x62;
constexpr TDTypeCode kAlignedBlock = 0x63;
constexpr TDTypeCode kRepeatedBlock = 0x64;
}  // namespace TDCode

// Base of the plain block and the aligned block. DataSizeCore returns size_ itself for every
// target and adds no padding, so the data size of these kinds follows only the byte count.
class TDSizedBlockImp : public TDImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  // The byte count is stored as given. The constructor checks no range, so a negative value is
  // kept too.
  explicit TDSizedBlockImp(int32_t size) : size_(size) {}
  int32_t ComputeHashValue() const override;
  FUNDO_NODISCARD MgErr GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const override;
  int32_t IsSameAs(TDImp const &other) const override;
  FUNDO_NODISCARD MgErr FlattenTDPartsForSaving(TDDataWriter *writer) const override;
  FUNDO_NODISCARD MgErr ConstructTD(TDDataReader *reader) override;
  FUNDO_NODISCARD MgErr CopyData(void const *source, void *destination, int32_t flags, VXContext const *context) const override;
  FUNDO_NODISCARD MgErr CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,
                            int32_t flags) const override;
  int32_t CompareForSorting(TDImp const *other) const override;
  // Both the plain block and the aligned block inherit this 1, so TDRSizedBlock and TDWSizedBlock
  // accept either kind.
  int32_t IsSizedBlock() const override { return 1; }
  int32_t DataSizeCore(ITargetPlatformAlignment *) const override { return size_; }

  int32_t GetBlockSize() const { return size_; }
  // Changing the byte count changes DataSizeCore on every target, because DataSizeCore returns
  // size_ directly.
  void SetBlockSize(int32_t size);

 private:
  int32_t size_;
};

// Opaque bytes with no alignment need: GetAlignment returns 1 whatever target is asked.
class TDBlockImp : public TDSizedBlockImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  explicit TDBlockImp(int32_t size = 0) : TDSizedBlockImp(size) {}
  TDTypeCode GetTypeCode() const override { return TDCode::kBlock; }
  TDImpPtr NewEmptyImp() const override;
  int32_t GetAlignment(ITargetPlatformAlignment *) const override { return 1; }
  int32_t CmpTD(TDImp const *other, int32_t flags, int32_t acc) const override;
  // The plain block is the only class in this header that returns 1 here, and TDWBlock and
  // TDRBlock test exactly this.
  int32_t IsBlock() const override { return 1; }
  void PrintDebugStr(unsigned char const *prefix) const override;
};

// Opaque bytes like the plain block, but GetAlignment returns alignment_ for every target instead
// of 1. Hashing, flattening, reading, same-as and comparison are overridden so that this extra
// field is handled with the size.
class TDAlignedBlockImp : public TDSizedBlockImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  // Both values default to 0, so a default-constructed aligned block reports alignment 0 until
  // SetAlignmentField changes it.
  TDAlignedBlockImp(int32_t size = 0, uint16_t alignment = 0) : TDSizedBlockImp(size), alignment_(alignment) {}
  int32_t ComputeHashValue() const override;
  TDTypeCode GetTypeCode() const override { return TDCode::kAlignedBlock; }
  FUNDO_NODISCARD MgErr GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const override;
  int32_t IsSameAs(TDImp const &other) const override;
  TDImpPtr NewEmptyImp() const override;
  FUNDO_NODISCARD MgErr FlattenTDPartsForSaving(TDDataWriter *writer) const override;
  FUNDO_NODISCARD MgErr ConstructTD(TDDataReader *reader) override;
  int32_t GetAlignment(ITargetPlatformAlignment *) const override { return alignment_; }
  int32_t CmpTD(TDImp const *other, int32_t flags, int32_t acc) const override;
  int32_t CompareForSorting(TDImp const *other) const override;
  int32_t IsAlignedBlock() const override { return 1; }
  void PrintDebugStr(unsigned char const *prefix) const override;
  void SetAlignmentField(uint16_t alignment);

 private:
  // Sixteen bits wide, so no alignment above 65535 can be held.
  uint16_t alignment_;
};

// Shared base of the three blocks that carry an element. The element goes to TDSingleContainerImp
// with empty name and typedef pointers, and the one override here handles conversion for all three
// kinds.
class TDBlockContainerImp : public TDSingleContainerImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  explicit TDBlockContainerImp(TDImpPtr const &element)
      : TDSingleContainerImp(element, TDNameImpPtr(), TDTypedefImpPtr()) {}
  // The destination's bytes, unless the destination type differs in a way
  // a byte copy cannot bridge (reported, 1).
  FUNDO_NODISCARD MgErr CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,
                            int32_t flags) const override;
};

// Unlike the void block, the data size and alignment are not fixed values. DataSizeCore and
// GetAlignment are overridden taking a target, and storedAlignment_ keeps the alignment taken from
// the element.
class TDTypeBlockImp : public TDBlockContainerImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  // The stored alignment is the element's, kept with it.
  explicit TDTypeBlockImp(TDImpPtr const &element = TDImpPtr());
  TDTypeCode GetTypeCode() const override { return TDCode::kTypeBlock; }
  TDImpPtr NewEmptyImp() const override;
  void MemberCloneOrCheckOut(TDImpPtr &target) const override;
  void MemberCheckIn(TDImpPtr &target) const override;
  FUNDO_NODISCARD MgErr ConstructTD(TDDataReader *reader) override;
  int32_t DataSizeCore(ITargetPlatformAlignment *target) const override;
  int32_t GetAlignment(ITargetPlatformAlignment *target) const override;
  FUNDO_NODISCARD MgErr CopyData(void const *source, void *destination, int32_t flags, VXContext const *context) const override;
  int32_t CmpTD(TDImp const *other, int32_t flags, int32_t acc) const override;
  int32_t CompareForSorting(TDImp const *other) const override;
  int32_t IsTypeBlock() const override { return 1; }
  void PrintDebugStr(unsigned char const *prefix) const override;
  // Sets the element and takes its alignment.
  FUNDO_NODISCARD MgErr SetBlockElement(TD const &element);

 private:
  // Hidden visibility keeps this helper out of the library's exported symbols, so only code built
  // into the library can call it.
  [[gnu::visibility("hidden")]] void TakeElementAlignment();
  // Stays 0 until an element's alignment has been taken.
  uint16_t storedAlignment_ = 0;
};

// A block with no bytes. DataSizeCore is 0 on every target and CopyData returns mgNoErr without
// touching either pointer, whatever the element. GetAlignment comes from alignment_, not from the
// element.
class TDVoidBlockImp : public TDBlockContainerImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  // The alignment defaults to 1, which is what the plain block always returns.
  explicit TDVoidBlockImp(TDImpPtr const &element = TDImpPtr(), uint16_t alignment = 1)
      : TDBlockContainerImp(element), alignment_(alignment) {}
  int32_t ComputeHashValue() const override;
  TDTypeCode GetTypeCode() const override { return TDCode::kVoidBlock; }
  TDImpPtr NewEmptyImp() const override;
  void MemberCloneOrCheckOut(TDImpPtr &target) const override;
  void MemberCheckIn(TDImpPtr &target) const override;
  int32_t DataSizeCore(ITargetPlatformAlignment *) const override { return 0; }
  int32_t GetAlignment(ITargetPlatformAlignment *) const override { return alignment_; }
  // With a data size of 0 there is nothing to move, so both pointers may be null.
  FUNDO_NODISCARD MgErr CopyData(void const *, void *, int32_t, VXContext const *) const override { return mgNoErr; }
  int32_t CmpTD(TDImp const *other, int32_t flags, int32_t acc) const override;
  int32_t CompareForSorting(TDImp const *other) const override;
  int32_t IsVoidBlock() const override { return 1; }
  void PrintDebugStr(unsigned char const *prefix) const override;
  void SetAlignmentField(uint16_t alignment);

 private:
  uint16_t alignment_;
};

// count_ consecutive copies of the element. The whole data walk is overridden (verify, inflate,
// deflate, shrink, reset, flat size, read, write, copy), because where each element lies depends
// on count_ together with the element's size and alignment.
class TDRepeatedBlockImp : public TDBlockContainerImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  int32_t ConvertTDIndicesToTDImpPtrs(FlatDataCacheHelper *cursor) override;
  // The count and element default to 0 and null. The constructor applies no size limit to count;
  // only SetNumBlocks is documented to refuse large data.
  explicit TDRepeatedBlockImp(uint32_t count = 0, TDImpPtr const &element = TDImpPtr())
      : TDBlockContainerImp(element), count_(count) {}
  int32_t ComputeHashValue() const override;
  TDTypeCode GetTypeCode() const override { return TDCode::kRepeatedBlock; }
  FUNDO_NODISCARD MgErr GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const override;
  int32_t IsSameAs(TDImp const &other) const override;
  TDImpPtr NewEmptyImp() const override;
  FUNDO_NODISCARD MgErr FlattenTDPartsForSaving(TDDataWriter *writer) const override;
  FUNDO_NODISCARD MgErr ConstructTD(TDDataReader *reader) override;
  // Into a repeated block of as many elements, element by element.
  FUNDO_NODISCARD MgErr CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,
                            int32_t flags) const override;
  FUNDO_NODISCARD MgErr VerifyData(void const *data, VXContext const *context) const override;
  int32_t DataSizeCore(ITargetPlatformAlignment *target) const override;
  int32_t GetAlignment(ITargetPlatformAlignment *target) const override;
  int32_t DefinedType(int32_t how) const override;
  FUNDO_NODISCARD MgErr InflateDefData(void *data, int32_t mode, int32_t clear, int32_t arg) const override;
  FUNDO_NODISCARD MgErr DeflateData(void *data, void *end, int32_t flags, HandleAllocationInterface const &allocation) const override;
  DataShapes DataShapeCore(int32_t inMemory) const override;
  FUNDO_NODISCARD MgErr ShrinkData(void *data, void *end, int32_t flags, HandleAllocationInterface const &allocation) const override;
  uint32_t FlatDataSize(VXDataWriter *writer, void const *data) const override;
  int32_t IsFlatDataFixedSize() const override;
  int32_t ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const override;
  int32_t WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const override;
  FUNDO_NODISCARD MgErr CopyData(void const *source, void *destination, int32_t flags, VXContext const *context) const override;
  FUNDO_NODISCARD MgErr ResetToDefaultData(void *data) const override;
  int32_t CmpTD(TDImp const *other, int32_t flags, int32_t acc) const override;
  int32_t CompareForSorting(TDImp const *other) const override;
  int32_t IsRepeatedBlock() const override { return 1; }
  void PrintDebugStr(unsigned char const *prefix) const override;

  // Reads count_ directly, with no error path.
  uint32_t GetNumBlocks() const { return count_; }
  // 2 when the data would reach 2^30 bytes.
  FUNDO_NODISCARD MgErr SetNumBlocks(uint32_t count);
  // The bytes the data walks cover: (count - 1) strides of the element
  // size rounded up to its alignment, plus one element.
  int64_t WalkedSize(ITargetPlatformAlignment *target) const;

 private:
  // The number of element copies.
  uint32_t count_;
};

// Write handles of the block kinds.
class TDWBlock : public TDW {
 public:
  explicit TDWBlock(int32_t size = 0);
  // The handle is passed ok as nonzero only when the caller's ok is nonzero, imp is non-null and
  // imp returns IsBlock. Any other descriptor reaches TDW with ok 0.
  TDWBlock(TDImpPtr const &imp, int32_t ok) : TDW(imp, ok && imp && imp->IsBlock()) {}
};

class TDWAlignedBlock : public TDW {
 public:
  TDWAlignedBlock(int32_t size, uint32_t alignment);
  // The same kind test as TDWBlock, using IsAlignedBlock.
  TDWAlignedBlock(TDImpPtr const &imp, int32_t ok) : TDW(imp, ok && imp && imp->IsAlignedBlock()) {}
  FUNDO_NODISCARD MgErr SetAlignment(uint16_t alignment) const;
};

class TDRSizedBlock : public TDR {
 public:
  // Accepts both sized kinds, since each inherits TDSizedBlockImp's IsSizedBlock of 1.
  TDRSizedBlock(TDImpPtr const &imp, int32_t ok) : TDR(imp, ok && imp && imp->IsSizedBlock()) {}
  // -1 for a null handle.
  int32_t GetBlockSize() const;
};

class TDWSizedBlock : public TDW {
 public:
  // The writable form of the same test. Both the plain and the aligned block pass it.
  TDWSizedBlock(TDImpPtr const &imp, int32_t ok) : TDW(imp, ok && imp && imp->IsSizedBlock()) {}
  int32_t GetBlockSize() const;
  FUNDO_NODISCARD MgErr SetBlockSize(int32_t size) const;
};

class TDWTypeBlock : public TDWSingleContainer {
 public:
  explicit TDWTypeBlock(TD const &element = TD());
  // Accepts only descriptors that return IsTypeBlock, and only when the caller's ok is nonzero.
  TDWTypeBlock(TDImpPtr const &imp, int32_t ok) : TDWSingleContainer(imp, ok && imp && imp->IsTypeBlock()) {}
  FUNDO_NODISCARD MgErr SetEltTD(TD const &element) const;
  // A type block's alignment is its element's: always 42.
  FUNDO_NODISCARD MgErr SetAlignment(uint16_t) const { return mgGenericErr; }
  uint16_t GetAlignment() const;
};

class TDWVoidBlock : public TDWSingleContainer {
 public:
  explicit TDWVoidBlock(uint16_t alignment = 1);
  explicit TDWVoidBlock(TD const &element);
  // Accepts only a non-null void block, and only when the caller's ok is nonzero.
  TDWVoidBlock(TDImpPtr const &imp, int32_t ok) : TDWSingleContainer(imp, ok && imp && imp->IsVoidBlock()) {}
  uint16_t GetAlignment() const;
  FUNDO_NODISCARD MgErr SetAlignment(uint16_t alignment) const;
};

class TDWRepeatedBlock : public TDWSingleContainer {
 public:
  TDWRepeatedBlock(uint32_t count, TD const &element);
  // Accepts only a non-null repeated block, and only when the caller's ok is nonzero.
  TDWRepeatedBlock(TDImpPtr const &imp, int32_t ok)
      : TDWSingleContainer(imp, ok && imp && imp->IsRepeatedBlock()) {}
  uint32_t GetNumBlocks() const;
  FUNDO_NODISCARD MgErr SetNumBlocks(uint32_t count) const;
};

// Read handles of the block kinds.
class TDRBlock : public TDR {
 public:
  // Read handles follow the same rule as the write handles: ok is kept nonzero only for a non-null
  // imp of the matching kind.
  TDRBlock(TDImpPtr const &imp, int32_t ok) : TDR(imp, ok && imp && imp->IsBlock()) {}
};

class TDRAlignedBlock : public TDR {
 public:
  TDRAlignedBlock(TDImpPtr const &imp, int32_t ok) : TDR(imp, ok && imp && imp->IsAlignedBlock()) {}
};

class TDRTypeBlock : public TDRSingleContainer {
 public:
  TDRTypeBlock(TDImpPtr const &imp, int32_t ok) : TDRSingleContainer(imp, ok && imp && imp->IsTypeBlock()) {}
};

class TDRVoidBlock : public TDRSingleContainer {
 public:
  TDRVoidBlock(TDImpPtr const &imp, int32_t ok) : TDRSingleContainer(imp, ok && imp && imp->IsVoidBlock()) {}
};

class TDRRepeatedBlock : public TDRSingleContainer {
 public:
  TDRRepeatedBlock(TDImpPtr const &imp, int32_t ok)
      : TDRSingleContainer(imp, ok && imp && imp->IsRepeatedBlock()) {}
};

// Hidden visibility limits callers to code inside the library.
[[gnu::visibility("hidden")]]
void RegisterBlockTypeFactories();

VANTRIX_API_END
