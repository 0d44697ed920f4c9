// The array descriptor: identity and order, and its flattened data, with
// expected bytes worked out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "testing/support/DebugCapture.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDArrayData.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/container/TDStdArrays.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/Shorthand.h"
#include "vantrix/tests/StreamBytes.h"
#include "vantrix/tests/TestTargets.h"

namespace {

using TDDim::Fixed;
using vantrix_test::Bytes;
using vantrix_test::FromHex;
using vantrix_test::kHostVersion;

// A datum of some descriptor in a block the value owns; freed at the end.
class Value {
 public:
  explicit Value(TD const &td) : td_(td), block_(static_cast<size_t>(std::max(8, td.GetImpRaw()->DataSizeCore(nullptr))), 0) {
    EXPECT_EQ(td_.GetImpRaw()->InflateDefData(Data(), 0, 1, 0), mgNoErr);
  }
  ~Value() {
    NormalHandleAllocationInterface alloc;
    // Clean-up: the answer is the bytes released, not under test.
    (void)td_.GetImpRaw()->DeflateData(Data(), Data() + block_.size(), 1, alloc);
  }
  Value(Value const &) = delete;
  Value &operator=(Value const &) = delete;
  uint8_t *Data() { return block_.data(); }
  UHandle &Handle() { return *reinterpret_cast<UHandle *>(Data()); }

 private:
  TD td_;
  std::vector<uint8_t> block_;
};

Bytes Write(TD const &td, void const *data, uint32_t version = kHostVersion, int32_t *errOut = nullptr) {
  HandleOutputBuf buf;
  {
    VXDataWriter w(&buf, version, BigEndianizer(), kVXDataWriterOptionsNone);
    int32_t err = 0;
    int32_t written = td.GetImpRaw()->WriteData(&w, data, 1, &err);
    if (errOut) *errOut = err;
    EXPECT_EQ(static_cast<uint32_t>(written), td.GetImpRaw()->FlatDataSize(&w, data));
  }
  return vantrix_test::TakeBytes(buf);
}

// Reads one value; answers the error word and the bytes consumed.
std::pair<int32_t, int32_t> Read(TD const &td, Bytes const &bytes, void *data, uint32_t version = kHostVersion) {
  MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
  VXDataReader r(&in, version, nullptr, BigEndianizer(), kReaderOptionsNone);
  int32_t err = 0;
  int32_t consumed = td.GetImpRaw()->ReadData(&r, data, 1, &err);
  return {err, consumed};
}

class Array : public ::testing::Test {
 protected:
  vantrix_test::DSAlignScope align_{0};
};

TEST_F(Array, DescriptorIdentityFollowsDimensionWords) {
  TDImpPtr fresh(new TDArrayImp());
  TDRArray empty(fresh, 1);
  EXPECT_EQ(empty.GetNumDims(), 1u);
  EXPECT_EQ(empty.BoundedOrFixed(), -1);
  EXPECT_EQ(empty.IsWellFormed(), 3);

  TDWArray a(GetfD(), {V, Fixed(3)});
  TDWArray b(GetfD(), {V, Fixed(4)});
  TDWArray a2(GetfD(), {V, Fixed(3)});
  EXPECT_NE(a.GetHashValue(), b.GetHashValue());
  EXPECT_FALSE(a.GetImpRaw()->IsSameAs(*b.GetImpRaw()));
  EXPECT_LT(a.CompareForSorting(b), 0);
  EXPECT_EQ(a.CheckIn(), a2.CheckIn());
  EXPECT_NE(a.CheckIn(), b.CheckIn());
  // Signed order of words: variable (-1) sorts after fixed 3 (0x80000003).
  TDWArray v(GetfD(), {V});
  TDWArray f(GetfD(), {Fixed(3)});
  EXPECT_GT(v.CompareForSorting(f), 0);
  EXPECT_EQ(a.AddDim(7, -1), 0);
  EXPECT_EQ(a.GetNumDims(), 3u);
  EXPECT_EQ(a.RemoveDim(3), 1);
  EXPECT_EQ(TDWArray().AddDim(1, 0), 42);
}

TEST_F(Array, FlattenedDataByHand) {
  struct Case {
    char const *what;
    TDR element;
    TDDimList dims;
    std::vector<int32_t> sizes;  // empty: null handle
    std::vector<uint8_t> memory;  // element bytes in memory
    char const *hex;
  };
  int16_t six[] = {1, 2, 3, -1, 0x1234, 0};
  std::vector<uint8_t> sixBytes(reinterpret_cast<uint8_t *>(six), reinterpret_cast<uint8_t *>(six) + sizeof six);
  Case const cases[] = {
      {"2 x 3 Int16", GetiW(), {V, V}, {2, 3}, sixBytes, "00000002 00000003 0001 0002 0003 FFFF 1234 0000"},
      {"null 3-D", GetiW(), {V, V, V}, {}, {}, "00000000 00000000 00000000"},
      {"0 x 5", GetiL(), {V, V}, {0, 5}, {}, "00000000 00000005"},
      {"empty 1-D", GetiL(), {V}, {0}, {}, "00000000"},
  };
  for (auto const &c : cases) {
    TDWArray td(c.element, c.dims);
    Value v(td);
    if (!c.sizes.empty()) {
      int32_t n = static_cast<int32_t>(c.dims.size());
      int32_t offset = ArrayElementOffset(c.element.GetImpRaw(), n, nullptr);
      v.Handle() = DSNewHClr(static_cast<uint32_t>(offset + c.memory.size()));
      std::memcpy(*v.Handle(), c.sizes.data(), 4 * c.sizes.size());
      if (!c.memory.empty()) std::memcpy(*v.Handle() + offset, c.memory.data(), c.memory.size());
    }
    Bytes bytes = Write(td, v.Data());
    EXPECT_EQ(bytes, FromHex(c.hex)) << c.what;
    Value back(td);
    auto [err, consumed] = Read(td, bytes, back.Data());
    EXPECT_EQ(err, 0) << c.what;
    EXPECT_EQ(consumed, static_cast<int32_t>(bytes.size())) << c.what;
    // A value of no elements and no shape to keep reads back as no handle.
    bool shapeless = c.sizes.empty() || (c.sizes.size() == 1 && c.sizes[0] == 0);
    if (shapeless) {
      EXPECT_EQ(back.Handle(), nullptr) << c.what;
      EXPECT_EQ(Write(td, back.Data()), bytes) << c.what;
    } else {
      ASSERT_NE(back.Handle(), nullptr) << c.what;
      EXPECT_EQ(std::vector<int32_t>(Words(back.Handle()), Words(back.Handle()) + c.sizes.size()), c.sizes);
      EXPECT_EQ(Write(td, back.Data()), bytes) << c.what;
    }
  }
}

// Streams before 0x04502004 pack Booleans, each row starting a new word.
TEST_F(Array, PackedBooleansInOldStreams) {
  struct Case {
    TDDimList dims;
    std::vector<int32_t> sizes;
    std::vector<uint8_t> values;
    char const *hex;
  };
  std::vector<uint8_t> seventeen(17, 0);
  seventeen[0] = 1;
  seventeen[16] = 7;  // any non-zero byte is true
  Case const cases[] = {
      {{V}, {17}, seventeen, "00000011 8000 8000"},
      {{V, V}, {2, 3}, {1, 0, 1, 0, 1, 1}, "00000002 00000003 A000 6000"},
  };
  for (auto const &c : cases) {
    TDWArray td(GetBoolTD(), c.dims);
    Value v(td);
    int32_t n = static_cast<int32_t>(c.dims.size());
    v.Handle() = DSNewHClr(static_cast<uint32_t>(4 * n + c.values.size()));
    std::memcpy(*v.Handle(), c.sizes.data(), 4 * c.sizes.size());
    std::memcpy(*v.Handle() + 4 * n, c.values.data(), c.values.size());
    Bytes bytes = Write(td, v.Data(), 0x04502003u);
    EXPECT_EQ(bytes, FromHex(c.hex));
    Value back(td);
    auto [err, consumed] = Read(td, bytes, back.Data(), 0x04502003u);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(consumed, static_cast<int32_t>(bytes.size()));
    ASSERT_NE(back.Handle(), nullptr);
    for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ((*back.Handle())[4 * n + i], c.values[i] ? 1 : 0) << i;
  }
}

TEST_F(Array, ImplausibleOrCorruptSizesAre116BeforeAllocating) {
  TDWArray td(GetfD(), {V});
  struct Case {
    char const *hex;
  };
  // 200,000 Float64 announced with only a few bytes behind; an overflowing
  // 2-D product; a negative size.
  TDWArray two(GetfD(), {V, V});
  {
    Value v(td);
    auto [err, consumed] = Read(td, FromHex("00030D40 3FF0000000000000"), v.Data());
    EXPECT_EQ(err, 116);
    EXPECT_EQ(v.Handle(), nullptr);
  }
  {
    Value v(two);
    EXPECT_EQ(Read(two, FromHex("00010000 00010000"), v.Data()).first, 116);
    EXPECT_EQ(v.Handle(), nullptr);
  }
  {
    Value v(td);
    EXPECT_EQ(Read(td, FromHex("FFFFFFFE"), v.Data()).first, 116);
    EXPECT_EQ(v.Handle(), nullptr);
  }
  // A short stream is the reader's error, not success.
  Value v(td);
  EXPECT_NE(Read(td, FromHex("00000002 3FF0000000000000"), v.Data()).first, 0);
}

TEST_F(Array, ReadingIntoPreallocatedArrays) {
  // 12 stream elements into a bounded (10) array: ten kept, all consumed.
  TDWArray bounded(GetiL(), {10});
  Bytes stream = FromHex("0000000C");
  for (int i = 0; i < 12; ++i) {
    Bytes e = FromHex("000000");
    e.push_back(static_cast<uint8_t>(i + 1));
    stream.insert(stream.end(), e.begin(), e.end());
  }
  stream.insert(stream.end(), {0xAA, 0xBB});  // the next value
  {
    Value v(bounded);
    auto [err, consumed] = Read(bounded, stream, v.Data());
    EXPECT_EQ(err, 0);
    EXPECT_EQ(consumed, 4 + 48);
    ASSERT_NE(v.Handle(), nullptr);
    EXPECT_EQ(Words(v.Handle())[0], 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Words(v.Handle())[1 + i], i + 1);
  }
  // 3 stream elements into a fixed (5) array: the rest reset.
  TDWArray fixed(GetiL(), {Fixed(5)});
  Value v(fixed);
  ASSERT_NE(v.Handle(), nullptr);
  for (int i = 0; i < 5; ++i) Words(v.Handle())[1 + i] = 99;
  auto [err, consumed] = Read(fixed, FromHex("00000003 00000001 00000002 00000003"), v.Data());
  EXPECT_EQ(err, 0);
  EXPECT_EQ(consumed, 16);
  EXPECT_EQ((std::vector<int32_t>(Words(v.Handle()), Words(v.Handle()) + 6)),
            (std::vector<int32_t>{5, 1, 2, 3, 0, 0}));
  // A 2-D fixed (2 x 2) array fed 3 x 1: the extra row is consumed, the
  // missing column reset.
  TDWArray grid(GetiL(), {Fixed(2), Fixed(2)});
  Value g(grid);
  for (int i = 0; i < 4; ++i) Words(g.Handle())[2 + i] = 99;
  auto r = Read(grid, FromHex("00000003 00000001 00000001 00000002 00000003"), g.Data());
  EXPECT_EQ(r.first, 0);
  EXPECT_EQ(r.second, 20);
  EXPECT_EQ((std::vector<int32_t>(Words(g.Handle()), Words(g.Handle()) + 6)),
            (std::vector<int32_t>{2, 2, 1, 0, 2, 0}));
}

// Sizes that claim far more elements than the reading can ever store or
// consume: an empty dimension beside a huge one, or a huge count of elements
// with no flattened bytes. Each reads in one pass over what is held, not one
// step per claimed element.
TEST_F(Array, HugeClaimedShapesReadWithoutWalkingThem) {
  TDWArray grid(GetiL(), {Fixed(2), Fixed(2)});
  TDWArray boundedGrid(GetiL(), {3, 2});
  TDWCluster empty(nullptr);
  TDWArray emptyFixed(empty, {Fixed(2)});
  TDWArray emptyBounded(empty, {5});
  TDWArray emptyVariable(empty, {V});
  TDWArray emptyGrid(empty, {V, V});
  struct Case {
    char const *name;
    TD td;
    char const *hex;
    std::vector<int32_t> words;  // size words and elements after reading
  };
  Case const cases[] = {
      {"huge rows of empty columns", grid, "2D000000 00000000", {2, 2, 0, 0, 0, 0}},
      {"empty rows of huge columns", grid, "00000000 2D000000", {2, 2, 0, 0, 0, 0}},
      {"each row's extra column dropped in place", grid,
       "00000002 00000003 00000001 00000002 00000003 00000004 00000005 00000006", {2, 2, 1, 2, 4, 5}},
      {"huge rows into a bounded dimension", boundedGrid, "7FFFFFFF 00000000", {3, 0}},
      {"2^29 - 1 empty clusters, fixed", emptyFixed, "1FFFFFFF", {2}},
      {"2^29 - 1 empty clusters, bounded", emptyBounded, "1FFFFFFF", {5}},
      {"2^29 - 1 empty clusters, variable", emptyVariable, "1FFFFFFF", {0x1FFFFFFF}},
      {"2^13 x 2^15 empty clusters", emptyGrid, "00002000 00008000", {0x2000, 0x8000}},
  };
  for (Case const &c : cases) {
    SCOPED_TRACE(c.name);
    Value v(c.td);
    size_t sizeWords = 4 * static_cast<TDArrayBaseImp const *>(c.td.GetImpRaw())->GetNumDims();
    if (v.Handle() && DSGetHandleSize(v.Handle()) > sizeWords)  // held elements the stream leaves out are reset
      std::memset(*v.Handle() + sizeWords, 0x63, DSGetHandleSize(v.Handle()) - sizeWords);
    Bytes stream = FromHex(c.hex);
    stream.insert(stream.end(), {0xAA, 0xBB});  // the next value
    auto [err, consumed] = Read(c.td, stream, v.Data());
    EXPECT_EQ(err, 0);
    EXPECT_EQ(consumed, static_cast<int32_t>(stream.size()) - 2);
    ASSERT_NE(v.Handle(), nullptr);
    EXPECT_EQ(std::vector<int32_t>(Words(v.Handle()), Words(v.Handle()) + c.words.size()), c.words);
  }
}

TEST_F(Array, AShortPreallocationIsRefusedNotOverrun) {
  DebugCapture capture;
  TDWArray fixed(GetiL(), {Fixed(4)});
  Value v(fixed);
  EXPECT_EQ(DSSetHandleSize(v.Handle(), 4 + 8), mgNoErr);
  EXPECT_EQ(Read(fixed, FromHex("00000004 00000001 00000002 00000003 00000004"), v.Data()).first, 2);
  EXPECT_TRUE(capture.Contains(3, "Array exists whose type thinks it needs more memory than what is preallocated."));
}

// Nested values: a cluster holding arrays, an array of arrays, written,
// read back into default data and written again to the same bytes.
TEST_F(Array, NestedValuesRoundTrip) {
  vantrix_test::DSAlignScope align(8);
  TDWArray inner(GetiW(), {V});
  TDWArray outer(inner, {V});
  TDWCluster rec(nullptr);
  rec << GetuB() << outer << GetfD() << TDWArray(GetiL(), {Fixed(2)});
  Bytes stream = FromHex(
      "07"
      "00000002" "00000001" "0005" "00000002" "FFFF 0001"
      "4000000000000000"
      "00000002" "0000000A 0000000B");
  Value v(rec);
  auto [err, consumed] = Read(rec, stream, v.Data());
  EXPECT_EQ(err, 0);
  EXPECT_EQ(consumed, static_cast<int32_t>(stream.size()));
  EXPECT_EQ(Write(rec, v.Data()), stream);

  Value copy(rec);
  EXPECT_EQ(rec.GetImpRaw()->CopyData(v.Data(), copy.Data(), 0, nullptr), 0);
  EXPECT_EQ(Write(rec, copy.Data()), stream);
  EXPECT_EQ(rec.GetImpRaw()->ResetToDefaultData(v.Data()), 0);
  EXPECT_EQ(Write(rec, v.Data()), FromHex("00 00000000 0000000000000000 00000002 00000000 00000000"));
}

}  // namespace

namespace {

TEST(StandardArrays, OneSharedUnnamedArrayPerNumericKind) {
  struct Case {
    TDR const &(*get)();
    TDR const &(*element)();
  };
  Case const cases[] = {
      {&GetIbyt1DTD, &GetiB}, {&GetInt1DTD, &GetiW}, {&GetLong1DTD, &GetiL}, {&GetQuad1DTD, &GetiQ},
      {&GetUbyt1DTD, &GetuB}, {&GetUWord1DTD, &GetuW}, {&GetULong1DTD, &GetuL}, {&GetUQuad1DTD, &GetuQ},
      {&GetSingle1DTD, &GetfS}, {&GetDbl1DTD, &GetfD},
  };
  for (auto const &c : cases) {
    TDR const &a = c.get();
    EXPECT_EQ(&a, &c.get());
    TDRArray arr(a.GetImp(), 1);
    ASSERT_FALSE(arr.IsNull());
    EXPECT_EQ(arr.GetNumDims(), 1u);
    EXPECT_EQ(arr.GetDimSize(0), -1);
    EXPECT_EQ(arr.GetEltTD(), c.element());
    EXPECT_FALSE(a.HasName());
    EXPECT_EQ(a, TDRArray(1, c.element(), nullptr));
  }
}

}  // namespace

namespace {

TEST(ArrayCompare, TypeComparisonBits) {
  TDWArray oneD(GetfD(), {V});
  TDWArray twoD(GetfD(), {V, V});
  TDWArray nested(oneD, {V});
  TDImp const *a = oneD.GetImpRaw();
  EXPECT_EQ(a->CmpTD(TDWArray(GetfD(), {V}).GetImpRaw(), 0, 0), 0);
  EXPECT_EQ(a->CmpTD(twoD.GetImpRaw(), 0, 0) & 0x200, 0x200);
  // An array of X against X itself: the types differ, nothing more.
  EXPECT_EQ(a->CmpTD(GetfD().GetImpRaw(), 0, 0), 0x100);
  // Array of arrays of Float64 against an array of Float64: the elements
  // differ, and this array's element is the other type as a whole.
  EXPECT_EQ(nested.GetImpRaw()->CmpTD(a, 0, 0), 0x500);
  // A fixed dimension against another size.
  TDWArray fixed3(GetfD(), {Fixed(3)});
  EXPECT_EQ(fixed3.GetImpRaw()->CmpTD(TDWArray(GetfD(), {Fixed(4)}).GetImpRaw(), 0, 0), 0x0A);
}

}  // namespace
