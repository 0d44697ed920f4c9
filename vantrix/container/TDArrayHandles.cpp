// vantrix/container/TDArrayHandles.cpp - the typed handles of the array kinds, the
// array data pointer kind and the shared array descriptors.
#include <cstring>
#include <new>
#include <string>

#include "fundo/debug/DebugStream.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDArrayData.h"
#include "vantrix/container/TDSubArray.h"
#include "vantrix/descriptor/TDTypeFactory.h"
#include "vantrix/internal/DebugLines.h"
#include "vantrix/numeric/TDOther.h"

namespace {

constexpr uint32_t kIdHandlesPrint = 0x7D4C0001u;
constexpr uint32_t kIdInvalidDimension = 0x5D1E7A01u;

// A negative or zero numDims gives an empty list.
TDDimList VariableDims(int32_t numDims) {
  return TDDimList(static_cast<size_t>(numDims > 0 ? numDims : 0), TDDim::kVariable);
}

// A new imp of kind Imp holding `element` as it is, with a non-empty name.
template <class Imp>
TDImpPtr MakeArrayImp(TDImpPtr const &element, TDDimList dims, unsigned char const *name) {
  TDImpPtr imp(new Imp(element, std::move(dims)));
  // For constructors, which cannot answer: only exhausted memory fails, leaving the array unnamed.
  if (name && name[0]) static_cast<void>(imp->SetNameCStr(name));
  return imp;
}

// This answers the byte offset of one dimension's size field within a subarray record, or of its
// stride field when stride is set. With a layout of dimensionsOffset 8, pairSize 16 and
// strideOffset 8, index 2 gives 8 + 32 + 8 = 48. An index at or past the dimension count reports
// and answers 0.
uint32_t DimOffset(TDArrayBaseImp const *imp, uint32_t index, ITargetPlatformAlignment *target, bool stride) {
  if (!imp) return 0;
  if (index >= imp->GetNumDims()) {
    DebugReportAt("TDArrayHandles", __LINE__, "", kDebugSerious, kIdInvalidDimension, " Invalid dimension ");
    return 0;
  }
  SubArrayRecordLayout l = GetSubArrayRecordLayout(target);
  return static_cast<uint32_t>(l.dimensionsOffset + static_cast<int32_t>(index) * l.pairSize +
                               (stride ? l.strideOffset : 0));
}

// This is the cache entry that GetVoid1DTD hands to TDSharedType together with its builder.
GlobalTypeEntry gVoid1D;

}  // namespace

// ---- conversion between array and subarray descriptors ----

TDImpPtr TDArrayBaseImp::ConvertToOtherKind() const {
  // The kind flips: a subarray-only imp becomes an array, and any other becomes a subarray. Both
  // share the same element imp and a copy of dims_. The name, the typedef and the flags carry
  // over. The hash is invalidated so the next one is computed for the new kind. Failed allocation
  // answers a null imp.
  TDImpPtr imp;
  if (IsSubArrayOnly()) {
    imp = TDImpPtr(new (std::nothrow) TDArrayImp(GetEltTDNoCopy(), dims_));
  } else {
    imp = TDImpPtr(new (std::nothrow) TDSubArrayImp(GetEltTDNoCopy(), dims_));
  }
  if (!imp) return imp;
  imp->SetNameImp(GetNameImp());
  imp->SetTypedefImp(GetTypedefImp());
  imp->SetFlags(GetFlags());
  imp->InvalidateHash();
  return imp;
}

// ---- array data pointer ----

TDArrayDataPtrImp::TDArrayDataPtrImp()
    : TDArrayBaseImp(TDImpPtr(), TDDimList{TDDim::kVariable}, TDNameImpPtr(), TDTypedefImpPtr()) {}

// The new imp has no name and no typedef.
TDArrayDataPtrImp::TDArrayDataPtrImp(TDImpPtr const &element, TDDimList dims)
    : TDArrayBaseImp(element, std::move(dims), TDNameImpPtr(), TDTypedefImpPtr()) {}

// The empty imp has no element and one variable dimension, from the default constructor.
TDImpPtr TDArrayDataPtrImp::NewEmptyImp() const { return TDImpPtr(new (std::nothrow) TDArrayDataPtrImp()); }

// The datum is a single handle slot, so its size is the target's pointer size, like that of an
// array datum.
int32_t TDArrayDataPtrImp::DataSizeCore(ITargetPlatformAlignment *target) const { return ArrayDatumSize(target); }

// The kind line is printed one tab deeper than the prefix. The base then prints its own parts at
// the same depth.
void TDArrayDataPtrImp::PrintDebugStr(unsigned char const *prefix) const {
  std::string p = vantrix_internal::BoundedPrefix(prefix) + "\t";
  vantrix_internal::DebugLine(p + "type = array data pointer", kIdHandlesPrint);
  TDArrayBaseImp::PrintDebugStr(vantrix_internal::AsPrefix(p));
}

void TDSubArrayImp::PrintDebugStr(unsigned char const *prefix) const {
  std::string p = vantrix_internal::BoundedPrefix(prefix) + "\t";
  vantrix_internal::DebugLine(p + "type = subarray", kIdHandlesPrint);
  TDArrayBaseImp::PrintDebugStr(vantrix_internal::AsPrefix(p));
}

// ---- any array kind ----

uint32_t TDRArrayBase::GetNumDims() const { return Base() ? Base()->GetNumDims() : 0; }
int32_t TDRArrayBase::GetDimSize(uint32_t index) const { return Base() ? Base()->GetDimSize(index) : 0; }
// A null imp answers what DimsBoundedOrFixed and DimsIsWellFormed answer for a null list:
// kTooLarge and -1. GetNumDims and GetDimSize answer 0.
int32_t TDRArrayBase::BoundedOrFixed() const { return Base() ? Base()->BoundedOrFixed() : TDDim::kTooLarge; }
int32_t TDRArrayBase::IsWellFormed() const { return Base() ? Base()->IsWellFormed() : -1; }
bool TDRArrayBase::IsColumnVector() const { return Base() && (Base()->GetFlags() & TDFlags::kColumnVector); }
// destinationType must hold an array-kind imp, because its imp is cast to TDArrayBaseImp without a
// check.
int32_t TDRArrayBase::CopyArrayFixedSize(TDRArrayBase const &destinationType, unsigned char *destinationData,
                                         unsigned char *sourceData) const {
  if (!Base()) return 0;
  return Base()->CopyArrayFixedSize(static_cast<TDArrayBaseImp const *>(destinationType.GetImpRaw()),
                                    destinationData, sourceData);
}

uint32_t TDWArrayBase::GetNumDims() const { return Base() ? Base()->GetNumDims() : 0; }
int32_t TDWArrayBase::GetDimSize(uint32_t index) const { return Base() ? Base()->GetDimSize(index) : 0; }
int32_t TDWArrayBase::BoundedOrFixed() const { return Base() ? Base()->BoundedOrFixed() : TDDim::kTooLarge; }
int32_t TDWArrayBase::IsWellFormed() const { return Base() ? Base()->IsWellFormed() : -1; }
bool TDWArrayBase::IsColumnVector() const { return Base() && (Base()->GetFlags() & TDFlags::kColumnVector); }
int32_t TDWArrayBase::CopyArrayFixedSize(TDRArrayBase const &destinationType, unsigned char *destinationData,
                                         unsigned char *sourceData) const {
  if (!Base()) return 0;
  return Base()->CopyArrayFixedSize(static_cast<TDArrayBaseImp const *>(destinationType.GetImpRaw()),
                                    destinationData, sourceData);
}
// The edit handles answer mgGenericErr for a null imp and otherwise pass through what the imp's
// dimension edit answers.
MgErr TDWArrayBase::AddDim(int32_t size, int32_t position) const {
  return Base() ? Base()->AddDim(size, position) : mgGenericErr;
}
MgErr TDWArrayBase::RemoveDim(uint32_t index) const { return Base() ? Base()->RemoveDim(index) : mgGenericErr; }
MgErr TDWArrayBase::RemoveAllDims() const { return Base() ? Base()->RemoveAllDims() : mgGenericErr; }
MgErr TDWArrayBase::SetDimSize(uint32_t index, int32_t size) const {
  return Base() ? Base()->SetDimSize(index, size) : mgGenericErr;
}
MgErr TDWArrayBase::SetNumDims(uint32_t count) const { return Base() ? Base()->SetNumDims(count) : mgGenericErr; }
// This answers whether the flag was set before the call, so a caller can restore it.
bool TDWArrayBase::SetIsColumnVector(bool on) const {
  if (!Base()) return false;
  uint32_t flags = Base()->GetFlags();
  bool was = (flags & TDFlags::kColumnVector) != 0;
  Base()->SetFlags(on ? (flags | TDFlags::kColumnVector) : (flags & ~TDFlags::kColumnVector));
  return was;
}

// ---- arrays ----

TDRArray::TDRArray(int32_t numDims, TDR const &element, unsigned char const *name)
    : TDRArrayBase(MakeArrayImp<TDArrayImp>(element.GetImp(), VariableDims(numDims), name)->CheckIn(), 1) {}

// The array is checked in with no element and one variable dimension.
TDRArray::TDRArray(unsigned char const *name)
    : TDRArrayBase(MakeArrayImp<TDArrayImp>(TDImpPtr(), VariableDims(1), name)->CheckIn(), 1) {}

// CloneOrCheckOut gives the writable handle its own imp to edit.
TDWArray TDRArray::CheckOut() const { return TDWArray(IsNull() ? TDImpPtr() : GetImp()->CloneOrCheckOut(), 1); }

// keep is false, so no handle holding only size words is made or kept for 0 elements. The size
// words are never written here, so the caller must store the new dimensions itself.
MgErr TDRArray::SetArraySize(UHandle *handle, uint32_t count) const {
  if (!Base()) return mgGenericErr;
  return ArraySetSize(Base()->GetEltTDNoCopy().get(), static_cast<int32_t>(Base()->GetNumDims()), handle, count,
                      false, 0);
}

// This answers null for a null imp. Otherwise the offset after the size words depends on the
// element type and the target.
void *TDRArray::GetFirstElementPtr(UHandle handle, ITargetPlatformAlignment *target) const {
  if (!Base()) return nullptr;
  return ArrayFirstElementPtr(Base()->GetEltTDNoCopy().get(), static_cast<int32_t>(Base()->GetNumDims()), handle,
                              target);
}

// A null imp gives a null subarray handle rather than an error.
TDRSubArray TDRArray::ConvertToSubArray() const {
  return TDRSubArray(Base() ? Base()->ConvertToOtherKind() : TDImpPtr(), 1);
}

// The imp is built with nothrow, so on exhausted memory the handle is null.
TDWArray::TDWArray(TD const &element, TDDimList dims)
    : TDWArrayBase(TDImpPtr(new (std::nothrow) TDArrayImp(HeldForm(element), std::move(dims))), 1) {}

TDWArray::TDWArray(int32_t numDims, TDW const &element, unsigned char const *name)
    : TDWArrayBase(MakeArrayImp<TDArrayImp>(element.GetImp(), VariableDims(numDims), name), 1) {}

TDWArray::TDWArray(unsigned char const *name)
    : TDWArrayBase(MakeArrayImp<TDArrayImp>(TDImpPtr(), VariableDims(1), name), 1) {}

// CheckIn gives the read-only handle for this imp. A null handle stays null.
TDRArray TDWArray::CheckIn() const { return TDRArray(IsNull() ? TDImpPtr() : GetImp()->CheckIn(), 1); }
TDWArray TDWArray::Clone() const { return TDWArray(IsNull() ? TDImpPtr() : GetImp()->CloneOrCheckOut(), 1); }

void *TDWArray::GetFirstElementPtr(UHandle handle, ITargetPlatformAlignment *target) const {
  if (!Base()) return nullptr;
  return ArrayFirstElementPtr(Base()->GetEltTDNoCopy().get(), static_cast<int32_t>(Base()->GetNumDims()), handle,
                              target);
}

TDWSubArray TDWArray::ConvertToSubArray() const {
  return TDWSubArray(Base() ? Base()->ConvertToOtherKind() : TDImpPtr(), 1);
}

// ---- subarrays ----

TDWSubArray::TDWSubArray(TD const &element, TDDimList dims)
    : TDWArrayBase(TDImpPtr(new (std::nothrow) TDSubArrayImp(HeldForm(element), std::move(dims))), 1) {}

// The array pointer is the first field of the subarray record on every target, so the target is
// not used.
uint32_t TDRSubArray::GetArrayPtrOffset(ITargetPlatformAlignment *) const { return 0; }
// The offset of dimension index's size field comes from GetSubArrayRecordLayout for this target.
uint32_t TDRSubArray::GetDimSizeOffset(uint32_t index, ITargetPlatformAlignment *target) const {
  return DimOffset(Base(), index, target, false);
}
// This is the same offset as the size field's, plus the layout's stride offset.
uint32_t TDRSubArray::GetStrideOffset(uint32_t index, ITargetPlatformAlignment *target) const {
  return DimOffset(Base(), index, target, true);
}
TDRArray TDRSubArray::ConvertToArray() const { return TDRArray(Base() ? Base()->ConvertToOtherKind() : TDImpPtr(), 1); }

uint32_t TDWSubArray::GetArrayPtrOffset(ITargetPlatformAlignment *) const { return 0; }
uint32_t TDWSubArray::GetDimSizeOffset(uint32_t index, ITargetPlatformAlignment *target) const {
  return DimOffset(Base(), index, target, false);
}
uint32_t TDWSubArray::GetStrideOffset(uint32_t index, ITargetPlatformAlignment *target) const {
  return DimOffset(Base(), index, target, true);
}
TDWArray TDWSubArray::ConvertToArray() const { return TDWArray(Base() ? Base()->ConvertToOtherKind() : TDImpPtr(), 1); }

// ---- array data pointers ----

TDRArrayDataPtr::TDRArrayDataPtr(int32_t numDims, TDR const &element, unsigned char const *name)
    : TDRArrayBase(MakeArrayImp<TDArrayDataPtrImp>(element.GetImp(), VariableDims(numDims), name)->CheckIn(), 1) {}

TDWArrayDataPtr::TDWArrayDataPtr(int32_t numDims, TDW const &element, unsigned char const *name)
    : TDWArrayBase(MakeArrayImp<TDArrayDataPtrImp>(element.GetImp(), VariableDims(numDims), name), 1) {}

// ---- shared descriptors ----

TDR const &GetVoid1DTD() {
  // TDSharedType keeps in gVoid1D the one-dimensional array of void that the lambda builds.
  return TDSharedType(gVoid1D, [] { return TDRArray(1, GetVoidTD(), nullptr); });
}
