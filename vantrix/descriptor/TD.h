// vantrix/descriptor/TD.h - type descriptors: the shared, hash-consed implementation
// object TDImp and the value handles TD (any), TDR (read-only, shared) and
// TDW (writable, private).
//
// An imp is born writable; checking it in gives the shared read-only twin
// from the type dictionary (an equal one stored earlier, or a stored copy),
// so for checked-in descriptors handle equality is type identity. Checking
// out gives a private writable copy. Kinds derive their imp from TDImp and
// keep the order of its virtual operations, appending their own after the
// last one; code outside calls them by slot position.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "fundo/FundoTypes.h"
#include "fundo/memory/MemoryManager.h"
#include "vantrix/descriptor/TDAttribute.h"
#include "vantrix/descriptor/TDDictionary.h"
#include "vantrix/descriptor/TDRefCounted.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

class FlatDataCacheHelper;
class ITargetPlatformAlignment;
class ITDVisitor;
class TDDataReader;
class TDDataWriter;
class TDImp;
class TDR;
class VXContext;
class VXDataReader;
class VXDataWriter;

using TDTypeCode = int16_t;
using TDImpPtr = TDTypedRefCountedPtr<TDImp>;

enum DataShapes : int32_t { kDataShapeNone = 0 };
// A visit's answer: go on (and descend), skip this part's elements, or any
// other value to stop the walk with it. A walk never answers the skip.
enum TDTraverseValue : int32_t { kTraverseSkip = -1, kTraverseContinue = 0, kTraverseStop = 1 };
using TDVisitFunction = TDTraverseValue (*)(TDImpPtr const &td, void *data);
using TDShouldRecurseFunction = bool (*)(TDImpPtr const &td, void *data);

// Bits of the flag word.
namespace TDFlags {
constexpr uint32_t kReadOnly = 0x0001;
constexpr uint32_t kKindSpecific = 0x0002;  // Boolean: event discard
constexpr uint32_t kEphemeral = 0x0004;
constexpr uint32_t kNoSelect = 0x0008;
constexpr uint32_t kCollectionMark = 0x0010;
constexpr uint32_t kGeneric = 0x2000;
constexpr uint32_t kColumnVector = 0x4000;
// Neither the read-only state nor the collection mark is part of a
// descriptor's identity: the collector sets the mark on shared descriptors
// while other threads look them up.
constexpr uint32_t kNotIdentity = kReadOnly | kCollectionMark;
}  // namespace TDFlags

// CmpTD options (passed down to the kinds) and difference bits.
namespace CmpTDOption {
constexpr int32_t kNames = 0x00000001;
constexpr int32_t kNamesInParts = 0x00000002;
constexpr int32_t kTypedefIsTypeDifference = 0x00000004;
constexpr int32_t kIgnoreTypedefDifference = 0x00000008;
constexpr int32_t kFlagsCodesAndNamePresence = 0x00000040;
constexpr int32_t kTypedefAsBit20 = 0x00000400;
constexpr int32_t kTypedefIgnoreTimeStamp = 0x00008000;
constexpr int32_t kDisregardTypedefs = 0x00040000;
constexpr int32_t kBelowTypedef = 0x00100000;
constexpr int32_t kForCopy = 0x02000000;
constexpr int32_t kGenericMustAgree = 0x08000000;
constexpr int32_t kEphemeralMustAgree = 0x10000000;
}  // namespace CmpTDOption

namespace CmpTDResult {
constexpr int32_t kTypedef = 0x0001;
constexpr int32_t kTypedefAsBit20 = 0x0020;
constexpr int32_t kTypesDiffer = 0x0100;
constexpr int32_t kNamesDiffer = 0x8000;
}  // namespace CmpTDResult

// Type codes of the kinds this library has so far, and the two answers that
// are no kind.
namespace TDCode {
constexpr TDTypeCode kVoid = 0x00;
constexpr TDTypeCode kBooleanU16 = 0x20;
constexpr TDTypeCode kBoolean = 0x21;
constexpr TDTypeCode kTypedefPart = 0xF1;
constexpr TDTypeCode kNull = 0xFF;
}  // namespace TDCode

// The kind predicates of slots 42-163 and 165-170 (IsErrorCluster, slot 164,
// takes an argument and is declared on its own).
#define VANTRIX_TD_PREDICATES_A(X) \
  X(IsVoid, 42) \
  X(IsNumeric, 43) \
  X(IsBasicNumeric, 44) \
  X(IsInteger, 45) \
  X(IsFloat, 46) \
  X(IsComplex, 47) \
  X(IsFixedPoint, 48) \
  X(IsClust, 49) \
  X(IsNumericClust, 50) \
  X(IsArrayBase, 51) \
  X(IsArrayInterface, 52) \
  X(IsInterfaceToData, 53) \
  X(IsArray, 54) \
  X(IsArrayOnly, 55) \
  X(IsSubArrayOnly, 56) \
  X(IsArrayDataPtr, 57) \
  X(IsStringBase, 58) \
  X(IsString, 59) \
  X(IsStringOnly, 60) \
  X(IsSubStringOnly, 61) \
  X(IsCollection, 62) \
  X(IsSetCollection, 63) \
  X(IsMapCollection, 64) \
  X(IsPict, 65) \
  X(IsPath, 66) \
  X(IsTag, 67) \
  X(IsUserDefinedTag, 68) \
  X(IsBool, 69) \
  X(IsBoolU16, 70) \
  X(IsRefnum, 71) \
  X(IsRCRefnum, 72) \
  X(IsIORefnum, 73) \
  X(IsRefnumWithSubType, 74) \
  X(IsRefnumTag, 75) \
  X(IsGenericRef, 76) \
  X(IsByteStreamRef, 77) \
  X(IsDeviceRef, 78) \
  X(IsOccurrenceRef, 79) \
  X(IsVarValRef, 80) \
  X(IsTCPNetConnRef, 81) \
  X(IsMenuRef, 82) \
  X(IsRelaywireRef, 83) \
  X(IsUDPNetConnRef, 84) \
  X(IsIrdaNetConnRef, 85) \
  X(IsBlueToothRef, 86) \
  X(IsContainerRef, 87) \
  X(IsDataLogRef, 88) \
  X(IsDataLogFileRefType, 89) \
  X(IsKelmsFileRefType, 90) \
  X(IsNotifierRef, 91) \
  X(IsQueueRef, 92) \
  X(IsDataValueRef, 93) \
  X(IsFIFORef, 94) \
  X(IsUserEventRef, 95) \
  X(IsGlimrRef, 96) \
  X(IsVisaRef, 97) \
  X(IsIVIRef, 98) \
  X(IsAnyUserDefinedRefKind, 99) \
  X(IsUserDefinedRef, 100) \
  X(IsUserDefinedTagRef, 101) \
  X(IsUserDefinedTagFlattenRef, 102) \
  X(IsBrevikRef, 103) \
  X(IsCallbackRef, 104) \
  X(IsEventRegRef, 105) \
  X(IsVXObjRef, 106) \
  X(IsVXObjAppRef, 107) \
  X(IsVXObjVIRef, 108) \
  X(IsVXObjStrictVIRef, 109) \
  X(IsVXObjControlRef, 110) \
  X(IsVXObjStrictControlRef, 111) \
  X(IsVXObjProjectRef, 112) \
  X(IsVXObjSceneRef, 113) \
  X(IsDotNetRef, 114) \
  X(IsUDClassInst, 115) \
  X(IsAutoRef, 116) \
  X(IsMDT, 117) \
  X(IsTimestamp, 118) \
  X(IsDigitalTable, 119) \
  X(IsDigitalWaveform, 120) \
  X(IsExpressDynamic, 121) \
  X(IsAnyWaveform, 122) \
  X(IsAnalogWaveform, 123) \
  X(IsInt8Waveform, 124) \
  X(IsInt16Waveform, 125) \
  X(IsInt32Waveform, 126) \
  X(IsInt64Waveform, 127) \
  X(IsUInt8Waveform, 128) \
  X(IsUInt16Waveform, 129) \
  X(IsUInt32Waveform, 130) \
  X(IsUInt64Waveform, 131) \
  X(IsFloat32Waveform, 132) \
  X(IsFloat64Waveform, 133) \
  X(IsOldFloat64Waveform, 134) \
  X(IsFloatExtWaveform, 135) \
  X(IsComplex64Waveform, 136) \
  X(IsComplex128Waveform, 137) \
  X(IsComplexExtWaveform, 138) \
  X(IsArrayFloat64Wfms, 139) \
  X(IsSizedBlock, 140) \
  X(IsBlock, 141) \
  X(IsAlignedBlock, 142) \
  X(IsTypeBlock, 143) \
  X(IsVoidBlock, 144) \
  X(IsRepeatedBlock, 145) \
  X(IsAlignmentMarker, 146) \
  X(IsPtrTo, 147) \
  X(IsVxVariant, 148) \
  X(IsExtData, 149) \
  X(IsOleVariant, 150) \
  X(IsIDispatch, 151) \
  X(IsIUnknown, 152) \
  X(IsFunction, 153) \
  X(IsPStr, 154) \
  X(IsCStr, 155) \
  X(IsPtr, 156) \
  X(IsContainer, 157) \
  X(IsSingleContainer, 158) \
  X(IsMultiContainer, 159) \
  X(IsPolyVI, 160) \
  X(IsSubType, 161) \
  X(IsFPDCOOpData, 162) \
  X(IsChartHistTD, 163)

#define VANTRIX_TD_PREDICATES_B(X) \
  X(IsFPGAInterfaceType, 165) \
  X(IsGeneric, 166) \
  X(IsSemiGeneric, 167) \
  X(IsPythonSessionRefType, 168) \
  X(IsTLSNetworkConfigRef, 169) \
  X(IsRecursiveType, 170)

class TDImp : public TDRefCountedHashedObj {
 public:
  explicit TDImp(TDNameImpPtr const &name = TDNameImpPtr(), TDTypedefImpPtr const &typedefImp = TDTypedefImpPtr());
  ~TDImp() override;                                                                             // 0
  // Read-only imps answer their cached hash; writable ones recompute.
  int32_t GetHashValue() const override;                                                         // 1
  int32_t ComputeHashValue() const override;                                                     // 2
  virtual TDTypeCode GetTypeCode() const = 0;                                                    // 3
  FUNDO_NODISCARD virtual MgErr GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const;  // 4
  virtual int32_t IsSameAs(TDImp const &other) const;                                            // 5
  virtual TDImpPtr NewEmptyImp() const = 0;                                                      // 6
  virtual void MemberCloneOrCheckOut(TDImpPtr &target) const;                                    // 7
  virtual void MemberCheckIn(TDImpPtr &target) const;                                            // 8
  virtual int32_t HasEnum() const;                                                               // 9
  virtual int32_t HasUnits() const;                                                              // 10
  virtual int32_t EphemeralizeTD(int32_t queryOnly);                                             // 11
  virtual int32_t UnephemeralizeTD(int32_t queryOnly);                                           // 12
  FUNDO_NODISCARD virtual MgErr FlattenTDForSaving(TDDataWriter *writer, int32_t *index) const;                  // 13
  FUNDO_NODISCARD virtual MgErr FlattenTDPartsForSaving(TDDataWriter *writer) const;                             // 14
  FUNDO_NODISCARD virtual MgErr ConstructTD(TDDataReader *reader);                                               // 15
  virtual int32_t ConvertTDIndicesToTDImpPtrs(FlatDataCacheHelper *cursor);                      // 16
  FUNDO_NODISCARD virtual MgErr VerifyData(void const *data, VXContext const *context) const;                    // 17
  virtual int32_t DataSizeCore(ITargetPlatformAlignment *target) const = 0;                      // 18
  virtual int32_t GetAlignment(ITargetPlatformAlignment *target) const;                          // 19
  virtual int AlignDatumCore(int offset, ITargetPlatformAlignment *target) const;                // 20
  virtual int32_t DefinedType(int32_t how) const;                                                // 21
  FUNDO_NODISCARD virtual MgErr InflateDefData(void *data, int32_t a, int32_t b, int32_t c) const;               // 22
  FUNDO_NODISCARD virtual MgErr DeflateData(void *data, void *defaultData, int32_t flags,
                            HandleAllocationInterface const &allocation) const;                  // 23
  virtual DataShapes DataShapeCore(int32_t inMemory) const;                                      // 24
  FUNDO_NODISCARD virtual MgErr ShrinkData(void *data, void *defaultData, int32_t flags,
                           HandleAllocationInterface const &allocation) const;                   // 25
  virtual uint32_t FlatDataSize(VXDataWriter *writer, void const *data) const;                   // 26
  virtual int32_t IsFlatDataFixedSize() const;                                                   // 27
  // Both answer the bytes consumed or produced.
  virtual int32_t ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const;         // 28
  virtual int32_t WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const;  // 29
  FUNDO_NODISCARD virtual MgErr CopyData(void const *source, void *destination, int32_t flags, VXContext const *context) const;  // 30
  virtual bool CopyDataConvertDestOverride(TDImp const *destinationTD, void const *source, void *destination,
                                           int32_t flags, int32_t *error) const;                // 31
  FUNDO_NODISCARD virtual MgErr CopyDataConvertCore(TDImp const *destinationTD, void const *source, void *destination,
                                    int32_t flags) const;                                        // 32
  FUNDO_NODISCARD virtual MgErr ResetToDefaultData(void *data) const;                                            // 33
  virtual int32_t CompareClassData(int32_t result, void const *data, TDImp const *other, TDImp **found) const;  // 34
  FUNDO_NODISCARD virtual MgErr MutateBooleanTD(TDImpPtr *target, int32_t mode) const;                           // 35
  virtual int32_t Accept(ITDVisitor *visitor) const;                                             // 36
  virtual void PrintDebugStr(unsigned char const *prefix) const;                                 // 37
  virtual int32_t CmpTD(TDImp const *other, int32_t flags, int32_t acc) const;                   // 38
  virtual bool CmpTDOverride(TDImp const *other, int32_t flags, int32_t &result) const;          // 39
  virtual int32_t CompareForSorting(TDImp const *other) const;                                   // 40
  virtual bool ConversionIsLossless(TDImp const *other) const;                                   // 41
#define VANTRIX_TD_DECLARE_PREDICATE(name, slot) virtual int32_t name() const;
  VANTRIX_TD_PREDICATES_A(VANTRIX_TD_DECLARE_PREDICATE)
  virtual int32_t IsErrorCluster(int32_t how) const;                                             // 164
  VANTRIX_TD_PREDICATES_B(VANTRIX_TD_DECLARE_PREDICATE)
#undef VANTRIX_TD_DECLARE_PREDICATE
  virtual TDTraverseValue TraverseTD(TDVisitFunction visit, void *data, TDShouldRecurseFunction shouldRecurse,
                                     TDImpPtr *replacement) const;                               // 171
  virtual VXContext const *GetContext() const;                                                   // 172
  virtual void SetContext(VXContext const *context);                                             // 173
  virtual void SetGenericness(int32_t generic);                                                  // 174
  virtual bool HoldsContext() const;                                                             // 175

  // The comparison every kind shares; the kind's CmpTD adds its members.
  int32_t CmpTDCommon(TDImp const *other, int32_t options) const;
  int32_t CompareForSortingCommon(TDImp const *other) const;

  // Converts data of this type into destinationType's: the destination is
  // offered the copy first (CopyDataConvertDestOverride), else this type's
  // CopyDataConvertCore walks the source.
  FUNDO_NODISCARD MgErr CopyDataConvert(TDImp const *destinationType, void const *source, void *destination, int32_t flags) const;

  // Hash-consing.
  TDImpPtr CheckIn() const;
  TDImpPtr CloneOrCheckOut() const;

  uint32_t GetFlags() const { return flags_; }
  bool IsReadOnlyTD() const { return (flags_ & TDFlags::kReadOnly) != 0; }
  TDNameImpPtr const &GetNameImp() const { return name_; }
  TDTypedefImpPtr const &GetTypedefImp() const { return typedef_; }
  // Writers of a private imp; each clears the cached hash.
  void SetFlags(uint32_t flags);
  void SetNameImp(TDNameImpPtr const &name);
  void SetTypedefImp(TDTypedefImpPtr const &typedefImp);
  // Replaces the text of a private name in place; a shared name attribute
  // is never changed, a new one takes its place.
  FUNDO_NODISCARD MgErr SetNameCStr(unsigned char const *cstr);
  [[gnu::visibility("hidden")]] void SetNoSelectMask(int32_t on);

 private:
  TDNameImpPtr name_;
  TDTypedefImpPtr typedef_;
  uint32_t flags_ = 0;
};

inline int32_t DictionaryIsSame(TDImp const &probe, TDImp const &stored) { return probe.IsSameAs(stored); }

class TDDictionary : public Dictionary<TDImpPtr, TDImp> {
 public:
  char const *GetName() const override { return "TD"; }
};

// The type dictionary: made in place on first use, destroyed by the
// memory manager's placement deletors when the runtime stops.
TDDictionary &GTDDictionary();

// The type dictionary notes which descriptors it holds, so that checking
// one of them in again answers it without a lookup (TDImp::CheckIn asks
// that dictionary alone). Any dictionary forgets what it lets go.
[[gnu::visibility("hidden")]] inline void DictionaryNoteStored(Dictionary<TDImpPtr, TDImp> const &dictionary,
                                                               TDImp const &imp, bool stored) {
  if (!stored || &dictionary == &GTDDictionary()) imp.NoteStored(stored);
}
[[gnu::visibility("hidden")]] inline void DictionaryNoteStoredNew(Dictionary<TDImpPtr, TDImp> const &dictionary,
                                                                  TDImp const &imp) {
  if (&dictionary == &GTDDictionary()) imp.NoteStoredNew();
}

TDImpPtr const &GNullImpPtr();

// A descriptor handle: one imp pointer, nothing else.
class TD {
 public:
  TD() = default;
  TD(TDImpPtr const &imp, int32_t ok) : imp_(ok ? imp : TDImpPtr()) {}
  // A pointer handed over (a check-in's answer) is taken, not shared and dropped.
  TD(TDImpPtr &&imp, int32_t ok) : imp_(ok ? std::move(imp) : TDImpPtr()) {}

  bool operator==(TD const &other) const { return imp_.get() == other.imp_.get(); }
  bool operator!=(TD const &other) const { return !(*this == other); }
  bool IsNull() const { return !imp_; }
  TDImpPtr const &GetImp() const { return imp_; }
  TDImp *GetImpRaw() const { return imp_.get(); }

  TDTypeCode GetTypeCode() const { return imp_ ? imp_->GetTypeCode() : TDCode::kNull; }
  // 0 for a null handle.
  int32_t GetHashValue() const { return imp_ ? imp_->GetHashValue() : 0; }
  int32_t IsEphemeralTD() const { return imp_ ? imp_->UnephemeralizeTD(1) : 0; }
  int32_t IsNoSelectTD() const { return imp_ ? static_cast<int32_t>(imp_->GetFlags() & TDFlags::kNoSelect) : 0; }
  int32_t HasName() const { return imp_ && imp_->GetNameImp() ? 1 : 0; }
  int32_t HasTypedef() const { return imp_ && imp_->GetTypedefImp() ? 1 : 0; }
  // A shared empty Pascal string when there is no name.
  unsigned char const *GetNamePStr() const;
  // out is left unchanged when there is no name; 42 for a null handle.
  FUNDO_NODISCARD MgErr GetName(std::string *out) const;
  int32_t CmpTD(TD const &other, int32_t options) const;
  int32_t CompareForSorting(TD const &other) const;
  // Hands the descriptor to the visitor's operation for its kind's handle;
  // 1 whatever the visitor answered, 0 for a null handle.
  int32_t Accept(ITDVisitor *visitor) const;
  int32_t CompareTDForCopy(TD const &other) const;
  bool ConversionIsLossless(TD const &other) const;
  int32_t HasEnum() const { return imp_ ? imp_->HasEnum() : 0; }
  int32_t HasUnits() const { return imp_ ? imp_->HasUnits() : 0; }
  VXContext const *GetContext() const { return imp_ ? imp_->GetContext() : nullptr; }
  // Data through the descriptor. A null handle answers 0 (offset unchanged
  // for AlignDatumCore), 1 for InflateDefData and 42 where an error is
  // answered; NULL data answers 1.
  int32_t DataSizeCore(ITargetPlatformAlignment *target) const;
  int AlignDatumCore(int offset, ITargetPlatformAlignment *target) const;
  int32_t DefinedType(int32_t how) const;
  DataShapes DataShape() const;
  DataShapes FlatDataShape() const;
  uint32_t FlatDataSize(VXDataWriter *writer, void const *data) const;
  int32_t IsFlatDataFixedSize() const;
  FUNDO_NODISCARD MgErr InflateDefData(void *data, int32_t a, int32_t b, int32_t c) const;
  FUNDO_NODISCARD MgErr ResetToDefaultData(void *data) const;
  FUNDO_NODISCARD MgErr CopyData(void const *source, void *destination, VXContext const *context, int32_t flags) const;
  // Releases what the data between data and end owns (default allocator).
  FUNDO_NODISCARD MgErr DeflateData(void *data, void *end, int32_t flags) const;
  FUNDO_NODISCARD MgErr DeflateData(void *data, int32_t flags) const;
  // Only when a < b.
  FUNDO_NODISCARD MgErr ShrinkData(void *a, void *b, int32_t mode, HandleAllocationInterface const &allocation) const;
  // Nothing is read or written once *error is non-zero, so a run of calls
  // stops at its first failure.
  int32_t ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const;
  int32_t WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const;
  // *found becomes the descriptor the kind hands back, else this one.
  int32_t CompareClassData(int32_t n, void const *data, TDR const &other, TDR *found) const;
  // Called on the source data's type.
  FUNDO_NODISCARD MgErr CopyDataConvert(TD const &destinationType, void const *source, void *destination, int32_t flags) const;

  // Queries over the whole tree (vantrix/data/TDTraverse.cpp); a null handle
  // answers 0 (ContextMatchesRecursive: true).
  int32_t ContainsBooleanTD() const;
  int32_t ContainsTypedef() const;
  // Element types of refnums are not data and are not looked into.
  int32_t ContainsVariantAsData() const;
  // 1 when every typedef in the tree has a file path.
  int32_t TypedefsPathized() const;
  bool ContextMatchesRecursive(VXContext const *context) const;
  // Debug print of the tree at level 0, each line after `prefix`; answers 0.
  int32_t PrintDebugStr(unsigned char const *prefix = nullptr) const;

  // The findings of the kind's check of the data; 0x100000 for a null handle.
  int32_t VerifyData(void const *data, VXContext const *context) const {
    return imp_ ? imp_->VerifyData(data, context) : 0x100000;
  }
#define VANTRIX_TD_FORWARD_PREDICATE(name, slot) \
  int32_t name() const { return imp_ ? imp_->name() : 0; }
  VANTRIX_TD_PREDICATES_A(VANTRIX_TD_FORWARD_PREDICATE)
  int32_t IsErrorCluster(int32_t how) const { return imp_ ? imp_->IsErrorCluster(how) : 0; }
  VANTRIX_TD_PREDICATES_B(VANTRIX_TD_FORWARD_PREDICATE)
#undef VANTRIX_TD_FORWARD_PREDICATE

 protected:
  TDImpPtr imp_;
};

class TDW;

class TDR : public TD {
 public:
  TDR() = default;
  TDR(TDImpPtr const &imp, int32_t ok) : TD(imp, ok && imp) {}
  TDR(TDImpPtr &&imp, int32_t ok) : TD(std::move(imp), ok && imp) {}
  // A private writable copy; null for a null handle or a failed copy.
  TDW CheckOut() const;
  TDRName GetName() const { return imp_ && imp_->GetNameImp() ? TDRName(imp_->GetNameImp()) : TDRName(); }
  using TD::GetName;
  TDRTypedef GetTypedef() const;
  int32_t GetConstantness() const { return 0; }
  TDR SetConstantness(int32_t) const { return *this; }

  // Walks the tree depth first; each part is handed over as a read handle
  // (null for a part that is not checked in). Replacements are not offered.
  using Visit = TDTraverseValue (*)(TDR const &part, void *data);
  using ShouldRecurse = bool (*)(TDR const &part);
  TDTraverseValue TraverseTDR(Visit visit, void *data, ShouldRecurse shouldRecurse) const;
  bool HoldsContextRecursive() const;
  // 1 for an array or measurement data.
  int32_t IsAutoIndexable() const;
  // The array of this type: one more dimension for an array, else a new
  // one-dimensional array of it. Checked in.
  TDR AutoIndexAddDim() const;
  // The type one auto-indexing step takes out: the element of a
  // one-dimensional array, an array of one dimension less (without the
  // typedef), the data element of measurement data; else null.
  TDR AutoIndexEltTDR() const;
};

class TDW : public TD {
 public:
  TDW() = default;
  TDW(TDImpPtr const &imp, int32_t ok) : TD(imp, ok && imp && !imp->IsReadOnlyTD()) {}
  // The shared form; GNullTD() for a null handle.
  TDR CheckIn() const;
  TDW Clone() const;
  int32_t EphemeralizeTD() const { return imp_ ? imp_->EphemeralizeTD(0) : 0; }
  TDWName GetName() const { return imp_ ? TDWName(imp_->GetNameImp()) : TDWName(); }
  using TD::GetName;
  TDWTypedef GetTypedef() const { return imp_ ? TDWTypedef(imp_->GetTypedefImp()) : TDWTypedef(); }
  // Every setter answers 42 for a null handle.
  FUNDO_NODISCARD MgErr SetName(unsigned char const *cstr) const;
  FUNDO_NODISCARD MgErr SetName(std::string const &name) const;
  FUNDO_NODISCARD MgErr SetNamePStr(unsigned char const *pstr) const;
  FUNDO_NODISCARD MgErr SetName(TDWName const &name) const;
  FUNDO_NODISCARD MgErr RemoveName() const;
  FUNDO_NODISCARD MgErr SetTypedef(TDWTypedef const &typedefHandle) const;
  FUNDO_NODISCARD MgErr RemoveTypedef() const;
  FUNDO_NODISCARD MgErr SetNoSelectMask(int32_t on) const;
  FUNDO_NODISCARD MgErr SetGenericness(int32_t on) const;
  int32_t UnephemeralizeTD() const { return imp_ ? imp_->UnephemeralizeTD(0) : 0; }

  // Walks the tree depth first; each part is handed over as a write handle
  // (null for a shared part). A visit that sets *replaced makes the imp
  // its handle then holds the part's replacement; a replaced top part
  // becomes this handle's imp.
  using Visit = TDTraverseValue (*)(TDW &part, void *data, bool *replaced);
  using ShouldRecurse = bool (*)(TDW &part);
  TDTraverseValue TraverseTDW(Visit visit, void *data, ShouldRecurse shouldRecurse);
  void SetContextRecursive(VXContext const *context) const;
};

// During a visit of a walk that offers replacements, the slot of the part
// being visited (NULL otherwise): a visit that stores a new imp there makes
// the container hold it in place of the part.
[[gnu::visibility("hidden")]]
TDImpPtr *TDTraverseReplacementSlot();
// Calls visit on a part with its replacement slot offered (the walks of
// the kinds use it).
[[gnu::visibility("hidden")]]
TDTraverseValue TDTraverseVisit(TDVisitFunction visit, TDImp const *part, void *data, TDImpPtr *replacement);

bool TDRShouldRecurse_Always(TDR const &);
// Never into any part: a walk that looks at the descriptor alone.
bool TDRShouldRecurse_Never(TDR const &);
bool TDWShouldRecurse_Always(TDW &);

class DebugStream;
// Appends [TD "name"] (an empty name for none or a null handle).
void ToDebugStream(DebugStream &stream, TD const &td);

// The shared null read handle.
TDR const &GNullTD();

// Zeroes imp's data size at data when doIt is non-zero.
void TDImpClearMemory(void *data, TDImp const &imp, int32_t doIt);

// A descriptor shared for the life of the type manager: filled on first use
// and released when the type manager stops (and filled again after a
// restart, so a once-only initialisation would not do). `filled` is set
// after td, so a thread that sees it set may read td without the lock.
struct GlobalTypeEntry {
  TDR td;
  GlobalTypeEntry *next = nullptr;
  std::atomic<bool> filled{false};
};

// Stores td in an entry that holds none yet and links the entry; a filled
// entry keeps its first descriptor, a null td is not stored.
void TDRegisterType(GlobalTypeEntry *entry, TDR const &td);
// The entry's descriptor, or the null TD while it has none.
inline TDR const &TDRegisteredType(GlobalTypeEntry const &entry) {
  return entry.filled.load(std::memory_order_acquire) ? entry.td : GNullTD();
}
// The entry's descriptor, registering make()'s on first use. Threads making
// the first call at once may each build one: the first registered is kept
// and every caller answers it. The null TD when make() fails.
template <class Make>
TDR const &TDSharedType(GlobalTypeEntry &entry, Make &&make) {
  if (!entry.filled.load(std::memory_order_acquire)) TDRegisterType(&entry, TDR(make()));
  return TDRegisteredType(entry);
}
// Releases every registered descriptor, empties the list, destroys the lock.
[[gnu::visibility("hidden")]]
void TDUnregisterAllTypes();
[[gnu::visibility("hidden")]]
FUNDO_NODISCARD MgErr TDCreateRegisterMutex();
// Registered entries (for the type manager's checks and tests).
int32_t TDRegisteredTypeCount();

VANTRIX_API_END
