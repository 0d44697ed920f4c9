// vantrix/numeric/TDNumeric.h - the fourteen basic numeric kinds: signed and
// unsigned integers of 8 to 64 bits, single, double and extended floats and
// the complexes built from them.
//
// An unsigned 8-, 16- or 32-bit kind may carry an enum (its code gains
// 0x10), a float or complex kind units (likewise). A numeric flags byte
// follows the attributes; its bit 0 marks a 64-bit integer that holds a
// pointer-sized value. The kinds differ only in their class; every field
// sits in TDBasicNumericImp.
#pragma once

#include <cstdint>

#include "vantrix/descriptor/TD.h"
#include "vantrix/descriptor/TDEnumUnits.h"
#include "vantrix/descriptor/VXCMutate.h"

#include "vantrix/Export.h"

namespace vantrix {
class FXP;
}

VANTRIX_API_BEGIN

class ICompilerTargetInfo;

namespace StreamVersion {
constexpr uint32_t kNumericFlags = 0x08604012u;  // numeric records end with a flags byte
}  // namespace StreamVersion

namespace TDCode {
constexpr TDTypeCode kInt8 = 0x01;
constexpr TDTypeCode kInt16 = 0x02;
constexpr TDTypeCode kInt32 = 0x03;
constexpr TDTypeCode kInt64 = 0x04;
constexpr TDTypeCode kUInt8 = 0x05;
constexpr TDTypeCode kUInt16 = 0x06;
constexpr TDTypeCode kUInt32 = 0x07;
constexpr TDTypeCode kUInt64 = 0x08;
constexpr TDTypeCode kFloat32 = 0x09;
constexpr TDTypeCode kFloat64 = 0x0A;
constexpr TDTypeCode kFloatExt = 0x0B;
constexpr TDTypeCode kComplex64 = 0x0C;
constexpr TDTypeCode kComplex128 = 0x0D;
constexpr TDTypeCode kComplexExt = 0x0E;
constexpr TDTypeCode kAttributeBit = 0x10;
}  // namespace TDCode

namespace TDNumFlags {
constexpr uint8_t kIntPtrT = 0x01;
}  // namespace TDNumFlags

// The code without its attribute bit, for codes whose low byte is 1 to 30.
TDTypeCode NumericBaseCode(TDTypeCode code);

class TDNumericImp : public TDImp {
 public:
  using TDImp::TDImp;
  int32_t Accept(ITDVisitor *visitor) const override;
  int32_t IsFlatDataFixedSize() const override { return 1; }
  int32_t IsNumeric() const override { return 1; }

  // The numeric operations, in their slot order.
  virtual int32_t SupportsUnits() const { return 0; }                 // 1
  // Reported at level 2 ("Units not supported"); nothing changes.
  virtual int32_t SetUnits(TDUnitsImpPtr const &units);               // 2
  virtual TDUnitsImpPtr GetUnits() const { return TDUnitsImpPtr(); }  // 3
  virtual int32_t RemoveUnits() { return 0; }                         // 4
  virtual int32_t IsFractional() const = 0;                           // 5
  virtual int32_t IsSigned() const { return 1; }                      // 6
  virtual uint32_t WordLength() const = 0;                            // 7
  virtual int16_t IntegerWordLength() const;                          // 8
  virtual uint32_t RealPartWordLength() const { return WordLength(); }  // 9
  virtual double RangeMinF64() const = 0;                             // 10
  virtual double RangeMaxF64() const = 0;                             // 11
  virtual vantrix::FXP RangeMin() const = 0;                          // 12
  virtual vantrix::FXP RangeMax() const = 0;                          // 13
  // The step between neighbouring values: one for integers, zero for floats.
  virtual vantrix::FXP Delta() const = 0;                             // 14
  virtual int16_t MinBitPos() const = 0;                              // 15
  virtual int16_t MaxBitPos() const = 0;                              // 16
  virtual void InitializeData(void *data) const = 0;                  // 17
  // Takes src's attributes, shared by pointer: flag 0x1 the name and the
  // no-select mark, 0x2 the typedef; what src lacks stays as it is. 1 when
  // a flag was given and src is a numeric.
  virtual int32_t CopyAttributes(TDImp const *src, uint32_t flags);     // 18
  // The type taken from a datum; the kinds that can change by it override.
  virtual int32_t SetNumericAttributesFromData(ICompilerTargetInfo const *target, TDImp const *src,
                                               void const *data);       // 19
  // 1 after converting; 0 when the other side is no basic numeric.
  virtual int32_t ConvertToNumeric(void const *source, TDImp const *destinationType, void *destination,
                                   int32_t flags) const;                // 20
  virtual int32_t ConvertFromNumeric(TDImp const *sourceType, void const *source, void *destination,
                                     int32_t flags) const;              // 21
  // Orders datum a against datum b by the sign of the answer.
  virtual int32_t CompareData(void const *a, void const *b) const = 0;  // 22
  // floor(log10 |v|) of the datum; 0 for NULL or zero.
  virtual int32_t MSDecimalDigitPos(void const *data) const = 0;        // 23
  virtual int32_t DecimalDigitsForAutoPrecision() const = 0;            // 24
  // Whether every value of this type converts into other's without loss.
  bool ConversionIsLossless(TDImp const *other) const override;
};

class TDBasicNumericImp : public TDNumericImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  TDBasicNumericImp(TDTypeCode baseCode, TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp,
                    TDEnumImpPtr const &enumImp, TDUnitsImpPtr const &units);
  ~TDBasicNumericImp() override;

  TDTypeCode GetTypeCode() const override;
  // The record: the enum, units and flags parts, then the common fields.
  FUNDO_NODISCARD MgErr GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const override;
  FUNDO_NODISCARD MgErr FlattenTDPartsForSaving(TDDataWriter *writer) const override;
  int32_t ComputeHashValue() const override;
  int32_t IsSameAs(TDImp const &other) const override;
  void MemberCloneOrCheckOut(TDImpPtr &target) const override;
  void MemberCheckIn(TDImpPtr &target) const override;
  int32_t HasEnum() const override { return enum_ ? 1 : 0; }
  int32_t HasUnits() const override { return units_ ? 1 : 0; }
  int32_t DataSizeCore(ITargetPlatformAlignment *target) const override;
  int32_t GetAlignment(ITargetPlatformAlignment *target) const override;
  uint32_t FlatDataSize(VXDataWriter *writer, void const *data) const override;
  int32_t ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *pass) const override;
  int32_t WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  int32_t CompareForSorting(TDImp const *other) const override;
  // The difference bits of a numeric comparison (CmpTDNumeric below).
  int32_t CmpTD(TDImp const *other, int32_t flags, int32_t acc) const override;
  // Converts one datum into destinationType's: enums by item name, into an
  // enum clamped to its items, else the plain numeric conversion. 1 (and a
  // level-3 report) when destinationType is not numeric.
  FUNDO_NODISCARD MgErr CopyDataConvertCore(TDImp const *destinationType, void const *source, void *destination,
                            int32_t flags) const override;
  int32_t ConvertToNumeric(void const *source, TDImp const *destinationType, void *destination,
                           int32_t flags) const override;
  int32_t ConvertFromNumeric(TDImp const *sourceType, void const *source, void *destination,
                             int32_t flags) const override;
  int32_t IsBasicNumeric() const override { return 1; }
  int32_t IsInteger() const override;
  int32_t IsFloat() const override;
  int32_t IsComplex() const override;

  int32_t SupportsUnits() const override { return 1; }
  int32_t SetUnits(TDUnitsImpPtr const &units) override;
  TDUnitsImpPtr GetUnits() const override { return units_; }
  int32_t RemoveUnits() override;
  int32_t IsFractional() const override;
  int32_t IsSigned() const override;
  uint32_t WordLength() const override;
  uint32_t RealPartWordLength() const override;
  double RangeMinF64() const override;
  double RangeMaxF64() const override;
  vantrix::FXP RangeMin() const override;
  vantrix::FXP RangeMax() const override;
  vantrix::FXP Delta() const override;
  int16_t MinBitPos() const override { return 0; }
  int16_t MaxBitPos() const override;
  void InitializeData(void *data) const override;
  // Also src's enum and units (flag 0x1) where this kind carries them.
  int32_t CopyAttributes(TDImp const *src, uint32_t flags) override;
  int32_t CompareData(void const *a, void const *b) const override;
  int32_t MSDecimalDigitPos(void const *data) const override;
  int32_t DecimalDigitsForAutoPrecision() const override;
  virtual void CopyValue(void const *source, void *destination) const;  // 25
  virtual int32_t IsIntPtrT() const;                                    // 26
  virtual void SetIntPtrT();                                            // 27
  virtual void ClearIntPtrT();                                          // 28

  TDTypeCode BaseCode() const { return base_; }
  TDEnumImpPtr const &GetEnum() const { return enum_; }
  // Only UInt8, UInt16 and UInt32 carry an enum, only the float and complex
  // kinds units: other kinds refuse with 1, so every descriptor made can be
  // read back from its record.
  int32_t SetEnum(TDEnumImpPtr const &enumImp);
  int32_t RemoveEnum();
  uint8_t GetNumericFlags() const { return numFlags_; }
  void SetNumericFlags(uint8_t flags);

  // The record parts after the type word: the enum part, the units part, and
  // from version 0x08604012 on the flags byte. The answer of the first
  // attribute writer that fails, else 0.
  FUNDO_NODISCARD MgErr FlattenNumericParts(VXDataWriter *writer) const;
  // The bytes FlattenNumericParts writes at `version`.
  int32_t NumericPartsFlatSize(uint32_t version) const;
  // Reads the parts a record of `code` holds; an attribute that fails to
  // read is dropped (the reader keeps the stream's error).
  void ReadNumericParts(VXDataReader *reader, TDTypeCode code);

 private:
  TDTypeCode base_;
  TDEnumImpPtr enum_;
  TDUnitsImpPtr units_;
  uint8_t numFlags_ = 0;
};

// One class per kind; they add no field.
template <TDTypeCode kCode>
class TDBasicNumericKindImp final : public TDBasicNumericImp {
 public:
  explicit TDBasicNumericKindImp(TDNameImpPtr const &name = TDNameImpPtr(),
                                 TDTypedefImpPtr const &typedefImp = TDTypedefImpPtr())
      : TDBasicNumericImp(kCode, name, typedefImp, TDEnumImpPtr(), TDUnitsImpPtr()) {}
  // The unsigned kinds that may carry an enum.
  TDBasicNumericKindImp(TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp, TDEnumImpPtr const &enumImp)
    requires(kCode >= TDCode::kUInt8 && kCode <= TDCode::kUInt32)
      : TDBasicNumericImp(kCode, name, typedefImp, enumImp, TDUnitsImpPtr()) {}
  // The float and complex kinds, which may carry units.
  TDBasicNumericKindImp(TDNameImpPtr const &name, TDTypedefImpPtr const &typedefImp, TDUnitsImpPtr const &units)
    requires(kCode >= TDCode::kFloat32 && kCode <= TDCode::kComplexExt)
      : TDBasicNumericImp(kCode, name, typedefImp, TDEnumImpPtr(), units) {}
  TDImpPtr NewEmptyImp() const override;
};

using TDInt8Imp = TDBasicNumericKindImp<TDCode::kInt8>;
using TDInt16Imp = TDBasicNumericKindImp<TDCode::kInt16>;
using TDInt32Imp = TDBasicNumericKindImp<TDCode::kInt32>;
using TDInt64Imp = TDBasicNumericKindImp<TDCode::kInt64>;
using TDUInt8Imp = TDBasicNumericKindImp<TDCode::kUInt8>;
using TDUInt16Imp = TDBasicNumericKindImp<TDCode::kUInt16>;
using TDUInt32Imp = TDBasicNumericKindImp<TDCode::kUInt32>;
using TDUInt64Imp = TDBasicNumericKindImp<TDCode::kUInt64>;
using TDFloat32Imp = TDBasicNumericKindImp<TDCode::kFloat32>;
using TDFloat64Imp = TDBasicNumericKindImp<TDCode::kFloat64>;
using TDFloatExtImp = TDBasicNumericKindImp<TDCode::kFloatExt>;
using TDComplex64Imp = TDBasicNumericKindImp<TDCode::kComplex64>;
using TDComplex128Imp = TDBasicNumericKindImp<TDCode::kComplex128>;
using TDComplexExtImp = TDBasicNumericKindImp<TDCode::kComplexExt>;

// A new writable basic numeric of `code` that keeps src's name and typedef,
// and its enum or units where the new code carries them; NULL for a code
// that is no basic numeric.
TDImpPtr MakeBasicNumericImp(TDImpPtr const &src, TDTypeCode code);
// A new writable, unnamed numeric of the base code (1-14), else NULL.
TDImpPtr NewBasicNumericImp(TDTypeCode baseCode);

// Bits of a numeric comparison, and the caller's options it reads.
namespace CmpTDNumeric {
constexpr int32_t kSignedness = 0x1;
constexpr int32_t kRepresentation = 0x10;
constexpr int32_t kEnumItems = 0x80;
constexpr int32_t kNotNumeric = 0x100;
constexpr int32_t kUnits = 0x800;
constexpr int32_t kMayLose = 0x80000;
constexpr int32_t kOptRefnumMatch = 0x100;
constexpr int32_t kOptReportLoss = 0x2000;
constexpr int32_t kOptUnitsOneSide = 0x4000;
constexpr int32_t kOptSkipPolyUnits = 0x80000;
constexpr int32_t kOptEnumOtherSide = 0x800000;
}  // namespace CmpTDNumeric

// One value converted between two numeric codes, each datum in its memory
// form (the extended kinds 10 and 20 bytes, as the core's NumSize says). 1
// when either code is no numeric.
FUNDO_NODISCARD MgErr ConvertNumData(TDTypeCode sourceCode, void const *source, TDTypeCode destinationCode, void *destination);

// The host's mapping of event codes onto the items of the "Event Type"
// enum: called with *value preset to index; NULL removes it.
using EventToEventTypeEnumProc = void (*)(int32_t index, int32_t *value);
void SetEventToEventTypeEnumProc(EventToEventTypeEnumProc proc);

// The shared "Event Type" descriptor (a UInt32 with 59 items).
TDR const &GetEventTypeEnumTD();
// A new "Numeric Representation" descriptor, checked in.
TDR BuildNumericRepresentationEnum();
// The type code of a representation index; 0 outside 0-14.
int32_t GetTCForNumericRepEnumIndex(int32_t index);
// The representation index of a descriptor's kind; -1 when none.
int32_t GetNumericRepEnumIndex(TD const &td);

// The shared, unnamed numerics without attributes or flags; each stays
// valid until the type manager stops.
TDR const &GetiB();
TDR const &GetiW();
TDR const &GetiL();
TDR const &GetiQ();
TDR const &GetuB();
TDR const &GetuW();
TDR const &GetuL();
TDR const &GetuQ();
TDR const &GetfS();
TDR const &GetfD();
TDR const &GetfX();
TDR const &GetcS();
TDR const &GetcD();
TDR const &GetcX();

VANTRIX_API_END
