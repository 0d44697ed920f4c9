// Numeric type comparison, lossless conversion, converting copies with the
// enum rules and the event-type procedure, and the representation enum.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "testing/support/DebugCapture.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/Shorthand.h"

namespace {

// Checks the numeric descriptors' type comparison, lossless-conversion test, converting copies and
// representation-enum mapping against expected tables. Small helpers build enum item lists,
// unsigned kinds carrying them, a Float64 with units and a pointer-sized Int64, so each row can
// pair descriptors directly. Each table loop runs one operation per row under SCOPED_TRACE, so a
// failing row names itself. CmpTD answers a mask of difference bits, and CopyDataConvertCore
// copies one raw value between kinds and returns 0 on success. A DebugCapture is created before
// calls that are expected to fail, so their logged message can be checked.
TDEnumImpPtr Enum(std::vector<char const *> const &items) {
  TDEnumImpPtr e(new TDEnumImp);
  // Every AppendString result is checked, so a rejected item fails the test here rather than later
  // inside a comparison. The length passed is the byte count from strlen.
  for (char const *item : items) EXPECT_EQ(e->AppendString(U(item), static_cast<uint32_t>(std::strlen(item))), mgNoErr);
  return e;
}

// Passes default-constructed name and typedef pointers, so only the kind and the enum distinguish
// the descriptor.
TDImpPtr U8Enum(std::vector<char const *> const &items) {
  return TDImpPtr(new TDUInt8Imp(TDNameImpPtr(), TDTypedefImpPtr(), Enum(items)));
}
TDImpPtr U16Enum(std::vector<char const *> const &items) {
  return TDImpPtr(new TDUInt16Imp(TDNameImpPtr(), TDTypedefImpPtr(), Enum(items)));
}
// The EXPECT on SetUnit fails the test as soon as a unit is rejected, before any comparison runs.
TDImpPtr F64Units(int32_t unit) {
  TDUnitsImpPtr u(new TDUnitsImp);
  EXPECT_EQ(u->SetUnit(unit, 1), mgNoErr);
  return TDImpPtr(new TDFloat64Imp(TDNameImpPtr(), TDTypedefImpPtr(), u));
}
TDImpPtr Kind(TDTypeCode code) { return NewBasicNumericImp(code); }
// The static_cast relies on NewBasicNumericImp returning a basic numeric imp for kInt64.
TDImpPtr IntPtr64() {
  TDImpPtr p = Kind(TDCode::kInt64);
  static_cast<TDBasicNumericImp *>(p.get())->SetIntPtrT();
  return p;
}

TEST(NumericCmpTD, DifferenceBits) {
  using namespace CmpTDNumeric;
  // The expected masks follow the row names. 0x10 marks a different representation, 0x1 a sign
  // change alone, 0x800 units, 0x80 differing enum items, and 0x100 a non-numeric or null other
  // side. kOptReportLoss adds 0x80000 when a value of the other type may not fit this one: Int8
  // into UInt32 gives 0x80010 and three items into two gives the same. Int16 into Int32 stays
  // 0x10.
  struct Case {
    char const *what;
    TDImpPtr self, other;
    int32_t flags, bits;
  } const cases[] = {
      {"same kind", Kind(TDCode::kInt32), Kind(TDCode::kInt32), 0, 0},
      {"narrower: one representation bit, not two", Kind(TDCode::kInt32), Kind(TDCode::kInt16), 0, 0x10},
      {"signedness", Kind(TDCode::kInt32), Kind(TDCode::kUInt32), 0, 0x1},
      {"float against integer", Kind(TDCode::kFloat64), Kind(TDCode::kInt64), 0, 0x10},
      {"loss reported on request", Kind(TDCode::kUInt32), Kind(TDCode::kInt8), kOptReportLoss, 0x80010},
      {"no loss from the narrower", Kind(TDCode::kInt32), Kind(TDCode::kInt16), kOptReportLoss, 0x10},
      {"units differ", F64Units(kUnitMeters), F64Units(kUnitSeconds), 0, 0x800},
      {"units on one side", F64Units(kUnitMeters), Kind(TDCode::kFloat64), 0, 0x800},
      {"units on one side allowed", F64Units(kUnitMeters), Kind(TDCode::kFloat64), kOptUnitsOneSide, 0},
      {"units on the other side", Kind(TDCode::kFloat64), F64Units(kUnitMeters), 0, 0x800},
      {"enum items differ", U8Enum({"a", "b"}), U8Enum({"a", "c"}), 0, 0x80},
      {"enum prefix", U8Enum({"a", "b"}), U8Enum({"a", "b", "c"}), 0, 0x10},
      {"enum prefix may lose", U8Enum({"a", "b"}), U8Enum({"a", "b", "c"}), kOptReportLoss, 0x80010},
      {"enum longer", U8Enum({"a", "b", "c"}), U8Enum({"a", "b"}), kOptReportLoss, 0x10},
      {"enum on this side only", U8Enum({"a"}), Kind(TDCode::kUInt8), 0, 0x10},
      {"enum on the other side only", Kind(TDCode::kUInt8), U8Enum({"a"}), 0, 0x10},
      {"enum on the other side allowed", Kind(TDCode::kUInt8), U8Enum({"a"}), kOptEnumOtherSide, 0},
      {"pointer-sized flag", IntPtr64(), Kind(TDCode::kInt64), 0, 0x10},
      {"extended float", Kind(TDCode::kFloatExt), Kind(TDCode::kFloat64), 0, 0x10},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.self->CmpTD(c.other.get(), c.flags, 0), c.bits);
  }
  // A Bool descriptor and a null pointer each give 0x100 alone, with no other bit set.
  EXPECT_EQ(Kind(TDCode::kInt32)->CmpTD(GetBoolTD().GetImpRaw(), 0, 0), 0x100);
  EXPECT_EQ(Kind(TDCode::kInt32)->CmpTD(nullptr, 0, 0), 0x100);
}

TEST(NumericConversion, LosslessOnlyIntoAWiderOrEqualType) {
  // Lossless means every source value fits the target. Unsigned into a wider signed kind
  // qualifies, while a same-width sign change does not. The table also expects false for Int32
  // into Float64, for a real kind into a complex one, and for extended complex into Complex128.
  struct Case {
    TDTypeCode from, to;
    bool lossless;
  } const cases[] = {
      {TDCode::kInt8, TDCode::kInt16, true},        {TDCode::kInt16, TDCode::kInt8, false},
      {TDCode::kUInt8, TDCode::kInt16, true},       {TDCode::kInt8, TDCode::kUInt8, false},
      {TDCode::kUInt32, TDCode::kInt64, true},      {TDCode::kInt64, TDCode::kUInt64, false},
      {TDCode::kFloat32, TDCode::kFloat64, true},   {TDCode::kFloat64, TDCode::kFloat32, false},
      {TDCode::kInt32, TDCode::kFloat64, false},    {TDCode::kComplex64, TDCode::kComplex128, true},
      {TDCode::kFloat32, TDCode::kComplex64, false}, {TDCode::kComplexExt, TDCode::kComplex128, false},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to);
    EXPECT_EQ(Kind(c.from)->ConversionIsLossless(Kind(c.to).get()), c.lossless);
  }
  // Bool is not a numeric target, so nothing is lossless into it.
  EXPECT_FALSE(Kind(TDCode::kInt8)->ConversionIsLossless(GetBoolTD().GetImpRaw()));
}

// Converts one raw S value into a zero-initialised D and requires a return of 0. S and D must
// match the memory sizes of the two kinds, because only raw pointers are passed.
template <class S, class D>
D Convert(TDImpPtr const &from, S value, TDImpPtr const &to) {
  D out{};
  EXPECT_EQ(from->CopyDataConvertCore(to.get(), &value, &out, 0), 0);
  return out;
}

TEST(NumericConversion, PlainValuesRoundHalfToEvenAndSaturate) {
  // 65537 is above the Int16 maximum and saturates to 32767; wrapping would give 1.
  EXPECT_EQ((Convert<int32_t, int16_t>(Kind(TDCode::kInt32), 65537, Kind(TDCode::kInt16))), 32767);
  // A negative value into an unsigned kind clamps at 0.
  EXPECT_EQ((Convert<int32_t, uint8_t>(Kind(TDCode::kInt32), -3, Kind(TDCode::kUInt8))), 0);
  // Halves round to even, so 2.5 gives 2 here and 3.5 gives 4 on the next line.
  EXPECT_EQ((Convert<double, int32_t>(Kind(TDCode::kFloat64), 2.5, Kind(TDCode::kInt32))), 2);
  EXPECT_EQ((Convert<double, int32_t>(Kind(TDCode::kFloat64), 3.5, Kind(TDCode::kInt32))), 4);
  EXPECT_EQ((Convert<int16_t, int16_t>(Kind(TDCode::kInt16), -7, Kind(TDCode::kInt16))), -7);

  // The extended kinds: 10 bytes in memory, never more.
  uint8_t ext[12];
  // The 0xEE fill makes ext[10] show whether anything was written past the value. Only the first
  // 10 bytes are copied into back, which was zeroed first.
  std::memset(ext, 0xEE, sizeof ext);
  double d = 1.5;
  EXPECT_EQ(Kind(TDCode::kFloat64)->CopyDataConvertCore(Kind(TDCode::kFloatExt).get(), &d, ext, 0), 0);
  long double back = 0;
  std::memcpy(&back, ext, 10);
  EXPECT_EQ(back, 1.5L);
  EXPECT_EQ(ext[10], 0xEE);
  // Extended complex is two 10-byte parts back to back. The imaginary part starts at cx + 10, and
  // cx[20] is the first byte past the value.
  uint8_t cx[22];
  std::memset(cx, 0xEE, sizeof cx);
  double pair[2] = {2.0, -4.0};
  EXPECT_EQ(Kind(TDCode::kComplex128)->CopyDataConvertCore(Kind(TDCode::kComplexExt).get(), pair, cx, 0), 0);
  std::memcpy(&back, cx + 10, 10);
  EXPECT_EQ(back, -4.0L);
  EXPECT_EQ(cx[20], 0xEE);
  float re = 0;
  // Converting to Float32 keeps only the real part, 2.0.
  EXPECT_EQ(Kind(TDCode::kComplexExt)->CopyDataConvertCore(Kind(TDCode::kFloat32).get(), cx, &re, 0), 0);
  EXPECT_EQ(re, 2.0f);

  DebugCapture capture;
  int32_t v = 1;
  uint8_t sink = 0;
  // Bool is not a numeric destination, so the core returns 1 and logs a message naming the
  // destination and source type codes.
  EXPECT_EQ(Kind(TDCode::kInt32)->CopyDataConvertCore(GetBoolTD().GetImpRaw(), &v, &sink, 0), 1);
  EXPECT_TRUE(capture.Contains(3, "CopyDataConvert tcDst=0x00000021, tcSrc=0x00000003"));
}

TEST(NumericConversion, EnumsConvertByItemNameAndClamp) {
  TDImpPtr src = U8Enum({"a", "b", "c"});
  TDImpPtr dst = U16Enum({"c", "a"});
  // Mapping goes by item name. Source index 2 is "c", found at destination index 0, and index 0 is
  // "a", found at 1. Index 5 names no item, and 5 is not below 2, so it gives 0.
  struct Case {
    uint8_t in;
    uint16_t out;
  } const byName[] = {{2, 0}, {0, 1}, {1, 1}, {5, 0}};  // "b" is missing: kept, as 1 is below 2
  for (auto const &c : byName) EXPECT_EQ((Convert<uint8_t, uint16_t>(src, c.in, dst)), c.out) << int(c.in);
  TDImpPtr wider = U16Enum({"a", "b"});
  EXPECT_EQ((Convert<uint8_t, uint16_t>(U8Enum({"x", "y", "z"}), 2, wider)), 0);  // not found, 2 >= 2

  // Into an enum from plain numbers: clamped to the items.
  EXPECT_EQ((Convert<int32_t, uint16_t>(Kind(TDCode::kInt32), -5, dst)), 0);
  // Plain values are clamped to 0 through item count minus one. For the two-item dst, −5 gives 0
  // and 70000 gives 1, and 0.6 on the next line rounds to 1.
  EXPECT_EQ((Convert<int32_t, uint16_t>(Kind(TDCode::kInt32), 70000, dst)), 1);
  EXPECT_EQ((Convert<double, uint16_t>(Kind(TDCode::kFloat64), 0.6, dst)), 1);
  // With no items, the upper clamp is the all-ones value of the destination width: 65535 for
  // UInt16.
  EXPECT_EQ((Convert<uint32_t, uint16_t>(Kind(TDCode::kUInt32), 7, U16Enum({}))), 65535);
  // Same items: clamped, not mapped.
  EXPECT_EQ((Convert<uint8_t, uint16_t>(U8Enum({"c", "a"}), 9, dst)), 1);
}

// Records each index the procedure receives and answers index + 40, so a result of 43 proves it
// ran for index 3. The vector is a function-local static, so a test must clear it before use.
struct EventCalls {
  static std::vector<int32_t> &Seen() {
    static std::vector<int32_t> seen;
    return seen;
  }
  static void Proc(int32_t index, int32_t *value) {
    Seen().push_back(index);
    *value = index + 40;
  }
};

TEST(NumericConversion, EventTypeProcedureOnlyWhenItsConditionsHold) {
  TDR const &eventType = GetEventTypeEnumTD();
  ASSERT_FALSE(eventType.IsNull());
  EXPECT_EQ(&GetEventTypeEnumTD(), &eventType);
  // The event type is a UInt32 carrying an enum (code 0x17). A second call returns the same
  // object.
  EXPECT_EQ(eventType.GetTypeCode(), 0x17);
  auto const *events = static_cast<TDBasicNumericImp const *>(eventType.GetImpRaw());
  EXPECT_EQ(events->GetEnum()->GetNumItems(), 59u);

  // The test converts from a twelve-item and an eleven-item source: the procedure handles the
  // first, while the second falls back to name mapping.
  std::vector<char const *> twelve = {"e0", "e1", "e2", "e3", "e4", "e5", "e6", "e7", "e8", "e9", "e10", "e11"};
  TDImpPtr src(new TDUInt16Imp(TDNameImpPtr(), TDTypedefImpPtr(), Enum(twelve)));
  TDImpPtr eleven(new TDUInt16Imp(TDNameImpPtr(), TDTypedefImpPtr(),
                                  Enum({"e0", "e1", "e2", "e3", "e4", "e5", "e6", "e7", "e8", "e9", "e10"})));
  TDImpPtr dst = eventType.GetImp();

  EventCalls::Seen().clear();
  EXPECT_EQ((Convert<uint16_t, uint32_t>(src, 3, dst)), 3u);  // no procedure: the index stays
  // The procedure is global state, so it is reset to null at the end; later tests then map by name
  // again.
  SetEventToEventTypeEnumProc(&EventCalls::Proc);
  EXPECT_EQ((Convert<uint16_t, uint32_t>(src, 3, dst)), 43u);
  EXPECT_EQ((Convert<uint16_t, uint32_t>(eleven, 3, dst)), 3u);  // 11 items: by name (not found, kept)
  // With another destination the value goes through name mapping. "e3" is absent and 3 is not
  // below 1, so the result is 0.
  EXPECT_EQ((Convert<uint16_t, uint32_t>(src, 3, U16Enum({"x"}))), 0u);  // not the event type
  SetEventToEventTypeEnumProc(nullptr);
  // A single recorded call shows that the eleven-item conversion and the other-destination
  // conversion bypassed the procedure.
  EXPECT_EQ(EventCalls::Seen(), std::vector<int32_t>{3});
}

TEST(NumericRepresentation, EnumAndIndexMapping) {
  TDR rep = BuildNumericRepresentationEnum();
  ASSERT_FALSE(rep.IsNull());
  EXPECT_EQ(rep.GetTypeCode(), 0x17);
  auto const *imp = static_cast<TDBasicNumericImp const *>(rep.GetImpRaw());
  // Items are stored as a length byte followed by the text. For "Fixed-Point" that is 11 then the
  // characters, so 12 bytes are compared.
  EXPECT_EQ(imp->GetEnum()->GetNumItems(), 15u);
  EXPECT_EQ(std::memcmp(imp->GetEnum()->GetItem(14), "\x0b" "Fixed-Point", 12), 0);
  EXPECT_EQ(BuildNumericRepresentationEnum(), rep);  // shared by the type dictionary

  // Index to type code: the out-of-range indices 15 and −1 give 0.
  struct Case {
    int32_t index, code;
  } const table[] = {{0, 0x0B}, {3, 0x03}, {8, 0x05}, {12, 0x04}, {13, 0x08}, {14, 0x5F}, {15, 0}, {-1, 0}};
  for (auto const &c : table) EXPECT_EQ(GetTCForNumericRepEnumIndex(c.index), c.code) << c.index;
  // The reverse mapping gives 3 for plain Int32 and 8 for a UInt8 carrying an enum. Bool and a
  // null descriptor give −1.
  EXPECT_EQ(GetNumericRepEnumIndex(GetiL()), 3);
  EXPECT_EQ(GetNumericRepEnumIndex(TDR(U8Enum({"a"})->CheckIn(), 1)), 8);
  EXPECT_EQ(GetNumericRepEnumIndex(GetBoolTD()), -1);
  EXPECT_EQ(GetNumericRepEnumIndex(TDR()), -1);
}

}  // namespace

namespace {

// Valid only for descriptors whose imp is a basic numeric one; the cast is unchecked.
TDBasicNumericImp const *Of(TDR const &td) { return static_cast<TDBasicNumericImp const *>(td.GetImpRaw()); }

TEST(NumericData, CompareDataOrdersByKind) {
  // The small integer kinds return the raw difference: −32768 − 32767 = −65535, and 200 − 10 = 190
  // for UInt8. Int32 returns only the sign, and UInt32 compares unsigned, so 0xFFFFFFFF is greater
  // than 1.
  int16_t i16[2] = {-32768, 32767};
  EXPECT_EQ(Of(GetiW())->CompareData(&i16[0], &i16[1]), -65535);
  int32_t i32[2] = {-5, 7};
  EXPECT_EQ(Of(GetiL())->CompareData(&i32[0], &i32[1]), -1);
  uint32_t u32[2] = {0xFFFFFFFFu, 1};
  EXPECT_EQ(Of(GetuL())->CompareData(&u32[0], &u32[1]), 1);
  uint8_t u8[2] = {200, 10};
  EXPECT_EQ(Of(GetuB())->CompareData(&u8[0], &u8[1]), 190);
  double nan = std::numeric_limits<double>::quiet_NaN(), one = 1.0, inf = std::numeric_limits<double>::infinity();
  // NaN compares equal to itself, unlike IEEE ==, but unequal to a number; two infinities compare
  // equal.
  EXPECT_EQ(Of(GetfD())->CompareData(&nan, &nan), 0);
  EXPECT_NE(Of(GetfD())->CompareData(&nan, &one), 0);
  EXPECT_EQ(Of(GetfD())->CompareData(&inf, &inf), 0);
  EXPECT_EQ(Of(GetfD())->CompareData(&one, &inf), -1);
  long double x[2] = {2.0L, 1.0L};
  // Extended values are read from 10-byte slots, so both are packed back to back rather than laid
  // out as a long double array.
  uint8_t ext[20];
  std::memcpy(ext, &x[0], 10);
  std::memcpy(ext + 10, &x[1], 10);
  EXPECT_EQ(Of(GetfX())->CompareData(ext, ext + 10), 1);
  EXPECT_EQ(Of(GetfX())->CompareData(ext + 10, ext), -1);
  // The two 16-byte values differ only in byte 1, which lies in the real part, and the first
  // compares as −1.
  uint8_t c[2][16] = {{0, 1}, {0, 2}};
  EXPECT_EQ(Of(GetcD())->CompareData(c[0], c[1]), -1);
}

TEST(NumericData, MostSignificantDigitAndAutoPrecision) {
  double small = 0.05, inf = std::numeric_limits<double>::infinity(), zero = 0;
  int32_t big = 12345;
  // The position is the power of ten of the leading digit: 0.05 gives −2 and 12345 gives 4. Zero
  // and null give 0, while infinity gives a fixed answer of 3 for Float64 and 7 for the extended
  // kind.
  EXPECT_EQ(Of(GetfD())->MSDecimalDigitPos(&small), -2);
  EXPECT_EQ(Of(GetiL())->MSDecimalDigitPos(&big), 4);
  EXPECT_EQ(Of(GetfD())->MSDecimalDigitPos(&inf), 3);
  EXPECT_EQ(Of(GetfD())->MSDecimalDigitPos(&zero), 0);
  EXPECT_EQ(Of(GetfD())->MSDecimalDigitPos(nullptr), 0);
  long double extInf = std::numeric_limits<long double>::infinity();
  uint8_t ext[10];
  std::memcpy(ext, &extInf, 10);
  EXPECT_EQ(Of(GetfX())->MSDecimalDigitPos(ext), 7);

  struct Case {
    TDR const &(*get)();
    int32_t digits;
  } const cases[] = {{GetiB, 3}, {GetuW, 5}, {GetiL, 10}, {GetfS, 6}, {GetcS, 6}, {GetfD, 13}, {GetcX, 13}};
  for (auto const &k : cases) EXPECT_EQ(Of(k.get())->DecimalDigitsForAutoPrecision(), k.digits);
  DebugCapture capture;
  // Int64 is not handled: it logs "Not yet supported" and still answers 20.
  EXPECT_EQ(Of(GetiQ())->DecimalDigitsForAutoPrecision(), 20);
  EXPECT_TRUE(capture.Contains(3, "Not yet supported"));
}

}  // namespace
