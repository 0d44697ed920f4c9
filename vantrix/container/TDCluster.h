// vantrix/container/TDCluster.h - the record type: an ordered list of element
// descriptors whose data lie one after another in one block.
//
// Elements are laid out by the aggregate rule (vantrix/descriptor/TDLayout.h) under a
// target platform or, without one, under the default maximum alignment. The
// size and alignment under the default alignment are cached together with
// the alignment they were computed for, so a later SetDSAlign is seen even by
// shared clusters whose caches are already filled; every element edit
// clears the caches.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "vantrix/container/TDContainer.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

namespace TDCode {
constexpr TDTypeCode kCluster = 0x50;
}

class TDClusterImp : public TDMultiContainerImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  explicit TDClusterImp(TDNameImpPtr const &name = TDNameImpPtr(), TDTypedefImpPtr const &typedefImp = TDTypedefImpPtr());
  ~TDClusterImp() override;
  TDTypeCode GetTypeCode() const override { return TDCode::kCluster; }
  TDImpPtr NewEmptyImp() const override;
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
  // Flag 0x1 converts Boolean widths: the destination is laid out with the
  // Booleans switched to the other width.
  FUNDO_NODISCARD MgErr CopyData(void const *source, void *destination, int32_t flags, VXContext const *context) const override;
  // Into a cluster of as many elements (flag 0x2 skips array elements) or
  // into a variable one-dimensional array.
  FUNDO_NODISCARD MgErr CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,
                            int32_t flags) const override;
  FUNDO_NODISCARD MgErr ResetToDefaultData(void *data) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  int32_t CmpTD(TDImp const *other, int32_t flags, int32_t acc) const override;
  int32_t IsClust() const override { return 1; }
  int32_t IsNumericClust() const override;
  // The special shapes: an operation-data cluster, a chart history, an
  // error cluster (lenient: any integer code).
  int32_t IsFPDCOOpData() const override;
  int32_t IsChartHistTD() const override;
  int32_t IsErrorCluster(int32_t lenient) const override;
  int32_t IsSemiGeneric() const override;
  FUNDO_NODISCARD MgErr AppendEltTD(TD const &element) override;
  FUNDO_NODISCARD MgErr InsertEltTDAt(TD const &element, uint32_t index) override;
  FUNDO_NODISCARD MgErr ReplaceEltTDAt(TD const &element, uint32_t index) override;
  FUNDO_NODISCARD MgErr RemoveEltTD(uint32_t index) override;
  FUNDO_NODISCARD MgErr RemoveAllEltTDs() override;
  // 0 for an index past the end (as for element 0).
  virtual uint32_t GetEltOffset(uint32_t index, ITargetPlatformAlignment *target) const;

  // 0 with a level-3 report when no element has the name.
  uint32_t GetEltOffsetByName(unsigned char const *name, ITargetPlatformAlignment *target) const;
  // The offset, checked against the expected one when no target is given:
  // a mismatch is reported and the expected offset answered.
  uint32_t GetEltOffsetByNameDebug(unsigned char const *name, ITargetPlatformAlignment *target,
                                   uint32_t expected) const;
  uint32_t GetNumEltsDeep() const;

 private:
  template <class Visit>
  void ForEachEltDatum(int32_t count, int32_t *err, Visit &&visit) const;

  // A flat cluster of plain numbers has one plan for every cluster: each
  // number's place in memory, its width and its count of parts.
  struct RawField {
    int32_t offset;
    int32_t width;
  };
  [[gnu::visibility("hidden")]] bool RawFields(std::vector<RawField> *fields, uint32_t *streamSize) const;

  struct Layout {
    int32_t size;
    int32_t alignment;
  };
  [[gnu::visibility("hidden")]]
  Layout ComputeLayout(ITargetPlatformAlignment *target, uint32_t stopAt, uint32_t *offset) const;
  [[gnu::visibility("hidden")]] void InvalidateCaches() const;

  // Filled lazily by whichever thread asks first; two fills store equal
  // values, and the valid word is written last.
  mutable std::atomic<int32_t> cachedSize_{0};
  mutable std::atomic<int32_t> cachedAlignment_{0};
  mutable std::atomic<int32_t> cachedForDSAlign_{0};
  mutable std::atomic<int32_t> cacheValid_{0};
  // The element offsets under the default alignment they were computed
  // for, published once; a later alignment is answered without the cache.
  // Only an edit (of a private imp) or the destructor frees them.
  struct Offsets {
    int32_t dsAlign;
    std::vector<uint32_t> at;
  };
  mutable std::atomic<Offsets *> offsets_{nullptr};
};

class TDRCluster : public TDRMultiContainer {
 public:
  TDRCluster() = default;
  TDRCluster(TDImpPtr const &imp, int32_t ok) : TDRMultiContainer(imp, ok && imp && imp->IsClust()) {}
  // A new empty cluster, checked in; without a name the shared empty one.
  explicit TDRCluster(unsigned char const *name);
  TDW CheckOut() const;
  uint32_t GetEltOffset(uint32_t index, ITargetPlatformAlignment *target) const;
  void *GetEltPtr(uint32_t index, void *data) const;
  uint32_t GetEltOffsetByName(unsigned char const *name, ITargetPlatformAlignment *target) const;
  uint32_t GetEltOffsetByNameDebug(unsigned char const *name, ITargetPlatformAlignment *target,
                                   uint32_t expected) const;
  uint32_t GetNumEltsDeep() const;
};

class TDWCluster : public TDWMultiContainer {
 public:
  TDWCluster() = default;
  TDWCluster(TDImpPtr const &imp, int32_t ok) : TDWMultiContainer(imp, ok && imp && imp->IsClust()) {}
  // A new empty writable cluster; a non-empty name becomes its name.
  explicit TDWCluster(unsigned char const *name);
  TDRCluster CheckIn() const;
  uint32_t GetEltOffset(uint32_t index, ITargetPlatformAlignment *target) const;
  void *GetEltPtr(uint32_t index, void *data) const;
  uint32_t GetEltOffsetByName(unsigned char const *name, ITargetPlatformAlignment *target) const;
  uint32_t GetEltOffsetByNameDebug(unsigned char const *name, ITargetPlatformAlignment *target,
                                   uint32_t expected) const;
  uint32_t GetNumEltsDeep() const;
  // Appends; on failure reports and answers the shared null handle, so
  // chained appends answer 42 quietly.
  TDWCluster &operator<<(TD const &element);
};

// The shared empty cluster, registered for the life of the type manager.
TDR const &GetClust0TD();

VANTRIX_API_END
