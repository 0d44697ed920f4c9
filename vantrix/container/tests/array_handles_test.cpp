// The typed handles of the array kinds: construction, kind tests,
// queries and edits, conversions between arrays and subarrays, view-record
// offsets for targets, the array data pointer kind and the shared arrays.
#include <gtest/gtest.h>

#include <cstring>

#include "testing/support/DebugCapture.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDSubArray.h"
#include "vantrix/descriptor/PersistTDData.h"
#include "vantrix/descriptor/TDTypeFactory.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/Shorthand.h"
#include "vantrix/tests/TestTargets.h"

namespace {

using TDDim::Fixed;

// Dimension indexes start at 0, so index 1 of two is the second, variable word, and index 2 is
// past the end and answers 0. Equal arguments check in to one imp, so the handles compare equal.
TEST(ArrayHandles, ConstructionAndKindTests) {
  TDRArray a(2, GetiL(), U("a"));
  ASSERT_FALSE(a.IsNull());
  EXPECT_EQ(a.GetNumDims(), 2u);
  EXPECT_EQ(a.GetDimSize(1), V);
  EXPECT_EQ(a.GetDimSize(2), 0);
  EXPECT_EQ(a, TDRArray(2, GetiL(), U("a")));  // the same shared imp
  std::string name;
  ASSERT_EQ(a.GetName(&name), 0);
  EXPECT_EQ(name, "a");

  TDRArray scalar(0, GetiL(), U(""));
  EXPECT_EQ(scalar.GetNumDims(), 0u);
  EXPECT_EQ(scalar.HasName(), 0);
  // No dimensions means the empty product 1 with the fixed bit.
  EXPECT_EQ(scalar.BoundedOrFixed(), static_cast<int32_t>(0x80000001u));

  // Built from a name alone, the array has one dimension and no element descriptor.
  TDRArray nothing(U("n"));
  EXPECT_EQ(nothing.GetNumDims(), 1u);
  EXPECT_TRUE(nothing.GetEltTD().IsNull());

  TDR view = TDWSubArray(GetiL(), {V}).CheckIn();
  // A subarray view is refused by TDRArray but accepted by the base and subarray handles. A plain
  // array is refused by TDRSubArray, and a write handle refuses a checked-in imp.
  EXPECT_TRUE(TDRArray(view.GetImp(), 1).IsNull());
  EXPECT_FALSE(TDRArrayBase(view.GetImp(), 1).IsNull());
  EXPECT_FALSE(TDRSubArray(view.GetImp(), 1).IsNull());
  EXPECT_TRUE(TDRSubArray(a.GetImp(), 1).IsNull());
  EXPECT_TRUE(TDWArray(a.GetImp(), 1).IsNull());  // shared: no write handle

  // Null handles answer the fixed defaults.
  TDRArrayBase none;
  EXPECT_EQ(none.BoundedOrFixed(), TDDim::kTooLarge);
  EXPECT_EQ(none.IsWellFormed(), -1);
  EXPECT_FALSE(none.IsColumnVector());
  EXPECT_EQ(TDWArrayBase().AddDim(1, 0), 42);
  EXPECT_FALSE(TDWArrayBase().SetIsColumnVector(true));
}

TEST(ArrayHandles, EditsAndColumnVectorMark) {
  // The one starting dimension is V. The edits leave {7, V, Fixed(3)}, then {Fixed(2), V,
  // Fixed(3)}, then {Fixed(2), Fixed(3)}, so 2 x 3 = 6 with the fixed bit.
  TDWArray w(1, GetiL().CheckOut(), nullptr);
  EXPECT_EQ(w.AddDim(Fixed(3), -1), 0);
  EXPECT_EQ(w.AddDim(7, 0), 0);
  EXPECT_EQ(w.GetDimSize(0), 7);
  EXPECT_EQ(w.RemoveDim(3), 1);
  EXPECT_EQ(w.SetDimSize(0, Fixed(2)), 0);
  EXPECT_EQ(w.RemoveDim(1), 0);  // the variable one
  EXPECT_EQ(w.BoundedOrFixed(), static_cast<int32_t>(0x80000006u));
  EXPECT_EQ(w.IsWellFormed(), 1);
  // In every call in this test, the answer matches the mark held before the call: false while
  // unset, true once set.
  EXPECT_FALSE(w.SetIsColumnVector(true));
  EXPECT_TRUE(w.SetIsColumnVector(true));
  EXPECT_TRUE(w.IsColumnVector());
  TDRArray r = w.CheckIn();
  EXPECT_TRUE(r.IsColumnVector());
  // The mark is part of the descriptor's identity.
  TDWArray plain = w.Clone();
  EXPECT_TRUE(plain.SetIsColumnVector(false));
  EXPECT_NE(plain.CheckIn(), r);
  // w stays editable after CheckIn, and growing the count adds V words.
  EXPECT_EQ(w.RemoveAllDims(), 0);
  EXPECT_EQ(w.SetNumDims(2), 0);
  EXPECT_EQ(w.GetDimSize(1), V);
}

TEST(ArrayHandles, ConversionsMakeUnsharedImps) {
  TDWArray w(GetiW(), {Fixed(2), V});
  EXPECT_EQ(w.SetName(std::string("grid")), mgNoErr);
  TDRArray a = w.CheckIn();
  // Each conversion makes a new imp, so the two results differ while dims, element and name carry
  // over.
  TDRSubArray s1 = a.ConvertToSubArray();
  TDRSubArray s2 = a.ConvertToSubArray();
  ASSERT_FALSE(s1.IsNull());
  EXPECT_NE(s1, s2);
  EXPECT_EQ(s1.GetNumDims(), 2u);
  EXPECT_EQ(s1.GetDimSize(0), Fixed(2));
  EXPECT_EQ(s1.GetEltTD(), GetiW());
  std::string name;
  EXPECT_EQ(s1.GetName(&name), mgNoErr);
  EXPECT_EQ(name, "grid");
  TDRArray back = s1.ConvertToArray();
  // Checking the converted-back array in finds the shared imp a.
  EXPECT_EQ(back.CheckOut().CheckIn(), a);
  TDWSubArray ws = w.ConvertToSubArray();
  EXPECT_FALSE(ws.IsNull());
  EXPECT_FALSE(ws.ConvertToArray().IsNull());
  EXPECT_TRUE(TDRArray().ConvertToSubArray().IsNull());
}

TEST(ArrayHandles, ViewRecordOffsetsForTargets) {
  TDWSubArray view(GetiL(), {V, V, V});
  vantrix_test::ConfigurableTarget target32(4, 0, 4);
  vantrix_test::ConfigurableTarget target64(8, 0, 8);
  vantrix_test::ConfigurableTarget packed64(1, 0, 8);
  struct Case {
    ITargetPlatformAlignment *target;
    uint32_t size2, stride2;
    int32_t recordSize;
  } const cases[] = {
      {nullptr, 24, 28, 32},   // native: 8-byte address, int32 pairs
      {&target32, 20, 24, 28},
      {&target64, 40, 48, 56},  // pointer-sized strides, aligned
      {&packed64, 32, 36, 44},
  };
  for (auto const &c : cases) {
    EXPECT_EQ(view.GetArrayPtrOffset(c.target), 0u);
    EXPECT_EQ(view.GetDimSizeOffset(2, c.target), c.size2);
    EXPECT_EQ(view.GetStrideOffset(2, c.target), c.stride2);
    EXPECT_EQ(view.GetImpRaw()->DataSizeCore(c.target), c.recordSize);
  }
  DebugCapture capture;
  // A three-dimension view has indexes 0 to 2, so index 3 answers 0 and logs a level-3 message.
  EXPECT_EQ(view.CheckIn().GetStrideOffset(3, nullptr), 0u);
  EXPECT_TRUE(capture.Contains(3, " Invalid dimension "));
}

TEST(ArrayHandles, ArrayDataPointersAndSharedArrays) {
  TDRArrayDataPtr p(2, GetfD(), U("p"));
  ASSERT_FALSE(p.IsNull());
  EXPECT_EQ(p.GetTypeCode(), 0x41);
  EXPECT_EQ(p.GetNumDims(), 2u);
  vantrix_test::ConfigurableTarget target32(4, 0, 4);
  // The data is one pointer wide: 8 bytes natively and 4 on the 4-byte target.
  EXPECT_EQ(p.GetImpRaw()->DataSizeCore(nullptr), 8);
  EXPECT_EQ(p.GetImpRaw()->DataSizeCore(&target32), 4);
  EXPECT_TRUE(TDRArray(p.GetImp(), 1).IsNull());
  ASSERT_NE(GetTypeFactory(0x41), nullptr);
  EXPECT_TRUE(GetTypeFactory(0x41)->CreateImpForReading(nullptr, 0x41, nullptr)->IsArrayDataPtr());

  EXPECT_EQ(GetVoid1DTD(), GetVoid1DTD());
  TDRArray void1d(GetVoid1DTD().GetImp(), 1);
  EXPECT_EQ(void1d.GetNumDims(), 1u);
  EXPECT_EQ(void1d.GetEltTD(), GetVoidTD());
  // The 0x40 factory returns the one shared void 1-D imp. The 0x4F factory returns a subarray-only
  // imp, the same on each call.
  EXPECT_EQ(GetTypeFactory(0x40)->CreateUnflattenHandler(0x40), GetVoid1DTD().GetImp());
  TDImpPtr emptyView = GetTypeFactory(0x4F)->CreateUnflattenHandler(0x4F);
  ASSERT_TRUE(emptyView);
  EXPECT_TRUE(emptyView->IsSubArrayOnly());
  EXPECT_EQ(emptyView, GetTypeFactory(0x4F)->CreateUnflattenHandler(0x4F));

  // The first element lies after the size words.
  TDRArray a(2, GetiL(), nullptr);
  UHandle h = DSNewHClr(8 + 4);
  // Two dimensions put 8 bytes of size words before the first element; a null handle answers null.
  EXPECT_EQ(a.GetFirstElementPtr(h, nullptr), *h + 8);
  EXPECT_EQ(a.GetFirstElementPtr(nullptr, nullptr), nullptr);
  DSDisposeHandle(h);
}

TEST(ArrayHandles, RecordsOfEveryArrayKindReadBackShared) {
  TDWArray column(GetfD(), {V});
  column.SetIsColumnVector(true);
  TDR cases[] = {
      TDRArrayDataPtr(2, GetiL(), U("p")),
      TDWSubArray(GetiW(), {Fixed(3), 4}).CheckIn(),
      column.CheckIn(),
  };
  // Each kind is flattened big-endian and read back, and it must equal the shared descriptor,
  // column mark included; a failure prints the type code.
  for (TDR const &td : cases) {
    PersistTDData persist(vantrix_test::kHostVersion);
    UHandle list = nullptr;
    ASSERT_EQ(FlattenOneType(&persist, td, &list, BigEndianizer()), 0);
    TDR back;
    EXPECT_EQ(UnFlattenOneType(&persist, list, &back, BigEndianizer()), 0);
    EXPECT_EQ(back, td) << td.GetTypeCode();
    DSDisposeHandle(list);
  }
}

}  // namespace
