// Comparing two values by their descriptor: each kind's order, arrays by
// their size first, clusters element by element, and registered
// comparisons taking precedence.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fundo/memory/MemoryManager.h"
#include "fundo/paths/FlatPath.h"
#include "testing/support/DebugCapture.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDArrayData.h"
#include "vantrix/container/TDBlock.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/data/TDUtilityCompare.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/pointer/TDPointer.h"
#include "vantrix/string/TDStringBase.h"
#include "vantrix/tests/HostHarness.h"

namespace {

// Builds a string handle: a 4-byte count followed by the bytes, with no terminator, so "abc" makes
// a 7-byte handle with cnt 3; the caller disposes it.
LStrHandle MakeLStr(std::string const &text) {
  auto h = reinterpret_cast<LStrHandle>(DSNewHandle(static_cast<uint32_t>(text.size()) + 4u));
  (*h)->cnt = static_cast<int32_t>(text.size());
  std::memcpy((*h)->str, text.data(), text.size());
  return h;
}

// An Int32 array datum with these elements (rank 1).
UHandle IntArray(std::vector<int32_t> const &values) {
  // The elements start at the offset the element descriptor gives for rank 1; the handle is
  // cleared, so any padding after the size word is zero.
  int32_t offset = ArrayElementOffset(GetiL().GetImpRaw(), 1, nullptr);
  UHandle h = DSNewHClr(static_cast<uint32_t>(offset) + 4u * static_cast<uint32_t>(values.size()));
  reinterpret_cast<int32_t *>(*h)[0] = static_cast<int32_t>(values.size());
  // An empty vector leaves a header-only handle whose count word is 0.
  if (!values.empty()) std::memcpy(*h + offset, values.data(), 4 * values.size());
  return h;
}

// Only the sign of a comparison is checked, so any negative or positive result matches.
int32_t Sign(int32_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

TEST(CompareData, ScalarsStringsAndPaths) {
  uint8_t t = 1, f = 0;
  uint16_t t16 = 0x8000, f16 = 0;
  int32_t small = -5, large = 7;
  LStrHandle abc = MakeLStr("abc"), abd = MakeLStr("abd"), empty = MakeLStr(""), none = nullptr;
  Path p1 = nullptr, p2 = nullptr;
  EXPECT_EQ(FDisplayTextToPath("/a/b", 4, &p1), mgNoErr);
  EXPECT_EQ(FDisplayTextToPath("/a/c", 4, &p2), mgNoErr);
  void *ptrA = &t, *ptrB = &t;
  // Each row compares a with b under td and expects the sign: a null string handle equals an empty
  // string but orders below "abc", the 16-bit boolean's 0x8000 orders above 0, and void always
  // compares equal.
  struct Case {
    TDR td;
    void const *a, *b;
    int32_t sign;
  } cases[] = {
      {GetBoolTD(), &t, &f, 1},
      {GetBoolTD(), &f, &t, -1},
      {GetBoolTD(), &t, &t, 0},
      {TDRBooleanU16(), &t16, &f16, 1},
      {TDRBooleanU16(), &f16, &t16, -1},
      {GetiL(), &small, &large, -1},
      {GetiL(), &large, &small, 1},
      {GetStringTD(), &abc, &abd, -1},
      {GetStringTD(), &abd, &abc, 1},
      {GetStringTD(), &empty, &none, 0},
      {GetStringTD(), &none, &empty, 0},
      {GetStringTD(), &abc, &none, 1},
      {GetStringTD(), &none, &abc, -1},
      {GetPictTD(), &abc, &abc, 0},
      {GetPathTD(), &p1, &p2, -1},
      {GetPathTD(), &p1, &p1, 0},
      {TDRPtr(), &ptrA, &ptrB, 0},
      {GetVoidTD(), &t, &f, 0},
  };
  for (auto const &c : cases) {
    // The type code in hex and the expected sign identify a failing row.
    SCOPED_TRACE(::testing::Message() << std::hex << c.td.GetTypeCode() << " " << c.sign);
    EXPECT_EQ(Sign(CompareDataTDR(c.td, c.a, c.b, 0, 0)), c.sign);
  }
  // Enum and units variants compare as their numeric, raw-numeric mode as bytes.
  uint32_t one = 1, big = 0x01000000;
  // Numerically 1 is below 0x01000000; in raw mode (last argument 1) the bytes decide, and on a
  // little-endian host the first byte of one is 0x01 against 0x00, so one orders after.
  EXPECT_EQ(Sign(CompareDataTDRCore(GetuL(), false, &one, &big, 0, 0, 0)), -1);
  EXPECT_EQ(Sign(CompareDataTDRCore(GetuL(), false, &one, &big, 0, 0, 1)), 1);
  // Kinds without an order are reported and equal.
  DebugCapture capture;
  // This kind has no order: the result is 0 and a level-3 message naming its type code is logged.
  EXPECT_EQ(CompareDataTDR(TDRPolyVI(3u), &t, &f, 0, 0), 0);
  EXPECT_TRUE(capture.Contains(3, "CompareData: tc=f2?"));
  // none is null and owns nothing, so only the three real handles are disposed.
  for (LStrHandle h : {abc, abd, empty}) DSDisposeHandle(reinterpret_cast<UHandle>(h));
  FDestroyPath(&p1);
  FDestroyPath(&p2);
}

TEST(CompareData, ArraysBySizeFirstThenElements) {
  TDRArray ints(TDWArray(GetiL(), {TDDim::kVariable}).CheckIn().GetImp(), 1);
  UHandle two = IntArray({9, 9}), three = IntArray({1, 1, 1}), lower = IntArray({9, 8}), none = nullptr,
          empty = IntArray({});
  // handleFirst decides how a null handle meets an empty one: equal without it, and with it the
  // empty handle orders first; layout 0 and 1 are both shown ranking {9,9} above {9,8}.
  struct Case {
    UHandle *a, *b;
    bool handleFirst;
    int32_t layout, sign;
  } cases[] = {
      {&two, &three, false, 0, -1},  // fewer elements first, whatever they hold
      {&three, &two, false, 0, 1},
      {&two, &lower, false, 0, 1},
      {&two, &lower, false, 1, 1},
      {&lower, &two, false, 1, -1},
      {&none, &empty, false, 0, 0},
      {&empty, &none, true, 0, -1},  // a handle orders first
      {&none, &empty, true, 0, 1},
      {&none, &none, true, 0, 0},
      {&two, &two, true, 0, 0},
  };
  for (auto const &c : cases) {
    // The row index identifies a failing case.
    SCOPED_TRACE(&c - cases);
    EXPECT_EQ(Sign(CompareDataTDRCore(ints, c.handleFirst, c.a, c.b, 0, c.layout, 0)), c.sign);
  }
  for (UHandle h : {two, three, lower, empty}) DSDisposeHandle(h);

  // A cluster of a number and a string: the first difference decides.
  TDWCluster cluster(nullptr);
  cluster << GetiW() << GetStringTD();
  TDRCluster shared = cluster.CheckIn();
  struct Value {
    int16_t n;
    LStrHandle s;
  };
  // Both buffers are zero-filled and sized to the cluster; fill writes the Int16 at offset 0 and
  // the handle pointer itself at the string's offset, so s1 and s2 stay owned by their variables.
  std::vector<uint8_t> a(static_cast<size_t>(shared.GetImpRaw()->DataSizeCore(nullptr))), b(a.size());
  int16_t n1 = 1, n2 = 2;
  LStrHandle s1 = MakeLStr("x"), s2 = MakeLStr("y");
  uint32_t at = shared.GetEltOffset(1, nullptr);
  auto fill = [&](std::vector<uint8_t> &v, int16_t n, LStrHandle s) {
    std::memcpy(v.data(), &n, 2);
    std::memcpy(v.data() + at, &s, sizeof s);
  };
  fill(a, n1, s2);
  fill(b, n2, s1);
  // The numbers differ (1 < 2), so the result is -1 even though "y" is above "x".
  EXPECT_EQ(Sign(CompareDataTDR(shared, a.data(), b.data(), 0, 0)), -1);
  fill(b, n1, s1);
  // With equal numbers the strings decide: "y" above "x" gives 1.
  EXPECT_EQ(Sign(CompareDataTDR(shared, a.data(), b.data(), 0, 0)), 1);
  // An array of strings compares string by string.
  TDRArray strings(TDWArray(GetStringTD(), {TDDim::kVariable}).CheckIn().GetImp(), 1);
  UHandle sa = nullptr, sb = nullptr;
  // Two one-element string arrays; only sa's element gets "x", while sb's is left as the sizing
  // made it.
  ASSERT_EQ(ArraySetSize(GetStringTD().GetImpRaw(), 1, &sa, 1, false, 0), 0);
  ASSERT_EQ(ArraySetSize(GetStringTD().GetImpRaw(), 1, &sb, 1, false, 0), 0);
  reinterpret_cast<int32_t *>(*sa)[0] = 1;
  reinterpret_cast<int32_t *>(*sb)[0] = 1;
  std::memcpy(ArrayFirstElementPtr(GetStringTD().GetImpRaw(), 1, sa, nullptr), &s1, sizeof s1);
  EXPECT_EQ(Sign(CompareDataTDR(strings, &sa, &sb, 0, 0)), 1);
  // The slot is cleared so s1 is released only through its own variable below.
  std::memset(ArrayFirstElementPtr(GetStringTD().GetImpRaw(), 1, sa, nullptr), 0, sizeof s1);
  for (UHandle h : {sa, sb}) DSDisposeHandle(h);
  for (LStrHandle h : {s1, s2}) DSDisposeHandle(reinterpret_cast<UHandle>(h));
}

// Counts calls to Reversed, showing when the registered procedure ran.
int gCalls = 0;
// Reads the first four bytes of each value as an Int32 and inverts their order, so 1 against 2
// gives 1.
int32_t Reversed(TDR const &, bool, void const *a, void const *b, int32_t, int32_t, int32_t) {
  ++gCalls;
  int32_t x, y;
  std::memcpy(&x, a, 4);
  std::memcpy(&y, b, 4);
  return x < y ? 1 : (x > y ? -1 : 0);
}
// The predicate limits the registered procedure to descriptors carrying a name.
bool OnlyNamed(TDR const &td) { return td.HasName() != 0; }
bool Never(TDR const &) { return false; }

TEST(CompareData, RegisteredComparisonsTakePrecedence) {
  int32_t one = 1, two = 2;
  TDW named = GetiL().CheckOut();
  EXPECT_EQ(named.SetName(reinterpret_cast<unsigned char const *>("n")), mgNoErr);
  TDR namedShared = named.CheckIn();
  ASSERT_EQ(RegisterCompareDataFunctionForTypeCode(GetiL().GetTypeCode(), &OnlyNamed, &Reversed), 0);
  EXPECT_EQ(Sign(CompareDataTDR(namedShared, &one, &two, 0, 0)), 1);
  // The unnamed descriptor fails the predicate and gets the default order; gCalls staying at 1
  // shows Reversed ran only for the named one.
  EXPECT_EQ(Sign(CompareDataTDR(GetiL(), &one, &two, 0, 0)), -1);  // applies answered false
  EXPECT_EQ(gCalls, 1);
  // A null procedure is refused and keeps the earlier one.
  DebugCapture capture;
  // A null procedure returns 1 and logs, and the earlier registration still answers below.
  EXPECT_EQ(RegisterCompareDataFunctionForTypeCode(GetiL().GetTypeCode(), &Never, nullptr), 1);
  EXPECT_TRUE(capture.Contains(3, "Tried to register a NULL comparison proc for type code 3"));
  EXPECT_EQ(Sign(CompareDataTDR(namedShared, &one, &two, 0, 0)), 1);
  // With no predicate the procedure applies to every Int32 descriptor, named or not.
  ASSERT_EQ(RegisterCompareDataFunctionForTypeCode(GetiL().GetTypeCode(), nullptr, &Reversed), 0);
  EXPECT_EQ(Sign(CompareDataTDR(GetiL(), &one, &two, 0, 0)), 1);
  // Clearing the registrations brings back the default order.
  ClearCompareDataFunctions();
  EXPECT_EQ(Sign(CompareDataTDR(GetiL(), &one, &two, 0, 0)), -1);
}

}  // namespace
