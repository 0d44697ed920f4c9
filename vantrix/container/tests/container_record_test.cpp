// Records of containers and arrays: bytes by hand, round trips of generated
// descriptor trees (descriptors and data), and the nesting limit.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "testing/support/DebugCapture.h"
#include "vantrix/container/TDAlignmentMarker.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDBlock.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/container/TDFunction.h"
#include "vantrix/descriptor/PersistTDData.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/Shorthand.h"
#include "vantrix/tests/StreamBytes.h"

namespace {

using TDDim::Fixed;
using vantrix_test::Bytes;
using vantrix_test::FromHex;
using vantrix_test::kHostVersion;

// The records FlattenTDForSaving writes for td into a fresh writer.
Bytes Records(TD const &td, int32_t *error = nullptr) {
  HandleOutputBuf buf;
  {
    TDDataWriter w(&buf, kHostVersion, BigEndianizer(), kVXDataWriterOptionsNone);
    uint32_t index = 0;
    MgErr err = FlattenTDForSaving(td, &w, &index);
    if (error) *error = err;
  }
  return vantrix_test::TakeBytes(buf);
}

Bytes Tail(Bytes const &all, size_t n) { return Bytes(all.end() - static_cast<std::ptrdiff_t>(n), all.end()); }

TEST(ContainerRecord, BytesByHand) {
  size_t leaf = Records(GetiL()).size();
  // Array of Int32 with a variable and a fixed dimension, after its element.
  TDWArray array(GetiL(), {V, Fixed(3)});
  Bytes a = Records(array);
  ASSERT_EQ(a.size(), leaf + 16);
  EXPECT_EQ(Tail(a, 16), FromHex("0010 0040 0002 FFFFFFFF 80000003 0000"));

  // A cluster (Int32, Float64, Int32): each distinct element once, first.
  TDWCluster c(nullptr);
  c << GetiL() << GetfD() << GetiL();
  Bytes cb = Records(c);
  size_t f64 = Records(GetfD()).size();
  ASSERT_EQ(cb.size(), leaf + f64 + 12);
  EXPECT_EQ(Tail(cb, 12), FromHex("000C 0050 0003 0000 0001 0000"));

  // The empty cluster: a count of 0.
  EXPECT_EQ(Records(GetClust0TD()), FromHex("0006 0050 0000"));
}

// A cluster record announcing 0x0FFFFFFF elements with nothing behind:
// the load fails without reserving room for the announced count.
TEST(ContainerRecord, ACorruptElementCountReservesNoMoreThanTheStreamHolds) {
  Bytes record = FromHex("0008 0050 8FFF FFFF");
  MemInputBuf in(record.data(), static_cast<uint32_t>(record.size()));
  TDDataReader r(&in, kHostVersion, BigEndianizer(), kReaderOptionsNone);
  EXPECT_TRUE(r.ConstructEltTD().IsNull());
  EXPECT_NE(r.GetError(), 0);
}

TEST(ContainerRecord, TooManyDimensionsAreRefusedBeforeWriting) {
  TDWArray wide(GetiL(), TDDimList(0x8000, V));
  int32_t err = 0;
  Bytes none = Records(wide, &err);
  EXPECT_NE(err, 0);
  EXPECT_TRUE(none.empty());
  TDWArray most(GetiL(), TDDimList(0x7FFF, V));
  Bytes ok = Records(most, &err);
  EXPECT_EQ(err, 0);
  EXPECT_FALSE(ok.empty());
}

// A seeded generator of descriptor trees.
class TreeMaker {
 public:
  explicit TreeMaker(uint32_t seed) : rng_(seed) {}
  TDW Make(int depth) {
    int kind = depth >= 6 ? 0 : Pick(10);
    TDW made;
    static TDR const &(*leaves[])() = {&GetiB, &GetiW, &GetiL, &GetiQ, &GetuB, &GetuW, &GetfS, &GetfD, &GetcD};
    if (kind == 0) {
      made = leaves[Pick(9)]().CheckOut();
    } else if (kind == 1 || kind == 2) {
      TDWCluster c(nullptr);
      int n = Pick(4);
      for (int i = 0; i < n; ++i) c << Make(depth + 1);
      if (Pick(3) == 0) c << TDWAlignmentMarker(Make(depth + 1));
      made = c;
    } else if (kind == 4) {
      made = TDWRepeatedBlock(static_cast<uint32_t>(Pick(4)), Make(depth + 1).CheckIn());
    } else if (kind == 5) {
      made = TDWAlignedBlock(1 + Pick(8), 1u << Pick(4));
    } else if (kind == 6) {
      made = TDWTypeBlock(leaves[Pick(9)]());
    } else if (kind == 7) {
      made = TDWVoidBlock(Make(depth + 1).CheckIn());
    } else if (kind == 9) {
      TDWFunction f;
      int n = Pick(4);
      for (int i = 0; i < n; ++i) {
        EXPECT_EQ(f.AppendEltTD(Make(depth + 1)), mgNoErr);
        uint32_t entry = Pick(2) ? 0x100u | static_cast<uint32_t>(Pick(0x20)) : 0x8000u * static_cast<uint32_t>(Pick(2));
        EXPECT_EQ(f.Fn()->AppendPTabElt(ValidateParameterTableElement(entry, kHostVersion)), mgNoErr);
      }
      if (n > 1) { EXPECT_EQ(f.Fn()->AddSourceForThrall(static_cast<uint16_t>(n - 1), static_cast<uint16_t>(Pick(n - 1))), mgNoErr); }
      f.Fn()->SetPattern(static_cast<uint16_t>(Pick(8)));
      if (Pick(2)) {
        f.Fn()->SetFunctionFlags(TDFunctionFlag::kSubSystem);
        f.Fn()->SetTimeStamps(static_cast<uint32_t>(Pick(1000)), static_cast<uint32_t>(Pick(1000)));
      }
      made = f;
    } else {
      TDDimList dims;
      int n = 1 + Pick(3);
      for (int i = 0; i < n; ++i) {
        int k = Pick(3);
        dims.push_back(k == 0 ? V : (k == 1 ? Pick(4) : Fixed(Pick(4))));
      }
      made = TDWArray(Make(depth + 1), dims);
    }
    if (Pick(4) == 0) { EXPECT_EQ(made.SetName("e" + std::to_string(Pick(100))), mgNoErr); }
    return made;
  }

 private:
  int Pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  std::mt19937 rng_;
};

struct Owned {
  UHandle h = nullptr;
  ~Owned() { DSDisposeHandle(h); }
};

// Value bytes of td's default data filled from a stream of random bytes.
class DataRound {
 public:
  explicit DataRound(TD const &td) : td_(td), block_(static_cast<size_t>(td.GetImpRaw()->DataSizeCore(nullptr)) + 8) {
    // Not checked: some generated shapes have no default data (their
    // preallocation is refused), and the read that follows decides whether
    // the round trip runs.
    (void)td_.GetImpRaw()->InflateDefData(block_.data(), 0, 1, 0);
  }
  ~DataRound() {
    NormalHandleAllocationInterface alloc;
    // Clean-up: the answer is the bytes released, not under test.
    (void)td_.GetImpRaw()->DeflateData(block_.data(), block_.data() + block_.size() - 8, 1, alloc);
  }
  DataRound(DataRound const &) = delete;
  DataRound &operator=(DataRound const &) = delete;
  int32_t Read(Bytes const &bytes, int32_t *consumed) {
    MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
    VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
    int32_t err = 0;
    *consumed = td_.GetImpRaw()->ReadData(&r, block_.data(), 1, &err);
    return err;
  }
  Bytes Write(uint32_t *flatSize) {
    HandleOutputBuf buf;
    {
      VXDataWriter w(&buf, kHostVersion, BigEndianizer(), kVXDataWriterOptionsNone);
      int32_t err = 0;
      td_.GetImpRaw()->WriteData(&w, block_.data(), 1, &err);
      EXPECT_EQ(err, 0);
      *flatSize = td_.GetImpRaw()->FlatDataSize(&w, block_.data());
    }
    return vantrix_test::TakeBytes(buf);
  }

 private:
  TD td_;
  std::vector<uint8_t> block_;
};

TEST(ContainerRecord, GeneratedTreesRoundTrip) {
  DebugCapture capture;
  std::mt19937 bytesRng(99);
  int dataRoundTrips = 0;
  for (uint32_t seed = 1; seed <= 120; ++seed) {
    TDW tree = TreeMaker(seed).Make(0);
    TDR shared = tree.CheckIn();
    ASSERT_FALSE(shared.IsNull()) << seed;
    EXPECT_EQ(tree.GetHashValue(), shared.GetHashValue()) << seed;

    // The announced size is the bytes written.
    int32_t size = 0;
    {
      TDDataWriter measure(nullptr, kHostVersion, BigEndianizer(), kVXDataWriterOptionsNone);
      ASSERT_EQ(GetFlatSizeForSaving(shared, &size, &measure), 0);
    }
    EXPECT_EQ(static_cast<size_t>(size), Records(shared).size()) << seed;

    // The list reads back to the same shared implementation.
    PersistTDData persist(kHostVersion);
    Owned list;
    ASSERT_EQ(FlattenOneType(&persist, shared, &list.h, BigEndianizer()), 0) << seed;
    TDR back;
    ASSERT_EQ(UnFlattenOneType(&persist, list.h, &back, BigEndianizer()), 0) << seed;
    EXPECT_EQ(back, shared) << seed;

    // Data: random bytes read into default data write bytes that read back
    // and write again the same.
    // Big-endian words of 0 to 2 (so sizes stay small) with an occasional
    // odd byte.
    Bytes noise(256, 0);
    for (size_t i = 3; i < noise.size(); i += 4) noise[i] = static_cast<uint8_t>(bytesRng() % 3);
    for (int k = 0; k < 8; ++k) noise[bytesRng() % noise.size()] = static_cast<uint8_t>(bytesRng() % 3);
    DataRound first(shared);
    int32_t consumed = 0;
    if (first.Read(noise, &consumed) != 0) continue;
    ++dataRoundTrips;
    uint32_t flat = 0;
    Bytes written = first.Write(&flat);
    EXPECT_EQ(flat, written.size()) << seed;
    DataRound second(shared);
    ASSERT_EQ(second.Read(written, &consumed), 0) << seed;
    EXPECT_EQ(static_cast<size_t>(consumed), written.size()) << seed;
    EXPECT_EQ(second.Write(&flat), written) << seed;
  }
  EXPECT_FALSE(capture.Contains(3, "We calculated the wrong size."));
  // Most trees read the noise as data (the rest run short of it).
  EXPECT_GT(dataRoundTrips, 60);
}

TEST(ContainerRecord, NestingDeeperThanTheLimitIsRefused) {
  auto nest = [](int levels) {
    TDR td = GetiL();
    for (int i = 0; i < levels; ++i) {
      TDWCluster c(nullptr);
      c << td;
      td = c.CheckIn();
    }
    return td;
  };
  PersistTDData persist(kHostVersion);
  Owned ok;
  ASSERT_EQ(FlattenOneType(&persist, nest(kMaxNestingDepth), &ok.h, BigEndianizer()), 0);
  TDR back;
  EXPECT_EQ(UnFlattenOneType(&persist, ok.h, &back, BigEndianizer()), 0);
  EXPECT_FALSE(back.IsNull());
  TDR tooDeep = nest(kMaxNestingDepth + 1);
  Owned deep;
  ASSERT_EQ(FlattenOneType(&persist, tooDeep, &deep.h, BigEndianizer()), 0);
  TDR none;
  EXPECT_NE(UnFlattenOneType(&persist, deep.h, &none, BigEndianizer()), 0);
  EXPECT_TRUE(none.IsNull());
  // The record reader itself answers 116 at the level that is too deep.
  Bytes records = Records(tooDeep);
  MemInputBuf in(records.data(), static_cast<uint32_t>(records.size()));
  TDDataReader r(&in, kHostVersion, BigEndianizer(), kReaderOptionsNone);
  int32_t read = 0;
  while (!r.ConstructEltTD().IsNull()) ++read;
  EXPECT_EQ(read, kMaxNestingDepth + 1);  // the leaf and 1000 levels
  EXPECT_EQ(r.GetError(), 116);
}

}  // namespace
