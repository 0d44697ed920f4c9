// VerifyData of arrays, clusters and repeated blocks: the findings, the
// host's report procedure (optional) and the level-0 report line.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "fundo/memory/MemoryManager.h"
#include "testing/support/DebugCapture.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDArrayData.h"
#include "vantrix/container/TDBlock.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/data/TDHostSwitches.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/tests/Shorthand.h"
#include "vantrix/tests/TestTargets.h"

namespace {

using TDDim::Fixed;

// Every call the host procedure received: (error word on entry, finding).
std::vector<std::pair<int32_t, int32_t>> gRaveCalls;
void RecordingRave(void *, void *, int32_t &error, int32_t finding) { gRaveCalls.emplace_back(error, finding); }

// Puts the process-wide switches back after each case.
class SwitchScope {
 public:
  SwitchScope() : rave_(GetRaveProc()), prealloc_(TDPreAllocationEnabled()) {}
  ~SwitchScope() {
    SetRaveProc(rave_);
    TDEnablePreAllocation(prealloc_);
  }

 private:
  VXRaveProc rave_;
  bool prealloc_;
};

class VerifyData : public ::testing::Test {
 protected:
  void SetUp() override { gRaveCalls.clear(); }
  void TearDown() override {
    NormalHandleAllocationInterface alloc;
    // The answers are the bytes released, which no test here is about.
    for (auto &[td, datum] : owned_)
      (void)td.GetImpRaw()->DeflateData(datum.data(), datum.data() + datum.size(), 1, alloc);
  }
  static TDR ArrayOf(TDR const &element, TDDimList dims) { return TDWArray(element, std::move(dims)).CheckIn(); }
  // A datum of the type holding `count` zeroed elements with these size
  // words, sized for exactly `count` elements whatever the words say.
  uint8_t *ArrayDatum(TDR const &type, std::vector<int32_t> sizes, uint32_t count) {
    auto *imp = static_cast<TDArrayBaseImp const *>(type.GetImpRaw());
    std::vector<uint8_t> &d = Own(type);
    UHandle h = nullptr;
    EXPECT_EQ(ArraySetSize(imp->GetEltTDNoCopy().get(), static_cast<int32_t>(sizes.size()), &h, count, true, 0), 0);
    for (size_t i = 0; i < sizes.size(); ++i) Words(h)[i] = sizes[i];
    std::memcpy(d.data(), &h, sizeof h);
    return d.data();
  }
  std::vector<uint8_t> &Own(TDR const &type) {
    owned_.emplace_back(type, std::vector<uint8_t>(static_cast<size_t>(type.GetImpRaw()->DataSizeCore(nullptr)), 0));
    return owned_.back().second;
  }
  SwitchScope switches_;
  vantrix_test::DSAlignScope align_{0};

 private:
  std::vector<std::pair<TDR, std::vector<uint8_t>>> owned_;
};

TEST_F(VerifyData, ElementCountsAgainstTheDescriptor) {
  struct Case {
    TDDimList dims;
    std::vector<int32_t> sizes;
    uint32_t held;
    bool prealloc;
    int32_t expected;
  } const cases[] = {
      {{V}, {3}, 3, false, 0},
      {{V, V}, {0, 5}, 0, false, 0},                   // a shape without elements
      {{Fixed(3)}, {3}, 3, false, 0},
      {{Fixed(3)}, {3}, 3, true, 0},
      {{Fixed(3)}, {2}, 3, false, 0x1000},
      {{Fixed(3)}, {2}, 3, true, 0x1000},
      {{4}, {2}, 4, false, 0x1000 | 0x80},             // bounded while preallocation is off
      {{4}, {4}, 4, false, 0x80},
      {{4}, {2}, 4, true, 0},
      {{4}, {5}, 5, true, 0x1000},                     // more than the bound
      {{Fixed(2), 3}, {2, 3}, 6, true, 0},
      {{V}, {5}, 3, false, 0x400},                     // the sizes claim more than the handle holds
      {{V}, {-1}, 3, false, 0x400},
      {{V, V}, {0x10000, 0x10000}, 1, false, 0x400},   // an overflowing count
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(::testing::Message() << "dims " << c.dims.size() << " first size " << c.sizes[0]
                                      << " prealloc " << c.prealloc);
    TDEnablePreAllocation(c.prealloc);
    TDR type = ArrayOf(GetiL(), c.dims);
    uint8_t *datum = ArrayDatum(type, c.sizes, c.held);
    DebugCapture capture;
    EXPECT_EQ(type.VerifyData(datum, nullptr), c.expected);
    EXPECT_EQ(capture.Contains(0, "##VerifyData err "), c.expected != 0);
  }
}

TEST_F(VerifyData, NoHandleAndNullDescriptor) {
  TDR type = ArrayOf(GetiL(), {V});
  std::vector<uint8_t> &datum = Own(type);
  EXPECT_EQ(type.VerifyData(datum.data(), nullptr), 0);
  EXPECT_EQ(type.VerifyData(nullptr, nullptr), 0);
  EXPECT_EQ(GNullTD().VerifyData(datum.data(), nullptr), 0x100000);
}

TEST_F(VerifyData, ForeignHandleIsBadWithoutBeingRead) {
  TDR type = ArrayOf(GetiL(), {V});
  int32_t words[4] = {1000000, 0, 0, 0};
  void *master = words;
  void *foreign = &master;  // looks like a handle, but no memory manager block
  uint8_t datum[sizeof(void *)];
  std::memcpy(datum, &foreign, sizeof foreign);
  DebugCapture capture;
  EXPECT_EQ(type.VerifyData(datum, nullptr), 0x400);
  EXPECT_TRUE(capture.Contains(0, "##VerifyData err 0x00000400 at type=0x0040"));
}

TEST_F(VerifyData, HostProcedureIsOptionalAndSeesEachFinding) {
  TDR type = ArrayOf(GetiL(), {4});
  // Without a procedure the library records the findings itself.
  SetRaveProc(nullptr);
  uint8_t *datum = ArrayDatum(type, {2}, 4);
  EXPECT_EQ(type.VerifyData(datum, nullptr), 0x1080);
  EXPECT_TRUE(gRaveCalls.empty());

  // A procedure that records nothing in the error word changes nothing.
  SetRaveProc(&RecordingRave);
  EXPECT_EQ(type.VerifyData(datum, nullptr), 0x1080);
  ASSERT_EQ(gRaveCalls.size(), 2u);
  EXPECT_EQ(gRaveCalls[0], std::make_pair(0x1000, 0x1000));
  EXPECT_EQ(gRaveCalls[1], std::make_pair(0x1080, 0x80));
}

TEST_F(VerifyData, ContainersReportTheFirstBadElement) {
  TDR inner = ArrayOf(GetiL(), {V});
  TDR outer = ArrayOf(inner, {V});
  // An array of two arrays; the second claims more than it holds.
  uint8_t *datum = ArrayDatum(outer, {2}, 2);
  UHandle h;
  std::memcpy(&h, datum, sizeof h);
  UHandle good = nullptr, bad = nullptr;
  ASSERT_EQ(ArraySetSize(GetiL().GetImpRaw(), 1, &good, 1, false, 0), 0);
  ASSERT_EQ(ArraySetSize(GetiL().GetImpRaw(), 1, &bad, 1, false, 0), 0);
  Words(good)[0] = 1;
  Words(bad)[0] = 9;
  // Packed (no default alignment): the elements lie at 4 and 12.
  std::memcpy(*h + 4, &good, sizeof good);
  std::memcpy(*h + 12, &bad, sizeof bad);
  DebugCapture capture;
  EXPECT_EQ(outer.VerifyData(datum, nullptr), 0x400);
  EXPECT_TRUE(capture.Contains(0, ", eltOffset=0x0000000c"));
  Words(bad)[0] = 1;  // sound again, so the fixture can free it

  // A cluster {Int8, array} and a repeated block of two such arrays find
  // the same fault at the element's offset.
  TDWCluster wc(nullptr);
  ASSERT_EQ(wc.AppendEltTD(GetiB()), 0);
  ASSERT_EQ(wc.AppendEltTD(inner), 0);
  TDR cluster = wc.CheckIn();
  TDR repeated = TDWRepeatedBlock(2, inner).CheckIn();
  for (auto const &[type, offset] : {std::pair<TDR, uint32_t>{cluster, 1}, {repeated, 8}}) {
    std::vector<uint8_t> &d = Own(type);
    UHandle broken = nullptr;
    ASSERT_EQ(ArraySetSize(GetiL().GetImpRaw(), 1, &broken, 1, false, 0), 0);
    Words(broken)[0] = 7;
    std::memcpy(d.data() + offset, &broken, sizeof broken);
    capture.Clear();
    EXPECT_EQ(type.VerifyData(d.data(), nullptr), 0x400);
    char expected[40];
    std::snprintf(expected, sizeof expected, "eltOffset=0x%08x", offset);
    EXPECT_TRUE(capture.Contains(0, expected)) << expected;
    Words(broken)[0] = 1;
  }

  // Plain clusters have nothing to verify.
  TDWCluster plain(nullptr);
  ASSERT_EQ(plain.AppendEltTD(GetiL()), 0);
  int32_t value = 5;
  EXPECT_EQ(plain.CheckIn().VerifyData(&value, nullptr), 0);
}

}  // namespace
