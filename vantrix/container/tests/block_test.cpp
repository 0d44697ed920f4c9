// Block kinds: sizes and alignments, identity, comparison, records and the
// repeated block's data.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "testing/support/DebugCapture.h"
#include "vantrix/container/TDBlock.h"
#include "vantrix/descriptor/PersistTDData.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/StreamBytes.h"
#include "vantrix/tests/TestTargets.h"

namespace {

using vantrix_test::Bytes;
using vantrix_test::FromHex;
using vantrix_test::kHostVersion;

// Flattens the type's records through a big-endian writer into a handle buffer and returns those
// bytes. The writer sits in its own scope so it is gone before the bytes are taken, and the record
// index starts at 0.
Bytes BlockRecords(TD const &td) {
  HandleOutputBuf buf;
  {
    TDDataWriter w(&buf, kHostVersion, BigEndianizer(), kVXDataWriterOptionsNone);
    uint32_t index = 0;
    EXPECT_EQ(FlattenTDForSaving(td, &w, &index), 0);
  }
  return vantrix_test::TakeBytes(buf);
}

// Flattens one type into a fresh handle, unflattens it from that same handle with the same persist
// context and byte order, then disposes the handle, so the caller can compare the loaded type with
// the one given.
TDR RoundTrip(TDR const &td) {
  PersistTDData persist(kHostVersion);
  UHandle h = nullptr;
  EXPECT_EQ(FlattenOneType(&persist, td, &h, BigEndianizer()), 0);
  TDR back;
  EXPECT_EQ(UnFlattenOneType(&persist, h, &back, BigEndianizer()), 0);
  DSDisposeHandle(h);
  return back;
}

TEST(Block, IdentityAndComparison) {
  TDWBlock block(12);
  TDWAlignedBlock aligned(12, 4), aligned8(12, 8);
  // A plain block and an aligned block of the same size differ in type code and hash, and CmpTD
  // reports a nonzero result between them.
  EXPECT_NE(block.GetTypeCode(), aligned.GetTypeCode());
  EXPECT_NE(block.GetHashValue(), aligned.GetHashValue());
  EXPECT_EQ(block.GetImpRaw()->CmpTD(aligned.GetImpRaw(), 0, 0), 0x100);
  // Aligned blocks that differ only in alignment are not the same type, and sorting puts alignment
  // 4 before alignment 8.
  EXPECT_FALSE(aligned.GetImpRaw()->IsSameAs(*aligned8.GetImpRaw()));
  EXPECT_EQ(aligned.GetImpRaw()->CmpTD(aligned8.GetImpRaw(), 0, 0), 0x100);
  EXPECT_LT(aligned.CompareForSorting(aligned8), 0);
  // Two separately built plain blocks of 12 bytes compare equal.
  EXPECT_EQ(block.GetImpRaw()->CmpTD(TDWBlock(12).GetImpRaw(), 0, 0), 0);

  TDWRepeatedBlock two(2, GetiW()), three(3, GetiW());
  // Repeated blocks that differ only in count compare unequal, and the larger count sorts after
  // the smaller.
  EXPECT_EQ(two.GetImpRaw()->CmpTD(three.GetImpRaw(), 0, 0), 0x1000);
  EXPECT_GT(three.CompareForSorting(two), 0);

  TDWTypeBlock typeBlock(GetfD());
  // A sized-block view over a type block is null and reports size -1, while one over a plain block
  // reports its 12 bytes.
  EXPECT_TRUE(TDRSizedBlock(typeBlock.GetImp(), 1).IsNull());
  EXPECT_EQ(TDRSizedBlock(typeBlock.GetImp(), 1).GetBlockSize(), -1);
  EXPECT_EQ(TDWSizedBlock(block.GetImp(), 1).GetBlockSize(), 12);
  // A type block's alignment is not set by SetAlignment; it stays that of its element type.
  EXPECT_EQ(typeBlock.SetAlignment(2), 42);
  EXPECT_EQ(typeBlock.GetAlignment(), GetfD().GetImpRaw()->GetAlignment(nullptr));
}

TEST(Block, SizesAndAlignments) {
  vantrix_test::DSAlignScope align(8);
  vantrix_test::ConfigurableTarget mode1(4, 1, 4);
  TDWRepeatedBlock three(3, GetiW());
  // Three int16 values take 6 bytes. Alignment is 2 under the default alignment and 4 under the
  // mode-1 target.
  EXPECT_EQ(three.GetImpRaw()->DataSizeCore(nullptr), 6);
  EXPECT_EQ(three.GetImpRaw()->GetAlignment(nullptr), 2);
  EXPECT_EQ(three.GetImpRaw()->GetAlignment(&mode1), 4);
  TDWRepeatedBlock none(0, GetiW());
  // A zero-count repeated block is an empty fixed-size shape with no data and no defined type.
  EXPECT_EQ(none.GetImpRaw()->DataSizeCore(nullptr), 0);
  EXPECT_EQ(none.GetImpRaw()->IsFlatDataFixedSize(), 1);
  EXPECT_EQ(none.GetImpRaw()->DataShapeCore(1), kDataShapeNone);
  EXPECT_EQ(none.GetImpRaw()->DefinedType(0), 0);

  TDWVoidBlock eight(static_cast<uint16_t>(8));
  EXPECT_EQ(eight.GetAlignment(), 8);
  // A void block keeps the alignment it was given, 8, yet holds no data, even under a target.
  EXPECT_EQ(eight.GetImpRaw()->DataSizeCore(&mode1), 0);
  // The alignment is not saved: a loaded void block has alignment 1.
  TDWVoidBlock withElement(GetiL());
  EXPECT_EQ(withElement.SetAlignment(8), mgNoErr);
  TDR loaded = RoundTrip(withElement.CheckIn());
  EXPECT_EQ(loaded.GetImpRaw()->GetAlignment(nullptr), 1);

  // The size is what the walk covers: elements of 5 bytes aligned to 4
  // lie at 0, 8 and 16.
  TDWRepeatedBlock odd(3, TDWAlignedBlock(5, 4));
  EXPECT_EQ(odd.GetImpRaw()->DataSizeCore(nullptr), 21);
  std::vector<uint8_t> data(21, 0xEE);
  // The default data fills all 21 bytes with zero, padding included, over the 0xEE pattern.
  EXPECT_EQ(odd.GetImpRaw()->InflateDefData(data.data(), 0, 1, 0), 0);
  for (uint8_t b : data) EXPECT_EQ(b, 0);

  // The 2^30-byte limit.
  TDWRepeatedBlock big(1, GetfD());
  // 0x8000000 doubles would be 2^27 × 8 = 2^30 bytes, so the call is refused and the count stays
  // 1. 0x7FFFFFF doubles come to 2^30 - 8 bytes and are accepted.
  EXPECT_EQ(big.SetNumBlocks(0x8000000), 2);
  EXPECT_EQ(big.GetNumBlocks(), 1u);
  EXPECT_EQ(big.SetNumBlocks(0x7FFFFFF), 0);
}

TEST(Block, RecordsByHandAndRoundTrips) {
  // Expected records are written out by hand. The aligned block's record is two bytes longer than
  // the plain block's because it also carries its alignment.
  EXPECT_EQ(BlockRecords(TDWBlock(12)), FromHex("0008 0060 0000000C"));
  EXPECT_EQ(BlockRecords(TDWAlignedBlock(12, 4)), FromHex("000A 0063 0000000C 0004"));
  // A repeated block's record is its element's record followed by 10 bytes of its own, so only
  // that tail is compared by hand.
  Bytes repeated = BlockRecords(TDWRepeatedBlock(3, GetiW()));
  size_t leaf = BlockRecords(GetiW()).size();
  ASSERT_EQ(repeated.size(), leaf + 10);
  EXPECT_EQ(Bytes(repeated.end() - 10, repeated.end()), FromHex("000A 0064 00000003 0000"));

  // Each block kind is checked in as a shared type and must load back equal; a failure names its
  // type code.
  for (TDW const &td : {TDW(TDWBlock(3)), TDW(TDWAlignedBlock(16, 8)), TDW(TDWTypeBlock(GetfD())),
                        TDW(TDWVoidBlock(GetiL())), TDW(TDWRepeatedBlock(4, GetuB()))}) {
    TDR shared = td.CheckIn();
    EXPECT_EQ(RoundTrip(shared), shared) << shared.GetTypeCode();
  }
}

TEST(Block, RepeatedBlockDataAndConvertingCopies) {
  TDWRepeatedBlock three(3, GetiW());
  int16_t values[3] = {1, 2, -1};
  HandleOutputBuf buf;
  {
    VXDataWriter w(&buf, kHostVersion, BigEndianizer(), kVXDataWriterOptionsNone);
    int32_t err = 0;
    // Three int16 values write as 6 big-endian bytes, and the flat size reported matches.
    EXPECT_EQ(three.GetImpRaw()->WriteData(&w, values, 1, &err), 6);
    EXPECT_EQ(three.GetImpRaw()->FlatDataSize(&w, values), 6u);
  }
  Bytes bytes = vantrix_test::TakeBytes(buf);
  EXPECT_EQ(bytes, FromHex("0001 0002 FFFF"));
  int16_t back[3] = {};
  MemInputBuf in(bytes.data(), 6);
  VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
  int32_t err = 0;
  // Reading the same 6 bytes back through a memory reader restores the values.
  EXPECT_EQ(three.GetImpRaw()->ReadData(&r, back, 1, &err), 6);
  EXPECT_EQ(std::memcmp(back, values, 6), 0);

  DebugCapture capture;
  uint8_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8}, dst[4] = {9, 9, 9, 9};
  TDWBlock eight(8), four(4);
  // Copying an 8-byte block into a 4-byte block is refused with 1, leaves the destination
  // untouched and logs both sizes.
  EXPECT_EQ(eight.GetImpRaw()->CopyDataConvertCore(four.GetImpRaw(), src, dst, 0), 1);
  EXPECT_EQ(dst[0], 9);
  EXPECT_TRUE(capture.Contains(3, "CopyDataConvert sz=4, szSrc=8"));
}

TEST(Block, ConvertingCopiesOfContainerBlocks) {
  DebugCapture capture;
  TDR shorts = TDWRepeatedBlock(3, GetiW()).CheckIn();
  TDR doubles = TDWRepeatedBlock(3, GetfD()).CheckIn();
  int16_t in[3] = {1, -2, 300};
  double out[3] = {};
  // Repeated blocks with equal counts convert element by element, here int16 to double.
  ASSERT_EQ(shorts.CopyDataConvert(doubles, in, out, 0), 0);
  EXPECT_EQ(out[0], 1.0);
  EXPECT_EQ(out[1], -2.0);
  EXPECT_EQ(out[2], 300.0);
  // A count mismatch, or a destination that is not a repeated block, is refused with 1 and logs
  // why.
  EXPECT_EQ(shorts.CopyDataConvert(TDWRepeatedBlock(2, GetfD()).CheckIn(), in, out, 0), 1);
  EXPECT_TRUE(capture.Contains(3, "CopyDataConvert elts=2, eltsSrc=3"));
  EXPECT_EQ(shorts.CopyDataConvert(GetfD(), in, out, 0), 1);
  EXPECT_TRUE(capture.Contains(3, "CopyDataConvert:  destination is not a repeated block!"));

  // A type block moves the bytes when the types agree, else refuses.
  TDR ints = TDWTypeBlock(GetiL()).CheckIn();
  int32_t a = 0x12345678;
  int32_t b = 0;
  ASSERT_EQ(ints.CopyDataConvert(ints, &a, &b, 0), 0);
  EXPECT_EQ(b, a);
  double d = 0;
  EXPECT_EQ(ints.CopyDataConvert(TDWTypeBlock(GetfD()).CheckIn(), &a, &d, 0), 1);
  EXPECT_TRUE(capture.Contains(3, "CopyDataConvert block reallooc? tcDst="));
}

}  // namespace
