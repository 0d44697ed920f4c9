// Checked casts and size arithmetic: the boundaries of every operation.
#include <gtest/gtest.h>

#include "qor/kelp/NumericCast.h"
#include "qor/kelp/SafeInteger.h"
#include "qor/kelp/tests/KelpTestSupport.h"

namespace {

using kelp_test::ThrowsAt;
using qor::kelp::NumericCast;
using qor::kelp::exception::OutOfRange;

// Tags of the checked-arithmetic code, with forward slashes unlike the osdep tags; each operation
// throws from a fixed line checked below (cast 67, add 125, multiply 163, double 194).
constexpr const char *kCast = "qor/kelp/NumericCast";
constexpr const char *kSafe = "qor/kelp/SafeInteger";

// The largest value that fits passes; 2^32 and a negative source are both out of range.
TEST(NumericCast, UnsignedNarrowingBoundaries) {
  EXPECT_EQ(NumericCast<uint32_t>(uint64_t{0xFFFFFFFF}), 0xFFFFFFFFu);
  EXPECT_EQ(NumericCast<uint32_t>(uint64_t{0}), 0u);
  EXPECT_TRUE(ThrowsAt<OutOfRange>([] { NumericCast<uint32_t>(uint64_t{0x100000000}); }, kCast, 67));
  EXPECT_TRUE(ThrowsAt<OutOfRange>([] { NumericCast<uint32_t>(int64_t{-1}); }, kCast, 67));
}

// 2147483648 is INT32_MAX + 1 and -2147483649 is INT32_MIN - 1; an unsigned 0x80000000 fits 32
// bits but not int32_t.
TEST(NumericCast, SignedNarrowingBoundaries) {
  EXPECT_EQ(NumericCast<int32_t>(int64_t{-1}), -1);
  EXPECT_EQ(NumericCast<int32_t>(int64_t{INT32_MIN}), INT32_MIN);
  EXPECT_EQ(NumericCast<int32_t>(int64_t{INT32_MAX}), INT32_MAX);
  EXPECT_TRUE(ThrowsAt<OutOfRange>([] { NumericCast<int32_t>(int64_t{2147483648}); }, kCast, 67));
  EXPECT_TRUE(ThrowsAt<OutOfRange>([] { NumericCast<int32_t>(int64_t{-2147483649LL}); }, kCast, 67));
  EXPECT_TRUE(ThrowsAt<OutOfRange>([] { NumericCast<int32_t>(uint64_t{0x80000000}); }, kCast, 67));
}

// Each operation is tried at the last value that fits and at the first that overflows.
TEST(SafeInteger, ThrowingOperationsAtTheirLimits) {
  EXPECT_EQ(qor::kelp::SafeAdd(0xFFFFFFFEu, 1u), 0xFFFFFFFFu);
  EXPECT_TRUE(ThrowsAt<OutOfRange>([] { qor::kelp::SafeAdd(0xFFFFFFFFu, 1u); }, kSafe, 125));
  EXPECT_EQ(qor::kelp::SafeAdd(UINT64_MAX - 1, uint64_t{1}), UINT64_MAX);
  EXPECT_TRUE(ThrowsAt<OutOfRange>([] { qor::kelp::SafeAdd(UINT64_MAX, uint64_t{1}); }, kSafe, 125));
  // 0x7FFFFFFF doubled is 0xFFFFFFFE; 0x80000000 doubled would be 2^32.
  EXPECT_EQ(qor::kelp::SafeDouble(0x7FFFFFFFu), 0xFFFFFFFEu);
  EXPECT_TRUE(ThrowsAt<OutOfRange>([] { qor::kelp::SafeDouble(0x80000000u); }, kSafe, 194));
  // 0x10000 squared is 2^32, too big for 32 bits but fine in 64 bits on the next line.
  EXPECT_TRUE(ThrowsAt<OutOfRange>([] { qor::kelp::SafeMultiply(0x10000u, 0x10000u); }, kSafe, 163));
  EXPECT_EQ(qor::kelp::SafeMultiply(uint64_t{0x10000}, uint64_t{0x10000}), 0x100000000ull);
  EXPECT_EQ(qor::kelp::SafeMultiply(uint64_t{0}, UINT64_MAX), 0u);
  EXPECT_EQ(qor::kelp::SafeMultiply(UINT64_MAX, uint64_t{1}), UINT64_MAX);
  EXPECT_TRUE(ThrowsAt<OutOfRange>([] { qor::kelp::SafeMultiply(uint64_t{1} << 32, uint64_t{1} << 32); }, kSafe, 163));
  // UINT64_MAX / 3 + 1 is 0x5555555555555556, and times 3 passes UINT64_MAX by 2.
  EXPECT_TRUE(ThrowsAt<OutOfRange>([] { qor::kelp::SafeMultiply(UINT64_MAX / 3 + 1, uint64_t{3}); }, kSafe, 163));
}

// After Add makes 0x80000000, Double throws and the chain keeps the value from before the failing
// step; 10 + 1 doubled gives 22.
TEST(SafeInteger, ChainStopsAtTheFirstOverflowAndKeepsTheValue) {
  qor::kelp::SafeInteger<uint32_t> units(0x7FFFFFFFu);
  units.Add(1);  // 0x80000000
  EXPECT_THROW(units.Double(), OutOfRange);
  EXPECT_EQ(units.Value(), 0x80000000u);
  EXPECT_EQ(qor::kelp::SafeInteger<uint32_t>(10).Add(1).Double().Value(), 22u);
}

// The NoThrow forms report overflow through the flag and leave the value untouched.
TEST(SafeInteger, NonThrowingTwinsFlagAndLeaveTheValue) {
  struct Case {
    const char *name;
    uint32_t value;
    void (*op)(uint32_t &, bool &);
    bool overflow;
    uint32_t result;
  };
  // 0xFFFF * 0x10001 is exactly 0xFFFFFFFF, the largest product that fits; each overflowing case
  // expects its starting value back.
  const Case cases[] = {
      {"add fits", 0xFFFFFFFEu, [](uint32_t &v, bool &f) { qor::kelp::AddNoThrow(v, 1u, f); }, false, 0xFFFFFFFFu},
      {"add overflows", 0xFFFFFFFFu, [](uint32_t &v, bool &f) { qor::kelp::AddNoThrow(v, 1u, f); }, true, 0xFFFFFFFFu},
      {"double fits", 0x7FFFFFFFu, [](uint32_t &v, bool &f) { qor::kelp::DoubleNoThrow(v, f); }, false, 0xFFFFFFFEu},
      {"double overflows", 0x80000000u, [](uint32_t &v, bool &f) { qor::kelp::DoubleNoThrow(v, f); }, true, 0x80000000u},
      {"multiply fits", 0xFFFFu, [](uint32_t &v, bool &f) { qor::kelp::MultiplyNoThrow(v, 0x10001u, f); }, false, 0xFFFFFFFFu},
      {"multiply overflows", 0x10000u, [](uint32_t &v, bool &f) { qor::kelp::MultiplyNoThrow(v, 0x10000u, f); }, true, 0x10000u},
  };
  for (const Case &c : cases) {
    uint32_t v = c.value;
    // A fresh flag per case, so a true left by one case cannot satisfy the next.
    bool overflow = false;
    c.op(v, overflow);
    EXPECT_EQ(overflow, c.overflow) << c.name;
    EXPECT_EQ(v, c.result) << c.name;
  }
  // The 64-bit multiply keeps UINT64_MAX when doubling it overflows.
  uint64_t big = UINT64_MAX;
  bool overflow = false;
  qor::kelp::MultiplyNoThrow(big, uint64_t{2}, overflow);
  EXPECT_TRUE(overflow);
  EXPECT_EQ(big, UINT64_MAX);
}

}  // namespace
