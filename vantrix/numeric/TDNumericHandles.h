// vantrix/numeric/TDNumericHandles.h - the handles of the numeric descriptors:
// TDRNumeric/TDWNumeric for every numeric (fixed point included),
// TDRBasicNumeric/TDWBasicNumeric for the fourteen basic kinds and one read
// and one write handle per basic kind (TDRInt8 ... TDWComplexExt).
//
// A handle holds one imp pointer and nothing else. The kind-checked
// constructors hold the imp only when it is of the handle's kind (a kind
// handle also takes its enum or units code, 0x10 set), and a write handle
// only a writable imp; otherwise the handle is null and every member answers
// a fixed default (0, an empty attribute handle), setters 42.
//
//   TDWEnum e = TDWEnum::New();
//   e << "off" << "on";
//   TDRUInt8 mode(e.CheckIn(), reinterpret_cast<unsigned char const *>("mode"));  // code 0x15
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "vantrix/descriptor/TDEnumUnits.h"
#include "vantrix/numeric/TDNumeric.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

class ICompilerTargetInfo;
class TDWNumeric;
class TDWBasicNumeric;

class TDRNumeric : public TDR {
 public:
  TDRNumeric() = default;
  TDRNumeric(TDImpPtr const &imp, int32_t ok) : TDR(imp, ok && imp && imp->IsNumeric()) {}
  // No kind test.
  TDRNumeric(TDImpPtr const &imp, int32_t ok, int32_t) : TDR(imp, ok) {}

  uint32_t WordLength() const;
  uint32_t RealPartWordLength() const;
  int16_t IntegerWordLength() const;
  int32_t IsSigned() const;
  int32_t IsFractional() const;
  int16_t MinBitPos() const;
  int16_t MaxBitPos() const;
  int32_t IsIntPtrT() const;
  void RangeF64(double *min, double *max) const;
  // Zero for a null handle.
  vantrix::FXP RangeMin() const;
  vantrix::FXP RangeMax() const;
  vantrix::FXP Delta() const;
  int32_t SupportsUnits() const;
  TDRUnits GetUnits() const;
  void InitializeData(void *data) const;
  int32_t CompareData(void const *a, void const *b) const;
  int32_t ConvertToNumeric(void const *src, TDRNumeric const &dstType, void *dst, int32_t flags) const;
  int32_t ConvertFromNumeric(TDRNumeric const &srcType, void const *src, void *dst, int32_t flags) const;
  int32_t MSDecimalDigitPos(void const *data) const;
  int32_t DecimalDigitsForAutoPrecision() const;
  // The "Numeric Representation" index of this kind; -1 when none.
  int32_t GetNumericRepEnumIndex() const;
  // Writes that index into a datum of the numeric outType.
  void GetRepresentationEnumValue(TDR const &outType, void *out) const;
  static TDRNumeric BuildRepresentationEnum();
  static int32_t GetTCForNumericRepEnumIndex(int32_t index);
  TDWNumeric CheckOut() const;
};

class TDWNumeric : public TDW {
 public:
  TDWNumeric() = default;
  TDWNumeric(TDImpPtr const &imp, int32_t ok) : TDW(imp, ok && imp && imp->IsNumeric()) {}
  TDWNumeric(TDImpPtr const &imp, int32_t ok, int32_t) : TDW(imp, ok) {}

  uint32_t WordLength() const;
  uint32_t RealPartWordLength() const;
  int16_t IntegerWordLength() const;
  int32_t IsSigned() const;
  int32_t IsFractional() const;
  int16_t MinBitPos() const;
  int16_t MaxBitPos() const;
  int32_t IsIntPtrT() const;
  void SetIntPtrT() const;
  void ClearIntPtrT() const;
  TDWUnits GetUnits() const;
  FUNDO_NODISCARD MgErr SetUnits(TDWUnits const &units) const;
  FUNDO_NODISCARD MgErr RemoveUnits() const;
  int32_t CopyAttributes(TDR const &src, uint32_t flags) const;
  // 1 for NULL data, 0 for a null handle or source.
  int32_t SetNumericAttributesFromData(ICompilerTargetInfo const *target, TD const &src, void const *data) const;
  TDRNumeric CheckIn() const;
  TDWNumeric Clone() const;
};

class TDRBasicNumeric : public TDRNumeric {
 public:
  TDRBasicNumeric() = default;
  TDRBasicNumeric(TDImpPtr const &imp, int32_t ok) : TDRNumeric(imp, ok && imp && imp->IsBasicNumeric(), 0) {}
  TDRBasicNumeric(TDImpPtr const &imp, int32_t ok, int32_t) : TDRNumeric(imp, ok, 0) {}
  // src's kind changed to typeCode (low byte 1-30), keeping its name and
  // typedef and the enum or units the new code carries; checked in.
  TDRBasicNumeric(TDRBasicNumeric const &src, int16_t typeCode);
  int32_t HasEnum() const { return TD::HasEnum(); }
  TDREnum GetEnum() const;
};

class TDWBasicNumeric : public TDWNumeric {
 public:
  TDWBasicNumeric() = default;
  TDWBasicNumeric(TDImpPtr const &imp, int32_t ok) : TDWNumeric(imp, ok && imp && imp->IsBasicNumeric(), 0) {}
  TDWBasicNumeric(TDImpPtr const &imp, int32_t ok, int32_t) : TDWNumeric(imp, ok, 0) {}
  TDWBasicNumeric(TDWBasicNumeric const &src, int16_t typeCode);
  int32_t HasEnum() const { return TD::HasEnum(); }
  TDWEnum GetEnum() const;
  // 1 for a kind whose record cannot carry an enum.
  FUNDO_NODISCARD MgErr SetEnum(TDWEnum const &enumHandle) const;
  FUNDO_NODISCARD MgErr RemoveEnum() const;
};

namespace vantrix_numeric_handles {

// Whether imp is of the kind kCode (or its attribute variant). Each program
// instantiates its own copy, so the library's stays out of its exports.
template <TDTypeCode kCode>
[[gnu::visibility("hidden")]] bool IsKind(TDImpPtr const &imp) {
  if (!imp) return false;
  TDTypeCode code = imp->GetTypeCode();
  return code == kCode || (imp->IsBasicNumeric() && NumericBaseCode(code) == kCode);
}

constexpr bool CarriesEnum(TDTypeCode c) { return c >= TDCode::kUInt8 && c <= TDCode::kUInt32; }
constexpr bool CarriesUnits(TDTypeCode c) { return c >= TDCode::kFloat32 && c <= TDCode::kComplexExt; }
constexpr bool HasTypedefForm(TDTypeCode c) {
  return c == TDCode::kInt16 || c == TDCode::kUInt16 || c == TDCode::kUInt32;
}

// The name attribute of a C string; none for NULL or "".
inline TDNameImpPtr NameOf(unsigned char const *name) {
  if (!name) return TDNameImpPtr();
  size_t n = std::strlen(reinterpret_cast<char const *>(name));
  if (n == 0) return TDNameImpPtr();
  return TDNameImpPtr(new (std::nothrow) TDNameImp(name, static_cast<uint32_t>(n)));
}

template <TDTypeCode kCode>
TDImpPtr NewKind(unsigned char const *name, TDTypedefImpPtr const &typedefImp) {
  return TDImpPtr(new (std::nothrow) TDBasicNumericKindImp<kCode>(NameOf(name), typedefImp));
}
template <TDTypeCode kCode, class Attribute>
TDImpPtr NewKind(unsigned char const *name, TDTypedefImpPtr const &typedefImp, Attribute const &attribute) {
  return TDImpPtr(new (std::nothrow) TDBasicNumericKindImp<kCode>(NameOf(name), typedefImp, attribute));
}

inline TDImpPtr Shared(TDImpPtr const &imp) { return imp ? imp->CheckIn() : TDImpPtr(); }

}  // namespace vantrix_numeric_handles

// The read handle of one kind; W is its write handle.
template <TDTypeCode kCode, class W>
class TDRBasicNumericKind : public TDRBasicNumeric {
 public:
  TDRBasicNumericKind() : TDRBasicNumeric(Checked(vantrix_numeric_handles::NewKind<kCode>(nullptr, TDTypedefImpPtr())), 1, 0) {}
  explicit TDRBasicNumericKind(unsigned char const *name) : TDRBasicNumeric(Checked(vantrix_numeric_handles::NewKind<kCode>(name, TDTypedefImpPtr())), 1, 0) {}
  TDRBasicNumericKind(TDImpPtr const &imp, int32_t ok)
      : TDRBasicNumeric(imp, ok && vantrix_numeric_handles::IsKind<kCode>(imp), 0) {}
  TDRBasicNumericKind(TDREnum const &e, unsigned char const *name)
    requires(vantrix_numeric_handles::CarriesEnum(kCode))
      : TDRBasicNumeric(Checked(vantrix_numeric_handles::NewKind<kCode>(name, TDTypedefImpPtr(), e.GetImp())), 1, 0) {}
  TDRBasicNumericKind(TDREnum const &e, unsigned char const *name, TDRTypedef const &t)
    requires(vantrix_numeric_handles::CarriesEnum(kCode))
      : TDRBasicNumeric(Checked(vantrix_numeric_handles::NewKind<kCode>(name, t.GetImp(), e.GetImp())), 1, 0) {}
  TDRBasicNumericKind(TDRTypedef const &t, unsigned char const *name)
    requires(vantrix_numeric_handles::HasTypedefForm(kCode))
      : TDRBasicNumeric(Checked(vantrix_numeric_handles::NewKind<kCode>(name, t.GetImp())), 1, 0) {}
  TDRBasicNumericKind(TDRUnits const &u, unsigned char const *name)
    requires(vantrix_numeric_handles::CarriesUnits(kCode))
      : TDRBasicNumeric(Checked(vantrix_numeric_handles::NewKind<kCode>(name, TDTypedefImpPtr(), u.GetImp())), 1, 0) {}
  TDRBasicNumericKind(TDRUnits const &u, unsigned char const *name, TDRTypedef const &t)
    requires(vantrix_numeric_handles::CarriesUnits(kCode))
      : TDRBasicNumeric(Checked(vantrix_numeric_handles::NewKind<kCode>(name, t.GetImp(), u.GetImp())), 1, 0) {}
  W CheckOut() const { return W(imp_ ? imp_->CloneOrCheckOut() : TDImpPtr(), 1); }

 private:
  static TDImpPtr Checked(TDImpPtr const &imp) { return vantrix_numeric_handles::Shared(imp); }
};

// The write handle of one kind; R is its read handle.
template <TDTypeCode kCode, class R>
class TDWBasicNumericKind : public TDWBasicNumeric {
 public:
  TDWBasicNumericKind() : TDWBasicNumeric(vantrix_numeric_handles::NewKind<kCode>(nullptr, TDTypedefImpPtr()), 1, 0) {}
  explicit TDWBasicNumericKind(unsigned char const *name) : TDWBasicNumeric(vantrix_numeric_handles::NewKind<kCode>(name, TDTypedefImpPtr()), 1, 0) {}
  TDWBasicNumericKind(TDImpPtr const &imp, int32_t ok)
      : TDWBasicNumeric(imp, ok && vantrix_numeric_handles::IsKind<kCode>(imp), 0) {}
  TDWBasicNumericKind(TDWEnum const &e, unsigned char const *name)
    requires(vantrix_numeric_handles::CarriesEnum(kCode))
      : TDWBasicNumeric(vantrix_numeric_handles::NewKind<kCode>(name, TDTypedefImpPtr(), e.GetImp()), 1, 0) {}
  TDWBasicNumericKind(TDWEnum const &e, unsigned char const *name, TDWTypedef const &t)
    requires(vantrix_numeric_handles::CarriesEnum(kCode))
      : TDWBasicNumeric(vantrix_numeric_handles::NewKind<kCode>(name, t.GetImp(), e.GetImp()), 1, 0) {}
  TDWBasicNumericKind(TDWTypedef const &t, unsigned char const *name)
    requires(vantrix_numeric_handles::HasTypedefForm(kCode))
      : TDWBasicNumeric(vantrix_numeric_handles::NewKind<kCode>(name, t.GetImp()), 1, 0) {}
  // Float32's write handle takes writable units and typedef, the others
  // read handles.
  using UnitsHandle = std::conditional_t<kCode == TDCode::kFloat32, TDWUnits, TDRUnits>;
  using TypedefHandle = std::conditional_t<kCode == TDCode::kFloat32, TDWTypedef, TDRTypedef>;
  TDWBasicNumericKind(UnitsHandle const &u, unsigned char const *name)
    requires(vantrix_numeric_handles::CarriesUnits(kCode))
      : TDWBasicNumeric(vantrix_numeric_handles::NewKind<kCode>(name, TDTypedefImpPtr(), u.GetImp()), 1, 0) {}
  TDWBasicNumericKind(UnitsHandle const &u, unsigned char const *name, TypedefHandle const &t)
    requires(vantrix_numeric_handles::CarriesUnits(kCode))
      : TDWBasicNumeric(vantrix_numeric_handles::NewKind<kCode>(name, t.GetImp(), u.GetImp()), 1, 0) {}
  R CheckIn() const { return R(imp_ ? imp_->CheckIn() : TDImpPtr(), 1); }
  TDWBasicNumericKind Clone() const { return TDWBasicNumericKind(imp_ ? imp_->CloneOrCheckOut() : TDImpPtr(), 1); }
};

#define VANTRIX_DECLARE_NUMERIC_HANDLES(Kind, Code)                                          \
  class TDW##Kind;                                                                          \
  class TDR##Kind : public TDRBasicNumericKind<Code, TDW##Kind> {                           \
   public:                                                                                  \
    using TDRBasicNumericKind<Code, TDW##Kind>::TDRBasicNumericKind;                        \
    TDR##Kind() = default;                                                                  \
    TDR##Kind(TDRBasicNumericKind<Code, TDW##Kind> const &other)                            \
        : TDRBasicNumericKind<Code, TDW##Kind>(other) {}                                    \
  };                                                                                        \
  class TDW##Kind : public TDWBasicNumericKind<Code, TDR##Kind> {                           \
   public:                                                                                  \
    using TDWBasicNumericKind<Code, TDR##Kind>::TDWBasicNumericKind;                        \
    TDW##Kind() = default;                                                                  \
    TDW##Kind(TDWBasicNumericKind<Code, TDR##Kind> const &other)                            \
        : TDWBasicNumericKind<Code, TDR##Kind>(other) {}                                    \
  };

VANTRIX_DECLARE_NUMERIC_HANDLES(Int8, TDCode::kInt8)
VANTRIX_DECLARE_NUMERIC_HANDLES(Int16, TDCode::kInt16)
VANTRIX_DECLARE_NUMERIC_HANDLES(Int32, TDCode::kInt32)
VANTRIX_DECLARE_NUMERIC_HANDLES(Int64, TDCode::kInt64)
VANTRIX_DECLARE_NUMERIC_HANDLES(UInt8, TDCode::kUInt8)
VANTRIX_DECLARE_NUMERIC_HANDLES(UInt16, TDCode::kUInt16)
VANTRIX_DECLARE_NUMERIC_HANDLES(UInt32, TDCode::kUInt32)
VANTRIX_DECLARE_NUMERIC_HANDLES(UInt64, TDCode::kUInt64)
VANTRIX_DECLARE_NUMERIC_HANDLES(Float32, TDCode::kFloat32)
VANTRIX_DECLARE_NUMERIC_HANDLES(Float64, TDCode::kFloat64)
VANTRIX_DECLARE_NUMERIC_HANDLES(FloatExt, TDCode::kFloatExt)
VANTRIX_DECLARE_NUMERIC_HANDLES(Complex64, TDCode::kComplex64)
VANTRIX_DECLARE_NUMERIC_HANDLES(Complex128, TDCode::kComplex128)
VANTRIX_DECLARE_NUMERIC_HANDLES(ComplexExt, TDCode::kComplexExt)

#undef VANTRIX_DECLARE_NUMERIC_HANDLES

VANTRIX_API_END
