// vantrix/pointer/TDPointer.h - the kinds whose datum is one pointer-sized word or
// nothing: C string (0x34), Pascal string (0x35), pointer (0x80), pointer-to
// (0x83, a single container of its element) and polymorphic VI (0xF2, a time
// stamp and no data).
//
// In memory the pointer-sized datums are native pointers (8 bytes); in
// streams they keep their 4-byte words, and a pointer is never restored
// from a stream.
#pragma once

#include <cstdint>

#include "vantrix/container/TDContainer.h"
#include "vantrix/descriptor/TDTypeFactory.h"
#include "vantrix/numeric/TDOther.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

namespace TDCode {
// The codes returned by GetTypeCode of the five kinds below; debug messages print them in hex, so
// the C string's copy refusal reads "CopyData bad type=34" and the polymorphic VI's "CopyData bad
// type=f2".
constexpr TDTypeCode kCStr = 0x34;
constexpr TDTypeCode kPStr = 0x35;
constexpr TDTypeCode kPtr = 0x80;
constexpr TDTypeCode kPtrTo = 0x83;
constexpr TDTypeCode kPolyVI = 0xF2;
}  // namespace TDCode

namespace StreamVersion {
// A pointer written at the tests' older version 0x08602000 still takes 4 zero bytes a value in the
// stream; at the host version it takes none.
constexpr uint32_t kNoPointerData = 0x08602026u;  // from here: no pointer words in data
}

// The target's pointer size; the native one without a target.
int32_t PointerSizeFor(ITargetPlatformAlignment *target);

// The words of the C and Pascal strings: raw 4-byte words in streams, no
// value copies (a pointer of unknown ownership cannot be copied).
class TDPointerWordImp : public TDImp {
 public:
  using TDImp::TDImp;
  // The in-memory size follows the target's pointer size (4 on a 4-byte target, 8 on the test host
  // with no target), while FlatDataSize keeps the 4-byte stream word whatever the target.
  int32_t DataSizeCore(ITargetPlatformAlignment *target) const override { return PointerSizeFor(target); }
  uint32_t FlatDataSize(VXDataWriter *, void const *) const override { return 4; }
  int32_t ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const override;
  int32_t WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const override;
  // "CopyData bad type=" and 1.
  FUNDO_NODISCARD MgErr CopyData(void const *source, void *destination, int32_t flags, VXContext const *context) const override;
  DataShapes DataShapeCore(int32_t) const override { return static_cast<DataShapes>(2); }
};

// The C string kind adds only its code, visitor, debug print and IsCStr to the shared word
// behavior, so its datum also refuses to be copied.
class TDCStrImp : public TDPointerWordImp {
 public:
  using TDPointerWordImp::TDPointerWordImp;
  int32_t Accept(ITDVisitor *visitor) const override;
  TDTypeCode GetTypeCode() const override { return TDCode::kCStr; }
  TDImpPtr NewEmptyImp() const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  int32_t IsCStr() const override { return 1; }
};

// The Pascal string kind has the same shared word behavior as the C string; only its code,
// visitor, debug print and IsPStr differ.
class TDPStrImp : public TDPointerWordImp {
 public:
  using TDPointerWordImp::TDPointerWordImp;
  int32_t Accept(ITDVisitor *visitor) const override;
  TDTypeCode GetTypeCode() const override { return TDCode::kPStr; }
  TDImpPtr NewEmptyImp() const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  int32_t IsPStr() const override { return 1; }
};

// The raw pointer kind: unlike the string words it aligns to the pointer size, copies move the
// whole native pointer, and reading from a stream always leaves null.
class TDPtrImp : public TDImp {
 public:
  using TDImp::TDImp;
  int32_t Accept(ITDVisitor *visitor) const override;
  TDTypeCode GetTypeCode() const override { return TDCode::kPtr; }
  TDImpPtr NewEmptyImp() const override;
  int32_t DataSizeCore(ITargetPlatformAlignment *target) const override { return PointerSizeFor(target); }
  int32_t GetAlignment(ITargetPlatformAlignment *target) const override { return PointerSizeFor(target); }
  // Reports 4 bytes a value whatever the stream version, even though WriteData at the host version
  // writes nothing.
  uint32_t FlatDataSize(VXDataWriter *, void const *) const override { return 4; }
  // Old streams carry 4 zero bytes a value; the data is always zeroed.
  int32_t ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const override;
  // Writes 4 zero bytes for each value to older streams (12 bytes for three non-null pointers) and
  // nothing to newer ones; it never writes a pointer's value.
  int32_t WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const override;
  // The whole native pointer.
  FUNDO_NODISCARD MgErr CopyData(void const *source, void *destination, int32_t flags, VXContext const *context) const override;
  // Succeeds only when the destination is also a pointer, named or not, copying the pointer
  // across; a destination such as the 32-bit integer kind gives 1 and reports "tcDst=3, tcSrc=80".
  FUNDO_NODISCARD MgErr CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,
                            int32_t flags) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  int32_t IsPtr() const override { return 1; }
};

// A pointer to one element descriptor held by the single-container base; its datum is only a
// pointer-sized word, and CopyData on it returns 1.
class TDPtrToImp : public TDSingleContainerImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  // With no element this is the form GetPtrToTD shares; equality in the tests treats a default
  // TDRPtrTo as equal to it.
  explicit TDPtrToImp(TDImpPtr const &element = TDImpPtr(), TDNameImpPtr const &name = TDNameImpPtr(),
                      TDTypedefImpPtr const &typedefImp = TDTypedefImpPtr())
      : TDSingleContainerImp(element, name, typedefImp) {}
  TDTypeCode GetTypeCode() const override { return TDCode::kPtrTo; }
  TDImpPtr NewEmptyImp() const override;
  int32_t DataSizeCore(ITargetPlatformAlignment *target) const override { return PointerSizeFor(target); }
  uint32_t FlatDataSize(VXDataWriter *, void const *) const override { return 4; }
  int32_t ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const override;
  int32_t WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const override;
  FUNDO_NODISCARD MgErr CopyData(void const *source, void *destination, int32_t flags, VXContext const *context) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  int32_t IsPtrTo() const override { return 1; }
};

// A descriptor made of a time stamp alone, with no data: reading, inflating and copying data
// return errors with reports, while deflating, shrinking and writing do nothing and return 0.
class TDPolyVIImp : public TDImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  explicit TDPolyVIImp(uint32_t timeStamp = 0, TDNameImpPtr const &name = TDNameImpPtr(),
                       TDTypedefImpPtr const &typedefImp = TDTypedefImpPtr())
      : TDImp(name, typedefImp), timeStamp_(timeStamp) {}
  int32_t ComputeHashValue() const override;
  TDTypeCode GetTypeCode() const override { return TDCode::kPolyVI; }
  FUNDO_NODISCARD MgErr GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const override;
  int32_t IsSameAs(TDImp const &other) const override;
  TDImpPtr NewEmptyImp() const override;
  void MemberCloneOrCheckOut(TDImpPtr &target) const override;
  void MemberCheckIn(TDImpPtr &target) const override;
  // For stamp 7 and no name the saved bytes are the size word 0008, the type word 00f2 and then
  // the stamp 00000007, 8 bytes in all.
  FUNDO_NODISCARD MgErr FlattenTDPartsForSaving(TDDataWriter *writer) const override;
  FUNDO_NODISCARD MgErr ConstructTD(TDDataReader *reader) override;
  int32_t DataSizeCore(ITargetPlatformAlignment *) const override { return 0; }
  int32_t GetAlignment(ITargetPlatformAlignment *) const override;
  FUNDO_NODISCARD MgErr InflateDefData(void *data, int32_t a, int32_t b, int32_t c) const override;
  FUNDO_NODISCARD MgErr DeflateData(void *data, void *end, int32_t flags, HandleAllocationInterface const &) const override;
  FUNDO_NODISCARD MgErr ShrinkData(void *data, void *end, int32_t flags, HandleAllocationInterface const &) const override;
  // Returns 0 and reports that flat size makes no sense for this kind.
  uint32_t FlatDataSize(VXDataWriter *writer, void const *data) const override;
  int32_t ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const override;
  // Writes nothing and reports 0 bytes written.
  int32_t WriteData(VXDataWriter *, void const *, int32_t, int32_t *) const override { return 0; }
  FUNDO_NODISCARD MgErr CopyData(void const *source, void *destination, int32_t flags, VXContext const *context) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  // In the tests a different stamp gives 1, the same stamp gives 0, and a descriptor of another
  // kind (the 32-bit integer) gives 0x100.
  int32_t CmpTD(TDImp const *other, int32_t flags, int32_t acc) const override;
  // In the tests stamp 7 sorts before stamp 8.
  int32_t CompareForSorting(TDImp const *other) const override;
  int32_t IsPolyVI() const override { return 1; }

  uint32_t GetTimeStamp() const { return timeStamp_; }
  void SetTimeStamp(uint32_t timeStamp) {
    // The cached hash is dropped before the stamp changes, so the next hash is computed afresh
    // instead of reusing the value cached for the old stamp.
    InvalidateHash();
    timeStamp_ = timeStamp;
  }

 private:
  // Set by the constructor or SetTimeStamp; it is the only state this kind adds to the base.
  uint32_t timeStamp_;
};

VANTRIX_DECLARE_TD_HANDLES(CStr, IsCStr)
VANTRIX_DECLARE_TD_HANDLES(PStr, IsPStr)
VANTRIX_DECLARE_TD_HANDLES(Ptr, IsPtr)

class TDWPtrTo;
// A read handle whose check constructor passes true to the base only when check is set and imp is
// a non-null pointer-to.
class TDRPtrTo : public TDRSingleContainer {
 public:
  TDRPtrTo(TDImpPtr const &imp, int32_t check) : TDRSingleContainer(imp, check && imp && imp->IsPtrTo()) {}
  explicit TDRPtrTo(unsigned char const *name = nullptr);
  TDRPtrTo(TDR const &element, unsigned char const *name);
  // In the tests the checked-out copy keeps the element's type code.
  TDWPtrTo CheckOut() const;
};
class TDWPtrTo : public TDWSingleContainer {
 public:
  TDWPtrTo(TDImpPtr const &imp, int32_t check) : TDWSingleContainer(imp, check && imp && imp->IsPtrTo()) {}
  explicit TDWPtrTo(unsigned char const *name = nullptr);
  TDWPtrTo(TDW const &element, unsigned char const *name);
  TDRPtrTo CheckIn() const;
  TDWPtrTo Clone() const;
};

class TDWPolyVI;
class TDRPolyVI : public TDR {
 public:
  TDRPolyVI(TDImpPtr const &imp, int32_t check) : TDR(imp, check && imp && imp->IsPolyVI()) {}
  // With an empty name the handle has no name; in the tests TDRPolyVI("", 7) reports HasName
  // false.
  explicit TDRPolyVI(uint32_t timeStamp = 0);
  TDRPolyVI(unsigned char const *name, uint32_t timeStamp);
  TDWPolyVI CheckOut() const;
  uint32_t GetTimeStamp() const;
};
class TDWPolyVI : public TDW {
 public:
  // Like the read handle, this passes true to the base only for a non-null polymorphic VI when
  // check is set.
  TDWPolyVI(TDImpPtr const &imp, int32_t check) : TDW(imp, check && imp && imp->IsPolyVI()) {}
  explicit TDWPolyVI(uint32_t timeStamp = 0);
  TDWPolyVI(unsigned char const *name, uint32_t timeStamp);
  TDRPolyVI CheckIn() const;
  TDWPolyVI Clone() const;
  uint32_t GetTimeStamp() const;
  void SetTimeStamp(uint32_t timeStamp) const;
};

// The shared unnamed pointer-to with no element.
TDR const &GetPtrToTD();

// Registers the factories of 0x34, 0x35, 0x80, 0x83 and 0xF2.
[[gnu::visibility("hidden")]]
void RegisterPointerTypeFactories();

VANTRIX_API_END
