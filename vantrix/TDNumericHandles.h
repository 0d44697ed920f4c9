// vantrix/TDNumericHandles.h - value handles of the numeric kinds: the
// general numeric handle (every numeric kind), the basic numeric handle
// (the fourteen basic kinds) and one read and one write class per kind.
//
// Each handle holds one imp pointer and nothing else; it is null when its
// kind test refused the imp. A kind's test accepts its code with or without
// the attribute bit (an enum or units attached).
#pragma once

#include <cstdint>

#include "vantrix/TD.h"
#include "vantrix/TDNumeric.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

inline bool IsNumericKindCode(TDImpPtr const &imp, TDTypeCode code) {
  return imp && (imp->GetTypeCode() & ~TDCode::kAttributeBit) == code && imp->IsBasicNumeric();
}

class TDRNumeric : public TDR {
 public:
  TDRNumeric() = default;
  TDRNumeric(TDImpPtr const &imp, int32_t ok) : TDR(imp, ok && imp && imp->IsNumeric()) {}
};

class TDWNumeric : public TDW {
 public:
  TDWNumeric() = default;
  TDWNumeric(TDImpPtr const &imp, int32_t ok) : TDW(imp, ok && imp && imp->IsNumeric()) {}
};

class TDRBasicNumeric : public TDRNumeric {
 public:
  TDRBasicNumeric() = default;
  TDRBasicNumeric(TDImpPtr const &imp, int32_t ok) : TDRNumeric(imp, ok && imp && imp->IsBasicNumeric()) {}
};

class TDWBasicNumeric : public TDWNumeric {
 public:
  TDWBasicNumeric() = default;
  TDWBasicNumeric(TDImpPtr const &imp, int32_t ok) : TDWNumeric(imp, ok && imp && imp->IsBasicNumeric()) {}
};

#define VANTRIX_DECLARE_NUMERIC_HANDLES(Kind)                                                 \
  class TDR##Kind : public TDRBasicNumeric {                                                  \
   public:                                                                                    \
    TDR##Kind(TDImpPtr const &imp, int32_t ok)                                                \
        : TDRBasicNumeric(imp, ok && IsNumericKindCode(imp, TDCode::k##Kind)) {}              \
  };                                                                                          \
  class TDW##Kind : public TDWBasicNumeric {                                                  \
   public:                                                                                    \
    TDW##Kind(TDImpPtr const &imp, int32_t ok)                                                \
        : TDWBasicNumeric(imp, ok && IsNumericKindCode(imp, TDCode::k##Kind)) {}              \
  };

VANTRIX_DECLARE_NUMERIC_HANDLES(Int8)
VANTRIX_DECLARE_NUMERIC_HANDLES(Int16)
VANTRIX_DECLARE_NUMERIC_HANDLES(Int32)
VANTRIX_DECLARE_NUMERIC_HANDLES(Int64)
VANTRIX_DECLARE_NUMERIC_HANDLES(UInt8)
VANTRIX_DECLARE_NUMERIC_HANDLES(UInt16)
VANTRIX_DECLARE_NUMERIC_HANDLES(UInt32)
VANTRIX_DECLARE_NUMERIC_HANDLES(UInt64)
VANTRIX_DECLARE_NUMERIC_HANDLES(Float32)
VANTRIX_DECLARE_NUMERIC_HANDLES(Float64)
VANTRIX_DECLARE_NUMERIC_HANDLES(FloatExt)
VANTRIX_DECLARE_NUMERIC_HANDLES(Complex64)
VANTRIX_DECLARE_NUMERIC_HANDLES(Complex128)
VANTRIX_DECLARE_NUMERIC_HANDLES(ComplexExt)
#undef VANTRIX_DECLARE_NUMERIC_HANDLES

VANTRIX_API_END
