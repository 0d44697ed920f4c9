// Descriptor comparison (options and difference bits), sort order, and the
// names, typedefs and flags a writable descriptor carries.
#include <gtest/gtest.h>

#include <string>

#include "vantrix/descriptor/TD.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/Shorthand.h"

namespace {

// Appends each element at the current end, so the order is kept; failed inserts only fail the
// test.
QualifiedName CompareQ(std::initializer_list<const char *> elements) {
  QualifiedName q;
  for (const char *e : elements) EXPECT_EQ(q.Insert(e, q.NumElts()), mgNoErr);
  return q;
}

// Builds a checked-in Boolean descriptor carrying `name` and a typedef whose qualified name is
// "lib" then `file`, with the given stamp. The cases vary the file or the stamp one at a time.
TDR Typedefd(const char *name, const char *file, int32_t stamp) {
  TDWBoolean w(U(name));
  EXPECT_EQ(w.SetTypedef(TDWTypedef(CompareQ({"lib", file}), stamp)), mgNoErr);
  return w.CheckIn();
}

// Sets the flags on the raw implementation before check-in, so any bit pattern can be tried
// without the handle's flag setters.
TDR Flagged(const char *name, uint32_t flags) {
  TDWBoolean w(U(name));
  w.GetImpRaw()->SetFlags(flags);
  return w.CheckIn();
}

// Each case gives two descriptors, an options word and the expected difference bits. A negative
// options value marks a pair that must compare equal under every option tried in the loop.
TEST(CmpTD, OptionsAndDifferenceBits) {
  using namespace CmpTDOption;
  TDR plainA = TDRBoolean(U("a")), plainB = TDRBoolean(U("b")), unnamed = TDRBoolean();
  TDR typedefA = Typedefd("a", "x.ctl", 1), typedefOther = Typedefd("a", "y.ctl", 1),
      typedefStamp = Typedefd("a", "x.ctl", 2);
  // With both the type-difference and the ignore option for typedefs, the result is the
  // type-difference bit 0x100 rather than 0.
  struct Case {
    const char *what;
    TDR a, b;
    int32_t options;
    int32_t result;
  } const cases[] = {
      {"same imp", plainA, plainA, -1, 0},
      {"null against a descriptor", GNullTD(), plainA, 0, 0x100},
      {"other kind", GetBoolTD(), GetVoidTD(), 0, 0x100},
      {"names ignored by default", plainA, plainB, 0, 0},
      {"names compared", plainA, plainB, kNames, 0x8000},
      {"name against none", plainA, unnamed, kNames, 0x8000},
      {"name presence under 0x40", plainA, unnamed, kFlagsCodesAndNamePresence, 0x100},
      {"typedef against none", typedefA, plainA, 0, 0x0001},
      {"typedef as 0x20", typedefA, plainA, kTypedefAsBit20, 0x0020},
      {"typedef as type difference", typedefA, plainA, kTypedefIsTypeDifference, 0x0100},
      {"typedef not reported", typedefA, plainA, kIgnoreTypedefDifference, 0},
      {"0x4 wins over 0x8", typedefA, plainA, kTypedefIsTypeDifference | kIgnoreTypedefDifference, 0x0100},
      {"typedefs disregarded", typedefA, plainA, kDisregardTypedefs, 0},
      {"typedef files differ", typedefA, typedefOther, 0, 0x0001},
      {"typedef stamps differ", typedefA, typedefStamp, 0, 0x0001},
      {"stamps ignored", typedefA, typedefStamp, kTypedefIgnoreTimeStamp, 0},
      {"flags ignored by default", Flagged("f", TDFlags::kNoSelect), Flagged("f", 0), 0, 0},
      {"flags under 0x40", Flagged("f", TDFlags::kNoSelect), Flagged("f", 0), kFlagsCodesAndNamePresence, 0x100},
      {"ephemeral ignored with 0x2 on both", Flagged("f", 6), Flagged("f", 2), kFlagsCodesAndNamePresence, 0},
      {"generic must agree", Flagged("g", TDFlags::kGeneric), Flagged("g", 0), kGenericMustAgree, 0x100},
      {"ephemeral must agree", Flagged("e", TDFlags::kEphemeral), Flagged("e", 0), kEphemeralMustAgree, 0x100},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    // The same object must answer 0 under no options, under each single option bit listed, and
    // under no other setting.
    if (c.options < 0) {
      for (int32_t options : {0, 1, 2, 4, 8, 0x40, 0x400, 0x40000, 0x08000000, 0x10000000})
        EXPECT_EQ(c.a.CmpTD(c.b, options), 0);
      continue;
    }
    EXPECT_EQ(c.a.CmpTD(c.b, c.options), c.result);
  }
}

// Sort order puts the null descriptor before void, a higher type code later, unnamed before named,
// names alphabetically and the lower typedef stamp first.
TEST(CmpTD, SortOrderAndLosslessConversion) {
  EXPECT_LT(GNullTD().CompareForSorting(GetVoidTD()), 0);
  EXPECT_GT(GetVoidTD().CompareForSorting(GNullTD()), 0);
  EXPECT_GT(GetBoolTD().CompareForSorting(GetVoidTD()), 0);  // 0x21 after 0x00
  EXPECT_LT(TDRBoolean().CompareForSorting(TDRBoolean(U("n"))), 0);
  EXPECT_LT(TDRBoolean(U("a")).CompareForSorting(TDRBoolean(U("b"))), 0);
  EXPECT_LT(Typedefd("a", "x", 1).CompareForSorting(Typedefd("a", "x", 3)), 0);
  EXPECT_EQ(GetBoolTD().CompareForSorting(GetBoolTD()), 0);
  // A named Boolean converts to the plain Boolean without loss. Copy comparison also ignores the
  // name and reports 0x100 only when the kinds differ.
  EXPECT_TRUE(TDRBoolean(U("a")).ConversionIsLossless(GetBoolTD()));
  EXPECT_FALSE(GetBoolTD().ConversionIsLossless(GetVoidTD()));
  EXPECT_FALSE(GetBoolTD().ConversionIsLossless(GNullTD()));
  EXPECT_EQ(GetBoolTD().CompareTDForCopy(TDRBoolean(U("x"))), 0);
  EXPECT_EQ(GetBoolTD().CompareTDForCopy(GetVoidTD()), 0x100);
}

TEST(NamesAndFlags, SettersOnWritableHandles) {
  TDWBoolean w(U("first"));
  std::string name;
  EXPECT_EQ(w.GetName(&name), 0);
  EXPECT_EQ(name, "first");
  EXPECT_EQ(w.SetName(std::string("second")), 0);
  TDR second = w.CheckIn();
  // The new name's Pascal length is 6. The checked-in descriptor equals one freshly built from
  // "second" and not one built from "first", so equality follows the current name.
  EXPECT_EQ(second.GetNamePStr()[0], 6);
  EXPECT_NE(second, TDRBoolean(U("first")));
  EXPECT_EQ(second, TDRBoolean(U("second")));

  // Setting an empty name removes the name: HasName answers 0, and GetName then leaves the
  // caller's string as it was instead of clearing it.
  EXPECT_EQ(w.SetName(std::string()), 0);
  EXPECT_EQ(w.HasName(), 0);
  EXPECT_EQ(w.GetNamePStr()[0], 0);
  name = "unchanged";
  EXPECT_EQ(w.GetName(&name), 0);
  EXPECT_EQ(name, "unchanged");
  EXPECT_EQ(w.SetNamePStr(U("\x03" "abc")), 0);
  EXPECT_EQ(w.CheckIn(), TDRBoolean(U("abc")));

  // Setting the no-select mask changes the descriptor's hash, and IsNoSelectTD answers the flag
  // bit 0x0008 rather than 1.
  int32_t hash = w.GetHashValue();
  EXPECT_EQ(w.SetNoSelectMask(1), 0);
  EXPECT_EQ(w.IsNoSelectTD(), 0x0008);
  EXPECT_NE(w.GetHashValue(), hash);
  EXPECT_EQ(w.SetGenericness(1), 0);
  EXPECT_EQ(w.IsGeneric(), 1);

  // Setters and GetName on a null writable handle answer mgGenericErr, while GetNamePStr still
  // gives an empty Pascal string.
  TDW null;
  EXPECT_EQ(null.SetName(U("x")), mgGenericErr);
  EXPECT_EQ(null.SetNoSelectMask(1), mgGenericErr);
  EXPECT_EQ(null.RemoveTypedef(), mgGenericErr);
  EXPECT_EQ(null.GetName(&name), mgGenericErr);
  EXPECT_EQ(null.GetNamePStr()[0], 0);
  // On the plain Boolean, SetConstantness(1) returns a descriptor equal to the one it was called
  // on.
  EXPECT_EQ(GetBoolTD().SetConstantness(1), GetBoolTD());
}

// After a descriptor takes a dictionary name, renaming it must not rewrite that name in place. The
// shared text keeps length 6, and the dictionary still maps "shared" to the same object.
TEST(NamesAndFlags, ASharedNameIsNeverRewrittenInPlace) {
  TDRName shared(U("shared"));
  TDWBoolean w;
  EXPECT_EQ(w.SetName(TDWName(shared.GetImp())), mgNoErr);
  EXPECT_EQ(w.SetName(U("mine")), 0);
  EXPECT_EQ(shared.GetNamePStr()[0], 6);
  EXPECT_EQ(TDRName(U("shared")).GetImp().get(), shared.GetImp().get());
  std::string name;
  EXPECT_EQ(w.GetName(&name), mgNoErr);
  EXPECT_EQ(name, "mine");
}

// Equal name, file and stamp give equal descriptors. Removing the typedef from a checked-out copy
// leaves a descriptor equal to the plain named Boolean.
TEST(NamesAndFlags, TypedefsAreSharedAndReadBack) {
  TDR td = Typedefd("n", "file.ctl", 9);
  EXPECT_EQ(td.HasTypedef(), 1);
  EXPECT_EQ(td.GetTypedef().GetVIName().GetFileName(), "file.ctl");
  EXPECT_EQ(Typedefd("n", "file.ctl", 9), td);
  TDW w = td.CheckOut();
  EXPECT_EQ(w.RemoveTypedef(), 0);
  EXPECT_EQ(w.CheckIn(), TDRBoolean(U("n")));
}

}  // namespace
