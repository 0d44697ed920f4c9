// vantrix/container/TDContainer.h - descriptors that hold other descriptors: the
// single container (one element: arrays, blocks, markers) and the multi
// container (an ordered list: clusters, functions).
//
// A container holds either checked-in (shared, read-only) elements or
// private writable copies: a writable element handed in is copied, never
// shared with the caller. Checking a container in checks every element in,
// so a shared container only holds shared elements; checking it out copies
// down to the leaves. A multi container never stores a null element.
#pragma once

#include <cstdint>
#include <vector>

#include "vantrix/descriptor/TD.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

// Descriptors read from a stream nest at most this deep, so no walk over
// one can exhaust the stack; a deeper record is refused with 116.
constexpr int32_t kMaxNestingDepth = 1000;

class TDContainerImp : public TDImp {
 public:
  using TDImp::TDImp;
  int32_t Accept(ITDVisitor *visitor) const override;
  int32_t IsContainer() const override { return 1; }
  // Levels of containers below and including this one (never lowered when
  // an element is removed).
  int32_t GetNestingDepth() const { return depth_; }

 protected:
  // Raises the depth for an element; 116 when it makes this container too
  // deep to have been read from a stream.
  FUNDO_NODISCARD MgErr NoteElementDepth(TDImp const *element);

 private:
  int32_t depth_ = 0;
};

class TDSingleContainerImp : public TDContainerImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  int32_t ConvertTDIndicesToTDImpPtrs(FlatDataCacheHelper *cursor) override;
  TDSingleContainerImp(TDImpPtr const &element, TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp);
  int32_t ComputeHashValue() const override;
  int32_t IsSameAs(TDImp const &other) const override;
  void MemberCloneOrCheckOut(TDImpPtr &target) const override;
  void MemberCheckIn(TDImpPtr &target) const override;
  int32_t CompareForSorting(TDImp const *other) const override;
  bool ConversionIsLossless(TDImp const *other) const override;
  int32_t IsSingleContainer() const override { return 1; }
  FUNDO_NODISCARD MgErr GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const override;
  FUNDO_NODISCARD MgErr FlattenTDForSaving(TDDataWriter *writer, int32_t *index) const override;
  FUNDO_NODISCARD MgErr FlattenTDPartsForSaving(TDDataWriter *writer) const override;
  FUNDO_NODISCARD MgErr ConstructTD(TDDataReader *reader) override;
  // Switches the Boolean width of the element (a private one only).
  FUNDO_NODISCARD MgErr MutateBooleanTD(TDImpPtr *target, int32_t mode) const override;
  TDTraverseValue TraverseTD(TDVisitFunction visit, void *data, TDShouldRecurseFunction shouldRecurse,
                             TDImpPtr *replacement) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;

  TDImpPtr const &GetEltTDNoCopy() const { return element_; }
  // 1 (reported at level 2) for a null descriptor, 2 when no copy could be made.
  FUNDO_NODISCARD MgErr SetEltTD(TD const &element);
  // The element as a private writable copy; the null pointer without one.
  void CloneOrCheckOutEltTD(TDImpPtr &out) const;
  void RemoveEltTD();

 protected:
  // Kinds that store the element themselves (after their own checks).
  void StoreEltTD(TDImpPtr const &element);

 private:
  TDImpPtr element_;
};

class TDMultiContainerImp : public TDContainerImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  int32_t ConvertTDIndicesToTDImpPtrs(FlatDataCacheHelper *cursor) override;
  TDMultiContainerImp(TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp);
  int32_t ComputeHashValue() const override;
  int32_t IsSameAs(TDImp const &other) const override;
  void MemberCloneOrCheckOut(TDImpPtr &target) const override;
  void MemberCheckIn(TDImpPtr &target) const override;
  int32_t CompareForSorting(TDImp const *other) const override;
  bool ConversionIsLossless(TDImp const *other) const override;
  int32_t IsMultiContainer() const override { return 1; }
  FUNDO_NODISCARD MgErr GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const override;
  FUNDO_NODISCARD MgErr FlattenTDForSaving(TDDataWriter *writer, int32_t *index) const override;
  FUNDO_NODISCARD MgErr FlattenTDPartsForSaving(TDDataWriter *writer) const override;
  FUNDO_NODISCARD MgErr ConstructTD(TDDataReader *reader) override;
  // Switches the Boolean width of each private element; 1 when any changed.
  FUNDO_NODISCARD MgErr MutateBooleanTD(TDImpPtr *target, int32_t mode) const override;
  TDTraverseValue TraverseTD(TDVisitFunction visit, void *data, TDShouldRecurseFunction shouldRecurse,
                             TDImpPtr *replacement) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  // The list edits; kinds with caches override them and call these.
  FUNDO_NODISCARD virtual MgErr AppendEltTD(TD const &element);
  FUNDO_NODISCARD virtual MgErr InsertEltTDAt(TD const &element, uint32_t index);
  FUNDO_NODISCARD virtual MgErr ReplaceEltTDAt(TD const &element, uint32_t index);
  FUNDO_NODISCARD virtual MgErr RemoveEltTD(uint32_t index);
  FUNDO_NODISCARD virtual MgErr RemoveAllEltTDs();

  uint32_t GetNumElts() const { return static_cast<uint32_t>(elements_.size()); }
  // GNullImpPtr() for an index out of range.
  TDImpPtr const &GetEltTDNoCopy(uint32_t index) const;
  // A private writable copy of the element; the null pointer for an index
  // out of range.
  void CloneOrCheckOutEltTD(TDImpPtr &out, uint32_t index) const;
  // The first element whose name is exactly `name`, or -1.
  int32_t GetEltPos(unsigned char const *name) const;
  FUNDO_NODISCARD MgErr ReserveElementCount(int32_t count);

 private:
  std::vector<TDImpPtr> elements_;
};

// What a container holds for a descriptor handed in: the shared imp itself
// when it is checked in, else a private copy. Null for a null handle or a
// failed copy.
[[gnu::visibility("hidden")]]
TDImpPtr HeldForm(TD const &element);

// Registers the factories of the container kinds (arrays, clusters).
[[gnu::visibility("hidden")]]
void RegisterContainerTypeFactories();

// Typed handles.
class TDRSingleContainer : public TDR {
 public:
  TDRSingleContainer() = default;
  TDRSingleContainer(TDImpPtr const &imp, int32_t ok) : TDR(imp, ok && imp && imp->IsSingleContainer()) {}
  TDR GetEltTD() const;
};

class TDWSingleContainer : public TDW {
 public:
  TDWSingleContainer() = default;
  TDWSingleContainer(TDImpPtr const &imp, int32_t ok) : TDW(imp, ok && imp && imp->IsSingleContainer()) {}
  // A private copy: changing it changes nothing here until it is set back.
  TDW GetEltTD() const;
  FUNDO_NODISCARD MgErr SetEltTD(TD const &element) const;
  FUNDO_NODISCARD MgErr RemoveEltTD() const;
};

class TDRMultiContainer : public TDR {
 public:
  TDRMultiContainer() = default;
  TDRMultiContainer(TDImpPtr const &imp, int32_t ok) : TDR(imp, ok && imp && imp->IsMultiContainer()) {}
  uint32_t GetNumElts() const;
  TDR GetEltTD(uint32_t index) const;
  int32_t GetEltPos(unsigned char const *name) const;
};

class TDWMultiContainer : public TDW {
 public:
  TDWMultiContainer() = default;
  TDWMultiContainer(TDImpPtr const &imp, int32_t ok) : TDW(imp, ok && imp && imp->IsMultiContainer()) {}
  uint32_t GetNumElts() const;
  // A private copy of the element, or the null handle past the end.
  TDW GetEltTD(uint32_t index) const;
  int32_t GetEltPos(unsigned char const *name) const;
  FUNDO_NODISCARD MgErr AppendEltTD(TD const &element) const;
  FUNDO_NODISCARD MgErr InsertEltTDAt(TD const &element, uint32_t index) const;
  FUNDO_NODISCARD MgErr ReplaceEltTDAt(TD const &element, uint32_t index) const;
  FUNDO_NODISCARD MgErr RemoveEltTD(uint32_t index) const;
  FUNDO_NODISCARD MgErr RemoveAllEltTDs() const;
  FUNDO_NODISCARD MgErr ReserveElementCount(int32_t count) const;

 protected:
  TDMultiContainerImp *Multi() const { return static_cast<TDMultiContainerImp *>(GetImpRaw()); }
};

VANTRIX_API_END
