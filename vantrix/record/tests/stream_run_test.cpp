// A kind's run of items in one piece: what each rule does when the run is
// too long or the buffer cannot hand it over, for writers and readers.
#include <gtest/gtest.h>

#include <vector>

#include "testing/support/DebugCapture.h"
#include "testing/support/PlainStreams.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/fxp/TDFixedPoint.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/record/StreamRun.h"
#include "vantrix/refnum/TDSimpleRefnum.h"
#include "vantrix/tests/HostHarness.h"

namespace {

using vantrix_internal::FailsWith;
using vantrix_internal::GoesItemByItem;
using vantrix_internal::ReserveRun;
using vantrix_internal::RunRules;
using vantrix_internal::RunTooLong;
using vantrix_internal::RunWay;
using vantrix_internal::TakeRun;
using vantrix_test::kHostVersion;

constexpr MgErr kTooLongCode = 901;
constexpr MgErr kShortCode = 902;
constexpr MgErr kBufferReason = 903;
constexpr MgErr kEarlierError = 904;
constexpr uint64_t kMost = 16;

constexpr RunRules kFailing{kMost, FailsWith(kTooLongCode), FailsWith(kShortCode)};
constexpr RunRules kItemByItem{kMost, GoesItemByItem(), GoesItemByItem()};

// Room for `room` bytes in all; a refusal gives `reason` (0: none).
struct BoundedOutput : OutputBuf {
  BoundedOutput(size_t room, MgErr refusal) : bytes(room), reason(refusal) {}
  void *Reserve(uint32_t n, int32_t *err) override {
    ++asked;
    if (n > bytes.size() - used) {
      if (err && reason) *err = reason;
      return nullptr;
    }
    used += n;
    return bytes.data() + used - n;
  }
  uint32_t GetBytesWritten() const override { return static_cast<uint32_t>(used); }
  bool IsOnlyCounting() const override { return false; }
  std::vector<uint8_t> bytes;
  MgErr reason;
  size_t used = 0;
  int asked = 0;
};

// Holds `size` bytes but says it holds `told`; a refusal gives `reason`.
struct BoundedInput : InputBuf {
  BoundedInput(uint32_t size, uint32_t sizeTold, MgErr refusal) : bytes(size, 0x5A), told(sizeTold), reason(refusal) {}
  void const *GetBytes(uint32_t n, int32_t *err, uint32_t *got, int32_t keep) override {
    if (got) *got = 0;
    if (n > bytes.size() - offset) {
      if (err && reason) *err = reason;
      return nullptr;
    }
    if (got) *got = n;
    uint8_t const *p = bytes.data() + offset;
    if (!keep) offset += n;
    return p;
  }
  uint32_t GetOffset() const override { return offset; }
  uint32_t GetSize() const override { return told; }
  std::vector<uint8_t> bytes;
  uint32_t told;
  MgErr reason;
  uint32_t offset = 0;
};

struct WriteCase {
  char const *what;
  RunRules rules;
  size_t room;
  MgErr reason;
  uint64_t bytes;
  bool writerInError;
  RunWay way;
  MgErr error;  // the writer's and *error's afterwards (-1: *error untouched)
};

TEST(StreamRun, AWriterGetsTheWholeRoomOrWhatItsRulesSay) {
  WriteCase const cases[] = {
      {"fits", kFailing, 16, kBufferReason, 16, false, RunWay::kWhole, -1},
      {"too long fails with the rule's code", kFailing, 64, kBufferReason, 17, false, RunWay::kFailed, kTooLongCode},
      {"too long goes item by item", kItemByItem, 64, kBufferReason, 17, false, RunWay::kItemByItem, -1},
      {"a refusal's own reason wins", kFailing, 8, kBufferReason, 16, false, RunWay::kFailed, kBufferReason},
      {"a refusal without reason takes the rule's", kFailing, 8, 0, 16, false, RunWay::kFailed, kShortCode},
      {"a refusal is no error item by item", kItemByItem, 8, kBufferReason, 16, false, RunWay::kItemByItem, -1},
      {"a writer in error keeps its error", kFailing, 64, kBufferReason, 17, true, RunWay::kFailed, -1},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    DebugCapture quiet;
    BoundedOutput out(c.room, c.reason);
    VXDataWriter w(&out, kHostVersion, BigEndianizer(), kVXDataWriterOptionsNone);
    if (c.writerInError) w.SetError(kEarlierError);
    int32_t error = -1;
    auto run = ReserveRun(&w, c.bytes, c.rules, &error);
    EXPECT_EQ(run.way, c.way);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(w.GetError(), c.writerInError ? kEarlierError : (c.error == -1 ? 0 : c.error));
    if (c.way == RunWay::kWhole) {
      EXPECT_EQ(run.bytes, out.bytes.data());
      EXPECT_EQ(out.used, c.bytes);
    } else {
      EXPECT_EQ(run.bytes, nullptr);
      EXPECT_EQ(out.used, 0u);
    }
    // A run too long, or a writer in error, never asks the buffer.
    EXPECT_EQ(out.asked, c.bytes > kMost || c.writerInError ? 0 : 1);
  }
}

struct ReadCase {
  char const *what;
  RunRules rules;
  uint32_t size;
  uint32_t told;
  MgErr reason;
  uint64_t bytes;
  bool readerInError;
  RunWay way;
  MgErr error;  // *error afterwards (-1: untouched)
  MgErr readerError;
  uint32_t offset;
};

TEST(StreamRun, AReaderTakesTheWholeRunOrWhatItsRulesSay) {
  ReadCase const cases[] = {
      {"fits", kFailing, 16, 16, kBufferReason, 16, false, RunWay::kWhole, -1, 0, 16},
      {"too long fails", kFailing, 64, 64, kBufferReason, 17, false, RunWay::kFailed, kTooLongCode, kTooLongCode, 0},
      {"too long tells its own reason after an earlier error", kFailing, 64, 64, kBufferReason, 17, true,
       RunWay::kFailed, kTooLongCode, kEarlierError, 0},
      {"a reader in error takes nothing", kFailing, 64, 64, kBufferReason, 16, true, RunWay::kFailed, -1,
       kEarlierError, 0},
      {"too long goes item by item", kItemByItem, 64, 64, kBufferReason, 17, false, RunWay::kItemByItem, -1, 0, 0},
      {"short gives the buffer's reason", kFailing, 8, 8, kBufferReason, 16, false, RunWay::kFailed, kBufferReason,
       kBufferReason, 0},
      {"short without reason takes the rule's", kFailing, 8, 8, 0, 16, false, RunWay::kFailed, kShortCode, kShortCode,
       0},
      {"short goes item by item before asking", kItemByItem, 8, 8, kBufferReason, 16, false, RunWay::kItemByItem, -1, 0,
       0},
      {"a buffer that refuses what it said it held is short", kItemByItem, 8, 64, 0, 16, false, RunWay::kFailed,
       mgStreamShortErr, mgStreamShortErr, 0},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    DebugCapture quiet;
    BoundedInput in(c.size, c.told, c.reason);
    VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
    if (c.readerInError) r.SetError(kEarlierError);
    int32_t error = -1;
    auto run = TakeRun(&r, c.bytes, c.rules, &error);
    EXPECT_EQ(run.way, c.way);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(r.GetError(), c.readerError);
    EXPECT_EQ(in.offset, c.offset);
    EXPECT_EQ(run.bytes, c.way == RunWay::kWhole ? in.bytes.data() : nullptr);
  }
}

// A reader that passes over a run checks its length alone, as TakeRun would.
TEST(StreamRun, APassedOverRunIsCheckedForLengthAlone) {
  DebugCapture quiet;
  BoundedInput in(0, 0, kBufferReason);
  VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
  int32_t error = -1;
  EXPECT_FALSE(RunTooLong(&r, kMost, kFailing, &error));
  EXPECT_EQ(error, -1);
  EXPECT_EQ(r.GetError(), 0);
  EXPECT_TRUE(RunTooLong(&r, kMost + 1, kItemByItem, &error));
  EXPECT_EQ(error, -1);
  EXPECT_EQ(r.GetError(), 0);
  EXPECT_TRUE(RunTooLong(&r, kMost + 1, kFailing, &error));
  EXPECT_EQ(error, kTooLongCode);
  EXPECT_EQ(r.GetError(), kTooLongCode);
}

// Each kind keeps the codes its runs have always failed with: a buffer that
// refuses without a reason, and runs longer than one piece may be (their
// data is never touched then, so a few bytes stand for it).
TEST(StreamRun, EachKindFailsItsRunsWithItsOwnCodes) {
  TDWCluster cluster(nullptr);
  cluster << GetiL() << GetfS();
  struct Kind {
    char const *what;
    TDR td;
  } const kinds[] = {{"int32", GetiL()},
                     {"float64", GetfD()},
                     {"refnum", TDRTCPNetConnRefnum()},
                     {"cluster", cluster.CheckIn()},
                     {"fixed point", GetFixedPointTD()}};
  struct Case {
    char const *kind;
    int32_t count;
    MgErr writing;  // the code of a write into a refusing buffer
    MgErr reading;  // of a read from an empty one
  } const cases[] = {
      {"int32", 3, mFullErr, mgStreamShortErr},
      {"refnum", 3, mFullErr, mgStreamShortErr},
      {"cluster", 3, mFullErr, mgStreamShortErr},
      {"fixed point", 3, mFullErr, mgStreamShortErr},
      // Longer than one piece may be.
      {"float64", 0x7FFFFFFF, mFullErr, mgStreamShortErr},
      {"refnum", 0x20000000, mgArgErr, mgStreamShortErr},
      {"cluster", 0x10000000, mFullErr, mgStreamShortErr},
      {"fixed point", 0x10000000, mFullErr, mgStreamShortErr},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " x" << c.count);
    TDImp const *imp = nullptr;
    for (auto const &k : kinds)
      if (std::string(k.what) == c.kind) imp = k.td.GetImpRaw();
    ASSERT_NE(imp, nullptr);
    DebugCapture quiet;
    std::vector<uint8_t> data(64, 0x11);
    {
      BoundedOutput out(0, 0);
      VXDataWriter w(&out, kHostVersion, BigEndianizer(), kVXDataWriterOptionsNone);
      int32_t error = 0;
      EXPECT_EQ(imp->WriteData(&w, data.data(), c.count, &error), 0);
      EXPECT_EQ(error, c.writing);
      EXPECT_EQ(w.GetError(), c.writing);
    }
    // A long read is given no data (it would zero that much), so fixed point
    // passes over its bytes instead of reading them.
    BoundedInput in(0, 0, 0);
    VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
    int32_t error = 0;
    EXPECT_EQ(imp->ReadData(&r, c.count > 3 ? nullptr : data.data(), c.count, &error), 0);
    EXPECT_EQ(r.GetError(), c.reading);
    if (c.kind != std::string("int32") && c.kind != std::string("float64")) {
      EXPECT_EQ(error, c.reading);  // numbers do not answer through *error
    }
  }
}

}  // namespace
