// The numeric handles: constructors and kind checks, check-in and check-out,
// the members that forward to the numeric operations, attribute copies and
// the representation enum.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fundo/NumericConvert.h"
#include "testing/support/DebugCapture.h"
#include "vantrix/descriptor/CompilerTargetInfo.h"
#include "vantrix/fxp/FXP.h"
#include "vantrix/numeric/TDNumericHandles.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/Shorthand.h"

namespace {

// Exercises the typed numeric handles. Read handles (TDR…) hold shared, read-only descriptors,
// write handles (TDW…) hold writable ones, and CheckOut and CheckIn move between the two. The
// tests build handles with enums, units, names and typedefs and check their codes, wrap existing
// imps under kind checks, and call the forwarding members on valid and null handles. They also
// copy attributes between descriptors and map values to the representation enum. The small helpers
// at the top supply the enum, units, a name reader and a target stub.
TDREnum ThreeItems() {
  TDWEnum e = TDWEnum::New();
  e << "a" << "b" << "c";
  return e.CheckIn();
}

// A checked-in units set with a single entry, which is enough for a float to carry units.
TDRUnits Metres() {
  TDWUnits u;
  u << std::make_pair(static_cast<TDBaseUnits>(1), int16_t{1});
  return u.CheckIn();
}

// Reads a descriptor's name, failing the test if GetName reports an error.
std::string NameOf(TD const &td) {
  std::string s;
  EXPECT_EQ(td.GetName(&s), mgNoErr);
  return s;
}

// A target stub that answers only the largest fixed-point word length, 32.
class WordLimit : public ICompilerTargetInfo {
 public:
  int32_t GetLargestFixedPointWordLength() const override { return 32; }
};

TEST(NumericHandles, ConstructorsGiveTheirKindAndCode) {
  TDREnum items = ThreeItems();
  TDRTypedef typedefHandle;
  // An enum or units adds 0x10 to the plain code: UInt8 goes from 0x05 to 0x15 and Float64 from
  // 0x0A to 0x1A. Read handles are read-only and write handles writable. An empty name counts as
  // no name.
  struct Case {
    char const *what;
    TD td;
    TDTypeCode code;
    bool named, hasTypedef, readOnly;
  } const cases[] = {
      {"TDRUInt8 enum and name", TDRUInt8(items, U("mode")), 0x15, true, false, true},
      {"TDRUInt8 name", TDRUInt8(U("mode")), 0x05, true, false, true},
      {"TDRUInt32 enum, name, typedef", TDRUInt32(items, U("m"), typedefHandle), 0x17, true, true, true},
      {"TDWUInt16 enum and name", TDWUInt16(items.CheckOut(), U("w")), 0x16, true, false, false},
      {"TDRInt16 typedef and name", TDRInt16(typedefHandle, U("t")), 0x02, true, true, true},
      {"TDWUInt32 typedef and name", TDWUInt32(TDWTypedef(), U("t")), 0x07, true, true, false},
      {"TDRFloat64 units and name", TDRFloat64(Metres(), U("len")), 0x1A, true, false, true},
      {"TDWFloat32 writable units", TDWFloat32(Metres().CheckOut(), U("len")), 0x19, true, false, false},
      {"TDWFloat64 read units and typedef", TDWFloat64(Metres(), U("len"), typedefHandle), 0x1A, true, true, false},
      {"TDRComplexExt units, name, typedef", TDRComplexExt(Metres(), U("z"), typedefHandle), 0x1E, true, true, true},
      {"TDRInt64 unnamed", TDRInt64(), 0x04, false, false, true},
      {"TDWComplex64 empty name", TDWComplex64(U("")), 0x0C, false, false, false},
  };
  for (auto const &c : cases) {
    ASSERT_FALSE(c.td.IsNull()) << c.what;
    EXPECT_EQ(c.td.GetTypeCode(), c.code) << c.what;
    EXPECT_EQ(c.td.HasName() != 0, c.named) << c.what;
    EXPECT_EQ(c.td.HasTypedef() != 0, c.hasTypedef) << c.what;
    EXPECT_EQ(c.td.GetImpRaw()->IsReadOnlyTD(), c.readOnly) << c.what;
  }
  // Read handles share through the dictionary; unnamed ones are the shared
  // descriptors.
  EXPECT_EQ(TDRFloat64(U("x")), TDRFloat64(U("x")));
  EXPECT_EQ(TDRFloat64(U("")), GetfD());
  EXPECT_EQ(TDRFloat64(), GetfD());
  // The same enum with no name gives the same imp from two separate constructions.
  EXPECT_EQ(TDRUInt8(items, nullptr).GetImpRaw(), TDRUInt8(items, nullptr).GetImpRaw());
}

TEST(NumericHandles, KindChecksCheckInAndCheckOut) {
  TDRUInt8 withEnum(ThreeItems(), U("mode"));
  TDRUInt32 u32;
  // held tells whether the wrapping constructor kept the imp. A wrong kind, ok 0, or a null imp
  // gives a null handle. A third argument of 0 skips the kind check, yet a write handle still
  // refuses a shared read-only imp.
  struct Case {
    char const *what;
    TD td;
    bool held;
  } const cases[] = {
      {"TDRUInt8 of an enum UInt8", TDRUInt8(withEnum.GetImp(), 1), true},
      {"TDRUInt8 of a plain UInt8", TDRUInt8(GetuB().GetImp(), 1), true},
      {"TDRUInt8 with ok 0", TDRUInt8(GetuB().GetImp(), 0), false},
      {"TDRInt32 of a UInt32", TDRInt32(u32.GetImp(), 1), false},
      {"TDRNumeric of a UInt32", TDRNumeric(u32.GetImp(), 1), true},
      {"TDRBasicNumeric of a UInt32", TDRBasicNumeric(u32.GetImp(), 1), true},
      {"TDRNumeric of a Boolean", TDRNumeric(GetBoolTD().GetImp(), 1), false},
      {"TDRNumeric of a Boolean, unchecked", TDRNumeric(GetBoolTD().GetImp(), 1, 0), true},
      {"TDWInt32 of a shared Int32", TDWInt32(GetiL().GetImp(), 1), false},
      {"TDWNumeric of a shared Int32, unchecked", TDWNumeric(GetiL().GetImp(), 1, 0), false},
      {"TDWInt32 of a checked-out Int32", TDWInt32(GetiL().CheckOut().GetImp(), 1), true},
      {"TDRFloat64 of a null imp", TDRFloat64(TDImpPtr(), 1), false},
  };
  for (auto const &c : cases) EXPECT_EQ(!c.td.IsNull(), c.held) << c.what;

  TDRInt32 shared;
  TDWInt32 mine = shared.CheckOut();
  ASSERT_FALSE(mine.IsNull());
  EXPECT_FALSE(mine.GetImpRaw()->IsReadOnlyTD());
  // Clone makes a separate imp. Neither copy was changed, so both check back in to the shared
  // Int32 descriptor.
  TDWInt32 clone = mine.Clone();
  EXPECT_NE(clone.GetImpRaw(), mine.GetImpRaw());
  EXPECT_EQ(mine.CheckIn(), shared);
  EXPECT_EQ(clone.CheckIn(), GetiL());
  // Null handles stay null through CheckOut and CheckIn.
  EXPECT_TRUE(TDRInt32(TDImpPtr(), 1).CheckOut().IsNull());
  EXPECT_TRUE(TDWInt32(TDImpPtr(), 1).CheckIn().IsNull());

  // Re-kinding keeps the name and typedef, drops an enum a float cannot carry.
  TDRBasicNumeric src(withEnum.GetImp(), 1);
  TDRBasicNumeric f64(src, 0x0A);
  ASSERT_FALSE(f64.IsNull());
  EXPECT_EQ(f64.GetTypeCode(), 0x0A);
  EXPECT_EQ(NameOf(f64), "mode");
  EXPECT_EQ(f64.HasEnum(), 0);
  EXPECT_TRUE(f64.GetImpRaw()->IsReadOnlyTD());
  // 0x17 keeps the enum, while 0x20 gives a null handle.
  EXPECT_EQ(TDRBasicNumeric(src, 0x17).GetTypeCode(), 0x17) << "an enum code keeps the enum";
  EXPECT_TRUE(TDRBasicNumeric(src, 0x20).IsNull());
  // Re-kinding from a write handle gives a writable result, here widening UInt8 to 0x03.
  TDWBasicNumeric w(GetuB().CheckOut().GetImp(), 1);
  TDWBasicNumeric wide(w, 0x03);
  EXPECT_EQ(wide.GetTypeCode(), 0x03);
  EXPECT_FALSE(wide.GetImpRaw()->IsReadOnlyTD());
}

TEST(NumericHandles, MembersForwardToTheKindAndNullHandlesAnswerZero) {
  struct Case {
    // Complex kinds report twice the part width as WordLength and the part width as
    // RealPartWordLength. Float kinds report 0 for integer word length and max bit. Only Float64
    // is fractional, and the float and complex ranges span both infinities.
    TDR td;
    uint32_t wl, rwl;
    int16_t iwl, maxBit;
    int32_t isSigned, fractional;
    double min, max;
  } const cases[] = {
      {GetiB(), 8, 8, 8, 7, 1, 0, -128, 127},
      {GetuW(), 16, 16, 16, 15, 0, 0, 0, 65535},
      {GetiL(), 32, 32, 32, 31, 1, 0, -2147483648.0, 2147483647.0},
      {GetuL(), 32, 32, 32, 31, 0, 0, 0, 4294967295.0},
      {GetfD(), 64, 64, 0, 0, 1, 1, -INFINITY, INFINITY},
      {GetcD(), 128, 64, 0, 0, 1, 0, -INFINITY, INFINITY},
      {GetcX(), 256, 128, 0, 0, 1, 0, -INFINITY, INFINITY},
  };
  for (auto const &c : cases) {
    TDRNumeric n(c.td.GetImp(), 1);
    SCOPED_TRACE(c.td.GetTypeCode());
    EXPECT_EQ(n.WordLength(), c.wl);
    EXPECT_EQ(n.RealPartWordLength(), c.rwl);
    EXPECT_EQ(n.IntegerWordLength(), c.iwl);
    EXPECT_EQ(n.MaxBitPos(), c.maxBit);
    EXPECT_EQ(n.MinBitPos(), 0);
    EXPECT_EQ(n.IsSigned(), c.isSigned);
    EXPECT_EQ(n.IsFractional(), c.fractional);
    double lo = 1, hi = -1;
    n.RangeF64(&lo, &hi);
    EXPECT_EQ(lo, c.min);
    EXPECT_EQ(hi, c.max);
    EXPECT_EQ(n.SupportsUnits(), 1);
    // A checked-out copy answers the same word length as the shared descriptor.
    EXPECT_EQ(TDWNumeric(c.td.CheckOut().GetImp(), 1).WordLength(), c.wl);
  }
  // A null handle answers 0, or −1 for the representation index, and sets both RangeF64 outputs to
  // 0.
  TDRNumeric null;
  double lo = 1, hi = 1;
  null.RangeF64(&lo, &hi);
  EXPECT_EQ(lo, 0.0);
  EXPECT_EQ(hi, 0.0);
  EXPECT_EQ(null.WordLength(), 0u);
  EXPECT_EQ(null.IsSigned(), 0);
  EXPECT_EQ(null.MaxBitPos(), 0);
  EXPECT_EQ(null.DecimalDigitsForAutoPrecision(), 0);
  EXPECT_EQ(null.GetNumericRepEnumIndex(), -1);
  EXPECT_FALSE(static_cast<bool>(null.GetUnits()));
  int16_t a = -32768, b = 32767;
  EXPECT_EQ(TDRInt16().CompareData(&a, &b), -65535);
  EXPECT_EQ(null.CompareData(&a, &b), 0);
  double v = 12345;
  EXPECT_EQ(TDRFloat64().MSDecimalDigitPos(&v), 4);
  int32_t i = 7;
  double d = 0;
  // ConvertToNumeric returns 1 on success and 0 when the destination handle is null.
  EXPECT_EQ(TDRInt32().ConvertToNumeric(&i, TDRFloat64(), &d, 0), 1);
  EXPECT_EQ(d, 7.0);
  EXPECT_EQ(TDRInt32().ConvertToNumeric(&i, null, &d, 0), 0);
  EXPECT_EQ(TDRFloat64().ConvertFromNumeric(TDRInt16(), &a, &d, 0), 1);
  EXPECT_EQ(d, -32768.0);
  // Each mutator on a null write handle returns the same nonzero code.
  EXPECT_EQ(TDWNumeric().SetUnits(TDWUnits()), 42);
  EXPECT_EQ(TDWNumeric().RemoveUnits(), 42);
  EXPECT_EQ(TDWBasicNumeric().SetEnum(TDWEnum::New()), 42);
  EXPECT_EQ(TDWBasicNumeric().RemoveEnum(), 42);
}

TEST(NumericHandles, RangesAndDeltaAsFixedPointValues) {
  using vantrix::FXP;
  struct Case {
    // Integer ranges are fixed-point values in the kind's word length and signedness, with a delta
    // of one. Float kinds span the infinities with a delta of zero.
    TDR td;
    FXP min, max, delta;
  } const cases[] = {
      {GetiB(), FXP(int64_t{-128}, 8, 8), FXP(int64_t{127}, 8, 8), vantrix::FXPOne_()},
      {GetiQ(), FXP(INT64_MIN, 64, 64), FXP(INT64_MAX, 64, 64), vantrix::FXPOne_()},
      {GetuB(), FXP(uint64_t{0}, 8, 8, false), FXP(uint64_t{255}, 8, 8, false), vantrix::FXPOne_()},
      {GetuQ(), FXP(uint64_t{0}, 64, 64, false), FXP(~uint64_t{0}, 64, 64, false), vantrix::FXPOne_()},
      {GetfS(), FXP(DNegInfinity()), FXP(DInfinity()), vantrix::FXPZero_()},
      {GetcX(), FXP(DNegInfinity()), FXP(DInfinity()), vantrix::FXPZero_()},
  };
  for (auto const &c : cases) {
    TDRNumeric n(c.td.GetImp(), 1);
    SCOPED_TRACE(c.td.GetTypeCode());
    EXPECT_TRUE(n.RangeMin() == c.min);
    EXPECT_TRUE(n.RangeMax() == c.max);
    EXPECT_TRUE(n.Delta() == c.delta);
    EXPECT_EQ(n.RangeMin().wl(), c.min.wl());
    EXPECT_EQ(n.RangeMax().isSigned(), c.max.isSigned());
  }
  EXPECT_TRUE(TDRNumeric().RangeMin() == vantrix::FXPZero_());
}

TEST(NumericHandles, EnumsUnitsAndIntPtrTThroughWriteHandles) {
  TDWUInt16 w;
  // Setting an enum raises UInt16 from 0x06 to 0x16, and removing it lowers the code again. A
  // float refuses an enum with 1.
  EXPECT_EQ(w.SetEnum(ThreeItems().CheckOut()), 0);
  EXPECT_EQ(w.GetTypeCode(), 0x16);
  EXPECT_EQ(w.GetEnum().GetNumStrings(), 3u);
  EXPECT_EQ(w.RemoveEnum(), 0);
  EXPECT_EQ(w.GetTypeCode(), 0x06);
  TDWFloat64 f;
  EXPECT_EQ(f.SetEnum(ThreeItems().CheckOut()), 1) << "a float cannot carry an enum";
  EXPECT_EQ(f.SetUnits(Metres().CheckOut()), 0);
  EXPECT_EQ(f.GetTypeCode(), 0x1A);
  EXPECT_EQ(f.CheckIn().GetUnits().GetNumUnits(), 1u);
  EXPECT_EQ(f.RemoveUnits(), 0);
  EXPECT_EQ(f.GetTypeCode(), 0x0A);

  // Only the 64-bit integer kinds keep the pointer-sized mark, and they keep it through CheckIn.
  // ClearIntPtrT resets it in every row.
  struct Case {
    TDW td;
    int32_t after;
  } const cases[] = {{TDWInt64(), 1}, {TDWUInt64(), 1}, {TDWInt32(), 0}, {TDWFloat64(), 0}};
  for (auto const &c : cases) {
    TDWNumeric n(c.td.GetImp(), 1);
    n.SetIntPtrT();
    EXPECT_EQ(n.IsIntPtrT(), c.after) << c.td.GetTypeCode();
    EXPECT_EQ(TDRNumeric(n.CheckIn().GetImp(), 1).IsIntPtrT(), c.after);
    n.ClearIntPtrT();
    EXPECT_EQ(n.IsIntPtrT(), 0);
  }
}

TEST(NumericHandles, AttributeCopies) {
  TDWTypedef typedefHandle;
  TDWUInt8 src(ThreeItems().CheckOut(), U("src"), typedefHandle);
  EXPECT_EQ(src.SetNoSelectMask(1), mgNoErr);
  TDR source = src.CheckIn();
  struct Case {
    // Flag 0x1 copies the name, the no-select mark and the enum, skipping the enum for a float.
    // Flag 0x2 copies the typedef. With no flags nothing changes and the answer is 0.
    char const *what;
    TDW dst;
    uint32_t flags;
    int32_t answer;
    TDTypeCode code;
    char const *name;
    bool noSelect, typedefTaken;
  } const cases[] = {
      {"UInt32: name, mark and enum", TDWUInt32(U("dst")), 0x1, 1, 0x17, "src", true, false},
      {"Float64: no enum on a float", TDWFloat64(U("dst")), 0x1, 1, 0x0A, "src", true, false},
      {"typedef only", TDWInt32(U("dst")), 0x2, 1, 0x03, "dst", false, true},
      {"both", TDWUInt16(U("dst")), 0x3, 1, 0x16, "src", true, true},
      {"no flags", TDWUInt32(U("dst")), 0x0, 0, 0x07, "dst", false, false},
  };
  for (auto const &c : cases) {
    TDWNumeric n(c.dst.GetImp(), 1);
    EXPECT_EQ(n.CopyAttributes(source, c.flags), c.answer) << c.what;
    EXPECT_EQ(n.GetTypeCode(), c.code) << c.what;
    EXPECT_EQ(NameOf(n), c.name) << c.what;
    EXPECT_EQ(n.IsNoSelectTD() != 0, c.noSelect) << c.what;
    EXPECT_EQ(n.HasTypedef() != 0, c.typedefTaken) << c.what;
    // The copied name is the source's own name imp, not a copy of it.
    if (c.flags & 0x1) {
      EXPECT_EQ(n.GetImpRaw()->GetNameImp().get(), source.GetImpRaw()->GetNameImp().get())
          << c.what << ": shared by pointer";
    }
  }
  // What the source lacks stays; a non-numeric source or a null one does
  // nothing.
  TDWUInt8 keeps(ThreeItems().CheckOut(), U("keep"));
  // The answer is 1 even though the plain UInt8 source supplies nothing, so the enum and the name
  // "keep" remain.
  EXPECT_EQ(TDWNumeric(keeps.GetImp(), 1).CopyAttributes(GetuB(), 0x3), 1);
  EXPECT_EQ(keeps.GetTypeCode(), 0x15);
  EXPECT_EQ(NameOf(keeps), "keep");
  EXPECT_EQ(TDWNumeric(keeps.GetImp(), 1).CopyAttributes(GetBoolTD(), 0x3), 0);
  EXPECT_EQ(TDWNumeric(keeps.GetImp(), 1).CopyAttributes(TDR(), 0x3), 0);
  EXPECT_EQ(TDWNumeric().CopyAttributes(source, 0x3), 0);
}

TEST(NumericHandles, AttributesFromDataAndTheRepresentationEnum) {
  WordLimit target;
  TDWFloat64 f;
  double v = 3;
  // Returns 1 for a numeric source with null data. A null source, a null handle, or Float64 data
  // all give 0, and the kind stays Float64.
  EXPECT_EQ(f.SetNumericAttributesFromData(&target, GetiL(), nullptr), 1);
  EXPECT_EQ(f.SetNumericAttributesFromData(&target, TDR(), &v), 0);
  EXPECT_EQ(TDWNumeric().SetNumericAttributesFromData(&target, GetiL(), &v), 0);
  EXPECT_EQ(f.SetNumericAttributesFromData(&target, GetfD(), &v), 0);
  EXPECT_EQ(f.GetTypeCode(), 0x0A);

  DebugCapture capture;
  TDRUInt8 enumerated(ThreeItems(), nullptr);
  int16_t out = -1;
  // A descriptor carrying an enum maps to index 8. Float64 maps to 1.
  enumerated.GetRepresentationEnumValue(GetiW(), &out);
  EXPECT_EQ(out, 8);
  out = -1;
  TDRFloat64().GetRepresentationEnumValue(GetiW(), &out);
  EXPECT_EQ(out, 1);
  out = -1;
  // A non-numeric output leaves out at −1 and logs. A non-numeric source wrapped without the kind
  // check logs a different message.
  enumerated.GetRepresentationEnumValue(GetBoolTD(), &out);
  EXPECT_EQ(out, -1);
  EXPECT_TRUE(capture.Contains(3, "Output of numeric representation must be a numeric"));
  TDRNumeric(GetBoolTD().GetImp(), 1, 0).GetRepresentationEnumValue(GetiW(), &out);
  EXPECT_EQ(out, -1);
  EXPECT_TRUE(capture.Contains(3, "Invalid numeric representation"));

  // The handle form is named "Numeric Representation" and is shared between calls. It maps index
  // 14 to 0x5F and index 15 to 0.
  TDRNumeric rep = TDRNumeric::BuildRepresentationEnum();
  ASSERT_FALSE(rep.IsNull());
  EXPECT_EQ(rep.GetTypeCode(), 0x17);
  EXPECT_EQ(NameOf(rep), "Numeric Representation");
  EXPECT_EQ(TDRNumeric::BuildRepresentationEnum(), rep);
  EXPECT_EQ(TDRNumeric::GetTCForNumericRepEnumIndex(14), 0x5F);
  EXPECT_EQ(TDRNumeric::GetTCForNumericRepEnumIndex(15), 0);
}

}  // namespace
