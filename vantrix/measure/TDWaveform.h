// vantrix/measure/TDWaveform.h - the waveform kinds of measure data: fifteen analog
// waveforms (one per sample type), the digital waveform and dynamic data.
//
// An analog waveform's element cluster is {"t0" timestamp, "dt" Float64,
// "Y" 1-D array of samples, "error" {status, code, source}, "attributes"
// variant}; the old Float64 waveform (flavour 1) has a Float64 "t0" and a
// "hi res t0" cluster of two Float64 in front of "attributes". Waveform data
// of streams older than 0x07004034 is read through that old layout; writing
// for those versions is refused with 116.
#pragma once

#include <cstdint>

#include "vantrix/measure/TDMeasureData.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/numeric/TDOther.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

namespace MDTFlavor {
constexpr int16_t kFloatExtWaveform = 10;
constexpr int16_t kUInt8Waveform = 11;
constexpr int16_t kUInt16Waveform = 12;
constexpr int16_t kUInt32Waveform = 13;
constexpr int16_t kInt8Waveform = 14;
constexpr int16_t kInt32Waveform = 15;
constexpr int16_t kComplex64Waveform = 16;
constexpr int16_t kComplex128Waveform = 17;
constexpr int16_t kComplexExtWaveform = 18;
constexpr int16_t kInt64Waveform = 19;
constexpr int16_t kUInt64Waveform = 20;
}  // namespace MDTFlavor

// ---- analog waveforms ----------------------------------------------------------------

class TDAnalogWaveformImp : public TDMeasureDataImp {
 public:
  int32_t IsAnyWaveform() const override { return 1; }
  int32_t IsAnalogWaveform() const override { return 1; }
  // "Y": the shared element of a checked-in object, a private copy of a
  // writable one; NULL without an element cluster.
  TDImpPtr GetWaveformWave() const override;
  int32_t ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const override;
  int32_t WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const override;

 protected:
  TDAnalogWaveformImp(int16_t flavor, TDTypeCode sampleCode, bool oldLayout, TDNameImpPtr const &name,
                      TDTypedefImpPtr const &typedefImp);
  bool AcceptsEltTD(TDImp const *elt) const override;
};

template <int16_t kFlavor, TDTypeCode kSample>
class TDAnalogWaveformKindImp final : public TDAnalogWaveformImp {
 public:
  explicit TDAnalogWaveformKindImp(TDNameImpPtr const &name = TDNameImpPtr(),
                                   TDTypedefImpPtr const &typedefImp = TDTypedefImpPtr())
      : TDAnalogWaveformImp(kFlavor, kSample, kFlavor == MDTFlavor::kOldFloat64Waveform, name, typedefImp) {}
  TDImpPtr NewEmptyImp() const override;
  // Each kind hands itself over as its own handle class.
  int32_t Accept(ITDVisitor *visitor) const override;
  int32_t IsInt8Waveform() const override { return kSample == TDCode::kInt8; }
  int32_t IsInt16Waveform() const override { return kSample == TDCode::kInt16; }
  int32_t IsInt32Waveform() const override { return kSample == TDCode::kInt32; }
  int32_t IsInt64Waveform() const override { return kSample == TDCode::kInt64; }
  int32_t IsUInt8Waveform() const override { return kSample == TDCode::kUInt8; }
  int32_t IsUInt16Waveform() const override { return kSample == TDCode::kUInt16; }
  int32_t IsUInt32Waveform() const override { return kSample == TDCode::kUInt32; }
  int32_t IsUInt64Waveform() const override { return kSample == TDCode::kUInt64; }
  int32_t IsFloat32Waveform() const override { return kSample == TDCode::kFloat32; }
  int32_t IsFloat64Waveform() const override { return kSample == TDCode::kFloat64; }
  int32_t IsOldFloat64Waveform() const override { return kFlavor == MDTFlavor::kOldFloat64Waveform; }
  int32_t IsFloatExtWaveform() const override { return kSample == TDCode::kFloatExt; }
  int32_t IsComplex64Waveform() const override { return kSample == TDCode::kComplex64; }
  int32_t IsComplex128Waveform() const override { return kSample == TDCode::kComplex128; }
  int32_t IsComplexExtWaveform() const override { return kSample == TDCode::kComplexExt; }
};

using TDOldFloat64WaveformImp = TDAnalogWaveformKindImp<MDTFlavor::kOldFloat64Waveform, TDCode::kFloat64>;
using TDInt16WaveformImp = TDAnalogWaveformKindImp<MDTFlavor::kInt16Waveform, TDCode::kInt16>;
using TDFloat64WaveformImp = TDAnalogWaveformKindImp<MDTFlavor::kFloat64Waveform, TDCode::kFloat64>;
using TDFloat32WaveformImp = TDAnalogWaveformKindImp<MDTFlavor::kFloat32Waveform, TDCode::kFloat32>;
using TDFloatExtWaveformImp = TDAnalogWaveformKindImp<MDTFlavor::kFloatExtWaveform, TDCode::kFloatExt>;
using TDUInt8WaveformImp = TDAnalogWaveformKindImp<MDTFlavor::kUInt8Waveform, TDCode::kUInt8>;
using TDUInt16WaveformImp = TDAnalogWaveformKindImp<MDTFlavor::kUInt16Waveform, TDCode::kUInt16>;
using TDUInt32WaveformImp = TDAnalogWaveformKindImp<MDTFlavor::kUInt32Waveform, TDCode::kUInt32>;
using TDInt8WaveformImp = TDAnalogWaveformKindImp<MDTFlavor::kInt8Waveform, TDCode::kInt8>;
using TDInt32WaveformImp = TDAnalogWaveformKindImp<MDTFlavor::kInt32Waveform, TDCode::kInt32>;
using TDComplex64WaveformImp = TDAnalogWaveformKindImp<MDTFlavor::kComplex64Waveform, TDCode::kComplex64>;
using TDComplex128WaveformImp = TDAnalogWaveformKindImp<MDTFlavor::kComplex128Waveform, TDCode::kComplex128>;
using TDComplexExtWaveformImp = TDAnalogWaveformKindImp<MDTFlavor::kComplexExtWaveform, TDCode::kComplexExt>;
using TDInt64WaveformImp = TDAnalogWaveformKindImp<MDTFlavor::kInt64Waveform, TDCode::kInt64>;
using TDUInt64WaveformImp = TDAnalogWaveformKindImp<MDTFlavor::kUInt64Waveform, TDCode::kUInt64>;

template <>
int32_t TDOldFloat64WaveformImp::Accept(ITDVisitor *visitor) const;
template <>
int32_t TDInt16WaveformImp::Accept(ITDVisitor *visitor) const;
template <>
int32_t TDFloat64WaveformImp::Accept(ITDVisitor *visitor) const;
template <>
int32_t TDFloat32WaveformImp::Accept(ITDVisitor *visitor) const;
template <>
int32_t TDFloatExtWaveformImp::Accept(ITDVisitor *visitor) const;
template <>
int32_t TDUInt8WaveformImp::Accept(ITDVisitor *visitor) const;
template <>
int32_t TDUInt16WaveformImp::Accept(ITDVisitor *visitor) const;
template <>
int32_t TDUInt32WaveformImp::Accept(ITDVisitor *visitor) const;
template <>
int32_t TDInt8WaveformImp::Accept(ITDVisitor *visitor) const;
template <>
int32_t TDInt32WaveformImp::Accept(ITDVisitor *visitor) const;
template <>
int32_t TDComplex64WaveformImp::Accept(ITDVisitor *visitor) const;
template <>
int32_t TDComplex128WaveformImp::Accept(ITDVisitor *visitor) const;
template <>
int32_t TDComplexExtWaveformImp::Accept(ITDVisitor *visitor) const;
template <>
int32_t TDInt64WaveformImp::Accept(ITDVisitor *visitor) const;
template <>
int32_t TDUInt64WaveformImp::Accept(ITDVisitor *visitor) const;

// The element cluster of an analog waveform of `sampleCode` (a basic
// numeric code), in the old layout when asked; NULL when building fails.
[[gnu::visibility("hidden")]]
TDImpPtr MakeAnalogWaveformEltTD(TDTypeCode sampleCode, bool oldLayout);

// ---- digital waveform and dynamic data ------------------------------------------------

class TDDigitalWaveformImp final : public TDMeasureDataImp {
 public:
  explicit TDDigitalWaveformImp(TDNameImpPtr const &name = TDNameImpPtr(),
                                TDTypedefImpPtr const &typedefImp = TDTypedefImpPtr());
  // Only the reader of streams from before timestamps asks for the old one.
  explicit TDDigitalWaveformImp(bool oldLayout);
  TDImpPtr NewEmptyImp() const override;
  int32_t Accept(ITDVisitor *visitor) const override;
  int32_t IsDigitalWaveform() const override { return 1; }
  int32_t IsAnyWaveform() const override { return 1; }
  TDImpPtr GetWaveformWave() const override;
  int32_t ReadData(VXDataReader *reader, void *data, int32_t count, int32_t *error) const override;
  int32_t WriteData(VXDataWriter *writer, void const *data, int32_t count, int32_t *error) const override;

 protected:
  bool AcceptsEltTD(TDImp const *elt) const override;
};

class TDExpressDynamicImp final : public TDMeasureDataImp {
 public:
  explicit TDExpressDynamicImp(TDNameImpPtr const &name = TDNameImpPtr(),
                               TDTypedefImpPtr const &typedefImp = TDTypedefImpPtr());
  TDImpPtr NewEmptyImp() const override;
  int32_t Accept(ITDVisitor *visitor) const override;
  // Booleans and scalars dynamic data takes go to the manager's
  // CopyConvertDynamic with the source's negated type code and 9.
  bool CopyDataConvertDestOverride(TDImp const *sourceTD, void const *source, void *destination, int32_t flags,
                                   int32_t *error) const override;
  int32_t IsExpressDynamic() const override { return 1; }
};

TDImpPtr MakeDigitalWaveformEltTD();
TDImpPtr MakeOldDigitalWaveformEltTD();
TDImpPtr MakeExpressDynamicEltTD();

// A new implementation of a measure-data flavour (1-20 but 4); NULL for any
// other flavour or when memory runs out.
[[gnu::visibility("hidden")]]
TDImpPtr NewMeasureDataImp(int16_t flavor);

// ---- handles ----------------------------------------------------------------------------

class TDWAnalogWaveform;
class TDRAnalogWaveform : public TDRMeasureData {
 public:
  TDRAnalogWaveform() = default;
  TDRAnalogWaveform(TDImpPtr const &imp, int32_t ok) : TDRMeasureData(imp, ok && imp && imp->IsAnalogWaveform()) {}
  // The sample type; the null-kind descriptor without one.
  TDR GetYArrayType() const;
};

class TDWAnalogWaveform : public TDWMeasureData {
 public:
  TDWAnalogWaveform() = default;
  TDWAnalogWaveform(TDImpPtr const &imp, int32_t ok) : TDWMeasureData(imp, ok && imp && imp->IsAnalogWaveform()) {}
  TDW GetYArrayType() const;
};

#define VANTRIX_WAVEFORM_HANDLES(Kind, Query, RBase, WBase)                                              \
  class TDW##Kind;                                                                                      \
  class TDR##Kind : public RBase {                                                                      \
   public:                                                                                              \
    TDR##Kind();                                                                                        \
    TDR##Kind(TDImpPtr const &imp, int32_t ok) : RBase(imp, ok && imp && imp->Query()) {}               \
    TDW##Kind CheckOut() const;                                                                         \
  };                                                                                                    \
  class TDW##Kind : public WBase {                                                                      \
   public:                                                                                              \
    TDW##Kind();                                                                                        \
    TDW##Kind(TDImpPtr const &imp, int32_t ok) : WBase(imp, ok && imp && imp->Query()) {}               \
    TDR##Kind CheckIn() const;                                                                          \
    TDW##Kind Clone() const;                                                                            \
  };

#define VANTRIX_ANALOG_HANDLES(Kind, Query) VANTRIX_WAVEFORM_HANDLES(Kind, Query, TDRAnalogWaveform, TDWAnalogWaveform)
VANTRIX_ANALOG_HANDLES(OldFloat64Waveform, IsOldFloat64Waveform)
VANTRIX_ANALOG_HANDLES(Int16Waveform, IsInt16Waveform)
VANTRIX_ANALOG_HANDLES(Float64Waveform, IsFloat64Waveform)
VANTRIX_ANALOG_HANDLES(Float32Waveform, IsFloat32Waveform)
VANTRIX_ANALOG_HANDLES(FloatExtWaveform, IsFloatExtWaveform)
VANTRIX_ANALOG_HANDLES(UInt8Waveform, IsUInt8Waveform)
VANTRIX_ANALOG_HANDLES(UInt16Waveform, IsUInt16Waveform)
VANTRIX_ANALOG_HANDLES(UInt32Waveform, IsUInt32Waveform)
VANTRIX_ANALOG_HANDLES(Int8Waveform, IsInt8Waveform)
VANTRIX_ANALOG_HANDLES(Int32Waveform, IsInt32Waveform)
VANTRIX_ANALOG_HANDLES(Complex64Waveform, IsComplex64Waveform)
VANTRIX_ANALOG_HANDLES(Complex128Waveform, IsComplex128Waveform)
VANTRIX_ANALOG_HANDLES(ComplexExtWaveform, IsComplexExtWaveform)
VANTRIX_ANALOG_HANDLES(Int64Waveform, IsInt64Waveform)
VANTRIX_ANALOG_HANDLES(UInt64Waveform, IsUInt64Waveform)
#undef VANTRIX_ANALOG_HANDLES
VANTRIX_WAVEFORM_HANDLES(DigitalWaveform, IsDigitalWaveform, TDRMeasureData, TDWMeasureData)
VANTRIX_WAVEFORM_HANDLES(ExpressDynamic, IsExpressDynamic, TDRMeasureData, TDWMeasureData)
#undef VANTRIX_WAVEFORM_HANDLES

// The shared old Float64 waveform descriptor, the layout that waveform data
// of streams from before timestamps is read through.
TDR const &GetOldFloat64WaveformTD();

VANTRIX_API_END
