// Subarray views: record layout, flattened form (never read back), and the
// overflow rule.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testing/support/DebugCapture.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDBlock.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/container/TDSubArray.h"
#include "vantrix/descriptor/PersistTDData.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/pointer/TDPointer.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/Shorthand.h"
#include "vantrix/tests/StreamBytes.h"
#include "vantrix/tests/TestTargets.h"

namespace {

using vantrix_test::Bytes;
using vantrix_test::FromHex;
using vantrix_test::kHostVersion;

// A view record: the address, then (size, stride) pairs.
std::vector<uint8_t> Record(void const *address, std::vector<int32_t> const &pairs) {
  // Record size is one pointer plus 4 bytes per int: on an 8-byte-pointer host, `Record(p, {5,
  // 8})` is 8 + 8 = 16 bytes, with the address first and the pairs packed after it.
  std::vector<uint8_t> r(sizeof(void *) + 4 * pairs.size());
  std::memcpy(r.data(), &address, sizeof address);
  std::memcpy(r.data() + sizeof(void *), pairs.data(), 4 * pairs.size());
  return r;
}

// Flattens one record and also checks that the byte count WriteData returns equals FlatDataSize
// for the same writer and record.
Bytes Write(TD const &td, void const *record, Endianizer const *e, int32_t *err) {
  HandleOutputBuf buf;
  {
    // The writer's scope ends before TakeBytes reads `buf`.
    VXDataWriter w(&buf, kHostVersion, e, kVXDataWriterOptionsNone);
    *err = 0;
    // `*err` is reset first because callers pass the same `err` to several writes.
    int32_t n = td.GetImpRaw()->WriteData(&w, record, 1, err);
    EXPECT_EQ(static_cast<uint32_t>(n), td.GetImpRaw()->FlatDataSize(&w, record));
  }
  return vantrix_test::TakeBytes(buf);
}

// Natively the record is an 8-byte address plus 8 bytes per dimension, so 8 + 3×8 = 32. On
// target32 the address takes 4 bytes: 4 + 3×8 = 28. Dimension 2's size then sits at 4 + 2×8 = 20
// and its stride 4 bytes later (24 and 28 natively). Dimension 3 does not exist for rank 3, so its
// offset is 0 and a message is logged.
TEST(SubArray, RecordLayoutNativeAndOnA32BitTarget) {
  DebugCapture capture;
  TDWSubArray view(GetiL(), {V, V, V});
  vantrix_test::ConfigurableTarget target32(4, 0, 4);
  EXPECT_EQ(view.GetImpRaw()->DataSizeCore(nullptr), 32);
  EXPECT_EQ(view.GetImpRaw()->DataSizeCore(&target32), 28);
  EXPECT_EQ(view.GetDimSizeOffset(2, &target32), 20u);
  EXPECT_EQ(view.GetStrideOffset(2, &target32), 24u);
  EXPECT_EQ(view.GetDimSizeOffset(2, nullptr), 24u);
  EXPECT_EQ(view.GetStrideOffset(2, nullptr), 28u);
  EXPECT_EQ(view.GetDimSizeOffset(3, nullptr), 0u);
  EXPECT_TRUE(capture.Contains(3, " Invalid dimension "));
}

TEST(SubArray, ViewsFlattenAsArraysOfTheirSizes) {
  int32_t ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  TDWSubArray oneD(GetiL(), {V});
  int32_t err = 0;
  // Five elements with an 8-byte stride pick every second int32, giving 0, 2, 4, 6, 8 after the
  // size word.
  auto everySecond = Record(ten, {5, 8});
  EXPECT_EQ(Write(oneD, everySecond.data(), BigEndianizer(), &err),
            FromHex("00000005 00000000 00000002 00000004 00000006 00000008"));
  EXPECT_EQ(err, 0);

  int16_t grid[6] = {1, 2, 3, 4, 5, 6};
  TDWSubArray twoD(GetiW(), {V, V});
  // Size 2 with stride 6 bytes (three int16) and size 3 with stride 2 walk the grid row by row,
  // giving 1 to 6.
  auto contiguous = Record(grid, {2, 6, 3, 2});
  EXPECT_EQ(Write(twoD, contiguous.data(), BigEndianizer(), &err), FromHex("00000002 00000003 0001 0002 0003 0004 0005 0006"));
  // A transposed view of the same elements.
  auto transposed = Record(grid, {3, 2, 2, 6});
  EXPECT_EQ(Write(twoD, transposed.data(), BigEndianizer(), &err), FromHex("00000003 00000002 0001 0004 0002 0005 0003 0006"));
}

TEST(SubArray, OverflowingSizesWriteZerosAndNoElements) {
  DebugCapture capture;
  int32_t one = 7;
  TDWSubArray twoD(GetiL(), {V, V});
  // 0x10000 × 0x10000 = 2^32 does not fit the element count, so both size words come out as 0 and
  // no element is read; the strides of 0 never come into play.
  auto record = Record(&one, {0x10000, 0, 0x10000, 0});
  int32_t err = 0;
  EXPECT_EQ(Write(twoD, record.data(), BigEndianizer(), &err), FromHex("00000000 00000000"));
  EXPECT_TRUE(capture.Contains(3, "Array number of elements overflowed"));
}

TEST(SubArray, ReadingIsRefusedAndCopiesShareTheElements) {
  DebugCapture capture;
  TDWSubArray view(GetiL(), {V});
  Bytes stream = FromHex("00000001 00000005");
  MemInputBuf in(stream.data(), static_cast<uint32_t>(stream.size()));
  VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
  std::vector<uint8_t> record(16, 0);
  int32_t err = 0;
  // ReadData refuses the view: it returns 0, sets err to 1 and leaves the input offset at 0.
  EXPECT_EQ(view.GetImpRaw()->ReadData(&r, record.data(), 1, &err), 0);
  EXPECT_EQ(err, 1);
  EXPECT_EQ(in.GetOffset(), 0u);
  EXPECT_TRUE(capture.Contains(3, "ReadData does not handle subArrays!"));

  int32_t values[2] = {1, 2};
  auto src = Record(values, {2, 4});
  std::vector<uint8_t> dst(src.size(), 0);
  // CopyData copies the record bytes as they are, so `dst` holds the same address as `src` and
  // both point at `values`.
  EXPECT_EQ(view.GetImpRaw()->CopyData(src.data(), dst.data(), 0, nullptr), 0);
  EXPECT_EQ(dst, src);

  // The descriptor itself round-trips as a record.
  PersistTDData persist(kHostVersion);
  UHandle h = nullptr;
  TDR shared = view.CheckIn();
  // This flattens the descriptor itself, not a data record.
  ASSERT_EQ(FlattenOneType(&persist, shared, &h, BigEndianizer()), 0);
  TDR back;
  EXPECT_EQ(UnFlattenOneType(&persist, h, &back, BigEndianizer()), 0);
  EXPECT_EQ(back, shared);
  DSDisposeHandle(h);
}

// A view of elements that flatten to sizes of their own (arrays) counts
// each viewed element.
TEST(SubArray, FlatSizeOfViewedArraysCountsEachElement) {
  TDWArray inner(GetiW(), {V});
  TDWSubArray view(inner, {V});
  // Each handle is a 4-byte count followed by Int16 elements: `a` has count 1 with 2 bytes, `b`
  // has count 3 with 6 bytes.
  UHandle a = DSNewHClr(4 + 2);
  UHandle b = DSNewHClr(4 + 6);
  reinterpret_cast<int32_t *>(*a)[0] = 1;
  reinterpret_cast<int32_t *>(*b)[0] = 3;
  UHandle elements[3] = {a, nullptr, b};
  // With 8-byte handles, a stride of 16 picks slots 0 and 2 and steps over the null in the middle.
  // The output is the count 2, then a's 1 and one zero element, then b's 3 and three zero
  // elements.
  std::vector<uint8_t> record = Record(elements, {2, 16});  // every second element
  int32_t err = 0;
  Bytes bytes = Write(view, record.data(), BigEndianizer(), &err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(bytes, FromHex("00000002 00000001 0000 00000003 0000 0000 0000"));
  DSDisposeHandle(a);
  DSDisposeHandle(b);
}

}  // namespace

namespace {

// Returns the descriptor's name; a failing GetName is reported but still yields whatever `name`
// holds.
std::string EltName(TDR const &td) {
  std::string name;
  EXPECT_EQ(td.GetName(&name), mgNoErr);
  return name;
}

TEST(SubArray, TheViewRecordAsSharedDescriptors) {
  TDRCluster const &specifier = GetDimensionSpecifierTD();
  ASSERT_FALSE(specifier.IsNull());
  EXPECT_EQ(EltName(specifier), "DimensionSpecifier");
  ASSERT_EQ(specifier.GetNumElts(), 2u);
  EXPECT_EQ(specifier.GetEltTD(0).GetTypeCode(), GetiL().GetTypeCode());
  EXPECT_EQ(EltName(specifier.GetEltTD(0)), "dimensionSize");
  EXPECT_EQ(specifier.GetEltTD(1).GetTypeCode(), TDCode::kPtr);
  EXPECT_EQ(EltName(specifier.GetEltTD(1)), "stride");

  TDRCluster const &record = GetSubArrayTD();
  ASSERT_FALSE(record.IsNull());
  EXPECT_EQ(EltName(record), "SubArray");
  ASSERT_EQ(record.GetNumElts(), 2u);
  EXPECT_EQ(record.GetEltTD(0).GetTypeCode(), TDCode::kPtr);
  EXPECT_EQ(EltName(record.GetEltTD(0)), "dataPtr");
  TDR block = record.GetEltTD(1);
  EXPECT_TRUE(block.GetImpRaw() && block.GetImpRaw()->IsRepeatedBlock());
  EXPECT_EQ(EltName(block), "dimensionSpecifier");
  // The dimension specifier block repeats once.
  EXPECT_EQ(static_cast<TDRepeatedBlockImp const *>(block.GetImpRaw())->GetNumBlocks(), 1u);
  // Made once: the same shared descriptors on every call.
  EXPECT_EQ(GetDimensionSpecifierTD().GetImpRaw(), specifier.GetImpRaw());
  EXPECT_EQ(GetSubArrayTD().GetImpRaw(), record.GetImpRaw());
}

}  // namespace
