// Walks over descriptor trees: skip, stop and replacement answers, the
// handle forms, the queries built on the walk, auto-indexing and the
// handle's debug print.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "fundo/debug/DebugStream.h"
#include "testing/support/DebugCapture.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/data/TDTraverse.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/tests/Shorthand.h"

namespace {

// Stand-ins for kinds of later steps: a variant and a refnum whose element
// type is not data.
class VariantLikeImp : public TDImp {
 public:
  // Type code 0x53 with 8 data bytes; IsVxVariant answering 1 is what the variant queries test
  // for.
  TDTypeCode GetTypeCode() const override { return 0x53; }
  TDImpPtr NewEmptyImp() const override { return TDImpPtr(new (std::nothrow) VariantLikeImp); }
  int32_t DataSizeCore(ITargetPlatformAlignment *) const override { return 8; }
  int32_t IsVxVariant() const override { return 1; }
};
// A single-element container that answers IsRefnum, so a variant placed inside it sits under a
// refnum.
class RefnumLikeImp : public TDSingleContainerImp {
 public:
  explicit RefnumLikeImp(TDImpPtr const &element = TDImpPtr())
      : TDSingleContainerImp(element, TDNameImpPtr(), TDTypedefImpPtr()) {}
  TDTypeCode GetTypeCode() const override { return 0x70; }
  TDImpPtr NewEmptyImp() const override { return TDImpPtr(new (std::nothrow) RefnumLikeImp); }
  int32_t DataSizeCore(ITargetPlatformAlignment *) const override { return 4; }
  int32_t IsRefnum() const override { return 1; }
};

// Each implementation is wrapped in a writable handle and checked in, which yields a shared read
// handle.
TDR Variant() { return TDW(TDImpPtr(new VariantLikeImp), 1).CheckIn(); }
TDR RefnumOf(TDR const &element) { return TDW(TDImpPtr(new RefnumLikeImp(element.GetImp())), 1).CheckIn(); }

// An unnamed cluster with the elements appended in the given order; a failed append is reported
// but the cluster is still returned.
TDR ClusterOf(std::vector<TD> const &elements) {
  TDWCluster c(nullptr);
  for (TD const &e : elements) EXPECT_EQ(c.AppendEltTD(e), mgNoErr);
  return c.CheckIn();
}

TEST(Traverse, QueriesOverTheTree) {
  TDR variant = Variant();
  TDWArray typed(GetiL(), {V});
  // A default TDWTypedef gives a typedef without a path, which is why that case answers typedefs 1
  // and pathized 0.
  ASSERT_EQ(typed.SetTypedef(TDWTypedef()), 0);
  struct Case {
    char const *what;
    TDR td;
    int32_t boolean, typedefs, variantData, pathized;
  } const cases[] = {
      {"numeric", GetiL(), 0, 0, 0, 1},
      {"cluster with a Boolean deep inside", ClusterOf({GetiL(), ClusterOf({GetBoolTD()})}), 1, 0, 0, 1},
      {"cluster holding a variant", ClusterOf({GetiL(), variant}), 0, 0, 1, 1},
      {"refnum of a variant", RefnumOf(variant), 0, 0, 0, 1},
      {"array with a typedef without a path", ClusterOf({typed.CheckIn()}), 0, 1, 0, 0},
      {"null", TDR(), 0, 0, 0, 0},
  };
  // The variant counts as data inside a cluster but not under the refnum; a null descriptor
  // answers 0 to every query.
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.td.ContainsBooleanTD(), c.boolean);
    EXPECT_EQ(c.td.ContainsTypedef(), c.typedefs);
    EXPECT_EQ(c.td.ContainsVariantAsData(), c.variantData);
    EXPECT_EQ(c.td.TypedefsPathized(), c.pathized);
    EXPECT_FALSE(c.td.HoldsContextRecursive());
    EXPECT_TRUE(c.td.ContextMatchesRecursive(nullptr));
  }
  // ContainsVariantOrClassInstance draws the same line between a cluster and a refnum.
  EXPECT_TRUE(ContainsVariantOrClassInstance(ClusterOf({variant}).GetImpRaw()));
  EXPECT_FALSE(ContainsVariantOrClassInstance(RefnumOf(variant).GetImpRaw()));
}

struct Seen {
  std::vector<TDTypeCode> codes;
  std::vector<bool> nullHandles;
};

TEST(Traverse, HandleWalksAndReplacements) {
  // A read walk hands out checked-in parts; a skip at the root visits no element.
  TDR tree = ClusterOf({GetiB(), ClusterOf({GetiW()}), GetfD()});
  Seen seen;
  auto record = [](TDR const &part, void *data) {
    auto *s = static_cast<Seen *>(data);
    s->codes.push_back(part.GetTypeCode());
    s->nullHandles.push_back(part.IsNull());
    return kTraverseContinue;
  };
  // The walk is pre-order: outer cluster 0x50, Int8 0x01, inner cluster 0x50, Int16 0x02, Float64
  // 0x0A.
  EXPECT_EQ(tree.TraverseTDR(record, &seen, &TDRShouldRecurse_Always), 0);
  EXPECT_EQ(seen.codes, (std::vector<TDTypeCode>{0x50, 0x01, 0x50, 0x02, 0x0A}));
  EXPECT_EQ(seen.nullHandles, std::vector<bool>(5, false));
  Seen skipped;
  auto skipRoot = [](TDR const &part, void *data) {
    static_cast<Seen *>(data)->codes.push_back(part.GetTypeCode());
    return kTraverseSkip;
  };
  // Skip at the root stops descent before any child is visited, even with no recurse predicate.
  EXPECT_EQ(tree.TraverseTDR(skipRoot, &skipped, nullptr), 0);
  EXPECT_EQ(skipped.codes, (std::vector<TDTypeCode>{0x50}));

  // A write walk replaces every Int16 by a Float64, inside nested parts too.
  TDW work = tree.CheckOut();
  // The callback replaces the part in place and sets `*replaced`.
  auto widen = [](TDW &part, void *, bool *replaced) {
    if (part.GetTypeCode() == 0x02) {
      part = GetfD().CheckOut();
      *replaced = true;
    }
    return kTraverseContinue;
  };
  // The always-recurse predicate is needed to reach the Int16 inside the nested cluster.
  EXPECT_EQ(work.TraverseTDW(widen, nullptr, &TDWShouldRecurse_Always), 0);
  EXPECT_EQ(work.CheckIn(), ClusterOf({GetiB(), ClusterOf({GetfD()}), GetfD()}));

  // Replacing the top part changes the handle.
  TDW top = GetiW().CheckOut();
  // With no predicate only the root is visited, but replacing the root changes `top` itself to a
  // Float64.
  EXPECT_EQ(top.TraverseTDW(widen, nullptr, nullptr), 0);
  EXPECT_EQ(top.GetTypeCode(), 0x0A);
  // A stop answer ends the walk with it.
  auto stopAtDouble = [](TDR const &part, void *) {
    // An answer that is neither continue nor skip ends the walk, and TraverseTDR returns that
    // value.
    return part.GetTypeCode() == 0x0A ? static_cast<TDTraverseValue>(7) : kTraverseContinue;
  };
  EXPECT_EQ(tree.TraverseTDR(stopAtDouble, nullptr, nullptr), 7);
}

TEST(Traverse, AutoIndexing) {
  EXPECT_EQ(GetiL().IsAutoIndexable(), 0);
  // Adding a dimension to a scalar gives a 1-D array, and AutoIndexEltTDR gives back the element.
  TDR a1 = GetiL().AutoIndexAddDim();
  EXPECT_EQ(a1.IsAutoIndexable(), 1);
  EXPECT_EQ(TDRArray(a1.GetImp(), 1).GetNumDims(), 1u);
  EXPECT_EQ(a1.AutoIndexEltTDR(), GetiL());

  TDWArray typed(GetfD(), {V, V});
  ASSERT_EQ(typed.SetTypedef(TDWTypedef()), 0);
  TDR a2 = typed.CheckIn();
  // The new dimension is appended last, at index 2, with size V.
  TDR a3 = a2.AutoIndexAddDim();
  EXPECT_EQ(TDRArray(a3.GetImp(), 1).GetNumDims(), 3u);
  EXPECT_EQ(TDRArray(a3.GetImp(), 1).GetDimSize(2), V);
  // One dimension removed from the 2-D typedef array gives a plain, unnamed 1-D Float64 array, so
  // the typedef is not kept; a null descriptor or a scalar gives a null handle.
  TDR back = a2.AutoIndexEltTDR();
  EXPECT_EQ(back, TDR(TDRArray(1, GetfD(), nullptr)));
  EXPECT_EQ(GNullTD().AutoIndexEltTDR(), TDR());
  EXPECT_EQ(GetiL().AutoIndexEltTDR(), TDR());
}

TEST(Traverse, DebugPrintOfTheHandle) {
  DebugCapture capture;
  // The prefix starts every line, and a null descriptor prints exactly three lines.
  EXPECT_EQ(GNullTD().PrintDebugStr(reinterpret_cast<unsigned char const *>(">")), 0);
  EXPECT_EQ(capture.Texts(0), (std::vector<std::string>{">TypeDescriptor {", ">\tNULL", ">\t}"}));
  capture.Clear();
  TDW named = GetiL().CheckOut();
  EXPECT_EQ(named.SetName(std::string("count")), mgNoErr);
  EXPECT_EQ(named.PrintDebugStr(), 0);
  std::vector<std::string> lines = capture.Texts(0);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "TypeDescriptor {");
  EXPECT_EQ(lines.back(), "\t}");

  // Clearing the capture just before Process means only this stream's output is searched; the null
  // descriptor prints with an empty name.
  DebugStream ds("traverse_test", __LINE__, "", kDebugSerious);
  ToDebugStream(ds, named);
  ds.Append(" ");
  ToDebugStream(ds, GNullTD());
  capture.Clear();
  ds.Process();
  EXPECT_TRUE(capture.Contains(3, "[TD \"count\"] [TD \"\"]"));
}

TEST(Traverse, NeverRecursingVisitsTheDescriptorAlone) {
  TDR tree = ClusterOf({GetiB(), ClusterOf({GetiW()}), GetfD()});
  std::vector<TDTypeCode> codes;
  auto record = [](TDR const &part, void *data) {
    static_cast<std::vector<TDTypeCode> *>(data)->push_back(part.GetTypeCode());
    return kTraverseContinue;
  };
  // The never-recurse predicate limits the walk to the root cluster.
  EXPECT_EQ(tree.TraverseTDR(record, &codes, &TDRShouldRecurse_Never), 0);
  EXPECT_EQ(codes, (std::vector<TDTypeCode>{0x50}));
  EXPECT_FALSE(TDRShouldRecurse_Never(GetiL()));
}

}  // namespace
