// Numeric type comparison, lossless conversion, converting copies and the
// two enums the numerics share ("Numeric Representation", "Event Type").
#include <cmath>
#include <cstring>

#include "fundo/NumericConvert.h"
#include "fundo/debug/DebugStream.h"
#include "vantrix/data/TDDataManager.h"
#include "vantrix/numeric/NumericData.h"
#include "vantrix/numeric/TDNumeric.h"

namespace {

constexpr uint32_t kIdCopyConvert = 0x564E0101u;

// Whether values of the row kind (source) may lose information in the
// column kind (destination); base codes 0-14.
constexpr unsigned char kLossTable[15][15] = {
    {0},
    {0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0},
    {0, 1, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0},
    {0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 0, 0, 1, 0, 0},
    {0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
    {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 1, 1, 1, 0, 1, 1, 0, 0, 1, 0, 0, 1, 0, 0},
    {0, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0},
    {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 0, 0},
    {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 0},
    {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0},
    {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0},
    {0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0},
};

// Both tests mask the code to its low byte, so bits above it never change the answer: 0x0115
// counts the same as 0x15.
bool IsEnumCode(int32_t code) { return (code & 0xFF) >= 0x15 && (code & 0xFF) <= 0x17; }
bool IsUnitsCode(int32_t code) { return (code & 0xFF) >= 0x19 && (code & 0xFF) <= 0x1E; }

// Yields a null pointer both for a null imp and for a numeric that is not basic, so callers test
// one pointer for both cases.
TDBasicNumericImp const *ConvertAsBasic(TDImp const *imp) {
  return imp && imp->IsBasicNumeric() ? static_cast<TDBasicNumericImp const *>(imp) : nullptr;
}

// Both counts are 0 when no units or enum record is attached, so the comparisons treat a missing
// record like an empty one.
uint32_t UnitEntries(TDBasicNumericImp const *imp) { return imp->GetUnits() ? imp->GetUnits()->GetNumUnits() : 0; }
uint32_t EnumItems(TDBasicNumericImp const *imp) { return imp->GetEnum() ? imp->GetEnum()->GetNumItems() : 0; }

// Hook set by SetEventToEventTypeEnumProc; while it is null, CopyDataConvertCore passes event
// indices through unchanged.
EventToEventTypeEnumProc gEventProc = nullptr;

constexpr char const *kEventTypeItems[] = {
    "Null", "Timeout", "App Instance Close", "App Instance Close?", "Cell Edit", "Cell Edit?", "Cursor Grab",
    "Cursor Grab?", "Cursor Move", "Cursor Release", "Data Change", "Direction Change", "Display State Change",
    "Drag Ended", "Drag Enter", "Drag Leave", "Drag Over", "Drag Source Update", "Drag Starting",
    "Drag Starting?", "Drop", "Exec State Change", "Key Down", "Key Down?", "Key Repeat", "Key Repeat?", "Key Up",
    "Listbox Double Click", "Menu Activation?", "Menu Selection (App)", "Menu Selection? (App)",
    "Menu Selection (User)", "Mouse Down", "Mouse Down?", "Mouse Enter", "Mouse Leave", "Mouse Move", "Mouse Up",
    "QOR Security User Change (App)", "Pane Size", "Panel Close", "Panel Close?", "Panel Resize",
    "Plot Attribute Change", "Scale Range Change", "Shortcut Menu Activation?", "Shortcut Menu Selection (App)",
    "Shortcut Menu Selection? (App)", "Shortcut Menu Selection (User)", "Tree Double Click", "Tree Drag",
    "Tree Drag?", "Tree Drop", "Tree Drop?", "Tree Item Close", "Tree Item Close?", "Tree Item Open",
    "Tree Item Open?", "Value Change"};
// Pins the list at 59 names, so adding or dropping one without updating this check fails the build
// instead of silently shifting enum indices.
static_assert(sizeof kEventTypeItems / sizeof kEventTypeItems[0] == 59);

struct RepRow {
  char const *item;
  int32_t code;
};
// Array position is the enum index: BuildNumericRepresentationEnum appends the items in this
// order, and both index lookups read this same array, so reordering rows renumbers the enum
// values.
constexpr RepRow kRepresentationItems[15] = {
    {"Extended Precision", 0x0B}, {"Double Precision", 0x0A}, {"Single Precision", 0x09}, {"Long", 0x03},
    {"Word", 0x02},           {"Byte", 0x01},           {"Unsigned Long", 0x07},   {"Unsigned Word", 0x06},
    {"Unsigned Byte", 0x05},  {"Complex Extended", 0x0E}, {"Complex Double", 0x0D}, {"Complex Single", 0x0C},
    {"Quad", 0x04},           {"Unsigned Quad", 0x08},  {"Fixed-Point", 0x5F},
};

// Builds a named UInt32 numeric that carries an enum of the given items and returns it checked in.
// A failed enum allocation, AppendString or numeric allocation returns a null TDR, so callers must
// test IsNull.
TDR NamedUInt32Enum(char const *name, char const *const *items, size_t count) {
  TDEnumImpPtr e(new (std::nothrow) TDEnumImp);
  if (!e) return TDR();
  for (size_t i = 0; i < count; ++i)
    if (e->AppendString(reinterpret_cast<unsigned char const *>(items[i]), static_cast<uint32_t>(std::strlen(items[i]))) !=
        mgNoErr)
      return TDR();
  TDNameImpPtr n(new (std::nothrow) TDNameImp(reinterpret_cast<unsigned char const *>(name),
                                               static_cast<uint32_t>(std::strlen(name))));
  TDImpPtr imp(new (std::nothrow) TDUInt32Imp(n, TDTypedefImpPtr(), e));
  if (!imp) return TDR();
  // CheckIn turns the freshly built writable imp into the shared form that the returned read
  // handle holds.
  return TDR(imp->CheckIn(), 1);
}

}  // namespace

// Both codes are reduced to their base numeric codes first, so enum- or units-carrying variants
// convert as their plain kind. A code whose base is not numeric is rejected with mgArgErr before
// ConvertNum runs.
FUNDO_NODISCARD MgErr ConvertNumData(TDTypeCode sourceCode, void const *source, TDTypeCode destinationCode, void *destination) {
  TDTypeCode sb = NumericBaseCode(sourceCode), db = NumericBaseCode(destinationCode);
  if (!IsNumericBaseCode(sb) || !IsNumericBaseCode(db)) return mgArgErr;
  return ConvertNum(sb, source, db, destination);
}

// ---- comparison -----------------------------------------------------------------

int32_t TDBasicNumericImp::CmpTD(TDImp const *other, int32_t flags, int32_t) const {
  using namespace CmpTDNumeric;
  // The result is a bit mask of the ways the two types differ, 0 when they match; for the loss
  // flag, other is the source and this is the destination.
  int32_t tc = GetTypeCode();
  int32_t oc = other ? other->GetTypeCode() : TDCode::kNull;
  TDBasicNumericImp const *o = ConvertAsBasic(other);
  if (!o) {
    // With kOptRefnumMatch, an unsigned 32- or 64-bit numeric matches an other whose code is 0x70
    // outright.
    if ((flags & kOptRefnumMatch) && (tc == TDCode::kUInt32 || tc == TDCode::kUInt64) && oc == 0x70) return 0;
    // A numeric that is not basic compares from its own side, with this passed as the argument;
    // anything else yields kNotNumeric.
    if (other && other->IsNumeric()) return other->CmpTDCommon(this, flags);
    return kNotNumeric;
  }
  int32_t r = 0;
  if (IsUnitsCode(tc)) {
    // Units: with kOptSkipPolyUnits, units holding poly units skip the check. When only one side
    // has a units code, a difference counts only if that side has at least one unit entry and
    // kOptUnitsOneSide is not set.
    if (!((flags & kOptSkipPolyUnits) && GetUnits()->HasPolyUnits())) {
      if (IsUnitsCode(oc)) {
        if (!GetUnits()->IsSameAs(o->GetUnits().get())) r |= kUnits;
      } else if (UnitEntries(this) > 0 && !(flags & kOptUnitsOneSide)) {
        r |= kUnits;
      }
    }
  } else if (IsUnitsCode(oc) && UnitEntries(o) > 0 && !(flags & kOptUnitsOneSide)) {
    r |= kUnits;
  }
  // Enums: differing items give kEnumItems. The same items in different counts give
  // kRepresentation, plus kMayLose when this has fewer items than other. An enum on this side
  // facing a plain other is flagged as possibly losing whenever loss is reported.
  if (IsEnumCode(tc)) {
    if (IsEnumCode(oc)) {
      if (GetEnum()->ItemsDiffer(o->GetEnum().get())) {
        r |= kEnumItems;
      } else if (EnumItems(this) != EnumItems(o)) {
        r |= kRepresentation;
        if ((flags & kOptReportLoss) && EnumItems(this) < EnumItems(o)) r |= kMayLose;
      }
    } else {
      r |= kRepresentation;
      if (flags & kOptReportLoss) r |= kMayLose;
    }
  } else if (IsEnumCode(oc) && !(flags & (kOptRefnumMatch | kOptEnumOtherSide))) {
    r |= kRepresentation;
  }
  TDTypeCode tb = BaseCode(), ob = o->BaseCode();
  // Differing memory sizes or IntPtrT flags count as representation changes even when the base
  // codes match, which is why they are tested before the early return.
  if (NumericMemorySize(ob) != NumericMemorySize(tb)) r |= kRepresentation;
  if (IsIntPtrT() != o->IsIntPtrT()) r |= kRepresentation;
  if (tb == ob) return r;
  // Two integer kinds with the same VXNumPrec entry differ only in signedness; any other pair of
  // differing base codes is a representation change.
  if (o->IsInteger() && IsInteger()) {
    r |= VXNumPrec()[tb] == VXNumPrec()[ob] ? kSignedness : kRepresentation;
  } else {
    r |= kRepresentation;
  }
  // The loss table is indexed with other's base code as the row and this one's as the column,
  // which matches its source-to-destination layout.
  if ((flags & kOptReportLoss) && kLossTable[ob][tb]) r |= kMayLose;
  return r;
}

// Lossless only within one family: complex to complex or float to float, and only when this word
// length does not exceed other's. Any mix, such as integer to float, returns false. Integers
// compare ranges: Int8 [-128, 127] fits Int16, but UInt8 [0, 255] does not fit Int8 because 255 >
// 127.
bool TDNumericImp::ConversionIsLossless(TDImp const *other) const {
  if (!other || !other->IsNumeric()) return false;
  auto const *o = static_cast<TDNumericImp const *>(other);
  if (IsComplex() || o->IsComplex()) return IsComplex() && o->IsComplex() && WordLength() <= o->WordLength();
  if (IsFloat() || o->IsFloat()) return IsFloat() && o->IsFloat() && WordLength() <= o->WordLength();
  // Integers: every integer has the delta 1, so the ranges decide.
  return RangeMinF64() >= o->RangeMinF64() && RangeMaxF64() <= o->RangeMaxF64();
}

// ---- conversion -------------------------------------------------------------------

int32_t TDNumericImp::ConvertToNumeric(void const *, TDImp const *, void *, int32_t) const { return 0; }
// The base numeric converts nothing in either direction; a 0 result tells CopyDataConvertCore to
// try the other side's converter.
int32_t TDNumericImp::ConvertFromNumeric(TDImp const *, void const *, void *, int32_t) const { return 0; }

// Converts only basic-to-basic pairs, by full type code, and then reports 1; a non-basic
// destination returns 0 so the caller can try that destination's ConvertFromNumeric.
int32_t TDBasicNumericImp::ConvertToNumeric(void const *source, TDImp const *destinationType, void *destination,
                                            int32_t) const {
  if (!ConvertAsBasic(destinationType)) return 0;
  // AsBasic: both sides are basic numerics, which the conversion never refuses.
  static_cast<void>(ConvertNumData(GetTypeCode(), source, destinationType->GetTypeCode(), destination));
  return 1;
}

// Mirror of ConvertToNumeric, with this as the destination type.
int32_t TDBasicNumericImp::ConvertFromNumeric(TDImp const *sourceType, void const *source, void *destination,
                                              int32_t) const {
  if (!ConvertAsBasic(sourceType)) return 0;
  // AsBasic: both sides are basic numerics, which the conversion never refuses.
  static_cast<void>(ConvertNumData(sourceType->GetTypeCode(), source, GetTypeCode(), destination));
  return 1;
}

// Order of cases: an enum into an enum with different items is mapped by item text; anything else
// into an enum is clamped to a valid index; equal type codes are copied raw; all other pairs go
// through ConvertToNumeric and, if that declines, through the destination's ConvertFromNumeric.
MgErr TDBasicNumericImp::CopyDataConvertCore(TDImp const *destinationType, void const *source, void *destination,
                                             int32_t flags) const {
  if (!destinationType || !destinationType->IsNumeric()) {
    FUNDO_DEBUG_REPORT_PARTS(kDebugSerious, kIdCopyConvert, "CopyDataConvert tcDst=",
                             DbgFmtNum("0x%08x", destinationType ? destinationType->GetTypeCode() : TDCode::kNull),
                             ", tcSrc=", DbgFmtNum("0x%08x", GetTypeCode()));
    return mgArgErr;
  }
  TDBasicNumericImp const *d = ConvertAsBasic(destinationType);
  int32_t tc = GetTypeCode(), dc = destinationType->GetTypeCode();
  if (d && IsEnumCode(tc) && IsEnumCode(dc) && GetEnum()->ItemsDiffer(d->GetEnum().get())) {
    uint32_t i = 0;
    // Both codes are numeric base codes: the conversion refuses no others.
    static_cast<void>(ConvertNumData(BaseCode(), source, TDCode::kUInt32, &i));
    // An index past this enum's items has no text to look up, so the destination receives 0.
    if (i >= EnumItems(this)) {
      int32_t zero = 0;
      // Both codes are numeric base codes: the conversion refuses no others.
      static_cast<void>(ConvertNumData(TDCode::kInt32, &zero, d->BaseCode(), destination));
      return mgNoErr;
    }
    uint32_t n = EnumItems(this);
    TDR const &eventType = GetEventTypeEnumTD();
    // Event-type path: the source has 12 to 22 items and an index below 23, and the destination
    // matches the shared Event Type enum below typedef level. The index is then mapped through
    // gEventProc when one is set.
    if (n >= 12 && n <= 22 && i < 23 && !eventType.IsNull() &&
        destinationType->CmpTDCommon(eventType.GetImpRaw(), CmpTDOption::kBelowTypedef) == 0) {
      int32_t value = static_cast<int32_t>(i);
      if (gEventProc) gEventProc(static_cast<int32_t>(i), &value);
      i = static_cast<uint32_t>(value);
    } else {
      // Otherwise the item text is looked up in the destination. With source {off, on} and
      // destination {on, off}, index 0 (off) becomes 1. Text that is not found keeps its index if
      // the destination has that many items, and becomes 0 if not.
      int32_t found = d->GetEnum()->FindItem(GetEnum()->GetItem(i));
      if (found >= 0)
        i = static_cast<uint32_t>(found);
      else if (i >= EnumItems(d))
        i = 0;
    }
    // Both codes are numeric base codes: the conversion refuses no others.
    static_cast<void>(ConvertNumData(TDCode::kUInt32, &i, d->BaseCode(), destination));
    return mgNoErr;
  }
  // Into an enum from any other source, the value passes through a 16-bit integer and is clamped
  // to [0, n-1]: for a three-item enum, 5 becomes 2 and -4 becomes 0.
  if (d && IsEnumCode(dc)) {
    uint16_t n = static_cast<uint16_t>(EnumItems(d));
    uint16_t v = 0;
    if (IsSigned()) {
      int16_t s = 0;
      // Both codes are numeric base codes: the conversion refuses no others.
      static_cast<void>(ConvertNumData(BaseCode(), source, TDCode::kInt16, &s));
      v = s < 0 ? 0 : static_cast<uint16_t>(s);
    } else {
      // Both codes are numeric base codes: the conversion refuses no others.
      static_cast<void>(ConvertNumData(BaseCode(), source, TDCode::kUInt16, &v));
    }
    if (v >= n) v = static_cast<uint16_t>(n - 1);
    // Both codes are numeric base codes: the conversion refuses no others.
    static_cast<void>(ConvertNumData(TDCode::kUInt16, &v, d->BaseCode(), destination));
    return mgNoErr;
  }
  // Identical type codes need no conversion, so the bytes are copied directly.
  if (tc == dc) {
    CopyValue(source, destination);
    return mgNoErr;
  }
  // This cast relies on the IsNumeric test at the top of the method.
  auto const *dn = static_cast<TDNumericImp const *>(destinationType);
  if (ConvertToNumeric(source, destinationType, destination, flags) == 0)
    dn->ConvertFromNumeric(this, source, destination, flags);
  return mgNoErr;
}

// ---- shared enums -------------------------------------------------------------------

void SetEventToEventTypeEnumProc(EventToEventTypeEnumProc proc) { gEventProc = proc; }

// Built on the first call through the shared-type entry and returned by reference after that. A
// failed build leaves a null TDR, which the event-type path checks with IsNull.
TDR const &GetEventTypeEnumTD() {
  static GlobalTypeEntry entry;
  return TDSharedType(entry, [] {
    return NamedUInt32Enum("Event Type", kEventTypeItems, sizeof kEventTypeItems / sizeof kEventTypeItems[0]);
  });
}

// Item pointers are taken in table order, so enum index i names kRepresentationItems[i].
TDR BuildNumericRepresentationEnum() {
  char const *items[15];
  for (int i = 0; i < 15; ++i) items[i] = kRepresentationItems[i].item;
  return NamedUInt32Enum("Numeric Representation", items, 15);
}

// Index 0 gives 0x0B and index 3 gives 0x03; any index outside 0-14 gives 0.
int32_t GetTCForNumericRepEnumIndex(int32_t index) {
  return index >= 0 && index < 15 ? kRepresentationItems[index].code : 0;
}

// A basic numeric is reduced to its base code first, so an enum or units variant finds its plain
// kind's row; any other type must match a row's code exactly. A null or unmatched type gives -1.
int32_t GetNumericRepEnumIndex(TD const &td) {
  if (td.IsNull()) return -1;
  int32_t code = td.GetTypeCode();
  if (td.IsBasicNumeric()) code = NumericBaseCode(static_cast<TDTypeCode>(code));
  for (int32_t i = 0; i < 15; ++i)
    if (kRepresentationItems[i].code == code) return i;
  return -1;
}

// ---- data comparison and digits ----------------------------------------------------------

namespace {

// Returns the sign only, which avoids the overflow that subtracting 32- or 64-bit values could
// cause.
template <class T>
int32_t Sign(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Reads through memcpy, so the data need no particular alignment.
template <class T>
T Load(void const *p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Copies ten bytes into a zeroed value; any storage in floatExt beyond those ten bytes stays zero.
floatExt LoadExt(void const *p) {
  floatExt v = 0;
  std::memcpy(&v, p, 10);
  return v;
}

}  // namespace

int32_t TDBasicNumericImp::CompareData(void const *a, void const *b) const {
  switch (BaseCode()) {
    // The narrow kinds subtract in 32 bits, so the result is not limited to ±1: Int8 -128 against
    // 127 yields -255.
    case TDCode::kInt8: return int32_t{Load<int8_t>(a)} - Load<int8_t>(b);
    case TDCode::kInt16: return int32_t{Load<int16_t>(a)} - Load<int16_t>(b);
    case TDCode::kUInt8: return int32_t{Load<uint8_t>(a)} - Load<uint8_t>(b);
    case TDCode::kUInt16: return int32_t{Load<uint16_t>(a)} - Load<uint16_t>(b);
    // Wider integers use Sign, because their difference could overflow int32.
    case TDCode::kInt32: return Sign(Load<int32_t>(a), Load<int32_t>(b));
    case TDCode::kUInt32: return Sign(Load<uint32_t>(a), Load<uint32_t>(b));
    case TDCode::kInt64: return Sign(Load<int64_t>(a), Load<int64_t>(b));
    case TDCode::kUInt64: return Sign(Load<uint64_t>(a), Load<uint64_t>(b));
    case TDCode::kFloat32:
    case TDCode::kFloat64:
    case TDCode::kFloatExt: {
      // NaNs order by class only, so two of them compare equal.
      floatExt x = BaseCode() == TDCode::kFloatExt ? LoadExt(a) : 0;
      floatExt y = BaseCode() == TDCode::kFloatExt ? LoadExt(b) : 0;
      void const *pa = BaseCode() == TDCode::kFloatExt ? static_cast<void const *>(&x) : a;
      void const *pb = BaseCode() == TDCode::kFloatExt ? static_cast<void const *>(&y) : b;
      int32_t ca = ClassifyFloatNumber(pa, BaseCode()), cb = ClassifyFloatNumber(pb, BaseCode());
      // Returns the difference of the class values, so its magnitude follows the class numbering.
      if (ca == kFloatClassNaN || cb == kFloatClassNaN) return ca - cb;
      if (BaseCode() == TDCode::kFloat32) {
        float d = Load<float>(a) - Load<float>(b);
        return d < 0 ? -1 : (d > 0 ? 1 : 0);
      }
      if (BaseCode() == TDCode::kFloat64) {
        double d = Load<double>(a) - Load<double>(b);
        return d < 0 ? -1 : (d > 0 ? 1 : 0);
      }
      // Extended values are ordered with RTfLTX and RTfGTX applied to the local copies.
      return RTfLTX(&x, &y) ? -1 : (RTfGTX(&x, &y) ? 1 : 0);
    }
    // Base codes not listed compare bytewise over DataSizeCore bytes, which gives a byte order
    // rather than a numeric one.
    default: {
      int n = std::memcmp(a, b, static_cast<size_t>(DataSizeCore(nullptr)));
      return n < 0 ? -1 : (n > 0 ? 1 : 0);
    }
  }
}

// Returns the exponent of the leading decimal digit of the value read as a double: 1234 gives
// floor(3.09) = 3, and 0.05 gives floor(-1.30) = -2. Null data and zero give 0; infinities and
// NaNs give a fixed position per kind instead of a logarithm.
int32_t TDBasicNumericImp::MSDecimalDigitPos(void const *data) const {
  if (!data) return 0;
  double v = 0;
  // Both codes are numeric base codes: the conversion refuses no others.
  static_cast<void>(ConvertNumData(BaseCode(), data, TDCode::kFloat64, &v));
  if (v == 0) return 0;
  if (std::isinf(v) || std::isnan(v)) return BaseCode() == TDCode::kFloatExt ? 7 : 3;
  return static_cast<int32_t>(std::floor(std::log10(std::fabs(v))));
}

// Integer kinds return the digit count of their largest magnitude: 255 needs 3, 65535 needs 5 and
// 4294967295 needs 10. 64-bit integers are reported and given 20; unknown codes are reported and
// given 0.
int32_t TDBasicNumericImp::DecimalDigitsForAutoPrecision() const {
  switch (BaseCode()) {
    case TDCode::kInt8:
    case TDCode::kUInt8: return 3;
    case TDCode::kInt16:
    case TDCode::kUInt16: return 5;
    case TDCode::kInt32:
    case TDCode::kUInt32: return 10;
    case TDCode::kInt64:
    case TDCode::kUInt64:
      FUNDO_DEBUG_REPORT(kDebugSerious, 0x564E0102u, "Not yet supported");
      return 20;
    case TDCode::kFloat32:
    case TDCode::kComplex64: return 6;
    case TDCode::kFloat64:
    case TDCode::kFloatExt:
    case TDCode::kComplex128:
    case TDCode::kComplexExt: return 13;
    default:
      FUNDO_DEBUG_REPORT(kDebugSerious, 0x564E0103u, "Bad tc");
      return 0;
  }
}
