// Container bases: what a container holds, the list edits, identity and
// order, check-in and check-out, and walking the elements.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/support/DebugCapture.h"
#include "vantrix/container/TDAlignmentMarker.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDBlock.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/container/TDSubArray.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/tests/Shorthand.h"

namespace {

// Checks out a writable copy of base and names it, so a test can append a named element whose name
// it can still change afterwards; the name must be accepted or the calling test fails.
TDW ContainerNamed(TDR const &base, char const *name) {
  TDW w = base.CheckOut();
  EXPECT_EQ(w.SetName(std::string(name)), mgNoErr);
  return w;
}

// Appending a writable element stores a copy: renaming mine afterwards leaves the stored name "a",
// and the stored implementation is not mine's. A shared element is stored as that shared
// descriptor. Index 2, one past the two elements, answers null from both handles.
TEST(Container, WritableElementsAreCopiedAndSharedOnesShared) {
  TDWCluster c(nullptr);
  TDW mine = ContainerNamed(GetiL(), "a");
  ASSERT_EQ(c.AppendEltTD(mine), 0);
  ASSERT_EQ(c.AppendEltTD(GetfD()), 0);
  EXPECT_EQ(mine.SetName(std::string("changed")), mgNoErr);
  std::string name;
  // A read handle over the same implementation, used to look at the stored elements as they are,
  // since the write handle's GetEltTD hands back a copy.
  TDRMultiContainer view(c.GetImp(), 1);
  EXPECT_EQ(view.GetEltTD(0).GetName(&name), mgNoErr);
  EXPECT_EQ(name, "a");
  EXPECT_NE(view.GetEltTD(0).GetImpRaw(), mine.GetImpRaw());
  EXPECT_EQ(view.GetEltTD(1), GetfD());
  // The write handle's element is a private copy every time.
  TDW copy = c.GetEltTD(1);
  EXPECT_FALSE(copy.IsNull());
  EXPECT_NE(copy.GetImpRaw(), GetfD().GetImpRaw());
  EXPECT_TRUE(c.GetEltTD(2).IsNull());
  EXPECT_TRUE(view.GetEltTD(2).IsNull());
}

// With three elements, an insert at index 3 appends, while an insert at 4 and a replace or remove
// at 3 are refused with 1 and change nothing. Then [iB, iW, iL] becomes [uB, iB, iW, iL] after the
// insert at 0, [uB, uW, iW, iL] after the replace at 1, and [uB, uW, iL] after the remove at 2.
TEST(Container, EditsCheckTheirIndexAndRefuseNullDescriptors) {
  DebugCapture capture;
  TDWCluster c(nullptr);
  EXPECT_EQ(c.AppendEltTD(GetiB()), mgNoErr);
  EXPECT_EQ(c.AppendEltTD(GetiW()), mgNoErr);
  EXPECT_EQ(c.InsertEltTDAt(GetiL(), 2), 0);  // at the count: appended
  EXPECT_EQ(c.InsertEltTDAt(GetiQ(), 4), 1);
  EXPECT_EQ(c.ReplaceEltTDAt(GetiQ(), 3), 1);
  EXPECT_EQ(c.RemoveEltTD(3), 1);
  EXPECT_EQ(c.GetNumElts(), 3u);
  EXPECT_EQ(TDRMultiContainer(c.GetImp(), 1).GetEltTD(2), GetiL());
  EXPECT_EQ(c.InsertEltTDAt(GetuB(), 0), 0);
  EXPECT_EQ(c.ReplaceEltTDAt(GetuW(), 1), 0);
  EXPECT_EQ(c.RemoveEltTD(2), 0);
  TDRMultiContainer view(c.GetImp(), 1);
  std::vector<TDR> got;
  for (uint32_t i = 0; i < view.GetNumElts(); ++i) got.push_back(view.GetEltTD(i));
  EXPECT_EQ(got, (std::vector<TDR>{GetuB(), GetuW(), GetiL()}));

  // Null descriptors are refused with 1 for both append and insert, with a level-2 debug message,
  // and the count stays 3.
  EXPECT_EQ(c.AppendEltTD(TDR()), 1);
  EXPECT_TRUE(capture.Contains(2, "Trying to append an invalid TD to a TDMultiContainer"));
  EXPECT_EQ(c.InsertEltTDAt(TDR(), 0), 1);
  EXPECT_EQ(c.GetNumElts(), 3u);
  EXPECT_EQ(c.RemoveAllEltTDs(), 0);
  EXPECT_EQ(c.GetNumElts(), 0u);

  // A default-constructed handle has no implementation: edits answer 42, the count reads 0 and any
  // name lookup answers -1.
  TDWCluster none;
  EXPECT_EQ(none.AppendEltTD(GetiL()), 42);
  EXPECT_EQ(none.RemoveAllEltTDs(), 42);
  EXPECT_EQ(none.GetNumElts(), 0u);
  EXPECT_EQ(none.GetEltPos(U("a")), -1);
}

TEST(Container, ChainedAppendsStopQuietlyAfterAFailure) {
  DebugCapture capture;
  TDWCluster c(nullptr);
  // Once an append in the chain fails, the handle it yields is null, so GetfD() is never added and
  // only the first element remains.
  TDWCluster &after = c << GetiL() << TDR() << GetfD();
  EXPECT_EQ(c.GetNumElts(), 1u);
  EXPECT_TRUE(after.IsNull());
  EXPECT_TRUE(capture.Contains(2, "TDWMultiContainer::operator<<: AppendEltTD failed (1)"));
}

TEST(Container, OrderAndHashDependOnElementOrder) {
  // The first element is not rotated, so the order of the first two alone
  // does not change the hash; a later swap does.
  TDWCluster ab(nullptr), ba(nullptr), abc(nullptr);
  ab << GetiB() << GetiL() << GetfD();
  ba << GetiB() << GetfD() << GetiL();
  abc << GetiB() << GetiL() << GetfD() << GetiB();
  // ab and ba differ in their second and third elements, so their hash, sameness and sort order
  // all differ. The sort order must be antisymmetric, and ab, a prefix of abc, sorts before it.
  EXPECT_NE(ab.GetHashValue(), ba.GetHashValue());
  EXPECT_FALSE(ab.GetImpRaw()->IsSameAs(*ba.GetImpRaw()));
  EXPECT_NE(ab.CompareForSorting(ba), 0);
  EXPECT_EQ(ab.CompareForSorting(ba), -ba.CompareForSorting(ab));
  EXPECT_EQ(ab.GetImpRaw()->CompareForSorting(abc.GetImpRaw()), -1);
  EXPECT_EQ(abc.GetImpRaw()->CompareForSorting(ab.GetImpRaw()), 1);
  // A cluster built separately with the same elements is the same as ab, hashes alike and checks
  // in to the same shared implementation.
  TDWCluster ab2(nullptr);
  ab2 << GetiB() << GetiL() << GetfD();
  EXPECT_TRUE(ab.GetImpRaw()->IsSameAs(*ab2.GetImpRaw()));
  EXPECT_EQ(ab.GetHashValue(), ab2.GetHashValue());
  EXPECT_EQ(ab.CheckIn(), ab2.CheckIn());
}

// Checking in makes the outer and the inner cluster read-only and shares every leaf: the plain
// ones are the shared numeric descriptors, and the named one equals a fresh equal descriptor
// checked in. Checking out copies all the way down, so the inner cluster and its first leaf are
// writable again. Checking that copy back in returns the original shared cluster.
TEST(Container, CheckInSharesEveryElementAndCheckOutCopiesToTheLeaves) {
  TDWCluster inner(nullptr);
  inner << GetiL().CheckOut() << ContainerNamed(GetfD(), "x");
  TDWCluster outer(nullptr);
  outer << inner << GetuB().CheckOut();
  TDRCluster shared = outer.CheckIn();
  ASSERT_FALSE(shared.IsNull());
  EXPECT_TRUE(shared.GetImpRaw()->IsReadOnlyTD());
  TDRCluster sharedInner(shared.GetEltTD(0).GetImp(), 1);
  ASSERT_FALSE(sharedInner.IsNull());
  EXPECT_TRUE(sharedInner.GetImpRaw()->IsReadOnlyTD());
  EXPECT_EQ(sharedInner.GetEltTD(0), GetiL());
  EXPECT_EQ(sharedInner.GetEltTD(1), ContainerNamed(GetfD(), "x").CheckIn());
  EXPECT_EQ(shared.GetEltTD(1), GetuB());
  EXPECT_EQ(sharedInner, inner.CheckIn());

  TDW copy = shared.CheckOut();
  TDWCluster out(copy.GetImp(), 1);
  ASSERT_FALSE(out.IsNull());
  // The cast gives access to GetEltTDNoCopy, so the test inspects the stored elements themselves
  // rather than copies of them.
  auto const *outImp = static_cast<TDMultiContainerImp const *>(out.GetImpRaw());
  auto const *innerCopy = static_cast<TDMultiContainerImp const *>(outImp->GetEltTDNoCopy(0).get());
  EXPECT_FALSE(innerCopy->IsReadOnlyTD());
  EXPECT_FALSE(innerCopy->GetEltTDNoCopy(0)->IsReadOnlyTD());
  EXPECT_EQ(out.CheckIn(), shared);
}

// Names match exactly and by case: "value" finds element 2, "Value" finds element 1, and neither
// the prefix "Valu" nor a null name finds anything. The unnamed element 0 matches none of them.
TEST(Container, ElementPositionComparesNamesExactly) {
  TDWCluster c(nullptr);
  c << GetiL() << ContainerNamed(GetiL(), "Value") << ContainerNamed(GetfD(), "value");
  EXPECT_EQ(c.GetEltPos(U("value")), 2);
  EXPECT_EQ(c.GetEltPos(U("Value")), 1);
  EXPECT_EQ(c.GetEltPos(U("Valu")), -1);
  EXPECT_EQ(c.GetEltPos(nullptr), -1);
}

// Records which descriptors the walk visits; answers from a table.
struct Walk {
  // Type codes in visit order, appended before the visitor decides what to answer.
  std::vector<TDTypeCode> seen;
  // -1 is the default for both triggers and matches no type code in this tree.
  TDTypeCode skipAt = -1;
  TDTypeCode stopAt = -1;
};

// Stop is tested before skip, so a code matching both stops the walk. Answering -1 skips the
// descriptor's elements, as the second case shows.
TDTraverseValue Visit(TDImpPtr const &td, void *data) {
  auto *w = static_cast<Walk *>(data);
  w->seen.push_back(td->GetTypeCode());
  if (td->GetTypeCode() == w->stopAt) return kTraverseStop;
  if (td->GetTypeCode() == w->skipAt) return static_cast<TDTraverseValue>(-1);
  return kTraverseContinue;
}

TEST(Container, TraversalVisitsSkipsAndStops) {
  TDWCluster inner(nullptr);
  inner << GetiB() << GetiW();
  TDWCluster outer(nullptr);
  outer << GetiL() << inner << GetfD();
  struct Case {
    TDTypeCode skipAt, stopAt;
    std::vector<TDTypeCode> seen;
    int32_t answer;
  };
  // The order is a pre-order walk: outer cluster, iL, inner cluster, iB, iW, fD. Stopping at iW
  // (0x02) makes TraverseTD answer 1 and leaves fD unvisited.
  Case const cases[] = {
      {-1, -1, {0x50, 0x03, 0x50, 0x01, 0x02, 0x0A}, 0},
      {0x50, -1, {0x50}, 0},  // skipping the outer cluster skips everything
      {-1, 0x02, {0x50, 0x03, 0x50, 0x01, 0x02}, 1},
  };
  for (auto const &c : cases) {
    Walk w{{}, c.skipAt, c.stopAt};
    TDImpPtr replacement;
    // The replacement output is not examined here.
    int32_t r = outer.GetImpRaw()->TraverseTD(&Visit, &w, nullptr, &replacement);
    EXPECT_EQ(w.seen, c.seen);
    EXPECT_EQ(r, c.answer);
  }
}

// One cluster holds every container kind and is printed with an empty prefix and a 1000-character
// one. Fixed(3) prints as -2147483645, the signed value of 0x80000003.
TEST(Container, DebugPrintOfEveryKindBoundsALongPrefix) {
  TDWCluster c(nullptr);
  c << GetiL() << TDWArray(GetfD(), {TDDim::kVariable, TDDim::Fixed(3)}) << TDWAlignmentMarker(GetiL())
    << TDWBlock(4) << TDWAlignedBlock(8, 4) << TDWTypeBlock(GetfD()) << TDWVoidBlock(GetiW())
    << TDWRepeatedBlock(2, GetuB()) << TDWArrayDataPtr(1, GetiW().CheckOut(), nullptr)
    << TDWSubArray(GetiL(), {TDDim::kVariable});
  std::string longPrefix(1000, 'p');
  for (std::string const &prefix : {std::string(), longPrefix}) {
    DebugCapture capture;
    c.GetImpRaw()->PrintDebugStr(U(prefix.c_str()));
    auto lines = capture.Texts(0);
    ASSERT_FALSE(lines.empty());
    for (char const *expected : {"type = cluster", "type = array", "dimSize 1 = -2147483645", "type = block",
                                 "type = aligned block", "type = type block", "type = void block",
                                 "type = repeated block", "number of blocks = 2", "type = array data pointer",
                                 "type = subarray"})
      EXPECT_TRUE(capture.Contains(0, expected)) << expected;
    // A 1000-character prefix alone exceeds the 300-character bound, so it must be cut short on
    // every line.
    for (auto const &l : lines) EXPECT_LE(l.size(), 300u) << l.substr(0, 40);
  }
}

}  // namespace
