// Clusters: layout under the default alignment and under a target, the
// caches, element lookup and the data operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fundo/Endianizer.h"
#include "fundo/streams/BinDataStream.h"
#include "testing/support/DebugCapture.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/internal/ClusterShuffles.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/Shorthand.h"
#include "vantrix/tests/StreamBytes.h"
#include "vantrix/tests/TestTargets.h"

namespace {

using vantrix_test::Bytes;
using vantrix_test::DSAlignScope;
using vantrix_test::FromHex;
using TargetDouble = vantrix_test::ConfigurableTarget;

// Checks out a writable copy of base and names it, expecting no error.
TDW Named(TDR const &base, char const *name) {
  TDW w = base.CheckOut();
  EXPECT_EQ(w.SetName(std::string(name)), mgNoErr);
  return w;
}

// Collects each element's offset under the given target; a null target uses the default alignment.
std::vector<uint32_t> Offsets(TDWCluster const &c, ITargetPlatformAlignment *target = nullptr) {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i < c.GetNumElts(); ++i) out.push_back(c.GetEltOffset(i, target));
  return out;
}

// Each test runs with default alignment 0 held by the scope member, so the SetDSAlign calls in the
// tests start from that value.
class Cluster : public ::testing::Test {
 protected:
  DSAlignScope restore_{0};
};

// (UInt8, Float64, Int16) under each default alignment.
TEST_F(Cluster, LayoutUnderEachDefaultAlignment) {
  TDWCluster c(nullptr);
  c << GetuB() << GetfD() << GetiW();
  struct Case {
    int32_t align;
    std::vector<uint32_t> offsets;
    int32_t size, alignment;
  };
  // Offsets, size and alignment for each default alignment. At 0 and 1 the cluster packs to 1 + 8
  // + 2 = 11 bytes. At 2 the double moves to 2 and the int16 to 10, giving 12 bytes. At 4 the
  // fields sit at 0, 4 and 12, and 14 bytes round up to 16. At 8 they sit at 0, 8 and 16, and 18
  // bytes round up to 24. Under 0 the cluster's alignment is reported as 0.
  Case const cases[] = {
      {0, {0, 1, 9}, 11, 0}, {1, {0, 1, 9}, 11, 1}, {2, {0, 2, 10}, 12, 2},
      {4, {0, 4, 12}, 16, 4}, {8, {0, 8, 16}, 24, 8},
  };
  for (auto const &k : cases) {
    SetDSAlign(k.align);
    EXPECT_EQ(Offsets(c), k.offsets) << "align " << k.align;
    EXPECT_EQ(c.GetImpRaw()->DataSizeCore(nullptr), k.size) << "align " << k.align;
    EXPECT_EQ(c.GetImpRaw()->GetAlignment(nullptr), k.alignment) << "align " << k.align;
  }
  // An index past the last element gives offset 0.
  EXPECT_EQ(c.GetEltOffset(3, nullptr), 0u);
}

TEST_F(Cluster, LayoutUnderATargetAndNested) {
  TDWCluster inner(nullptr);
  inner << GetiW() << GetuB();
  TDWCluster outer(nullptr);
  outer << GetuB() << inner << GetfD();
  TargetDouble max4(4, 0, 4);
  // Under max4 the inner (int16, uint8) cluster takes 3 bytes, padded to 4 by its alignment of 2.
  // In the outer cluster it lands at 2, and the double moves from 6 to 8, so the outer size is 8 +
  // 8 = 16.
  EXPECT_EQ(inner.GetImpRaw()->DataSizeCore(&max4), 4);
  EXPECT_EQ(Offsets(outer, &max4), (std::vector<uint32_t>{0, 2, 8}));
  EXPECT_EQ(outer.GetImpRaw()->DataSizeCore(&max4), 16);

  // Aggregate mode 1: every cluster takes the maximum alignment.
  TargetDouble mode1(8, 1, 4);
  // Under mode 1 the inner cluster aligns to 8 and pads to 8 bytes. That puts it at 8 and the
  // double at 16, for 24 bytes in all.
  EXPECT_EQ(inner.GetImpRaw()->GetAlignment(&mode1), 8);
  EXPECT_EQ(inner.GetImpRaw()->DataSizeCore(&mode1), 8);
  EXPECT_EQ(Offsets(outer, &mode1), (std::vector<uint32_t>{0, 8, 16}));
  EXPECT_EQ(outer.GetImpRaw()->DataSizeCore(&mode1), 24);
  // The target did not disturb the default-alignment cache.
  EXPECT_EQ(outer.GetImpRaw()->DataSizeCore(nullptr), 1 + 3 + 8);

  TDRCluster empty(nullptr);
  // An empty cluster has no size and alignment 1 under a target, and equals the shared empty
  // cluster.
  EXPECT_EQ(empty.GetImpRaw()->DataSizeCore(&max4), 0);
  EXPECT_EQ(empty.GetImpRaw()->GetAlignment(&max4), 1);
  EXPECT_EQ(empty, GetClust0TD());
}

TEST_F(Cluster, CachesFollowEditsAndTheDefaultAlignment) {
  TDWCluster c(nullptr);
  c << GetuB() << GetfD();
  // Size and offsets are recomputed after each append and removal. Removing the uint8 leaves
  // (double, int16), packed into 8 + 2 = 10 bytes with the int16 at 8.
  EXPECT_EQ(c.GetImpRaw()->DataSizeCore(nullptr), 9);
  EXPECT_EQ(c.GetEltOffset(1, nullptr), 1u);
  c << GetiW();
  EXPECT_EQ(c.GetImpRaw()->DataSizeCore(nullptr), 11);
  EXPECT_EQ(c.GetEltOffset(2, nullptr), 9u);
  EXPECT_EQ(c.RemoveEltTD(0), mgNoErr);
  EXPECT_EQ(c.GetImpRaw()->DataSizeCore(nullptr), 10);
  EXPECT_EQ(c.GetEltOffset(1, nullptr), 8u);
  // A shared cluster whose size was cached packed is laid out again.
  TDRCluster shared = c.CheckIn();
  EXPECT_EQ(shared.GetImpRaw()->DataSizeCore(nullptr), 10);
  EXPECT_EQ(shared.GetEltOffset(1, nullptr), 8u);
  SetDSAlign(8);
  // Raising the default alignment to 8 rounds the shared cluster's 10 bytes up to 16. The int16
  // offset stays at 8 because 8 is already aligned.
  EXPECT_EQ(shared.GetImpRaw()->DataSizeCore(nullptr), 16);
  EXPECT_EQ(shared.GetImpRaw()->GetAlignment(nullptr), 8);
  EXPECT_EQ(shared.GetEltOffset(1, nullptr), 8u);
  TDWCluster rec(nullptr);
  rec << GetuB() << GetfD();
  TDRCluster packedFirst = rec.CheckIn();
  SetDSAlign(0);
  // The double's offset follows the default alignment in both directions: 1 when packed, 8 when
  // aligned, and 1 again once packing returns.
  EXPECT_EQ(packedFirst.GetEltOffset(1, nullptr), 1u);
  SetDSAlign(8);
  EXPECT_EQ(packedFirst.GetEltOffset(1, nullptr), 8u);
  SetDSAlign(0);
  EXPECT_EQ(shared.GetImpRaw()->DataSizeCore(nullptr), 10);
  EXPECT_EQ(packedFirst.GetEltOffset(1, nullptr), 1u);
}

TEST_F(Cluster, ElementLookupByName) {
  DebugCapture capture;
  SetDSAlign(4);
  TDWCluster c(nullptr);
  c << Named(GetuB(), "flag") << Named(GetfD(), "value") << Named(GetiW(), "count");
  // Under alignment 4 the fields sit at 0, 4 and 12, so "count" is found at 12.
  EXPECT_EQ(c.GetEltOffsetByName(U("count"), nullptr), 12u);
  // An unknown name gives offset 0 and logs a message.
  EXPECT_EQ(c.GetEltOffsetByName(U("missing"), nullptr), 0u);
  EXPECT_TRUE(capture.Contains(3, "Could not find missing to get the offset!"));
  uint8_t block[16];
  // The element pointer is the block address plus the element's offset, here 4.
  EXPECT_EQ(c.GetEltPtr(1, block), block + 4);
  TDWCluster nested(nullptr);
  nested << c << GetiL() << c;
  // The deep count of (c, int32, c) comes to 9, where c holds three numbers.
  EXPECT_EQ(nested.GetNumEltsDeep(), 3u + 3u + 3u);
}

TEST_F(Cluster, PlainDataIsCopiedAndResetAsOneBlock) {
  SetDSAlign(4);
  TDWCluster c(nullptr);
  c << GetuB() << GetfD() << GetiW();
  TDImp const *imp = c.GetImpRaw();
  // Under alignment 4 this cluster has fields at 0, 4 and 12 and a size of 16. It has no data
  // shape of its own, so it is copied as one 16-byte block, padding included.
  EXPECT_EQ(imp->DataShapeCore(1), kDataShapeNone);
  alignas(8) uint8_t src[16], dst[16];
  std::memset(src, 0xAB, sizeof src);
  std::memset(dst, 0, sizeof dst);
  EXPECT_EQ(imp->CopyData(src, dst, 0, nullptr), 0);
  EXPECT_EQ(std::memcmp(src, dst, 16), 0);
  // Resetting zeroes bytes 0, 4 to 11 and 12 to 13. The padding at 1 to 3 and 14 to 15 keeps 0xAB.
  EXPECT_EQ(imp->ResetToDefaultData(dst), 0);
  // Element bytes are zeroed; the padding is left as it was.
  EXPECT_EQ(dst[0], 0);
  EXPECT_EQ(dst[1], 0xAB);
  for (int i = 4; i < 14; ++i) EXPECT_EQ(dst[i], 0) << i;
  // Inflating default data zeroes all 16 bytes, padding included.
  EXPECT_EQ(imp->InflateDefData(dst, 0, 1, 0), 0);
  for (uint8_t b : dst) EXPECT_EQ(b, 0);
}

// Flattened cluster data carries no padding; big-endian bytes by hand.
TEST_F(Cluster, DataWritesWithoutPaddingAndReadsBack) {
  SetDSAlign(8);
  TDWCluster c(nullptr);
  c << GetiL() << GetfD() << GetuB() << GetiW();
  TDImp const *imp = c.GetImpRaw();
  // Under alignment 8 the fields sit at 0, 8, 16 and 18. That is 20 bytes, rounded up to 24, which
  // matches the host struct checked just below.
  ASSERT_EQ(imp->DataSizeCore(nullptr), 24);
  struct Rec {
    int32_t i;
    double d;
    uint8_t u;
    int16_t w;
  };
  static_assert(sizeof(Rec) == 24);
  Rec in[2] = {{1, 1.0, 2, -2}, {0x01020304, -0.5, 0xFF, 0x7FFF}};
  // The flat form drops the padding: 4 + 8 + 1 + 2 = 15 bytes per cluster, so two clusters write
  // 30.
  EXPECT_EQ(imp->FlatDataSize(nullptr, in), 15u);
  HandleOutputBuf buf;
  Bytes bytes;
  {
    VXDataWriter w(&buf, vantrix_test::kHostVersion, BigEndianizer(), kVXDataWriterOptionsNone);
    int32_t err = 0;
    EXPECT_EQ(imp->WriteData(&w, in, 2, &err), 30);
    EXPECT_EQ(err, 0);
  }
  bytes = vantrix_test::TakeBytes(buf);
  EXPECT_EQ(bytes, FromHex("00000001 3FF0000000000000 02 FFFE"
                           "01020304 BFE0000000000000 FF 7FFF"));
  Rec out[2] = {};
  MemInputBuf input(bytes.data(), static_cast<uint32_t>(bytes.size()));
  VXDataReader r(&input, vantrix_test::kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
  int32_t err = 0;
  EXPECT_EQ(imp->ReadData(&r, out, 2, &err), 30);
  EXPECT_EQ(err, 0);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(out[k].i, in[k].i);
    EXPECT_EQ(out[k].d, in[k].d);
    EXPECT_EQ(out[k].u, in[k].u);
    EXPECT_EQ(out[k].w, in[k].w);
  }
  // A short stream stops the walk with the reader's error.
  MemInputBuf shortInput(bytes.data(), 20);
  VXDataReader shortReader(&shortInput, vantrix_test::kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
  err = 0;
  imp->ReadData(&shortReader, out, 2, &err);
  EXPECT_NE(err, 0);
}

// Clusters of plain numbers move as whole runs of fields; the bytes must be
// those of the element-by-element walk, in either byte order.
TEST_F(Cluster, PlainNumberRunsMatchTheElementWalk) {
  SetDSAlign(8);
  std::vector<std::vector<TDR>> shapes = {
      {GetiL(), GetfD(), GetuB(), GetiW()},
      {GetuB(), GetcS(), GetiQ(), GetuW()},
      {GetfS(), GetiB(), GetcD()},
  };
  for (Endianizer const *order : {BigEndianizer(), LittleEndianizer()}) {
    for (auto const &shape : shapes) {
      TDWCluster c(nullptr);
      for (TDR const &e : shape) c << e;
      TDImp const *imp = c.GetImpRaw();
      int32_t size = imp->DataSizeCore(nullptr);
      std::vector<uint8_t> data(static_cast<size_t>(3 * size));
      // A position-based pattern makes padding bytes differ from field bytes, so a run that moved
      // padding into the stream would show up.
      for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<uint8_t>(k * 7 + 1);
      // The padding is not data: zero it so the read-back compares whole.
      std::vector<uint8_t> mask(data.size(), 0);
      HandleOutputBuf walkBuf, runBuf;
      {
        VXDataWriter walk(&walkBuf, vantrix_test::kHostVersion, order, kVXDataWriterOptionsNone);
        VXDataWriter run(&runBuf, vantrix_test::kHostVersion, order, kVXDataWriterOptionsNone);
        int32_t err = 0;
        // The element walk writes each field on its own at its offset, and the mask records which
        // bytes those fields cover.
        for (int r = 0; r < 3; ++r) {
          for (uint32_t i = 0; i < c.GetNumElts(); ++i) {
            // Element types are taken through TDMultiContainerImp, which relies on the cluster's
            // implementation being of that type.
            TDImp const *e = static_cast<TDMultiContainerImp const *>(imp)->GetEltTDNoCopy(i).get();
            uint32_t at = static_cast<uint32_t>(r * size) + c.GetEltOffset(i, nullptr);
            e->WriteData(&walk, data.data() + at, 1, &err);
            std::fill(mask.begin() + at, mask.begin() + at + e->DataSizeCore(nullptr), 0xFF);
          }
        }
        // The whole-cluster write of 3 clusters must return 3 times the flat size.
        EXPECT_EQ(imp->WriteData(&run, data.data(), 3, &err), static_cast<int32_t>(3 * imp->FlatDataSize(nullptr, nullptr)));
        EXPECT_EQ(err, 0);
      }
      Bytes expected = vantrix_test::TakeBytes(walkBuf);
      Bytes got = vantrix_test::TakeBytes(runBuf);
      EXPECT_EQ(got, expected);
      std::vector<uint8_t> back(data.size(), 0);
      MemInputBuf input(got.data(), static_cast<uint32_t>(got.size()));
      VXDataReader r(&input, vantrix_test::kHostVersion, nullptr, order, kReaderOptionsNone);
      int32_t err = 0;
      EXPECT_EQ(imp->ReadData(&r, back.data(), 3, &err), static_cast<int32_t>(got.size()));
      // The mask is applied only after both writes, so the writes saw the full pattern. back
      // starts zeroed, so zeroing data's padding lets the two compare whole.
      for (size_t k = 0; k < data.size(); ++k) data[k] &= mask[k];
      EXPECT_EQ(back, data);
    }
  }
}

// An output buffer of exactly the bytes asked for, so that a write past its
// end is caught.
struct ExactOutput : OutputBuf {
  explicit ExactOutput(size_t size) : bytes(size) {}
  void *Reserve(uint32_t n, int32_t *err) override {
    if (n > bytes.size() - used) {
      if (err) *err = mFullErr;
      return nullptr;
    }
    void *at = bytes.data() + used;
    used += n;
    return at;
  }
  uint32_t GetBytesWritten() const override { return static_cast<uint32_t>(used); }
  // Reporting that it is not only counting makes writers put real bytes here.
  bool IsOnlyCounting() const override { return false; }
  std::vector<uint8_t> bytes;
  size_t used = 0;
};

// Small clusters move several at a time; every count, either byte order and
// every layout (8 to 32 bytes in memory, short and long stream forms,
// padding before, between and after the fields) must give the element
// walk's bytes, and reading must leave the padding as it was.
TEST_F(Cluster, ManyClustersMatchTheElementWalkForEveryCountAndLayout) {
  vantrix_test::DSAlignScope align(8);
  struct Shape {
    char const *what;
    std::vector<TDR> elements;
  } const shapes[] = {
      {"int32 float32", {GetiL(), GetfS()}},
      {"int8 int16 int32", {GetiB(), GetiW(), GetiL()}},
      {"float64 int32", {GetfD(), GetiL()}},
      {"complex64 uint64", {GetcS(), GetuQ()}},
      {"int8 int64", {GetiB(), GetiQ()}},
      {"int32 int32 int32 uint8", {GetiL(), GetiL(), GetiL(), GetuB()}},
      {"int32 float64 uint8 int16", {GetiL(), GetfD(), GetuB(), GetiW()}},
      {"uint8 int64 uint8", {GetuB(), GetiQ(), GetuB()}},
      {"uint8 float64 uint8 float32 uint8", {GetuB(), GetfD(), GetuB(), GetfS(), GetuB()}},
      {"uint8 complex64 int64 uint16", {GetuB(), GetcS(), GetiQ(), GetuW()}},
      {"float64 float64 int32", {GetfD(), GetfD(), GetiL()}},
      {"complex128 uint8", {GetcD(), GetuB()}},
      {"int64 x4", {GetiQ(), GetiQ(), GetiQ(), GetiQ()}},
      {"int16 uint8", {GetiW(), GetuB()}},
  };
  for (Endianizer const *order : {BigEndianizer(), LittleEndianizer()}) {
    for (Shape const &shape : shapes) {
      TDWCluster c(nullptr);
      for (TDR const &e : shape.elements) c << e;
      TDImp const *imp = c.GetImpRaw();
      auto size = static_cast<size_t>(imp->DataSizeCore(nullptr));
      uint32_t flat = imp->FlatDataSize(nullptr, nullptr);
      // Small counts and the larger 17 and 64 cover the leftover clusters after whole groups are
      // moved.
      for (int32_t count : {1, 2, 3, 4, 5, 17, 64}) {
        SCOPED_TRACE(std::string(shape.what) + (order == BigEndianizer() ? " big-endian x " : " little-endian x ") +
                     std::to_string(count));
        std::vector<uint8_t> data(size * static_cast<size_t>(count));
        for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<uint8_t>(k * 37 + 11);
        HandleOutputBuf walkBuf;
        // The run's buffer holds exactly flat × count bytes.
        ExactOutput run(static_cast<size_t>(flat) * static_cast<size_t>(count));
        int32_t err = 0;
        {
          VXDataWriter walk(&walkBuf, vantrix_test::kHostVersion, order, kVXDataWriterOptionsNone);
          for (int32_t r = 0; r < count; ++r)
            for (uint32_t i = 0; i < c.GetNumElts(); ++i) {
              TDImp const *e = static_cast<TDMultiContainerImp const *>(imp)->GetEltTDNoCopy(i).get();
              e->WriteData(&walk, data.data() + static_cast<size_t>(r) * size + c.GetEltOffset(i, nullptr), 1, &err);
            }
          VXDataWriter writer(&run, vantrix_test::kHostVersion, order, kVXDataWriterOptionsNone);
          EXPECT_EQ(imp->WriteData(&writer, data.data(), count, &err), static_cast<int32_t>(run.bytes.size()));
          EXPECT_EQ(err, 0);
        }
        Bytes expected = vantrix_test::TakeBytes(walkBuf);
        // The run must have used every byte it was given, neither fewer nor more.
        ASSERT_EQ(run.used, run.bytes.size());
        EXPECT_EQ(Bytes(run.bytes.begin(), run.bytes.end()), expected);

        // Read back by the walk and as a whole into blocks whose padding
        // holds a pattern.
        std::vector<uint8_t> walked(data.size(), 0xA5), whole(data.size(), 0xA5);
        MemInputBuf walkInput(expected.data(), static_cast<uint32_t>(expected.size()));
        VXDataReader walkReader(&walkInput, vantrix_test::kHostVersion, nullptr, order, kReaderOptionsNone);
        for (int32_t r = 0; r < count; ++r)
          for (uint32_t i = 0; i < c.GetNumElts(); ++i) {
            TDImp const *e = static_cast<TDMultiContainerImp const *>(imp)->GetEltTDNoCopy(i).get();
            e->ReadData(&walkReader, walked.data() + static_cast<size_t>(r) * size + c.GetEltOffset(i, nullptr), 1, &err);
          }
        MemInputBuf input(run.bytes.data(), static_cast<uint32_t>(run.bytes.size()));
        VXDataReader reader(&input, vantrix_test::kHostVersion, nullptr, order, kReaderOptionsNone);
        EXPECT_EQ(imp->ReadData(&reader, whole.data(), count, &err), static_cast<int32_t>(run.bytes.size()));
        EXPECT_EQ(err, 0);
        EXPECT_EQ(whole, walked);
      }
    }
  }
}

TEST_F(Cluster, TypeComparisonBits) {
  TDWCluster a(nullptr), b(nullptr), shorter(nullptr);
  a << GetiL() << GetfD();
  b << GetiL() << GetfD();
  shorter << GetiL();
  // Identical clusters compare 0. A shorter cluster and a plain number each give their own nonzero
  // result.
  EXPECT_EQ(a.GetImpRaw()->CmpTD(b.GetImpRaw(), 0, 0), 0);
  EXPECT_EQ(a.GetImpRaw()->CmpTD(shorter.GetImpRaw(), 0, 0), 0x1000);
  EXPECT_EQ(a.GetImpRaw()->CmpTD(GetiL().GetImpRaw(), 0, 0), 0x100);
  // A cluster of numbers is numeric, but one holding a cluster is not.
  EXPECT_TRUE(a.GetImpRaw()->IsNumericClust());
  TDWCluster withCluster(nullptr);
  withCluster << a;
  EXPECT_FALSE(withCluster.GetImpRaw()->IsNumericClust());
}

// Every shuffle kernel against moving field by field, for clusters of each
// size the shuffles serve, with padding and fields of every width, swapped
// and not, at counts around the last clusters the kernels leave: the
// clusters a kernel moves get the bytes of the field moves, padding keeps
// what memory held, memory past them is untouched and so is everything
// past the stream's end.
TEST(ClusterShuffles, EveryKernelGivesTheBytesOfTheFieldMoves) {
  struct Field {
    int32_t offset;
    int32_t width;
  };
  struct Shape {
    int32_t size;
    std::vector<Field> fields;
  };
  // Each field gives an offset and width in memory. The stream form is the widths packed with no
  // gaps, so the first shape takes 8 bytes in memory and 4 + 2 + 1 = 7 in the stream.
  std::vector<Shape> const shapes = {
      {8, {{0, 4}, {4, 2}, {6, 1}}},
      {16, {{0, 8}, {8, 4}}},
      {16, {{0, 1}, {2, 2}, {4, 4}, {8, 8}}},
      {24, {{0, 8}, {16, 8}}},
      {32, {{0, 2}, {8, 4}, {16, 1}, {24, 8}}},
  };
  // A fixed seed makes the random buffers the same on every run.
  std::mt19937 rng(11);
  auto random = [&](size_t n) {
    Bytes b(n);
    for (auto &x : b) x = static_cast<uint8_t>(rng());
    return b;
  };
  for (auto kernel : vantrix_internal::kShuffleKernels) {
    // Kernels the running machine does not support are skipped.
    if (!vantrix_internal::ShuffleKernelSupported(kernel)) continue;
    for (Shape const &shape : shapes) {
      int32_t streamSize = 0;
      for (Field const &f : shape.fields) streamSize += f.width;
      for (bool swap : {false, true}) {
        vantrix_internal::ShufflePlan plan;
        ASSERT_TRUE(vantrix_internal::MakeShufflePlan(shape.fields, shape.size, static_cast<uint32_t>(streamSize), swap,
                                                      &plan));
        // Counts 0 to 12 include the empty case and the counts on either side of 8, where kernels
        // must do work.
        for (int32_t count = 0; count <= 12; ++count) {
          SCOPED_TRACE(::testing::Message() << "kernel " << static_cast<int>(kernel) << " size " << shape.size
                                            << " swap " << swap << " count " << count);
          size_t memoryBytes = static_cast<size_t>(count * shape.size), streamBytes = static_cast<size_t>(count * streamSize);
          Bytes memory = random(memoryBytes), stream = random(streamBytes);
          // Field by field, the way the clusters move without the kernels.
          Bytes packed(streamBytes), unpacked = random(memoryBytes);
          Bytes unpackedBefore = unpacked;
          for (int32_t c = 0; c < count; ++c) {
            size_t at = static_cast<size_t>(c * streamSize);
            for (Field const &f : shape.fields) {
              for (int32_t k = 0; k < f.width; ++k) {
                // With swap, byte k of a field in the stream comes from byte width - 1 - k in
                // memory. For a 4-byte field at offset 0, stream byte 0 is memory byte 3.
                size_t m = static_cast<size_t>(c * shape.size + f.offset + (swap ? f.width - 1 - k : k));
                packed[at + static_cast<size_t>(k)] = memory[m];
                unpacked[m] = stream[at + static_cast<size_t>(k)];
              }
              at += static_cast<size_t>(f.width);
            }
          }
          // The stream may take scratch bytes past the clusters moved (the
          // field moves overwrite them), never past its end.
          Bytes toStream = random(streamBytes + 16), toStreamBefore = toStream;
          int32_t doneOut = vantrix_internal::ShuffleClustersWith(kernel, true, memory.data(), toStream.data(), count, plan);
          ASSERT_LE(doneOut, count);
          size_t moved = static_cast<size_t>(doneOut * streamSize);
          EXPECT_TRUE(std::equal(toStream.begin(), toStream.begin() + static_cast<std::ptrdiff_t>(moved), packed.begin()));
          EXPECT_TRUE(std::equal(toStream.begin() + static_cast<std::ptrdiff_t>(streamBytes), toStream.end(),
                                 toStreamBefore.begin() + static_cast<std::ptrdiff_t>(streamBytes)));

          // Reading starts from the same bytes the field moves started from. Padding inside the
          // moved clusters, and everything after them, must match those starting bytes.
          Bytes toMemory = unpackedBefore;
          int32_t doneIn = vantrix_internal::ShuffleClustersWith(kernel, false, toMemory.data(), stream.data(), count, plan);
          ASSERT_LE(doneIn, count);
          size_t filled = static_cast<size_t>(doneIn * shape.size);
          EXPECT_TRUE(std::equal(toMemory.begin(), toMemory.begin() + static_cast<std::ptrdiff_t>(filled), unpacked.begin()));
          EXPECT_TRUE(std::equal(toMemory.begin() + static_cast<std::ptrdiff_t>(filled), toMemory.end(),
                                 unpackedBefore.begin() + static_cast<std::ptrdiff_t>(filled)));
          // The kNone kernel may move nothing, but with 8 or more clusters every other kernel must
          // move at least one in each direction.
          if (kernel != vantrix_internal::ShuffleKernel::kNone && count >= 8) {
            // A kernel leaves at most the clusters whose loads would pass the end.
            EXPECT_GT(doneOut, 0);
            EXPECT_GT(doneIn, 0);
          }
        }
      }
    }
  }
}

}  // namespace
