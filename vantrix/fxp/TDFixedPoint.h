// vantrix/fxp/TDFixedPoint.h - binary fixed-point descriptors (code 0x5F) and
// their complex twin (0x5E): signedness, word length, integer word length,
// an allowed range with its step, and an optional overflow-status byte after
// every datum.
//
// A datum is the 64-bit pattern in machine order, its upper bits copies of
// the sign (signed) or zero (unsigned), then, when the descriptor asks for
// it, one status byte whose bit 0 says the value was saturated. The complex
// kind holds two such parts, the second at the first's size aligned.
//
// Values, ranges and steps are vantrix::FXP values; every conversion
// saturates at the destination's bounds and rounds ties to even.
#pragma once

#include <cstdint>

#include "vantrix/descriptor/CompilerTargetInfo.h"
#include "vantrix/descriptor/TargetPlatform.h"
#include "vantrix/fxp/FXP.h"
#include "vantrix/numeric/TDNumeric.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

namespace TDCode {
constexpr TDTypeCode kComplexFixedPoint = 0x5E;
constexpr TDTypeCode kFixedPoint = 0x5F;
}  // namespace TDCode

namespace StreamVersion {
// From here on records carry the overflow-status bit and data the status byte.
constexpr uint32_t kFixedPointStatus = 0x08508003u;
}  // namespace StreamVersion

// The fixed-point flags word.
namespace FXPFlags {
constexpr uint16_t kVersionMask = 0x000F;
constexpr uint16_t kRangeFormatMask = 0x0030;
constexpr int kRangeFormatShift = 4;
constexpr uint16_t kSigned = 0x0040;
constexpr uint16_t kEndianness = 0x0080;
constexpr uint16_t kDataUnitMask = 0x0700;
constexpr int kDataUnitShift = 8;
constexpr uint16_t kOverflowStatus = 0x0800;
constexpr uint16_t kReservedMask = 0xF000;
// Version 1, range format 1 (fixed-point values), data unit 64 bits.
constexpr uint16_t kNew = 0x0311;
}  // namespace FXPFlags

// Conversion and attribute-copy flags this kind reads.
namespace FXPConvertFlags {
constexpr int32_t kNoOverflowReport = 0x8;
constexpr uint32_t kCopyRepresentation = 0x4;
}  // namespace FXPConvertFlags

// The length limits of the descriptors.
uint16_t FXPMinWordLength();
uint16_t FXPMaxWordLength();
uint16_t FXPInvalidWordLength();
int16_t FXPMinIntegerWordLength();
int16_t FXPMaxIntegerWordLength();
int16_t FXPMinFractionalWordLength();
int16_t FXPMaxFractionalWordLength();
// vantrix::FXPInvalidPartLength() at this level: -32768.
int16_t FXPInvalidPartLength();

// The sign and lengths new descriptors take (word length 1, integer word
// length 0, unsigned until the host sets others).
void SetFixedPointConfig(uint32_t wordLength, int32_t integerWordLength, int32_t isSigned);

// The bytes of one datum before alignment: 8, or 9 with the status byte.
constexpr int32_t kFXPPartSize = 8;

class TDFixedPointImp : public TDNumericImp {
 public:
  int32_t Accept(ITDVisitor *visitor) const override;
  explicit TDFixedPointImp(TDNameImpPtr const &name = TDNameImpPtr(),
                           TDTypedefImpPtr const &typedefImp = TDTypedefImpPtr());
  ~TDFixedPointImp() override;

  int32_t ComputeHashValue() const override;
  TDTypeCode GetTypeCode() const override { return TDCode::kFixedPoint; }
  FUNDO_NODISCARD MgErr GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const override;
  int32_t IsSameAs(TDImp const &other) const override;
  TDImpPtr NewEmptyImp() const override;
  void MemberCloneOrCheckOut(TDImpPtr &target) const override;
  void MemberCheckIn(TDImpPtr &target) const override;
  FUNDO_NODISCARD MgErr FlattenTDPartsForSaving(TDDataWriter *writer) const override;
  // A word length outside 1-64 or an integer word length outside
  // -2048..2047 is a malformed record (116, also left in the reader).
  FUNDO_NODISCARD MgErr ConstructTD(TDDataReader *reader) override;
  int32_t DataSizeCore(ITargetPlatformAlignment *target) const override;
  int32_t GetAlignment(ITargetPlatformAlignment *target) const override;
  int32_t DefinedType(int32_t how) const override;
  FUNDO_NODISCARD MgErr InflateDefData(void *data, int32_t a, int32_t b, int32_t c) const override;
  int32_t IsFlatDataFixedSize() const override { return 1; }
  int32_t ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const override;
  int32_t WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const override;
  uint32_t FlatDataSize(VXDataWriter *writer, void const *data) const override;
  FUNDO_NODISCARD MgErr CopyData(void const *source, void *destination, int32_t flags, VXContext const *context) const override;
  FUNDO_NODISCARD MgErr CopyDataConvertCore(TDImp const *destinationType, void const *source, void *destination,
                            int32_t flags) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  int32_t CmpTD(TDImp const *other, int32_t options, int32_t acc) const override;
  int32_t CompareForSorting(TDImp const *other) const override;
  int32_t IsFixedPoint() const override { return 1; }
  int32_t IsInteger() const override;

  int32_t IsFractional() const override;
  int32_t IsSigned() const override { return (flags_ & FXPFlags::kSigned) ? 1 : 0; }
  uint32_t WordLength() const override { return wl_; }
  int16_t IntegerWordLength() const override { return static_cast<int16_t>(iwl_); }
  double RangeMinF64() const override { return min_.to_float64(); }
  double RangeMaxF64() const override { return max_.to_float64(); }
  vantrix::FXP RangeMin() const override { return min_; }
  vantrix::FXP RangeMax() const override { return max_; }
  vantrix::FXP Delta() const override { return delta_; }
  int16_t MinBitPos() const override;
  int16_t MaxBitPos() const override;
  void InitializeData(void *data) const override;
  int32_t CopyAttributes(TDImp const *source, uint32_t flags) override;
  int32_t SetNumericAttributesFromData(ICompilerTargetInfo const *target, TDImp const *source,
                                       void const *data) override;
  int32_t ConvertToNumeric(void const *source, TDImp const *destinationType, void *destination,
                           int32_t flags) const override;
  int32_t ConvertFromNumeric(TDImp const *sourceType, void const *source, void *destination,
                             int32_t flags) const override;
  int32_t CompareData(void const *a, void const *b) const override;
  int32_t MSDecimalDigitPos(void const *data) const override;
  int32_t DecimalDigitsForAutoPrecision() const override;

  // The two operations this kind appends.
  virtual TDImpPtr CloneImp() const;
  virtual int32_t SetNumericAttributesFromFXP(ICompilerTargetInfo const *target, vantrix::FXP const &value);

  // ---- fields and the rules on them --------------------------------------
  uint16_t GetFXPFlags() const { return flags_; }
  void SetFXPFlags(uint16_t flags);
  bool OverflowStatusAllocated() const { return (flags_ & FXPFlags::kOverflowStatus) != 0; }
  int32_t RangeFormat() const { return (flags_ & FXPFlags::kRangeFormatMask) >> FXPFlags::kRangeFormatShift; }
  int32_t FractionalWordLength() const { return static_cast<int32_t>(wl_) - iwl_; }
  // The full range and true step of the type, whatever the stored range says.
  vantrix::FXP ActualMin() const;
  vantrix::FXP ActualMax() const;
  vantrix::FXP ActualDelta() const;
  // One datum as a value of the type.
  vantrix::FXP ValueOf(void const *datum) const;
  // The sign-and-lengths rule: 0xFFFF as the word length or -32768 as the
  // integer word length derive that length from the other two.
  void SetSignAndLengths(bool isSigned, uint16_t wordLength, int32_t integerWordLength,
                         int32_t fractionalWordLength);
  // Stores the lengths and range as given; signedness and flags stay.
  void ConfigureLengths(uint16_t wordLength, int32_t integerWordLength, vantrix::FXP const &min,
                        vantrix::FXP const &max, vantrix::FXP const &delta);
  // Options: 1 tighten, 2 snap delta, 4 requantize. False (nothing changed)
  // for a delta of zero or below.
  bool SetRangeAndDelta(vantrix::FXP const &min, vantrix::FXP const &max, vantrix::FXP const &delta,
                        ICompilerTargetInfo const *target, int32_t options);
  // Brings one datum into the type: sign extension, then the range clamp.
  void NormalizeDatum(void *datum) const;
  // Only the first step: the upper bits copies of the sign (or zero).
  void SignExtend(void *datum) const;
  // The status byte's bit 0 (reporting reserved bits); false without one.
  bool StatusOf(void const *datum) const;

  static int32_t ValidateAndTightenLengths(ICompilerTargetInfo const *target, uint16_t *wordLength,
                                           int16_t *integerWordLength);
  static int32_t ValidateAndTightenLengths(ICompilerTargetInfo const *target, bool isSigned, uint16_t *wordLength,
                                           int16_t *integerWordLength, vantrix::FXP *min, vantrix::FXP *max,
                                           vantrix::FXP *delta);

 protected:
  // The size of one part: 8, or 9 with the status byte.
  int32_t PartSize() const { return OverflowStatusAllocated() ? kFXPPartSize + 1 : kFXPPartSize; }
  void CopyFieldsInto(TDFixedPointImp *target) const;
  void PrintFields(char const *kindText, unsigned char const *prefix) const;

 private:
  uint16_t flags_ = FXPFlags::kNew;
  uint16_t wl_ = 1;
  int32_t iwl_ = 0;
  vantrix::FXP min_;
  vantrix::FXP max_;
  vantrix::FXP delta_;
};

class TDComplexFixedPointImp final : public TDFixedPointImp {
 public:
  using TDFixedPointImp::TDFixedPointImp;
  int32_t Accept(ITDVisitor *visitor) const override;
  TDTypeCode GetTypeCode() const override { return TDCode::kComplexFixedPoint; }
  TDImpPtr NewEmptyImp() const override;
  TDImpPtr CloneImp() const override;
  // Refused (42) for streams of 0x08208002 and older.
  FUNDO_NODISCARD MgErr GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const override;
  FUNDO_NODISCARD MgErr FlattenTDForSaving(TDDataWriter *writer, int32_t *index) const override;
  int32_t DataSizeCore(ITargetPlatformAlignment *target) const override;
  int32_t GetAlignment(ITargetPlatformAlignment *target) const override;
  FUNDO_NODISCARD MgErr InflateDefData(void *data, int32_t a, int32_t b, int32_t c) const override;
  int32_t ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const override;
  int32_t WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const override;
  uint32_t FlatDataSize(VXDataWriter *writer, void const *data) const override;
  FUNDO_NODISCARD MgErr CopyDataConvertCore(TDImp const *destinationType, void const *source, void *destination,
                            int32_t flags) const override;
  void PrintDebugStr(unsigned char const *prefix) const override;
  int32_t CmpTD(TDImp const *other, int32_t options, int32_t acc) const override;
  int32_t IsComplex() const override { return 1; }
  void InitializeData(void *data) const override;
  int32_t ConvertToNumeric(void const *, TDImp const *, void *, int32_t) const override { return 0; }
  int32_t ConvertFromNumeric(TDImp const *, void const *, void *, int32_t) const override { return 0; }
  int32_t CompareData(void const *a, void const *b) const override;

  // The imaginary part's offset: the part size aligned by the global setting.
  int32_t ImaginaryOffset() const;
};

// ---- handles ------------------------------------------------------------------

class TDWFixedPoint;

class TDRFixedPoint : public TDR {
 public:
  // A new descriptor with the configured defaults, checked in.
  TDRFixedPoint();
  // The same, named (no name for NULL or "").
  explicit TDRFixedPoint(unsigned char const *name);
  TDRFixedPoint(int32_t isSigned, uint16_t wordLength, int16_t integerWordLength, int16_t fractionalWordLength);
  // The smallest type for the range at that step (tightened, no reports).
  TDRFixedPoint(vantrix::FXP const &min, vantrix::FXP const &max, vantrix::FXP const &delta);
  // Holds imp when ok and it is fixed point (complex too), else null.
  TDRFixedPoint(TDImpPtr const &imp, int32_t ok);

  TDRFixedPoint CheckIn() const { return *this; }
  TDWFixedPoint CheckOut() const;

  int16_t FractionalWordLength() const;
  int16_t IntegerWordLength() const;
  uint32_t WordLength() const;
  int32_t IsSigned() const;
  uint16_t GetFlags() const;
  int32_t GetVersion() const;
  int32_t GetDataEndianness() const;
  int32_t GetDataUnit() const;
  int32_t OverflowStatusAllocated() const;
  vantrix::FXP RangeMin() const;
  vantrix::FXP RangeMax() const;
  vantrix::FXP Delta() const;
  bool GetOverflowStatus(void const *data) const;
  void SetOverflowStatus(void *data, bool on) const;
  bool ToggleOverflowStatus(void *data) const;
  uint8_t *PtrToStatus(void *data) const;
  uint8_t const *PtrToStatus(void const *data) const;
  vantrix::FXP ActualRangeMin() const;
  vantrix::FXP ActualRangeMax() const;
  vantrix::FXP ActualDelta() const;
  vantrix::FXP ActualScale() const;
  bool RangeAndDeltaAreDefault() const;

  // An integer source as the fixed point of the same lengths; any other
  // source gives the shared default (reported).
  static TDRFixedPoint MakeEquivalent(TDR const &source);
  // The shared integer descriptor that holds the source's word length.
  static TDR MakeNextLargestInteger(TDRFixedPoint const &source);

 protected:
  TDFixedPointImp *Fxp() const { return static_cast<TDFixedPointImp *>(imp_.get()); }
};

class TDWFixedPoint : public TDW {
 public:
  TDWFixedPoint();
  explicit TDWFixedPoint(unsigned char const *name);
  // Holds imp when ok, it is fixed point and writable, else null.
  TDWFixedPoint(TDImpPtr const &imp, int32_t ok);

  TDRFixedPoint CheckIn() const;
  TDWFixedPoint Clone() const;

  int16_t FractionalWordLength() const;
  int16_t IntegerWordLength() const;
  uint32_t WordLength() const;
  uint16_t GetFlags() const;
  // Every setter answers 42 for a null handle. Values that would write a
  // record that cannot read back (version 0, range formats 0, 2 and 3, a
  // data unit other than 64) are refused with 1.
  FUNDO_NODISCARD MgErr SetFlags(uint16_t flags) const;
  int32_t GetVersion() const;
  FUNDO_NODISCARD MgErr SetVersion(int32_t version) const;
  FUNDO_NODISCARD MgErr SetRangeFormat(int32_t format) const;
  int32_t GetDataEndianness() const;
  int32_t GetDataUnit() const;
  FUNDO_NODISCARD MgErr SetDataUnit(int32_t bits) const;
  int32_t OverflowStatusAllocated() const;
  FUNDO_NODISCARD MgErr SetAllocateOverflowStatus(int32_t on) const;
  vantrix::FXP ActualRangeMin() const;
  vantrix::FXP ActualRangeMax() const;
  vantrix::FXP ActualDelta() const;
  FUNDO_NODISCARD MgErr SetSignAndLengths(int32_t isSigned, uint16_t wordLength, int16_t integerWordLength,
                          int16_t fractionalWordLength) const;
  FUNDO_NODISCARD MgErr ConfigureLengths(uint16_t wordLength, int32_t integerWordLength, double min, double max, double delta) const;
  bool SetRangeAndDelta(vantrix::FXP const &min, vantrix::FXP const &max, vantrix::FXP const &delta,
                        ICompilerTargetInfo const *target, bool tighten, bool snapDelta, bool requantize) const;
  int32_t SetNumericAttributesFromFXP(ICompilerTargetInfo const *target, vantrix::FXP const &value) const;
  int32_t SetNumericAttributesFromData(ICompilerTargetInfo const *target, TDR const &source, void const *data) const;
  int32_t CopyAttributes(TD const &source, uint32_t flags) const;

  static int32_t ValidateAndTightenLengths(ICompilerTargetInfo const *target, uint16_t *wordLength,
                                           int16_t *integerWordLength) {
    return TDFixedPointImp::ValidateAndTightenLengths(target, wordLength, integerWordLength);
  }
  static int32_t ValidateAndTightenLengths(ICompilerTargetInfo const *target, bool isSigned, uint16_t *wordLength,
                                           int16_t *integerWordLength, vantrix::FXP *min, vantrix::FXP *max,
                                           vantrix::FXP *delta) {
    return TDFixedPointImp::ValidateAndTightenLengths(target, isSigned, wordLength, integerWordLength, min, max,
                                                      delta);
  }

 protected:
  TDFixedPointImp *Fxp() const { return static_cast<TDFixedPointImp *>(imp_.get()); }
};

class TDWComplexFixedPoint;

class TDRComplexFixedPoint : public TDRFixedPoint {
 public:
  // The default real descriptor, as the fixed-point handle makes it.
  TDRComplexFixedPoint() = default;
  TDRComplexFixedPoint(int32_t isSigned, uint16_t wordLength, int16_t integerWordLength,
                       int16_t fractionalWordLength);
  TDRComplexFixedPoint(TDImpPtr const &imp, int32_t ok) : TDRFixedPoint(imp, ok) {}
  TDWComplexFixedPoint CheckOut() const;
  int32_t GetOffsetOfImaginaryData() const;
  void *GetOffsetOfImaginaryData(void const *data) const;
  // The status byte of the real (non-zero) or imaginary (0) part; NULL
  // (reported) without an allocated status.
  uint8_t *GetPtrToOverflow(int32_t realPart, void *data) const;
};

class TDWComplexFixedPoint : public TDWFixedPoint {
 public:
  TDWComplexFixedPoint() = default;
  TDWComplexFixedPoint(TDImpPtr const &imp, int32_t ok) : TDWFixedPoint(imp, ok) {}
  TDRComplexFixedPoint CheckIn() const;
};

// The shared default descriptor (the configuration of its first use).
TDR const &GetFixedPointTD();
// The factories of 0x5F and 0x5E, registered by the type manager.
[[gnu::visibility("hidden")]]
void RegisterFixedPointTypeFactories();

VANTRIX_API_END
