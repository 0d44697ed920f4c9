// Fixed point to and from the other numerics, and a fixed-point type taken
// from another descriptor, a datum or a value. Every conversion saturates at
// the destination's bounds and rounds ties to even.
#include <cstring>

#include "fundo/debug/DebugStream.h"
#include "vantrix/fxp/TDFixedPoint.h"
#include "vantrix/numeric/NumericData.h"

using vantrix::FXP;

namespace {

// The debug-report id CopyDataConvertCore sends when neither side can convert.
constexpr uint32_t kIdCopyConvert = 0x56460101u;

// Null for a null or non-fixed-point descriptor; the complex kind passes too, since it inherits
// IsFixedPoint, so callers that cannot take two parts must check IsComplex themselves.
TDFixedPointImp const *ConvertAsFxp(TDImp const *imp) {
  return imp && imp->IsFixedPoint() ? static_cast<TDFixedPointImp const *>(imp) : nullptr;
}

// The code a basic numeric converts as: attribute bit dropped, a complex
// kind as its real part. 0 for anything else.
TDTypeCode ConversionCode(TDImp const *imp) {
  if (!imp || !imp->IsBasicNumeric()) return 0;
  TDTypeCode code = NumericBaseCode(imp->GetTypeCode());
  // Subtracting 3 takes each complex code to the real float code three below it, so a complex
  // datum converts through its real part, the first part of the datum.
  if (code >= TDCode::kComplex64 && code <= TDCode::kComplexExt) code = static_cast<TDTypeCode>(code - 3);
  return code;
}

bool IsIntegerCode(TDTypeCode code) { return code >= TDCode::kInt8 && code <= TDCode::kUInt64; }
// (code - 1) & 3 of 0, 1, 2 or 3 gives 8, 16, 32 or 64 bits; callers check IsIntegerCode first.
int IntegerBits(TDTypeCode code) { return 8 << ((code - 1) & 3); }
// Only meaningful after IsIntegerCode: it splits the integer codes at kInt64.
bool IsSignedCode(TDTypeCode code) { return code <= TDCode::kInt64; }

// A basic numeric datum (its real part) as a fixed-point value; false for a
// code that does not convert.
bool FromBasic(TDTypeCode code, void const *data, FXP *out) {
  if (IsIntegerCode(code)) {
    int n = IntegerBits(code);
    uint64_t bits = 0;
    // Signed sources go through int64 so the 64-bit pattern carries the sign in its upper bits;
    // unsigned ones are zero-extended.
    if (IsSignedCode(code)) {
      int64_t v = 0;
      // Both codes are numeric base codes: the conversion refuses no others.
      static_cast<void>(ConvertNumData(code, data, TDCode::kInt64, &v));
      bits = static_cast<uint64_t>(v);
    } else {
      // Both codes are numeric base codes: the conversion refuses no others.
      static_cast<void>(ConvertNumData(code, data, TDCode::kUInt64, &bits));
    }
    *out = FXP(bits, n, n, IsSignedCode(code));
    return true;
  }
  double d = 0;
  switch (code) {
    case TDCode::kFloat32: {
      float f;
      std::memcpy(&f, data, sizeof f);
      d = f;
      break;
    }
    case TDCode::kFloat64: std::memcpy(&d, data, sizeof d); break;
    // The extended float passes through float64, so digits beyond a double are lost before the FXP
    // is made.
    case TDCode::kFloatExt:
      // Both codes are numeric base codes: the conversion refuses no others.
      static_cast<void>(ConvertNumData(TDCode::kFloatExt, data, TDCode::kFloat64, &d));
      break;
    default: return false;
  }
  *out = FXP(d);
  return true;
}

// Writes the low 1, 2 or 4 bytes of the pattern; any other count writes all 8.
void StoreLow(void *dst, uint64_t bits, int bytes) {
  // Machine order: the low bytes of the pattern are its first bytes here.
  switch (bytes) {
    case 1: {
      auto v = static_cast<uint8_t>(bits);
      std::memcpy(dst, &v, 1);
      break;
    }
    case 2: {
      auto v = static_cast<uint16_t>(bits);
      std::memcpy(dst, &v, 2);
      break;
    }
    case 4: {
      auto v = static_cast<uint32_t>(bits);
      std::memcpy(dst, &v, 4);
      break;
    }
    default: std::memcpy(dst, &bits, 8); break;
  }
}

}  // namespace

// Converts a real fixed-point or basic numeric datum into this type; 0 for a null argument, a
// complex fixed-point source or a code FromBasic refuses, 1 otherwise.
int32_t TDFixedPointImp::ConvertFromNumeric(TDImp const *sourceType, void const *source, void *destination,
                                            int32_t flags) const {
  if (!sourceType || !source || !destination) return 0;
  FXP v;
  bool sourceStatus = false;
  if (TDFixedPointImp const *f = ConvertAsFxp(sourceType)) {
    if (f->IsComplex()) return 0;
    v = f->ValueOf(source);
    sourceStatus = f->StatusOf(source);
  } else if (!FromBasic(ConversionCode(sourceType), source, &v)) {
    return 0;
  }
  bool overflowed = false;
  FXP min = RangeMin(), max = RangeMax();
  // Saturates at the stored range as well as the word's bounds, ties to even; with
  // kNoOverflowReport no flag pointer is passed and overflowed stays false.
  FXP r(v, static_cast<int>(WordLength()), IntegerWordLength(), IsSigned() != 0, FXP::kSaturate,
        FXP::kConvergentRound, &min, &max, (flags & FXPConvertFlags::kNoOverflowReport) ? nullptr : &overflowed);
  uint64_t bits = r.bits();
  // All 8 bytes are written whatever the word length, as the datum layout asks.
  std::memcpy(destination, &bits, sizeof bits);
  // The status byte is sticky: a source already marked saturated marks the result even when this
  // conversion fit.
  if (OverflowStatusAllocated()) static_cast<uint8_t *>(destination)[kFXPPartSize] = (overflowed || sourceStatus) ? 1 : 0;
  return 1;
}

// The reverse of ConvertFromNumeric: to another fixed-point type through its range and status
// rules, otherwise to an integer or float code, with 0 for anything else.
int32_t TDFixedPointImp::ConvertToNumeric(void const *source, TDImp const *destinationType, void *destination,
                                          int32_t flags) const {
  if (!source || !destinationType || !destination) return 0;
  FXP v = ValueOf(source);
  if (TDFixedPointImp const *d = ConvertAsFxp(destinationType)) {
    bool overflowed = false;
    FXP min = d->RangeMin(), max = d->RangeMax();
    FXP r(v, static_cast<int>(d->WordLength()), d->IntegerWordLength(), d->IsSigned() != 0, FXP::kSaturate,
          FXP::kConvergentRound, &min, &max, (flags & FXPConvertFlags::kNoOverflowReport) ? nullptr : &overflowed);
    uint64_t bits = r.bits();
    std::memcpy(destination, &bits, sizeof bits);
    if (d->OverflowStatusAllocated())
      static_cast<uint8_t *>(destination)[kFXPPartSize] = (overflowed || StatusOf(source)) ? 1 : 0;
    return 1;
  }
  TDTypeCode code = ConversionCode(destinationType);
  if (IsIntegerCode(code)) {
    int n = IntegerBits(code);
    // Integer destinations saturate to the integer's bounds with no range clamp or report: 300.5
    // into uint8 gives 255, 2.5 into a signed integer gives 2.
    FXP r(v, n, n, IsSignedCode(code), FXP::kSaturate, FXP::kConvergentRound);
    StoreLow(destination, r.bits(), n / 8);
    return 1;
  }
  double value = v.to_float64();
  switch (code) {
    case TDCode::kFloat32: {
      auto f = static_cast<float>(value);
      std::memcpy(destination, &f, sizeof f);
      return 1;
    }
    case TDCode::kFloat64: std::memcpy(destination, &value, sizeof value); return 1;
    case TDCode::kFloatExt:
      // Both codes are numeric base codes: the conversion refuses no others.
      static_cast<void>(ConvertNumData(TDCode::kFloat64, &value, TDCode::kFloatExt, destination));
      return 1;
    default: return 0;
  }
}

// This type's own conversion is tried first; the destination's ConvertFromNumeric, with this as
// the source type, is the fallback, and only then is the failure reported.
MgErr TDFixedPointImp::CopyDataConvertCore(TDImp const *destinationType, void const *source, void *destination,
                                           int32_t flags) const {
  if (destinationType && destinationType->IsNumeric()) {
    if (ConvertToNumeric(source, destinationType, destination, flags)) return mgNoErr;
    if (static_cast<TDNumericImp const *>(destinationType)->ConvertFromNumeric(this, source, destination, flags))
      return mgNoErr;
  }
  FUNDO_DEBUG_REPORT_PARTS(kDebugSerious, kIdCopyConvert, "CopyDataConvert (from FXPDT) tcDst=",
                           DbgFmtNum("0x%x", destinationType ? destinationType->GetTypeCode() : TDCode::kNull),
                           ", tcSrc=", DbgFmtNum("0x%x", GetTypeCode()));
  return mgArgErr;
}

int32_t TDFixedPointImp::SetNumericAttributesFromData(ICompilerTargetInfo const *target, TDImp const *source,
                                                      void const *data) {
  if (!source || !data) return 0;
  FXP v = vantrix::FXPZero_();
  if (TDFixedPointImp const *f = ConvertAsFxp(source)) {
    // Fixed-point and integer sources are normalized before the type is fitted; float values are
    // used as FromBasic made them.
    v = f->ValueOf(data).normalize();
  } else if (source->IsBasicNumeric()) {
    TDTypeCode code = ConversionCode(source);
    if (!FromBasic(code, data, &v)) return 0;
    if (IsIntegerCode(code)) v = v.normalize();
  } else {
    return 0;
  }
  return SetNumericAttributesFromFXP(target, v) == 1 ? 1 : 0;
}

int32_t TDFixedPointImp::SetNumericAttributesFromFXP(ICompilerTargetInfo const *target, FXP const &value) {
  uint16_t flags = static_cast<uint16_t>(0x0300 | (value.isSigned() ? FXPFlags::kSigned : 0) |
                                         (GetFXPFlags() & FXPFlags::kOverflowStatus) | 1);
  FXP w = value;
  auto wl = static_cast<uint16_t>(value.wl());
  auto iwl = static_cast<int16_t>(value.iwl());
  // When tightening reports a change, the value is requantized to the tightened lengths so the
  // range below matches them.
  if (ValidateAndTightenLengths(target, &wl, &iwl))
    w = FXP(value, wl, iwl, value.isSigned(), FXP::kSaturate, FXP::kConvergentRound);
  SetFXPFlags(static_cast<uint16_t>(flags | (1 << FXPFlags::kRangeFormatShift)));
  // Minimum and maximum are both the value itself, so the range is a single point with the value's
  // own step.
  ConfigureLengths(static_cast<uint16_t>(w.wl()), w.iwl(), w, w, w.deltaValue());
  return 1;
}

int32_t TDFixedPointImp::CopyAttributes(TDImp const *source, uint32_t flags) {
  int32_t did = 0;
  // Nothing of the representation is copied unless kCopyRepresentation is set.
  if (source && (flags & FXPConvertFlags::kCopyRepresentation)) {
    if (TDFixedPointImp const *f = ConvertAsFxp(source)) {
      // Flags go first because ConfigureLengths leaves signedness and flags as they are; the
      // source's range and step are copied unchanged.
      SetFXPFlags(f->GetFXPFlags());
      ConfigureLengths(static_cast<uint16_t>(f->WordLength()), f->IntegerWordLength(), f->RangeMin(), f->RangeMax(),
                       f->Delta());
      did = 1;
    } else if (source->IsNumeric()) {
      auto const *n = static_cast<TDNumericImp const *>(source);
      uint32_t wl = n->RealPartWordLength();
      if (wl > 64) wl = 64;
      // Floats and complex kinds split the word in half: a real-part word length of 64 gives
      // integer word length 32. Passing FXPInvalidPartLength as the fractional length lets
      // SetSignAndLengths derive it.
      int32_t iwl = (n->IsFloat() || n->IsComplex()) ? static_cast<int32_t>(wl / 2) : n->IntegerWordLength();
      SetSignAndLengths(n->IsSigned() != 0, static_cast<uint16_t>(wl), iwl, FXPInvalidPartLength());
      did = 1;
    }
  }
  // The base copy always runs, being the left operand, and the result is 1 if either step copied
  // anything.
  return TDNumericImp::CopyAttributes(source, flags) || did ? 1 : 0;
}
