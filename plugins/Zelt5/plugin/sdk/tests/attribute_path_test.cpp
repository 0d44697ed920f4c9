/*
 * Tests ToAttributePath and the query result column against a small fake host model built in the
 * fixture. A path is resolved from a start entity token by token: empty tokens between dots are
 * skipped, each name is looked up on the current entity and its subtypes, and a reference
 * attribute moves the walk on to its target entity. The tests check validity, length, the entity
 * reached, stepping with Next, rebuilt path texts and relative paths between two paths. The
 * ResultColumn tests bind the test allocator first and fail at teardown if any buffer is still
 * live, so every column must be destroyed inside its test.
 */
#include <gtest/gtest.h>

#include "plugins/Zelt5/plugin/sdk/AttributePathDa.h"
#include "plugins/Zelt5/plugin/tests/test_host.h"

namespace {

using DcPluginLib::ToAttributePath;
using qor::kelp::StringBase;
using zelt5_test::FakeAttribute;
using zelt5_test::FakeEntity;

// Test --x--> Meas (inverse w), Meas --w--> Test (inverse x); Meas has the
// plain attributes y and z; Base has a subtype Sub whose subtype Deep holds
// "deep", and Sub holds "only".
class AttributePath : public ::testing::Test {
 protected:
  // Wires x and w as mutual inverses between Test and Meas and links the subtype chain Test, Base,
  // Sub, Deep, so names held only by Sub or Deep resolve from Test.
  AttributePath() {
    x_.target = &meas_;
    x_.inverse = &w_;
    w_.target = &test_;
    w_.inverse = &x_;
    base_.subtypes.push_back(&sub_);
    sub_.subtypes.push_back(&deep_);
    test_.subtypes.push_back(&base_);
  }
  // Copies the text so it can be compared with char16_t literals in EXPECT_EQ.
  static std::u16string Text(const StringBase &s) { return std::u16string(s.CStr()); }
  // The ASCII text for failure messages.
  static std::string N(const char16_t *s) { return std::string(s, s + std::char_traits<char16_t>::length(s)); }

  // Members are initialized in declaration order, so the entities exist before the attributes that
  // take their addresses as owners.
  FakeEntity test_{u"Test"};
  FakeEntity meas_{u"Meas"};
  FakeEntity base_{u"Base"};
  FakeEntity sub_{u"Sub", &base_};
  FakeEntity deep_{u"Deep", &sub_};
  // x, w and u get a fourth argument of 9; x and w are the pair wired as references, and u only
  // gets a target inside the Texts test.
  FakeAttribute x_{&test_, u"x", u"bx", 9};
  FakeAttribute name_{&test_, u"name", u"bname"};
  FakeAttribute y_{&meas_, u"y", u"by"};
  FakeAttribute z_{&meas_, u"z", u"bz"};
  FakeAttribute w_{&meas_, u"w", u"bw", 9};
  FakeAttribute v_{&test_, u"v", u"bv"};
  FakeAttribute u_{&test_, u"u", u"bu", 9};
  FakeAttribute only_{&sub_, u"only", u"bonly"};
  FakeAttribute deepAttr_{&deep_, u"deep", u"bdeep"};
};

TEST_F(AttributePath, ResolvesStepsAndSkipsEmptyTokens) {
  struct Case {
    const char16_t *text;
    uint32_t length;
    DataCache::IEntityDa *lastEntity;
  };
  // Traces: "..x..y." skips its empty tokens and resolves like "x.y" with 2 steps; "name.y" fails
  // because name has no target, so y is looked up nowhere; "x.w.x.z" goes Test, Meas, Test, Meas
  // in 4 steps; "" and "..." have no tokens and are invalid.
  const Case cases[] = {
      {u"x.y", 2, &meas_},   {u"..x..y.", 2, &meas_}, {u"name", 1, &test_},     {u"only", 1, &sub_},
      {u"deep", 1, &deep_},  {u"name.y", 0, nullptr}, {u"x.missing", 0, nullptr}, {u"", 0, nullptr},
      {u"...", 0, nullptr},  {u"x.w.x.z", 4, &meas_},
  };
  for (const Case &c : cases) {
    ToAttributePath path(&test_, StringBase(c.text));
    // A path is valid exactly when it resolved at least one step.
    EXPECT_EQ(c.length != 0, path.IsValid()) << N(c.text);
    EXPECT_EQ(c.length, path.Length()) << N(c.text);
    EXPECT_EQ(c.lastEntity, path.LastEntity()) << N(c.text);
  }
  // Without a start entity nothing resolves: the path is invalid, has no last attribute and cannot
  // step.
  ToAttributePath none(nullptr, StringBase(u"x"));
  EXPECT_FALSE(none.IsValid());
  EXPECT_EQ(nullptr, none.LastAttribute());
  EXPECT_FALSE(none.Next());
}

TEST_F(AttributePath, SubtypeCycleInTheHostModelEndsTheSearch) {
  meas_.subtypes.push_back(&meas_);  // a broken host model: its own subtype
  // The search for a name Meas lacks must stop despite the self-listed subtype, and a name Meas
  // does hold is still found.
  ToAttributePath path(&meas_, StringBase(u"absent"));
  EXPECT_FALSE(path.IsValid());
  ToAttributePath found(&meas_, StringBase(u"y"));
  EXPECT_TRUE(found.IsValid());
}

TEST_F(AttributePath, StepsAdvanceWithNext) {
  ToAttributePath path(&test_, StringBase(u"x.z"));
  // Before the first Next there is no current attribute and the index is 0; each Next makes the
  // next step current, so the index of step one is 1.
  EXPECT_EQ(nullptr, path.CurrentAttribute());
  EXPECT_EQ(0u, path.CurrentAttributeIndex());
  EXPECT_TRUE(path.Next());
  EXPECT_EQ(&x_, path.CurrentAttribute());
  EXPECT_EQ(1u, path.CurrentAttributeIndex());
  EXPECT_TRUE(path.Next());
  EXPECT_EQ(&z_, path.CurrentAttribute());
  EXPECT_EQ(&meas_, path.CurrentEntity());
  // After the last step IsAtEnd holds and a further Next returns false.
  EXPECT_TRUE(path.IsAtEnd());
  EXPECT_FALSE(path.Next());
  // Reset moves the cursor back to 0 but leaves the resolved steps, so the last index still equals
  // the length 2.
  path.Reset();
  EXPECT_EQ(0u, path.Position());
  EXPECT_EQ(2u, path.LastAttributeIndex());
}

TEST_F(AttributePath, Texts) {
  ToAttributePath path(&test_, StringBase(u"x.w.x.y"));
  StringBase out(u"stale");
  // GetPathText overwrites the output rather than appending, so "stale" is gone; the base texts
  // use each attribute's second name.
  EXPECT_EQ(0, path.GetPathText(out));
  EXPECT_EQ(u"x.w.x.y", Text(out));
  EXPECT_EQ(0, path.GetBasePathText(out));
  EXPECT_EQ(u"bx.bw.bx.by", Text(out));
  out = u"pre:";
  // The range is zero-based and half-open and appends to the output: steps 1 to 3 of x,w,x,y are w
  // and x, giving "pre:w.x". An empty range appends nothing; a reversed range or an end past the
  // length 4 returns 21.
  EXPECT_EQ(0, path.GetPathTextRange(1, 3, out));
  EXPECT_EQ(u"pre:w.x", Text(out));
  EXPECT_EQ(0, path.GetPathTextRange(2, 2, out));
  EXPECT_EQ(u"pre:w.x", Text(out));
  EXPECT_EQ(21, path.GetPathTextRange(3, 2, out));
  EXPECT_EQ(21, path.GetPathTextRange(0, 5, out));
  // The inverse walks back from the last entity: the trailing plain step y is dropped and the
  // references x,w,x are taken in reverse, each replaced by its inverse, giving w.x.w.
  EXPECT_EQ(0, path.GetInversePathText(out));
  EXPECT_EQ(u"w.x.w", Text(out));
  EXPECT_EQ(0, path.GetInverseBasePathText(out));
  EXPECT_EQ(u"bw.bx.bw", Text(out));
  ToAttributePath invalid(&test_, StringBase(u"nothing"));
  out = u"x";
  // On an unresolved path the range call returns 21 and leaves the output empty rather than
  // holding "x".
  EXPECT_EQ(21, invalid.GetPathTextRange(0, 0, out));
  EXPECT_EQ(u"", Text(out));
  u_.target = &meas_;  // a reference without an inverse attribute
  ToAttributePath noInverse(&test_, StringBase(u"u.y"));
  // u has a target but no inverse, so the inverse text cannot be built and the call returns 21.
  EXPECT_EQ(21, noInverse.GetInversePathText(out));
}

TEST_F(AttributePath, RelativePaths) {
  struct Case {
    const char16_t *a;
    const char16_t *t;
    int32_t result;
    const char16_t *out;
    bool viaStart;
  };
  // Traces: "x.y" to "x.z" share the step x, leaving "z"; "x.y" to "v" shares nothing, so the path
  // goes back by the inverse w to Test and then v, via the start; equal paths leave the output
  // untouched; "x.w.name" to "x.w.x.z" share x.w, leaving "x.z"; an unresolvable target returns 22
  // and an unresolved source 21, both leaving the output unchanged.
  const Case cases[] = {
      {u"x.y", u"x.z", 0, u"z", false},
      {u"x.y", u"v", 0, u"w.v", true},
      {u"x.y", u"x.y", 0, u"unchanged", false},
      {u"x.w.name", u"x.w.x.z", 0, u"x.z", false},
      {u"x.y", u"missing", 22, u"unchanged", false},
      {u"nothing", u"x", 21, u"unchanged", false},
  };
  for (const Case &c : cases) {
    ToAttributePath a(&test_, StringBase(c.a));
    StringBase out(u"unchanged");
    EXPECT_EQ(c.result, a.GetRelativePath(StringBase(c.t), out)) << N(c.a);
    EXPECT_EQ(std::u16string(c.out), Text(out)) << N(c.a);
    EXPECT_EQ(c.viaStart, a.IsRelativeViaStart()) << N(c.a);
  }
  ToAttributePath a(&test_, StringBase(u"x.y"));
  StringBase out;
  // The same relative walk in base names: back from Meas by bw, then bu on Test.
  EXPECT_EQ(0, a.GetRelativeBasePath(StringBase(u"u"), out));
  EXPECT_EQ(u"bw.bu", Text(out));
}

class ResultColumn : public ::testing::Test {
 protected:
  // Column storage is allocated through the host allocator, so it must be bound before any write.
  void SetUp() override { zelt5_test::BindTestAllocator(); }
  // Every column, copy and swapped column must be freed by now; a leaked buffer fails the test
  // here.
  void TearDown() override { EXPECT_EQ(0, zelt5_test::LiveBuffers()); }
};

TEST_F(ResultColumn, WriteValuesGrowsValuesAndFlags) {
  DataCache::ToQueryResultColumnDa column(StringBase(u"x.y"), 1);
  int32_t values[5] = {1, 2, 3, 4, 5};
  // Writing at index 3 into an empty column returns 14 and creates no flags.
  EXPECT_EQ(14, column.WriteValues(3, 2, DataCache::eI32Da, values));
  EXPECT_EQ(0u, column.Flags().Size());
  column.Flags().Resize(2, 0);
  // Writing 5 values from 0 grows the 2 preset flags to 5, and every flag, old or new, reads 15.
  EXPECT_EQ(0, column.WriteValues(0, 5, DataCache::eI32Da, values));
  ASSERT_EQ(5u, column.Flags().Size());
  for (uint16_t flag : column.Flags()) EXPECT_EQ(15, flag);
  EXPECT_EQ(5, column.Values().GetLong(4));
  // A zero count at the current end succeeds; a value of another type than the column's I32 is
  // refused with 23, while one more I32 at index 5 appends and grows the flags to 6.
  EXPECT_EQ(0, column.WriteValues(5, 0, DataCache::eI32Da, values));
  double other = 1;
  EXPECT_EQ(23, column.WriteValues(5, 1, DataCache::eF64Da, &other));
  EXPECT_EQ(0, column.WriteValues(5, 1, DataCache::eI32Da, values));
  EXPECT_EQ(6u, column.Flags().Size());
  // A negative count is refused with 21.
  EXPECT_EQ(21, column.WriteValues(0, -1, DataCache::eI32Da, values));
  values[0] = 99;  // the caller's array was copied, not kept
  EXPECT_EQ(1, column.Values().GetLong(0));
  // The copy owns its own values, and Swap moves them into the empty column; Aggregate returns the
  // 1 given at construction.
  DataCache::ToQueryResultColumnDa copy(column);
  DataCache::ToQueryResultColumnDa swapped;
  swapped.Swap(copy);
  EXPECT_EQ(6, swapped.Values().Count());
  EXPECT_EQ(1u, swapped.Aggregate());
}

}  // namespace
