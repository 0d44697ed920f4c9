// Typed data pointers: array edits at the edges, conversions out of and
// into arrays, timestamps as seconds (the 128-bit negation included), the
// iterators, and the owners, all under the address sanitizer.
#include "vantrix/data/dataptr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "testing/support/DebugCapture.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/measure/TDMeasureData.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/string/TDStringBase.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/Shorthand.h"
#include "vantrix/variant/TDVariant.h"
#include "vantrix/variant/VxVariant.h"

namespace {

// Sizes the vector from a.size() and has copy_to fill it using code 3, the same code the tests
// build their arrays with, so each element comes back as stored; the count copy_to reports is
// dropped.
std::vector<int32_t> Contents(ArrayDataPtr const &a) {
  std::vector<int32_t> out(a.size());
  int32_t n = 0;
  a.copy_to(3, out.data(), static_cast<int32_t>(out.size()), &n);
  return out;
}

// Each case starts from {1, 2, 3} and inserts 9. Both -1 and the size (3) append. The size plus
// one (4) and anything below -1 are refused with 1 and leave the array as it was. Index 0 inserts
// at the front and 1 inserts in the middle.
TEST(DataPtr, ArrayEditsAtTheEdges) {
  struct Case {
    char const *what;
    int32_t index;
    MgErr err;
    std::vector<int32_t> want;
  } const cases[] = {
      {"-1 appends", -1, 0, {1, 2, 3, 9}},
      {"size inserts at the end", 3, 0, {1, 2, 3, 9}},
      {"size + 1 is refused", 4, 1, {1, 2, 3}},
      {"below -1 is refused", -2, 1, {1, 2, 3}},
      {"0 inserts at the front", 0, 0, {9, 1, 2, 3}},
      {"in the middle", 1, 0, {1, 9, 2, 3}},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh array per case, so a refused insert can be checked against the untouched original.
    ArrayDataValue a(static_cast<unsigned char>(3));
    int32_t values[] = {1, 2, 3};
    ASSERT_EQ(a.assign(3, values, 3), 0);
    int32_t nine = 9;
    EXPECT_EQ(a.Insert(VXDataPtr(GetiL(), &nine), c.index), c.err);
    EXPECT_EQ(Contents(a), c.want);
  }
  ArrayDataValue a(static_cast<unsigned char>(3));
  int16_t other = 9;
  // An Int16 element offered to this array is refused. The array was never assigned, so it stays
  // at size 0 with no handle at all.
  EXPECT_EQ(a.Insert(VXDataPtr(GetiW(), &other), -1), 1) << "an element of another type";
  EXPECT_EQ(a.size(), 0u);
  EXPECT_EQ(a.array_handle(), nullptr);

  // Remove at the edges, down to an empty array without a handle.
  int32_t values[] = {1, 2, 3};
  ASSERT_EQ(a.assign(3, values, 3), 0);
  // Removing at the size and at -1 are both refused with 1, unlike Insert, where -1 appends.
  EXPECT_EQ(a.Remove(3), 1);
  EXPECT_EQ(a.Remove(-1), 1);
  EXPECT_EQ(a.Remove(2), 0);
  EXPECT_EQ(Contents(a), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(a.Remove(0), 0);
  EXPECT_EQ(Contents(a), (std::vector<int32_t>{2}));
  // Removing the last element frees the handle rather than keeping an empty one, so array_handle()
  // is null again.
  EXPECT_EQ(a.Remove(0), 0);
  EXPECT_EQ(a.size(), 0u);
  EXPECT_EQ(a.array_handle(), nullptr);

  // resize(3) allocates a handle whose first int32 word is the dimension 3, followed by three
  // zeroed elements. resize(0) then frees it.
  EXPECT_EQ(a.resize(3), 0);
  ASSERT_NE(a.array_handle(), nullptr);
  EXPECT_EQ(reinterpret_cast<int32_t *>(*a.array_handle())[0], 3);
  EXPECT_EQ(Contents(a), (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(a.resize(0), 0);
  EXPECT_EQ(a.array_handle(), nullptr);
}

TEST(DataPtr, CopyToAndAssignConvert) {
  ArrayDataValue a(static_cast<unsigned char>(10));  // Float64 elements
  int16_t source[] = {-2, 7, 300};
  // assign with source code 2 converts the Int16 values into the Float64 elements, so element 2
  // reads 300.0.
  ASSERT_EQ(a.assign(2, source, 3), 0);
  EXPECT_EQ((*(a.begin() + 2)).GetFloat64(), 300.0);
  uint8_t bytes[5];
  std::memset(bytes, 0xEE, sizeof bytes);
  // count starts at -1 so the test can see that copy_to overwrites it.
  int32_t count = -1;
  a.copy_to(5, bytes, 5, &count);  // UInt8: saturating like the numerics
  EXPECT_EQ(count, 3);
  // Converting to UInt8 saturates, so -2 becomes 0. Positions 3 and 4 lie past the three elements
  // and are zeroed, replacing the 0xEE fill.
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 7);
  EXPECT_EQ(bytes[3], 0) << "the rest of the capacity is cleared";
  EXPECT_EQ(bytes[4], 0);
  count = -1;
  // With a null destination copy_to still reports the element count.
  a.copy_to(3, nullptr, 10, &count);
  EXPECT_EQ(count, 3);

  // A matrix: rows x columns, the dimension words set.
  TDR m = TDWArray(GetiL(), {V, V}).CheckIn();
  // The slot starts null; ArrayDataPtr writes the handle it allocates into it.
  UHandle slot = nullptr;
  ArrayDataPtr mp(&slot, m);
  // resize(2, 3) gives 6 elements in all. Word 1 of the handle holds the second dimension, 3.
  EXPECT_EQ(mp.resize(2, 3), 0);
  EXPECT_EQ(VXDataPtr(m, &slot).size(), 6u);
  EXPECT_EQ(reinterpret_cast<int32_t *>(*slot)[1], 3);
  // A zero dimension leaves no elements, so the handle is freed and the slot goes back to null.
  EXPECT_EQ(mp.resize(0, 3), 0);
  EXPECT_EQ(slot, nullptr);
}

// The expected values are consistent with words[2] and words[3] being the signed whole seconds and
// words[1] the upper fraction word. For example, 1 in words[2] plus 0x80000000/2^32 = 0.5 gives
// 1.5. For -1.5 the seconds are the two's complement -2, plus the same 0.5.
TEST(DataPtr, TimestampsAsSeconds) {
  struct Case {
    ATime128 t;
    double seconds;
  } const cases[] = {
      {{{0, 0x80000000u, 1, 0}}, 1.5},
      {{{0, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu}}, -1.5},
      {{{0, 0, 0, 0}}, 0.0},
      {{{0, 0, 0, 1}}, 4294967296.0},
  };
  TDR ts = GetAbsTimeTD();
  // Each case is checked three ways: the free function, GetFloat64 through a data pointer, and
  // SetFloat64 writing back exactly the 16 bytes of the case.
  for (auto const &c : cases) {
    EXPECT_EQ(TimeStampToFloat64(c.t), c.seconds);
    ATime128 d = c.t;
    EXPECT_EQ(VXDataPtr(ts, &d).GetFloat64(), c.seconds);
    ATime128 back = {};
    VXDataPtr(ts, &back).SetFloat64(c.seconds);
    EXPECT_EQ(std::memcmp(&back, &c.t, 16), 0) << c.seconds;
  }
  // Beyond the 128-bit form: the largest and the most negative value.
  ATime128 big = {};
  // 2^63 seconds does not fit the signed whole-seconds part, so SetFloat64 clamps to the largest
  // value: top word 0x7FFFFFFF and an all-ones low word. -2^70 clamps to the most negative value,
  // with top word 0x80000000.
  VXDataPtr(ts, &big).SetFloat64(std::ldexp(1.0, 63));
  EXPECT_EQ(big.words[3], 0x7FFFFFFFu);
  EXPECT_EQ(big.words[0], 0xFFFFFFFFu);
  VXDataPtr(ts, &big).SetFloat64(-std::ldexp(1.0, 70));
  EXPECT_EQ(big.words[3], 0x80000000u);

  // A numeric datum reads and writes timestamps through its seconds.
  double seconds = 2.25;
  ATime128 out = {};
  // A Float64 datum is read as a timestamp through its seconds. SetTimeStamp from the -1.5 case
  // writes -1.5 back into the double.
  VXDataPtr(GetfD(), &seconds).GetTimeStamp(&out);
  EXPECT_EQ(TimeStampToFloat64(out), 2.25);
  VXDataPtr(GetfD(), &seconds).SetTimeStamp(cases[1].t);
  EXPECT_EQ(seconds, -1.5);
}

// Positive counts shift right, filling with the sign bit when arithmetic is set; negative counts
// shift left. With 128 or more, an arithmetic shift of a negative value gives all ones and a
// logical shift gives zero. A left shift of 1 by 1 moves bit 31 of word 0 into word 1.
TEST(DataPtr, Int128Shifts) {
  struct Case {
    uint32_t in[4];
    int32_t count;
    bool arithmetic;
    uint32_t want[4];
  } const cases[] = {
      {{0, 0, 0, 0x80000000u}, 127, true, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}},
      {{0, 0, 0, 0x80000000u}, 127, false, {1, 0, 0, 0}},
      {{0, 0, 0, 0x80000000u}, 128, true, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}},
      {{0, 0, 0, 0x80000000u}, 200, false, {0, 0, 0, 0}},
      {{1, 0, 0, 0}, -127, false, {0, 0, 0, 0x80000000u}},
      {{1, 0, 0, 0}, -128, false, {0, 0, 0, 0}},
      {{0x80000000u, 0, 0, 0}, -1, false, {0, 1, 0, 0}},
  };
  for (auto const &c : cases) {
    uint32_t w[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
    Int128::Shift(w, c.count, c.arithmetic);
    EXPECT_EQ(std::memcmp(w, c.want, 16), 0) << c.count << " " << c.arithmetic;
  }
  uint32_t one[4] = {1, 0, 0, 0};
  // Negate is two's complement, so 1 becomes all ones.
  Int128::Negate(one);
  for (uint32_t word : one) EXPECT_EQ(word, 0xFFFFFFFFu);
  uint32_t carry[4] = {0, 0, 5, 0};
  // The low half is zero, so adding one after inverting carries into word 2: ~5 + 1 = 0xFFFFFFFA +
  // 1 = 0xFFFFFFFB.
  Int128::Negate(carry);
  EXPECT_EQ(carry[2], 0xFFFFFFFBu) << "the low half's carry reaches the high half";
}

TEST(DataPtr, NumericAccess) {
  int32_t seven = 7;
  EXPECT_EQ(VXDataPtr(GetiL(), &seven).GetFloat64(), 7.0);
  EXPECT_EQ(VXDataPtr(GetiL(), &seven).GetInt32(), 7);
  VXDataPtr(GetiL(), &seven).SetFloat64(-3.0);
  EXPECT_EQ(seven, -3);
  uint8_t flag = 1;
  // A Boolean datum is not numeric: GetInt32 answers 0, and SetInt32 leaves the byte at 1.
  EXPECT_EQ(VXDataPtr(GetBoolTD(), &flag).GetInt32(), 0) << "not numeric: 0";
  VXDataPtr(GetBoolTD(), &flag).SetInt32(0);
  EXPECT_EQ(flag, 1) << "not numeric: untouched";
}

TEST(DataPtr, IteratorsOverClustersArraysAndMeasureData) {
  TDWCluster c(nullptr);
  c << GetuB() << GetiL() << GetfD();
  TDR cluster = c.CheckIn();
  // The datum block is sized by the descriptor itself, so the element offsets include whatever
  // padding the cluster lays out.
  std::vector<uint8_t> datum(static_cast<size_t>(cluster.GetImpRaw()->DataSizeCore(nullptr)));
  VXDataPtr p(cluster, datum.data());
  EXPECT_EQ(p.size(), 3u);
  TDRCluster rc(cluster.GetImp(), 1);
  // at(i) must agree with TDRCluster on both the type and the address of each element.
  for (uint32_t i = 0; i < 3; ++i) {
    VXDataPtr e = p.at(i);
    EXPECT_EQ(e.GetTD(), rc.GetEltTD(i));
    EXPECT_EQ(e.GetData(), rc.GetEltPtr(i, datum.data()));
  }
  // Writing through at(2) lands on the Float64 element, and reading it back gives the same value.
  p.at(2).SetFloat64(4.5);
  EXPECT_EQ(p.at(2).GetFloat64(), 4.5);

  // A timestamp walks its element cluster: four Int32 words.
  ATime128 t = {{1, 2, 3, 4}};
  VXDataPtr tp(GetAbsTimeTD(), &t);
  // at(3) reads the fourth word of the timestamp, 4.
  EXPECT_EQ(tp.at(3).GetInt32(), 4);
  EXPECT_EQ(tp.beginClust().GetKind(), DataIter::kClusterElement);

  int32_t scalar = 5;
  VXDataPtr sp(GetiL(), &scalar);
  // A scalar counts as one element. begin() + 0 points at the scalar itself, and beginClust on a
  // non-cluster gives an iterator with a null type.
  EXPECT_EQ(sp.size(), 1u);
  EXPECT_EQ((sp.begin() + 0).GetData(), &scalar);
  EXPECT_TRUE(sp.beginClust().GetTD().IsNull());

  ArrayDataValue a(static_cast<unsigned char>(3));
  int32_t values[] = {4, 5, 6};
  EXPECT_EQ(a.assign(3, values, 3), mgNoErr);
  EXPECT_EQ(VXDataPtr(a.GetTD(), a.GetData()).at(1).GetInt32(), 5);
  int32_t sum = 0;
  // ArrayDataIter is walked with postfix ++ up to end(): 4 + 5 + 6 = 15.
  for (ArrayDataIter it = a.begin(); it != a.end(); it++) sum += (*it).GetInt32();
  EXPECT_EQ(sum, 15);
}

TEST(DataPtr, Owners) {
  static_assert(!std::is_copy_constructible_v<DataValue> && !std::is_move_constructible_v<DataValue>,
                "a copy would point into the other object's buffer");
  // err starts at -1 so the constructor is seen to set it to 0.
  int32_t err = -1;
  DataValue small(GetfD(), &err);
  EXPECT_EQ(err, 0);
  small.SetFloat64(1.25);
  EXPECT_EQ(small.GetFloat64(), 1.25);

  TDWCluster c(nullptr);
  // Twenty Float64 elements, so the owner must hold a larger datum than the single Float64 above;
  // element 19 is the last.
  for (int i = 0; i < 20; ++i) c << GetfD();
  DataValue big(c.CheckIn(), &err);
  EXPECT_EQ(err, 0);
  ASSERT_NE(big.GetData(), nullptr);
  big.at(19).SetFloat64(3.0);
  EXPECT_EQ(big.at(19).GetFloat64(), 3.0);

  GenericAutoVXDataPtr g(GetiL());
  // Init may be called twice on the same owner. For the void type Init succeeds but leaves no
  // data.
  EXPECT_EQ(g.Init(), 0);
  ASSERT_NE(g.GetData(), nullptr);
  EXPECT_EQ(g.Init(), 0) << "a second datum replaces the first";
  GenericAutoVXDataPtr none(GetVoidTD());
  EXPECT_EQ(none.Init(), 0);
  EXPECT_EQ(none.GetData(), nullptr);

  GenericAutoVXArrayDataPtr arr(TDWArray(GetiL(), {V}).CheckIn());
  EXPECT_EQ(arr.Init(), 0);
  EXPECT_EQ(arr.Init(), 0);
  // The array owner is initialised twice and then resized to four elements.
  EXPECT_EQ(arr.resize(4), 0);
  EXPECT_EQ(arr.size(), 4u);
}

TEST(DataPtrDeathTest, MisuseIsFatal) {
  TDR m = TDWArray(GetiL(), {V, V}).CheckIn();
  UHandle slot = nullptr;
  // setenv runs inside the death statement, so only the dying child sends its debug output to
  // stderr. vector() on a two-dimensional array must end the process.
  EXPECT_DEATH(
      {
        setenv("OSLAYER_DEBUG_OUTPUT", "stderr", 1);
        VXDataPtr(m, &slot).vector();
      },
      "");
  int32_t scalar = 1;
  EXPECT_DEATH(
      {
        setenv("OSLAYER_DEBUG_OUTPUT", "stderr", 1);
        VXDataPtr(GetiL(), &scalar).begin() + 1;
      },
      "");
}

// Renders a handle's counted bytes, or "<null>", so a missing handle can be told apart from an
// empty string.
std::string HeldText(LStrHandle h) { return h ? std::string(reinterpret_cast<char const *>((*h)->str), (*h)->cnt) : "<null>"; }

TEST(DataPtr, SetStringMakesOrResizesTheDatumsHandle) {
  LStrHandle slot = nullptr;
  VXDataPtr text(GetStringTD(), &slot);
  // The first SetString allocates the handle in the null slot. Later calls resize it, longer,
  // shorter or down to zero length. The test then disposes the handle itself.
  ASSERT_EQ(text.SetString(std::string("first")), mgNoErr);
  EXPECT_EQ(HeldText(slot), "first");
  ASSERT_EQ(text.SetString(std::string("a longer second text")), mgNoErr);
  EXPECT_EQ(HeldText(slot), "a longer second text");
  VXSubString view;
  view.AssignCStr("view");
  ASSERT_EQ(text.SetString(view), mgNoErr);
  EXPECT_EQ(HeldText(slot), "view");
  ASSERT_EQ(text.SetString(std::string()), mgNoErr);
  EXPECT_EQ(HeldText(slot), "");
  DSDisposeHandle(reinterpret_cast<UHandle>(slot));

  // Not a string: reported, refused, the datum untouched.
  DebugCapture capture;
  int32_t number = 5;
  // Both the std::string and the VXSubString overloads refuse an Int32 datum with mgArgErr, and
  // number stays 5.
  EXPECT_EQ(VXDataPtr(GetiL(), &number).SetString(std::string("x")), mgArgErr);
  EXPECT_EQ(VXDataPtr(GetiL(), &number).SetString(view), mgArgErr);
  EXPECT_EQ(number, 5);
  EXPECT_EQ(capture.Texts(2), (std::vector<std::string>{"VXDataPtr::SetString called on non-string datatype", "Bad Call"}));
}

TEST(DataPtr, GetVariantDataPtrUnwrapsNestedVariants) {
  int32_t value = 42;
  VxVariant *inner = VxVariant::Create();
  ASSERT_EQ(inner->SetContents(&value, GetiL(), 0, 0, 0, 0, 0, nullptr), mgNoErr);
  VxVariant *outer = VxVariant::Create();
  // An outer variant holds a pointer to an inner variant that holds 42, so unwrapping must descend
  // two levels.
  ASSERT_EQ(outer->SetContents(&inner, GetVxVariantTD(), 0, 0, 0, 0, 0, nullptr), mgNoErr);

  VXDataPtr unwrapped = VXDataPtr(GetVxVariantTD(), &outer).GetVariantDataPtr();
  EXPECT_EQ(unwrapped.GetTD().GetTypeCode(), 0x03);
  ASSERT_NE(unwrapped.GetData(), nullptr);
  EXPECT_EQ(unwrapped.GetInt32(), 42);

  VxVariant *empty = nullptr;
  // A null variant pointer unwraps to a void type with no data.
  VXDataPtr none = VXDataPtr(GetVxVariantTD(), &empty).GetVariantDataPtr();
  EXPECT_TRUE(none.GetTD().IsVoid());
  EXPECT_EQ(none.GetData(), nullptr);

  // A datum that is not a variant comes back as itself, with the same address and type code.
  VXDataPtr self = VXDataPtr(GetiL(), &value).GetVariantDataPtr();
  EXPECT_EQ(self.GetData(), &value);
  EXPECT_EQ(self.GetTD().GetTypeCode(), 0x03);
  VxVariantDestroy(outer);
  VxVariantDestroy(inner);
}

}  // namespace
