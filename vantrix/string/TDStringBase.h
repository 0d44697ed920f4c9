// vantrix/string/TDStringBase.h - the string (0x30), picture (0x33), path (0x32) and
// substring (0x3F) kinds on one base that carries the string length:
// -1 variable, 0 and above a bound, below -1 a fixed size of (value AND
// 0x7FFFFFFF) bytes. The length is part of the descriptor's identity.
//
// Datums: a string or picture is one pointer-sized slot holding an LStr
// handle (null = empty); a bounded or fixed string's handle is made at its
// full capacity plus the count. A path is one slot holding a PathRef
// pointer. A substring is one VXSubStringRef: a view into characters held
// elsewhere, valid while they are neither resized nor freed.
#pragma once

#include <cstdint>

#include "vantrix/container/TDCluster.h"
#include "vantrix/data/TDDataManager.h"
#include "vantrix/descriptor/TD.h"
#include "vantrix/descriptor/TDTypeFactory.h"
#include "vantrix/numeric/TDOther.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

namespace TDCode {
constexpr TDTypeCode kString = 0x30;
constexpr TDTypeCode kPath = 0x32;
constexpr TDTypeCode kPict = 0x33;
constexpr TDTypeCode kTag = 0x37;
constexpr TDTypeCode kSubString = 0x3F;
}  // namespace TDCode

namespace TDStringLen {
constexpr int32_t kVariable = -1;
inline bool IsFixed(int32_t len) { return len < -1; }
inline bool IsVariable(int32_t len) { return len == -1; }
// The capacity of a bounded or fixed string; 0 for a variable one.
inline int32_t Capacity(int32_t len) { return len == -1 ? 0 : (len & 0x7FFFFFFF); }
inline int32_t Fixed(int32_t size) { return static_cast<int32_t>(0x80000000u | static_cast<uint32_t>(size)); }
}  // namespace TDStringLen

// The largest bounded or fixed capacity a descriptor record may carry (far
// above real data); a larger one fails the record with 116.
constexpr int32_t kMaxRecordStringCapacity = 0x01000000;
[[gnu::visibility("hidden")]]
FUNDO_NODISCARD MgErr CheckRecordCapacity(int32_t stringLen);

// What a string datum's verification finds in a bad handle.
constexpr MgErr kStringDataInsane = 0x400;

class TDStringBaseImp : public TDImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  explicit TDStringBaseImp(int32_t stringLen = TDStringLen::kVariable, TDNameImpPtr const &name = TDNameImpPtr(),
                           TDTypedefImpPtr const &typedefImp = TDTypedefImpPtr())
      : TDImp(name, typedefImp), stringLen_(stringLen) {}
  int32_t ComputeHashValue() const override;
  FUNDO_NODISCARD MgErr GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const override;
  int32_t IsSameAs(TDImp const &other) const override;
  void MemberCloneOrCheckOut(TDImpPtr &target) const override;
  void MemberCheckIn(TDImpPtr &target) const override;
  FUNDO_NODISCARD MgErr FlattenTDPartsForSaving(TDDataWriter *writer) const override;
  FUNDO_NODISCARD MgErr ConstructTD(TDDataReader *reader) override;
  int32_t DataSizeCore(ITargetPlatformAlignment *target) const override;
  DataShapes DataShapeCore(int32_t) const override { return static_cast<DataShapes>(2); }
  int32_t IsFlatDataFixedSize() const override { return TDStringLen::IsFixed(stringLen_) ? 1 : 0; }
  // The string rules (strings, pictures and tags).
  FUNDO_NODISCARD MgErr VerifyData(void const *data, VXContext const *context) const override;
  FUNDO_NODISCARD MgErr InflateDefData(void *data, int32_t keep, int32_t clear, int32_t unused) const override;
  FUNDO_NODISCARD MgErr DeflateData(void *data, void *end, int32_t disposeAll, HandleAllocationInterface const &allocation) const override;
  FUNDO_NODISCARD MgErr ShrinkData(void *data, void *end, int32_t keep, HandleAllocationInterface const &allocation) const override;
  uint32_t FlatDataSize(VXDataWriter *writer, void const *data) const override;
  int32_t ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const override;
  int32_t WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const override;
  FUNDO_NODISCARD MgErr CopyData(void const *source, void *destination, int32_t flags, VXContext const *context) const override;
  FUNDO_NODISCARD MgErr CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,
                            int32_t flags) const override;
  FUNDO_NODISCARD MgErr ResetToDefaultData(void *data) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  int32_t CompareForSorting(TDImp const *other) const override;
  int32_t IsStringBase() const override { return 1; }

  int32_t GetStringLen() const { return stringLen_; }
  void SetStringLen(int32_t len) {
    InvalidateHash();
    stringLen_ = len;
  }

 protected:
  // The "strlen = " line and the base print, under the kind's own line.
  void PrintWithKindLine(unsigned char const *prefix, char const *kindLine) const;
  // The path and picture comparison.
  int32_t CmpTDPathOrPict(TDImp const *other, int32_t flags) const;
  // The string and substring comparison.
  int32_t CmpTDString(TDImp const *other, int32_t flags) const;

 private:
  int32_t stringLen_;
};

class TDStringImp : public TDStringBaseImp {
 public:
  using TDStringBaseImp::TDStringBaseImp;
  int32_t Accept(ITDVisitor *visitor) const override;
  TDTypeCode GetTypeCode() const override { return TDCode::kString; }
  TDImpPtr NewEmptyImp() const override;
  FUNDO_NODISCARD MgErr CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,
                            int32_t flags) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  int32_t CmpTD(TDImp const *other, int32_t flags, int32_t acc) const override;
  int32_t IsString() const override { return 1; }
  int32_t IsStringOnly() const override { return 1; }
};

class TDPictImp : public TDStringBaseImp {
 public:
  using TDStringBaseImp::TDStringBaseImp;
  int32_t Accept(ITDVisitor *visitor) const override;
  TDTypeCode GetTypeCode() const override { return TDCode::kPict; }
  TDImpPtr NewEmptyImp() const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  int32_t CmpTD(TDImp const *other, int32_t flags, int32_t acc) const override;
  int32_t IsPict() const override { return 1; }
};

class TDPathImp : public TDStringBaseImp {
 public:
  using TDStringBaseImp::TDStringBaseImp;
  int32_t Accept(ITDVisitor *visitor) const override;
  TDTypeCode GetTypeCode() const override { return TDCode::kPath; }
  TDImpPtr NewEmptyImp() const override;
  FUNDO_NODISCARD MgErr VerifyData(void const *data, VXContext const *context) const override;
  FUNDO_NODISCARD MgErr InflateDefData(void *data, int32_t keep, int32_t clear, int32_t unused) const override;
  FUNDO_NODISCARD MgErr DeflateData(void *data, void *end, int32_t disposeAll, HandleAllocationInterface const &allocation) const override;
  FUNDO_NODISCARD MgErr ShrinkData(void *data, void *end, int32_t keep, HandleAllocationInterface const &allocation) const override;
  uint32_t FlatDataSize(VXDataWriter *writer, void const *data) const override;
  int32_t ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const override;
  int32_t WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const override;
  FUNDO_NODISCARD MgErr CopyData(void const *source, void *destination, int32_t flags, VXContext const *context) const override;
  FUNDO_NODISCARD MgErr CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,
                            int32_t flags) const override;
  FUNDO_NODISCARD MgErr ResetToDefaultData(void *data) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  int32_t CmpTD(TDImp const *other, int32_t flags, int32_t acc) const override;
  int32_t IsPath() const override { return 1; }
};

class TDSubStringImp : public TDStringBaseImp {
 public:
  using TDStringBaseImp::TDStringBaseImp;
  int32_t Accept(ITDVisitor *visitor) const override;
  TDTypeCode GetTypeCode() const override { return TDCode::kSubString; }
  TDImpPtr NewEmptyImp() const override;
  int32_t DataSizeCore(ITargetPlatformAlignment *target) const override;
  int32_t GetAlignment(ITargetPlatformAlignment *target) const override;
  FUNDO_NODISCARD MgErr VerifyData(void const *data, VXContext const *context) const override;
  FUNDO_NODISCARD MgErr InflateDefData(void *data, int32_t keep, int32_t clear, int32_t unused) const override;
  FUNDO_NODISCARD MgErr DeflateData(void *, void *, int32_t, HandleAllocationInterface const &) const override { return mgNoErr; }
  FUNDO_NODISCARD MgErr ShrinkData(void *, void *, int32_t, HandleAllocationInterface const &) const override { return mgNoErr; }
  uint32_t FlatDataSize(VXDataWriter *writer, void const *data) const override;
  // Refused like reading into a subarray: a view cannot own what it reads.
  int32_t ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const override;
  int32_t WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const override;
  FUNDO_NODISCARD MgErr CopyData(void const *source, void *destination, int32_t flags, VXContext const *context) const override;
  FUNDO_NODISCARD MgErr CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,
                            int32_t flags) const override;
  FUNDO_NODISCARD MgErr ResetToDefaultData(void *data) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  int32_t CmpTD(TDImp const *other, int32_t flags, int32_t acc) const override;
  int32_t IsString() const override { return 1; }
  int32_t IsSubStringOnly() const override { return 1; }
  int32_t IsSubType() const override { return 1; }
};

// Handles.
class TDRStringBase : public TDR {
 public:
  TDRStringBase() = default;
  TDRStringBase(TDImpPtr const &imp, int32_t check) : TDR(imp, check && imp && imp->IsStringBase()) {}
  int32_t GetStringLen() const;
};

class TDWStringBase : public TDW {
 public:
  TDWStringBase() = default;
  TDWStringBase(TDImpPtr const &imp, int32_t check) : TDW(imp, check && imp && imp->IsStringBase()) {}
  int32_t GetStringLen() const;
  void SetStringLen(int32_t len) const;
};

#define VANTRIX_DECLARE_STRING_HANDLES(Kind, Predicate)                                           \
  class TDW##Kind;                                                                                \
  class TDR##Kind : public TDRStringBase {                                                        \
   public:                                                                                        \
    TDR##Kind(TDImpPtr const &imp, int32_t check)                                                 \
        : TDRStringBase(imp, check && imp && imp->Predicate() && imp->IsStringBase()) {}          \
    explicit TDR##Kind(unsigned char const *name = nullptr, int32_t stringLen = TDStringLen::kVariable); \
    TDW##Kind CheckOut() const;                                                                   \
  };                                                                                              \
  class TDW##Kind : public TDWStringBase {                                                        \
   public:                                                                                        \
    TDW##Kind(TDImpPtr const &imp, int32_t check)                                                 \
        : TDWStringBase(imp, check && imp && imp->Predicate() && imp->IsStringBase()) {}          \
    explicit TDW##Kind(unsigned char const *name = nullptr, int32_t stringLen = TDStringLen::kVariable); \
    TDR##Kind CheckIn() const;                                                                    \
    TDW##Kind Clone() const;                                                                      \
  };

VANTRIX_DECLARE_STRING_HANDLES(Path, IsPath)
VANTRIX_DECLARE_STRING_HANDLES(Pict, IsPict)

class TDRSubString;
class TDWSubString;
class TDWString;

// The kind swaps (ConvertToSubString, ConvertToString) make a new, private
// imp of the other kind with the same name, typedef, length and flags
// (read-only bit included); a null handle gives a null one.
class TDRString : public TDRStringBase {
 public:
  TDRString(TDImpPtr const &imp, int32_t check)
      : TDRStringBase(imp, check && imp && imp->IsStringOnly() && imp->IsStringBase()) {}
  explicit TDRString(unsigned char const *name = nullptr, int32_t stringLen = TDStringLen::kVariable);
  TDWString CheckOut() const;
  TDRSubString ConvertToSubString() const;
};

class TDWString : public TDWStringBase {
 public:
  TDWString(TDImpPtr const &imp, int32_t check)
      : TDWStringBase(imp, check && imp && imp->IsStringOnly() && imp->IsStringBase()) {}
  explicit TDWString(unsigned char const *name = nullptr, int32_t stringLen = TDStringLen::kVariable);
  TDRString CheckIn() const;
  TDWString Clone() const;
  TDWSubString ConvertToSubString() const;
};

// Offsets in the substring record for a target: "length" at 4 and
// "dataPtr" at 0 without a target is the 32-bit record; natively "length"
// follows the 8-byte pointer.
class TDRSubString : public TDRStringBase {
 public:
  TDRSubString(TDImpPtr const &imp, int32_t check)
      : TDRStringBase(imp, check && imp && imp->IsSubStringOnly() && imp->IsStringBase()) {}
  explicit TDRSubString(unsigned char const *name = nullptr, int32_t stringLen = TDStringLen::kVariable);
  TDWSubString CheckOut() const;
  TDRString ConvertToString() const;
  int32_t GetLengthOffset(ITargetPlatformAlignment *target) const;
  int32_t GetStringPtrOffset(ITargetPlatformAlignment *target) const;
};

class TDWSubString : public TDWStringBase {
 public:
  TDWSubString(TDImpPtr const &imp, int32_t check)
      : TDWStringBase(imp, check && imp && imp->IsSubStringOnly() && imp->IsStringBase()) {}
  explicit TDWSubString(unsigned char const *name = nullptr, int32_t stringLen = TDStringLen::kVariable);
  TDRSubString CheckIn() const;
  TDWSubString Clone() const;
  TDWString ConvertToString() const;
  int32_t GetLengthOffset(ITargetPlatformAlignment *target) const;
  int32_t GetStringPtrOffset(ITargetPlatformAlignment *target) const;
};

// The shared "SubStringRec" cluster: "dataPtr" (pointer), "length" (Int32),
// "stride" (pointer).
TDRCluster const &GetSubStringRecTD();
// The shared unnamed variable-length descriptors.
TDR const &GetStringTD();
TDR const &GetPathTD();
TDR const &GetPictTD();
TDR const &GetSubStringTD();

// Registers the factories of 0x30, 0x32, 0x33 and 0x3F.
[[gnu::visibility("hidden")]]
void RegisterStringTypeFactories();

VANTRIX_API_END
