// Fixed-point descriptors: the length and range rules, golden records and
// data in each version form, reading records and data back, bad lengths
// from a stream, the handles, the complex kind's layout, and conversions
// checked against exact rational arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <boost/multiprecision/cpp_int.hpp>

#include "fundo/memory/MemoryManager.h"
#include "testing/support/DebugCapture.h"
#include "testing/support/PlainStreams.h"
#include "vantrix/descriptor/TDTypeUtility.h"
#include "vantrix/descriptor/TDUtilities.h"
#include "vantrix/fxp/TDFixedPoint.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/StreamBytes.h"
#include "vantrix/tests/TestTargets.h"

namespace {

using boost::multiprecision::cpp_int;
using boost::multiprecision::cpp_rational;
using vantrix::FXP;
using vantrix_test::Bytes;
using vantrix_test::DSAlignScope;
using vantrix_test::FromHex;
using vantrix_test::kHostVersion;
using vantrix_test::TakeBytes;

// Stream versions are ordered numbers. At or below this one, a fixed-point descriptor is written
// as the short Float64 record and its data as doubles, as the golden record and data cases expect.
constexpr uint32_t kAsDouble = 0x08208002u;
// Versions above kAsDouble and below kWithStatus write the fixed-point record but no status byte.
// The golden flags lose the status bit, and each datum in the stream takes 8 bytes.
constexpr uint32_t kNoStatus = 0x08508002u;
// This is the first version that writes status bytes. The tests pick a 9-byte datum stride for any
// version at or above it.
constexpr uint32_t kWithStatus = 0x08508003u;

// This target info reports a fixed largest word length, so the tightening code can be seen capping
// at it: 40 bits against a limit of 32 become 32.
class LargestWordLength : public ICompilerTargetInfo {
 public:
  explicit LargestWordLength(int32_t largest) : largest_(largest) {}
  int32_t GetLargestFixedPointWordLength() const override { return largest_; }

 private:
  int32_t largest_;
};

// Reaches the implementation behind a handle through an unchecked static_cast. Callers hand it
// only descriptors of the fixed-point kinds.
TDFixedPointImp *Imp(TD const &td) { return static_cast<TDFixedPointImp *>(td.GetImpRaw()); }

// A failing setter is recorded as a test failure, but the descriptor is still returned. With
// status set, each datum grows from 8 to 9 bytes.
TDWFixedPoint Fxp(bool isSigned, uint16_t wl, int16_t iwl, bool status = false) {
  TDWFixedPoint w;
  EXPECT_EQ(w.SetSignAndLengths(isSigned, wl, iwl, 0), mgNoErr);
  if (status) { EXPECT_EQ(w.SetAllocateOverflowStatus(1), mgNoErr); }
  return w;
}

// Builds an exact power of two as a rational by shifting one, so no double rounding enters.
// Pow2(3) is 8 and Pow2(-3) is 1/8.
cpp_rational Pow2(int64_t e) {
  return e >= 0 ? cpp_rational(cpp_int(1) << static_cast<unsigned>(e))
                : cpp_rational(cpp_int(1), cpp_int(1) << static_cast<unsigned>(-e));
}

// Signed patterns go through int64, so a sign-extended pattern counts as negative. For {wl 16, iwl
// 8, signed, bits 384} the result is 384 * 2^-8 = 1.5.
cpp_rational Exact(FXP const &v) {
  cpp_int m = v.isSigned() ? cpp_int(static_cast<int64_t>(v.bits())) : cpp_int(v.bits());
  return cpp_rational(m) * Pow2(int64_t{v.iwl()} - v.wl());
}

// x rounded to a multiple of 2^lsb, an exact half to the even multiple.
cpp_int RoundToEven(cpp_rational const &x, int64_t lsb) {
  // Counts x in units of 2^lsb, then floors by hand because cpp_int division truncates toward
  // zero. Example: -2.5 gives a quotient of -2, corrected to -3; the rest is exactly one half, and
  // -3 is odd, so the result moves up to -2.
  cpp_rational q = x / Pow2(lsb);
  cpp_int n = boost::multiprecision::numerator(q), d = boost::multiprecision::denominator(q);
  cpp_int f = n / d;
  if (n < 0 && f * d != n) f -= 1;  // floor
  cpp_rational rest = q - cpp_rational(f);
  if (rest > cpp_rational(1, 2) || (rest == cpp_rational(1, 2) && (f & 1) != 0)) f += 1;
  return f;
}

// The pattern a saturating, ties-to-even conversion into {wl, iwl, s} gives,
// and whether it saturated.
uint64_t Expected(cpp_rational const &x, int wl, int iwl, bool s, bool *saturated) {
  // lsb is the weight of the type's lowest bit, iwl - wl. For unsigned {8, 8}, 300 rounds to 300
  // steps, lies above hi = 255, and comes back as 255 with saturated set.
  cpp_int k = RoundToEven(x, int64_t{iwl} - wl);
  cpp_int lo = s ? -(cpp_int(1) << (wl - 1)) : cpp_int(0);
  cpp_int hi = s ? (cpp_int(1) << (wl - 1)) - 1 : (cpp_int(1) << wl) - 1;
  *saturated = k < lo || k > hi;
  if (k < lo) k = lo;
  if (k > hi) k = hi;
  // A negative count goes out as its 64-bit two's-complement pattern, with every bit above the
  // word set. Signed data are stored this way, so a comparison with stored bits is direct.
  if (k < 0) return static_cast<uint64_t>(static_cast<int64_t>(k));
  return static_cast<uint64_t>(k);
}

// A second writer with no buffer only measures the flat size. That size is compared with the
// written bytes only when both steps succeed, so a refused record yields empty bytes and its error
// without a false size mismatch.
Bytes Record(TD const &td, uint32_t version, MgErr *err = nullptr) {
  HandleOutputBuf buf;
  TDDataWriter w(&buf, version, BigEndianizer(), kVXDataWriterOptionsNone);
  TDDataWriter sizer(nullptr, version, BigEndianizer(), kVXDataWriterOptionsNone);
  int32_t size = 0;
  MgErr e = GetFlatSizeForSaving(td, &size, &sizer);
  uint32_t index = 0;
  MgErr f = FlattenTDForSaving(td, &w, &index);
  if (err) *err = f;
  Bytes bytes = TakeBytes(buf);
  if (e == 0 && f == 0) {
    EXPECT_EQ(static_cast<size_t>(size), bytes.size());
  }
  return bytes;
}

// error and left are optional. left gives the unread byte count, so a caller can check that the
// record was consumed to its end.
TDR ReadRecord(Bytes const &bytes, uint32_t version, int32_t *error = nullptr, uint32_t *left = nullptr) {
  MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
  TDDataReader r(&in, version, BigEndianizer(), kReaderOptionsNone);
  TDR td = r.ConstructEltTD();
  if (error) *error = r.GetError();
  if (left) *left = in.Remaining();
  return td;
}

// The answered byte count must equal what reached the buffer, and the error must stay zero. Only
// data the descriptor can write belong here.
Bytes WriteData(TDImp const *imp, void const *data, int32_t count, uint32_t version) {
  HandleOutputBuf buf;
  VXDataWriter w(&buf, version, BigEndianizer(), kVXDataWriterOptionsNone);
  int32_t err = 0;
  int32_t n = imp->WriteData(&w, data, count, &err);
  EXPECT_EQ(err, 0);
  Bytes bytes = TakeBytes(buf);
  EXPECT_EQ(static_cast<size_t>(n), bytes.size());
  return bytes;
}

TEST(FixedPoint, UnconfiguredDefaultAndTheSignAndLengthsRule) {
  TDRFixedPoint d;
  ASSERT_FALSE(d.IsNull());
  EXPECT_EQ(d.GetFlags(), 0x0311);
  EXPECT_EQ(d.IsSigned(), 0);
  EXPECT_EQ(d.WordLength(), 1u);
  EXPECT_EQ(d.IntegerWordLength(), 0);
  // One unsigned bit at integer word length 0 weighs 2^(0-1). The range is therefore [0, 0.5],
  // with a single step of 0.5.
  EXPECT_EQ(d.RangeMin().to_float64(), 0.0);
  EXPECT_EQ(d.RangeMax().to_float64(), 0.5);
  EXPECT_EQ(d.Delta().to_float64(), 0.5);
  EXPECT_EQ(d.GetTypeCode(), TDCode::kFixedPoint);

  // A word length of 0xFFFF or an integer word length of -32768 asks for that length to be derived
  // from the other two. Here 3 + 5 gives word length 8, and 16 - 4 gives integer word length 12.
  struct Case {
    uint16_t wl;
    int16_t iwl, fwl;
    uint32_t wantWl;
    int16_t wantIwl;
  } const cases[] = {
      {0xFFFF, 3, 5, 8, 3},        // word length derived
      {16, -32768, 4, 16, 12},     // integer word length derived
      {16, 4, 9, 16, 4},           // both given: the fractional length is ignored
  };
  for (auto const &c : cases) {
    TDRFixedPoint f(1, c.wl, c.iwl, c.fwl);
    EXPECT_EQ(f.WordLength(), c.wantWl);
    EXPECT_EQ(f.IntegerWordLength(), c.wantIwl);
    EXPECT_TRUE(f.RangeAndDeltaAreDefault());
  }

  // The configuration applies to descriptors made afterwards.
  SetFixedPointConfig(20, 4, 1);
  TDWFixedPoint configured;
  // Restores the settings that give the unconfigured default checked above (one bit, integer word
  // length 0, unsigned). This happens before any expectation, so a failure here cannot leak into
  // later tests.
  SetFixedPointConfig(1, 0, 0);
  EXPECT_EQ(configured.WordLength(), 20u);
  EXPECT_EQ(configured.IntegerWordLength(), 4);
  EXPECT_EQ(configured.GetFlags() & FXPFlags::kSigned, FXPFlags::kSigned);
}

TEST(FixedPoint, HandleRangesAndSharing) {
  TDRFixedPoint f(1, 16, 8, 0);
  // With 16 signed bits and 8 integer bits, the step is 2^-8 = 0.00390625. The minimum is -2^15
  // steps = -128, and the maximum is 2^15 - 1 steps = 127.99609375.
  EXPECT_EQ(f.RangeMin().to_float64(), -128.0);
  EXPECT_EQ(f.RangeMax().to_float64(), 127.99609375);
  EXPECT_EQ(f.Delta().to_float64(), 0.00390625);
  EXPECT_EQ(f, TDRFixedPoint(1, 16, 8, 0)) << "equal descriptors share one implementation";
  EXPECT_NE(f, TDRFixedPoint(0, 16, 8, 0));
  // Checking out gives a writable copy. Checking that copy back in unchanged yields the same
  // shared descriptor.
  TDWFixedPoint w = f.CheckOut();
  ASSERT_FALSE(w.IsNull());
  EXPECT_EQ(w.CheckIn(), f);
  // A handle over an implementation of another kind comes out null rather than reinterpreting that
  // implementation.
  EXPECT_TRUE(TDRFixedPoint(GetiL().GetImp(), 1).IsNull());
  EXPECT_TRUE(TDWFixedPoint(f.GetImp(), 1).IsNull()) << "a shared descriptor is not writable";

  // A null handle answers zero delta, zero flags and no status pointer. Its writable form refuses
  // to set the status, with error 42.
  TDRFixedPoint none(TDImpPtr(), 1);
  EXPECT_EQ(none.ActualDelta(), vantrix::FXPZero_());
  EXPECT_EQ(none.GetFlags(), 0);
  uint8_t datum[9] = {};
  EXPECT_EQ(none.PtrToStatus(static_cast<void *>(datum)), nullptr);
  EXPECT_EQ(TDWFixedPoint(TDImpPtr(), 1).SetAllocateOverflowStatus(1), 42);
}

TEST(FixedPoint, ValidateAndTightenLengths) {
  LargestWordLength target32(32);
  struct Case {
    ICompilerTargetInfo const *target;
    uint16_t wl;
    int16_t iwl;
    uint16_t wantWl;
    int16_t wantIwl;
    int32_t answer;
  } const cases[] = {
      {nullptr, 0, 0, 1, 0, 1},         {nullptr, 16, 8, 16, 8, 0},    {nullptr, 70, 8, 64, 8, 1},
      {nullptr, 16, 3000, 16, 2047, 1}, {nullptr, 16, -3000, 16, -2048, 1}, {&target32, 40, 8, 32, 8, 1},
  };
  // The answer is 1 whenever a length had to change: word length 0 rises to 1, 70 falls to 64,
  // integer word lengths are clamped to 2047 and -2048, and a target allowing 32 bits caps 40 at
  // 32. An answer of 0 leaves both lengths as given.
  for (auto const &c : cases) {
    uint16_t wl = c.wl;
    int16_t iwl = c.iwl;
    EXPECT_EQ(TDWFixedPoint::ValidateAndTightenLengths(c.target, &wl, &iwl), c.answer);
    EXPECT_EQ(wl, c.wantWl);
    EXPECT_EQ(iwl, c.wantIwl);
  }
  // The long form resets the range to the tightened type's, and names the
  // missing pointers.
  uint16_t wl = 70;
  int16_t iwl = 8;
  FXP min(-1.0), max(1.0), delta(0.5);
  // Besides tightening 70 bits to 64, the long form replaces min and delta with those of the {64,
  // 8} type, unsigned because the signedness passed is false.
  EXPECT_EQ(TDWFixedPoint::ValidateAndTightenLengths(nullptr, false, &wl, &iwl, &min, &max, &delta), 1);
  EXPECT_EQ(min, FXP(uint64_t{0}, 64, 8, false).minValue());
  EXPECT_EQ(delta, FXP(uint64_t{0}, 64, 8, false).deltaValue());
  DebugCapture capture;
  wl = 16;
  // Only max is given here. The expected report marks each null pointer with a leading '!'.
  TDWFixedPoint::ValidateAndTightenLengths(nullptr, false, &wl, &iwl, nullptr, &max, nullptr);
  EXPECT_TRUE(capture.Contains(2, "All ValidateAndTightenLengths pointer args must be valid!  wl  iwl !rangeMin  "
                                  "rangeMax !delta "));
}

TEST(FixedPoint, GoldenRecordsInTheThreeVersionForms) {
  // Signed 16/8 with a status byte, so the flag word carries the status bit in the versions that
  // know it.
  TDWFixedPoint w = Fxp(true, 16, 8, true);
  TDRFixedPoint f = w.CheckIn();
  // flags 0x0B51: version 1, range format 1, signed, data unit 64, status.
  std::string const parts =
      "0010 00000008 "
      "0001 0010 00000008 FFFFFFFFFFFF8000 "  // min -128
      "0001 0010 00000008 0000000000007FFF "  // max 127.99609375
      "0000 0001 FFFFFFF9 0000000000000001";  // delta 2^-8 as one bit
  struct Case {
    uint32_t version;
    std::string hex;
  } const cases[] = {
      {kHostVersion, "003C 005F 0B51 " + parts},
      {kWithStatus, "003C 005F 0B51 " + parts},
      {kNoStatus, "003C 005F 0351 " + parts},
      {kAsDouble, "0004 000A"},
  };
  // kWithStatus writes the same bytes as the host version. kNoStatus writes the same parts with
  // the status bit cleared, and kAsDouble replaces the whole record with the short Float64 one.
  for (auto const &c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(Record(f, c.version), FromHex(c.hex));
  }
  // Complex fixed point keeps its code and parts; before fixed point existed
  // it is refused.
  TDRComplexFixedPoint cf(1, 16, 8, 0);
  // The complex record differs from the real one only in its type code. Without status, its flag
  // word equals the kNoStatus form.
  EXPECT_EQ(Record(cf, kHostVersion), FromHex("003C 005E 0351 " + parts));
  MgErr err = 0;
  // The write yields no bytes and error 42. A version that writes real fixed point as Float64 has
  // no form for the complex kind.
  EXPECT_TRUE(Record(cf, kAsDouble, &err).empty());
  EXPECT_EQ(err, 42);
  // So a complex record in such a stream is no record of it: refused when
  // read, as its writer refuses it, rather than read into a descriptor that
  // could never be written back.
  for (uint32_t version : {kAsDouble, 0x08002184u}) {
    SCOPED_TRACE(version);
    DebugCapture capture;
    int32_t readErr = 0;
    EXPECT_TRUE(ReadRecord(FromHex("003C 005E 0351 " + parts), version, &readErr).IsNull());
    EXPECT_EQ(readErr, 42);
    EXPECT_TRUE(capture.Contains(2, "ConstructEltTD(): type code 94 is invalid."));
  }
}

TEST(FixedPoint, RecordsReadBackOnBothSidesOfEachThreshold) {
  // The set covers a one-bit word at the integer word length limit, 64 unsigned bits at a negative
  // integer word length, a status byte, the complex kind, and a range built from three values.
  std::vector<TDR> tds = {TDRFixedPoint(1, 16, 8, 0), TDRFixedPoint(0, 64, -3, 0), TDRFixedPoint(1, 1, 2047, 0),
                          Fxp(true, 12, 0, true).CheckIn(), TDRComplexFixedPoint(0, 33, 40, 0),
                          TDRFixedPoint(FXP(-3.25), FXP(1000.0), FXP(0.125))};
  // 0x08208003 is the first version above kAsDouble, so every band from the Float64 threshold
  // upward gets a round trip.
  for (uint32_t version : {kHostVersion, kWithStatus, kNoStatus, 0x08208003u}) {
    for (TDR const &td : tds) {
      SCOPED_TRACE(::testing::Message() << std::hex << version << " " << td.GetTypeCode());
      Bytes bytes = Record(td, version);
      // Starts non-zero, so the check fails unless the reader reports that it took every byte.
      uint32_t left = 1;
      TDR back = ReadRecord(bytes, version, nullptr, &left);
      EXPECT_EQ(left, 0u);
      // Below kWithStatus a status byte cannot survive. The expected descriptor is therefore the
      // original, checked out with its status turned off.
      if (version < kWithStatus && TDRFixedPoint(td.GetImp(), 1).OverflowStatusAllocated()) {
        // The middle versions have no status: the descriptor without it.
        TDWFixedPoint plain = TDRFixedPoint(td.GetImp(), 1).CheckOut();
        EXPECT_EQ(plain.SetAllocateOverflowStatus(0), mgNoErr);
        EXPECT_EQ(back, TDR(plain.CheckIn().GetImp(), 1));
      } else {
        EXPECT_EQ(back, td);
      }
    }
  }
  // At or below 0x08208002 the real kind is saved as Float64.
  EXPECT_EQ(ReadRecord(Record(tds[0], kAsDouble), kAsDouble), GetfD());
}

TEST(FixedPoint, OldRangeFormsAreConvertedOnTheWayIn) {
  // Range format 0: three doubles, the maximum above the type's is lowered.
  TDR a = ReadRecord(FromHex("0024 005F 0341 0008 00000008 C060000000000000 408F400000000000 3FF0000000000000"),
                     kHostVersion);
  // Range format 0 holds three doubles, and the record is converted on reading. The flags come
  // back as 0x0351, and the range comes back as fixed-point values.
  ASSERT_FALSE(a.IsNull());
  TDRFixedPoint fa(a.GetImp(), 1);
  EXPECT_EQ(fa.GetFlags(), 0x0351);
  EXPECT_EQ(fa.RangeMin().to_float64(), -128.0);
  // The stored maximum lies above what signed 16/8 can hold, so it comes back lowered, at 127.
  EXPECT_EQ(fa.RangeMax().to_float64(), 127.0);
  EXPECT_EQ(fa.Delta().to_float64(), 1.0);

  // Version 0 with range format 1: three bare patterns of the type.
  TDR b = ReadRecord(FromHex("0024 005F 0350 0008 00000004 FFFFFFFFFFFFFFF0 000000000000007F 0000000000000001"),
                     kHostVersion);
  // Version 0 is raised to 1 on reading. With 8 bits and 4 integer bits the step is 2^-4, so
  // 7.9375 is 127 steps and -1.0 is -16 steps.
  ASSERT_FALSE(b.IsNull());
  TDRFixedPoint fb(b.GetImp(), 1);
  EXPECT_EQ(fb.GetVersion(), 1);
  EXPECT_EQ(fb.RangeMin().to_float64(), -1.0);
  EXPECT_EQ(fb.RangeMax().to_float64(), 7.9375);
  EXPECT_EQ(fb.Delta().to_float64(), 0.0625);
}

TEST(FixedPoint, RecordsWithUnusableLengthsAreMalformed) {
  std::string const range = "0000 0001 00000001 0000000000000000 0000 0001 00000001 0000000000000001 "
                            "0000 0001 00000001 0000000000000001";
  struct Case {
    char const *lengths;
  } const cases[] = {{"0000 00000000"}, {"0041 00000000"}, {"FFFF 00000000"}, {"0010 00000800"}, {"0010 FFFFF7FF"}};
  // Each length pair lies outside the accepted extremes read at the end. Every one makes the
  // reader give up with error 116 and no descriptor.
  for (auto const &c : cases) {
    SCOPED_TRACE(c.lengths);
    int32_t error = 0;
    TDR td = ReadRecord(FromHex(std::string("003C 005F 0311 ") + c.lengths + range), kHostVersion, &error);
    EXPECT_TRUE(td.IsNull());
    EXPECT_EQ(error, 116);
  }
  // A range value placed beyond any value's positions.
  int32_t error = 0;
  EXPECT_TRUE(ReadRecord(FromHex("003C 005F 0351 0010 00000008 0001 0010 7FFFFFF0 FFFFFFFFFFFF8000" +
                                 range.substr(std::string("0000 0001 00000001 0000000000000000 ").size())),
                         kHostVersion, &error)
                  .IsNull());
  EXPECT_EQ(error, 116);
  // A value word length above 64 keeps its lowest bit's place, which may
  // lie beyond any value's positions.
  error = 0;
  EXPECT_TRUE(ReadRecord(FromHex("003C 005F 0351 0010 00000008 0000 FFFF FFFF800A 0000000000000001" +
                                 range.substr(std::string("0000 0001 00000001 0000000000000000 ").size())),
                         kHostVersion, &error)
                  .IsNull());
  EXPECT_EQ(error, 116);
  // Range formats 2 and 3 are not used, and an empty range is no range.
  for (char const *hex : {"003C 005F 0321 0010 00000008 ", "003C 005F 0331 0010 00000008 "}) {
    error = 0;
    EXPECT_TRUE(ReadRecord(FromHex(std::string(hex) + range), kHostVersion, &error).IsNull()) << hex;
    EXPECT_EQ(error, 116);
  }
  error = 0;
  EXPECT_TRUE(ReadRecord(FromHex("003C 005F 0311 0010 00000008 0000 0001 00000002 0000000000000001 "
                                 "0000 0001 00000001 0000000000000001 0000 0001 00000001 0000000000000001"),
                         kHostVersion, &error)
                  .IsNull());
  EXPECT_EQ(error, 116);
  // The limits themselves read.
  for (char const *ok : {"0001 00000000", "0040 000007FF", "0040 FFFFF800"}) {
    error = 0;
    // The accepted extremes must still give a descriptor and leave the error at zero.
    EXPECT_FALSE(ReadRecord(FromHex(std::string("003C 005F 0311 ") + ok + range), kHostVersion, &error).IsNull());
    EXPECT_EQ(error, 0);
  }
}

TEST(FixedPoint, DataInEachVersionForm) {
  TDRFixedPoint f = Fxp(true, 16, 8, true).CheckIn();
  TDFixedPointImp const *imp = Imp(f);
  // With status, each datum is an 8-byte value followed by one status byte, so two items occupy 18
  // bytes.
  ASSERT_EQ(imp->DataSizeCore(nullptr), 9);
  uint8_t data[18] = {};
  int64_t a = 384, b = -1;  // 1.5 and -2^-8
  std::memcpy(data, &a, 8);
  // The first datum's status byte is set and the second's is clear. Only the host form carries
  // both bytes into the stream.
  data[8] = 1;
  std::memcpy(data + 9, &b, 8);
  struct Case {
    uint32_t version;
    char const *hex;
  } const cases[] = {
      {kHostVersion, "0000000000000180 01 FFFFFFFFFFFFFFFF 00"},
      {kNoStatus, "0000000000000180 FFFFFFFFFFFFFFFF"},
      {0x08208003u, "0000000000000180 FFFFFFFFFFFFFFFF"},
      {kAsDouble, "3FF8000000000000 BF70000000000000"},
  };
  // Only the host version writes the status bytes. The middle versions drop them, and kAsDouble
  // writes each value as a double.
  for (auto const &c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(WriteData(imp, data, 2, c.version), FromHex(c.hex));
  }
  // Read back: same bytes, same data.
  Bytes bytes = FromHex(cases[0].hex);
  MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
  VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
  uint8_t back[18];
  // The 0xEE fill makes any byte the reader skipped show up in the comparison.
  std::memset(back, 0xEE, sizeof back);
  int32_t err = 0;
  // The answer is the count of bytes consumed: two 9-byte items.
  EXPECT_EQ(imp->ReadData(&r, back, 2, &err), 18);
  EXPECT_EQ(std::memcmp(back, data, sizeof data), 0);
}

// Runs of values move in one piece when the buffer has them at hand; they
// must give the bytes, values, answers and status bytes of the item-by-item
// walk, which buffers that take one item at a time still get.
TEST(FixedPoint, RunsGiveWhatTheItemWalkGives) {
  // A range of 0..100 in steps of 1 over signed 8/8 makes reading clamp, which the plain kinds
  // never do.
  TDWFixedPoint clamped = Fxp(true, 8, 8, true);
  ASSERT_EQ(clamped.ConfigureLengths(8, 8, 0.0, 100.0, 1.0), mgNoErr);
  struct Kind {
    char const *what;
    TDWFixedPoint td;
  } const kinds[] = {
      {"signed 16/8 with status", Fxp(true, 16, 8, true)}, {"unsigned 12/12", Fxp(false, 12, 12)},
      {"signed 64/32", Fxp(true, 64, 32)},                 {"unsigned 64/0 with status", Fxp(false, 64, 0, true)},
      {"signed 1/1 with status", Fxp(true, 1, 1, true)},   {"clamped to 0..100 with status", clamped},
  };
  suite_testing::AskingEndianizer asking(BigEndianizer());
  std::mt19937_64 rng(7);
  for (Kind const &kind : kinds) {
    TDFixedPointImp const *imp = Imp(kind.td);
    auto size = static_cast<size_t>(imp->DataSizeCore(nullptr));
    for (uint32_t version : {kHostVersion, kNoStatus}) {
      for (Endianizer const *order : {BigEndianizer(), LittleEndianizer(), static_cast<Endianizer const *>(&asking)}) {
        // Counts of 1, 3 and 64 cover single items and longer runs.
        for (int32_t count : {1, 3, 64}) {
          SCOPED_TRACE(std::string(kind.what) + " version " + std::to_string(version) + " order " +
                       (order == BigEndianizer() ? "big" : order == LittleEndianizer() ? "little" : "asked") + " x " +
                       std::to_string(count));
          std::vector<uint8_t> data(size * static_cast<size_t>(count));
          for (int32_t i = 0; i < count; ++i) {
            uint64_t bits = rng();
            std::memcpy(data.data() + size * static_cast<size_t>(i), &bits, 8);
            // Status bytes take values 0 to 3, so a set bit beside the overflow flag also travels
            // through both paths.
            if (size > 8) data[size * static_cast<size_t>(i) + 8] = static_cast<uint8_t>(rng() & 3);
          }
          HandleOutputBuf runBuf;
          suite_testing::ItemOutputBuf itemBuf;
          int32_t runErr = 0, itemErr = 0;
          {
            VXDataWriter run(&runBuf, version, order, kVXDataWriterOptionsNone);
            VXDataWriter item(&itemBuf, version, order, kVXDataWriterOptionsNone);
            int32_t wrote = imp->WriteData(&run, data.data(), count, &runErr);
            EXPECT_EQ(wrote, imp->WriteData(&item, data.data(), count, &itemErr));
            // The item-by-item buffer's byte count pins the answer, and the run buffer must then
            // hold the same bytes.
            EXPECT_EQ(wrote, static_cast<int32_t>(itemBuf.bytes.size()));
            EXPECT_EQ(runErr, itemErr);
          }
          Bytes bytes = TakeBytes(runBuf);
          EXPECT_EQ(bytes, Bytes(itemBuf.bytes.begin(), itemBuf.bytes.end()));

          // What was written, and bytes from outside (garbage above the word
          // length, status bytes with other bits set).
          Bytes noise(bytes.size());
          for (uint8_t &b : noise) b = static_cast<uint8_t>(rng());
          for (Bytes const &stream : {bytes, noise}) {
            // Both destinations start as 0xEE, so a byte written by one path and not the other
            // shows as a difference.
            std::vector<uint8_t> viaRun(data.size(), 0xEE), viaItems(data.size(), 0xEE);
            MemInputBuf runIn(stream.data(), static_cast<uint32_t>(stream.size()));
            suite_testing::ItemInputBuf itemIn(stream);
            VXDataReader runReader(&runIn, version, nullptr, order, kReaderOptionsNone);
            VXDataReader itemReader(&itemIn, version, nullptr, order, kReaderOptionsNone);
            int32_t read = imp->ReadData(&runReader, viaRun.data(), count, &runErr);
            EXPECT_EQ(read, imp->ReadData(&itemReader, viaItems.data(), count, &itemErr));
            // The whole stream must be consumed, noise included, whatever values it holds.
            EXPECT_EQ(read, static_cast<int32_t>(stream.size()));
            EXPECT_EQ(runErr, itemErr);
            EXPECT_EQ(viaRun, viaItems);
          }
        }
      }
    }
  }
}

TEST(FixedPoint, ReadingNormalisesAndClamps) {
  struct Case {
    char const *what;
    TDWFixedPoint td;
    char const *hex;
    int64_t want;
  };
  // No status here: a plain signed 8/8 whose configured range of 0..100 makes reading clamp.
  TDWFixedPoint clamped = Fxp(true, 8, 8);
  EXPECT_EQ(clamped.ConfigureLengths(8, 8, 0.0, 100.0, 1.0), mgNoErr);
  std::vector<Case> cases;
  // These descriptors have no status byte, so each case reads exactly one 8-byte value. Signed
  // values are stored sign-extended in the 64-bit datum.
  cases.push_back({"signed 12 bits of ones", Fxp(true, 12, 12), "0000000000000FFF", -1});
  cases.push_back({"unsigned keeps the pattern", Fxp(false, 12, 12), "0000000000000FFF", 0xFFF});
  cases.push_back({"upper garbage dropped", Fxp(false, 12, 12), "ABCD000000000123", 0x123});
  // A value below the range minimum is raised to 0, and a value above the maximum is lowered to
  // 100.
  cases.push_back({"raised to the range minimum", clamped, "FFFFFFFFFFFFFFFB", 0});
  cases.push_back({"lowered to the range maximum", clamped, "000000000000007F", 100});
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = FromHex(c.hex);
    MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
    VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
    // 12345 is a sentinel that no case expects, so a read that writes nothing fails.
    int64_t v = 12345;
    int32_t err = 0;
    EXPECT_EQ(Imp(c.td)->ReadData(&r, &v, 1, &err), 8);
    EXPECT_EQ(v, c.want);
  }
  // Inflating default data applies the same range clamp: -5 becomes 0.
  int64_t low = -5;
  EXPECT_EQ(Imp(clamped)->InflateDefData(&low, 0, 1, 0), 0);
  EXPECT_EQ(low, 0);
}

TEST(FixedPoint, SkippedAndRefusedDataKeepTheStreamInStep) {
  // Unsigned 8/8 with status, so each datum in this host stream is 9 bytes. The complex descriptor
  // without status takes two 8-byte values.
  TDRFixedPoint f = Fxp(false, 8, 8, true).CheckIn();
  TDRComplexFixedPoint c(0, 8, 8, 0);
  Bytes bytes = FromHex("00000000000000FF 01 0000000000000001 00 0000000000000002 0000000000000003 CAFE");
  MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
  VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
  int32_t err = 0;
  EXPECT_EQ(Imp(f)->ReadData(&r, nullptr, 2, &err), 18) << "a skipped datum takes its bytes";
  EXPECT_EQ(Imp(c)->ReadData(&r, nullptr, 1, &err), 16);
  // The trailing 16-bit word reads intact only if the skips above consumed exactly their bytes.
  EXPECT_EQ(r.ReadU16(), 0xCAFE);

  // Before the status byte existed no stream holds one, whatever the
  // descriptor says.
  Bytes middle = FromHex("00000000000000FF 0000000000000001");
  MemInputBuf mi(middle.data(), static_cast<uint32_t>(middle.size()));
  // A kNoStatus reader takes 8 bytes per item, even though the descriptor has a status byte.
  VXDataReader mr(&mi, kNoStatus, nullptr, BigEndianizer(), kReaderOptionsNone);
  uint8_t two[18] = {};
  EXPECT_EQ(Imp(f)->ReadData(&mr, two, 2, &err), 16);
  // In memory the data keep the 9-byte stride. The second value, 1, therefore starts at offset 9,
  // right after the first value's status byte.
  EXPECT_EQ(two[9], 1);
  EXPECT_EQ(Imp(f)->ReadData(&mr, nullptr, 1, &err), 0) << "nothing left";

  // An error word already set reads nothing and clears the data.
  uint8_t data[18];
  std::memset(data, 0x55, sizeof data);
  // A non-zero error word on entry makes ReadData read nothing, answer 0 and zero the destination.
  // The checked bytes cover the first value, its status byte and the last byte.
  err = 74;
  EXPECT_EQ(Imp(f)->ReadData(&r, data, 2, &err), 0);
  EXPECT_EQ(data[0] | data[8] | data[17], 0);
}

TEST(FixedPoint, StatusAccessors) {
  // Unsigned 8/8 with status, so the status byte sits at offset 8.
  TDRFixedPoint f = Fxp(false, 8, 8, true).CheckIn();
  uint8_t datum[9] = {};
  datum[8] = 3;
  DebugCapture capture;
  // Status 3 has the bit worth 2 set besides the overflow bit. Reading reports it and still sees
  // the overflow bit.
  EXPECT_TRUE(f.GetOverflowStatus(datum));
  // Toggling flips only the overflow bit, taking 3 to 2, and answers the new state, false.
  EXPECT_FALSE(f.ToggleOverflowStatus(datum));
  EXPECT_EQ(datum[8], 2);
  EXPECT_TRUE(capture.Contains(2, "Reserved status bits set: 3"));
  datum[8] = 3;
  // Setting writes the byte as a whole, so the extra bit is cleared too and 3 becomes 1.
  f.SetOverflowStatus(datum, true);
  EXPECT_EQ(datum[8], 1);
  EXPECT_EQ(f.PtrToStatus(static_cast<void *>(datum)), datum + 8);

  TDRFixedPoint plain(0, 8, 8, 0);
  // Without status there is no status pointer. A report is raised, and reading the status answers
  // false.
  EXPECT_EQ(plain.PtrToStatus(static_cast<void *>(datum)), nullptr);
  EXPECT_TRUE(capture.Contains(2, "Getting pointer to non-existent status"));
  EXPECT_FALSE(plain.GetOverflowStatus(datum));
}

TEST(FixedPoint, ComplexLayoutUnderEachAlignment) {
  struct Case {
    int32_t align;
    bool status;
    int32_t imaginary, size;
  } const cases[] = {
      {0, true, 9, 18}, {0, false, 8, 16}, {8, true, 16, 32}, {16, false, 16, 32}, {4, true, 12, 24},
  };
  // The imaginary offset follows the alignment. Packed with status, the imaginary part comes right
  // after 9 bytes. Alignment 8 rounds 9 up to 16, alignment 4 rounds it to 12, and alignment 16
  // rounds the plain 8 to 16. The size is always twice the offset.
  for (auto const &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.align << " " << c.status);
    DSAlignScope scope(c.align);
    // Checking out a fresh complex descriptor gives a writable one whose status can be set under
    // the alignment in force.
    TDWComplexFixedPoint w(TDRComplexFixedPoint(0, 16, 8, 0).CheckOut().GetImp(), 1);
    EXPECT_EQ(w.SetAllocateOverflowStatus(c.status), mgNoErr);
    TDRComplexFixedPoint r = w.CheckIn();
    EXPECT_EQ(r.GetOffsetOfImaginaryData(), c.imaginary);
    EXPECT_EQ(r.GetImpRaw()->DataSizeCore(nullptr), c.size);
    // The raw image goes out as it is, at every version.
    std::vector<uint8_t> datum(static_cast<size_t>(c.size));
    for (size_t i = 0; i < datum.size(); ++i) datum[i] = static_cast<uint8_t>(i + 1);
    // The complex datum goes out as its raw image, padding included, even at kAsDouble.
    for (uint32_t version : {kHostVersion, kAsDouble}) EXPECT_EQ(WriteData(r.GetImpRaw(), datum.data(), 1, version), datum);
    uint8_t d[32] = {};
    if (c.status) {
      // Part 1's status follows the value at offset 0, at offset 8. Part 0's status lies 8 bytes
      // past the imaginary offset.
      EXPECT_EQ(r.GetPtrToOverflow(1, d), d + 8);
      EXPECT_EQ(r.GetPtrToOverflow(0, d), d + c.imaginary + 8);
    } else {
      DebugCapture capture;
      EXPECT_EQ(r.GetPtrToOverflow(1, d), nullptr) << "never the value's own address";
      EXPECT_TRUE(capture.Contains(2, "overflow status not allocated"));
    }
  }
}

TEST(FixedPoint, TypeComparisonAndOrder) {
  TDRFixedPoint a(1, 16, 8, 0), b(0, 32, 2, 0), wide(1, 24, 16, 0);
  TDRComplexFixedPoint c(1, 16, 8, 0);
  struct Case {
    TDImp const *x, *y;
    int32_t options, want;
  } const cases[] = {
      {a.GetImpRaw(), b.GetImpRaw(), 0x80, 0},
      {a.GetImpRaw(), b.GetImpRaw(), 0, 0x10},
      {a.GetImpRaw(), a.GetImpRaw(), 0, 0},
      {a.GetImpRaw(), GetfD().GetImpRaw(), 0, 0x10},
      {a.GetImpRaw(), GetfD().GetImpRaw(), 0x2000, 0x80010},
      {a.GetImpRaw(), GetcD().GetImpRaw(), 0, 0x100},
      {a.GetImpRaw(), c.GetImpRaw(), 0x80, 0x100},
      {c.GetImpRaw(), GetcD().GetImpRaw(), 0, 0x10},
      {c.GetImpRaw(), GetfD().GetImpRaw(), 0, 0x100},
      {wide.GetImpRaw(), a.GetImpRaw(), 0x2000, 0},        // a fits in wide
      {a.GetImpRaw(), wide.GetImpRaw(), 0x2000, 0x80010},  // wide does not fit in a
  };
  for (auto const &k : cases) EXPECT_EQ(k.x->CmpTD(k.y, k.options, 0), k.want) << k.options;
  // Sorting places signed 16/8 before unsigned 32/2. A larger integer word length sorts after an
  // otherwise equal type.
  EXPECT_LT(a.GetImpRaw()->CompareForSorting(b.GetImpRaw()), 0);
  EXPECT_GT(TDRFixedPoint(1, 16, 9, 0).GetImpRaw()->CompareForSorting(a.GetImpRaw()), 0);

  TDRFixedPoint s = Fxp(true, 8, 4, true).CheckIn();
  // Both data hold the value 5 at offset 0; the status byte is clear in x and set in y.
  uint8_t x[9] = {5, 0, 0, 0, 0, 0, 0, 0, 0}, y[9] = {5, 0, 0, 0, 0, 0, 0, 0, 1};
  uint8_t neg[9] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  auto const *n = static_cast<TDNumericImp const *>(s.GetImpRaw());
  EXPECT_EQ(n->CompareData(x, y), -1) << "the overflowed datum sorts after";
  EXPECT_EQ(n->CompareData(neg, x), -1) << "signed order";
  // Read as unsigned 64/64, the same all-ones bytes are the largest value, so the order turns.
  EXPECT_EQ(static_cast<TDNumericImp const *>(Fxp(false, 64, 64).GetImpRaw())->CompareData(neg, x), 1);
}

TEST(FixedPoint, DecimalDigitPositions) {
  TDRFixedPoint f(1, 32, 12, 0);
  auto const *n = static_cast<TDNumericImp const *>(f.GetImpRaw());
  struct Case {
    double v;
    int32_t want;
  } const cases[] = {{0.05, -2}, {123.0, 2}, {0.0, 0}, {-7.5, 0}};
  for (auto const &c : cases) {
    // Values go in through a saturating, convergent conversion into signed 32/12. The pattern is
    // sign-extended in int64, as the descriptor's data are.
    int64_t bits = static_cast<int64_t>(FXP(FXP(c.v), 32, 12, true, FXP::kSaturate, FXP::kConvergentRound).bits());
    // 0.05 has its first digit in the hundredths, giving -2, and 123 in the hundreds, giving 2.
    // Both -7.5 and 0 answer 0.
    EXPECT_EQ(n->MSDecimalDigitPos(&bits), c.want) << c.v;
  }
  // A null datum answers 0 rather than being read.
  EXPECT_EQ(n->MSDecimalDigitPos(nullptr), 0);
}

TEST(FixedPoint, SetRangeAndDelta) {
  TDWFixedPoint w;
  uint16_t flags = w.GetFlags();
  // A zero delta is refused: the answer is false, and the flags and the one-bit word length stay
  // unchanged.
  EXPECT_FALSE(w.SetRangeAndDelta(FXP(0.0), FXP(1.0), FXP(0.0), nullptr, false, false, false));
  EXPECT_EQ(w.GetFlags(), flags);
  EXPECT_EQ(w.WordLength(), 1u);

  // The constructor from three values never reports.
  DebugCapture capture;
  TDRFixedPoint r(FXP(-2.0), FXP(6.0), FXP(0.25));
  EXPECT_TRUE(capture.Messages().empty());
  EXPECT_EQ(r.IsSigned(), 1);
  EXPECT_EQ(r.RangeMin().to_float64(), -2.0);
  EXPECT_EQ(r.RangeMax().to_float64(), 6.0);
  EXPECT_EQ(r.Delta().to_float64(), 0.25);

  // A huge range at a tiny step would need more than 64 bits: without the
  // tighten option the word length is capped, never left above 64.
  TDWFixedPoint big;
  EXPECT_TRUE(big.SetRangeAndDelta(FXP(0.0), FXP(1e30), FXP(1e-30), nullptr, false, false, false));
  EXPECT_LE(big.WordLength(), 64u);
  EXPECT_GE(big.WordLength(), 1u);

  // Generated ranges: the chosen type holds the range, its step is no
  // coarser than asked, and the stored values lie within the type.
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int> exponent(-20, 20);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int i = 0; i < 300; ++i) {
    // lo lies within ±2^20 and hi at or above it. The step is a power of two from 2^-28 to 2^12.
    double lo = unit(rng) * std::ldexp(1.0, exponent(rng)), hi = lo + std::fabs(unit(rng)) * std::ldexp(1.0, exponent(rng));
    double step = std::ldexp(1.0, exponent(rng) - 8);
    TDWFixedPoint t;
    // The first flag, true here and false in the capped case above, asks for tightening.
    ASSERT_TRUE(t.SetRangeAndDelta(FXP(lo), FXP(hi), FXP(step), nullptr, true, false, false));
    SCOPED_TRACE(::testing::Message() << lo << " " << hi << " " << step);
    TDFixedPointImp *imp = Imp(t);
    ASSERT_GE(t.WordLength(), 1u);
    ASSERT_LE(t.WordLength(), 64u);
    cpp_rational amin = Exact(imp->ActualMin()), amax = Exact(imp->ActualMax());
    // The actual range is what the chosen type can hold. It must contain the stored range, and the
    // stored delta must be no finer than the type's step.
    EXPECT_LE(amin, Exact(imp->RangeMin()));
    EXPECT_GE(amax, Exact(imp->RangeMax()));
    EXPECT_GE(Exact(imp->Delta()), Exact(imp->ActualDelta()));
    // At 64 bits the type may have been capped, so only the checks against the asked lo, hi and
    // step are skipped there.
    if (t.WordLength() < 64) {
      EXPECT_LE(amin, Exact(FXP(lo)));
      EXPECT_GE(amax, Exact(FXP(hi)));
      EXPECT_LE(Exact(imp->ActualDelta()), Exact(FXP(step)));
    }
  }
}

TEST(FixedPoint, EquivalentAndNextLargestInteger) {
  // The unsigned 16-bit integer becomes unsigned 16/16: step 1 and maximum 2^16 - 1 = 65535.
  TDRFixedPoint e = TDRFixedPoint::MakeEquivalent(GetuW());
  EXPECT_EQ(e.IsSigned(), 0);
  EXPECT_EQ(e.WordLength(), 16u);
  EXPECT_EQ(e.IntegerWordLength(), 16);
  EXPECT_EQ(e.RangeMax().to_float64(), 65535.0);
  EXPECT_EQ(e.Delta().to_float64(), 1.0);
  DebugCapture capture;
  // A kind without an equivalent gives the default fixed-point descriptor and a report.
  EXPECT_EQ(TDRFixedPoint::MakeEquivalent(GetfD()), GetFixedPointTD());
  EXPECT_TRUE(capture.Contains(2, "Unsupported type in MakeFixedPointEquivalent"));

  struct Case {
    int32_t isSigned;
    uint16_t wl;
    TDR const &want;
  } const cases[] = {{1, 12, GetiW()}, {0, 33, GetuQ()}, {1, 8, GetiB()}, {0, 17, GetuL()}, {1, 64, GetiQ()}};
  // The answer is the smallest integer type that holds the word length: 12 bits go to 16, 17 to
  // 32, and 33 to 64, while exact sizes 8 and 64 stay.
  for (auto const &c : cases) EXPECT_EQ(TDRFixedPoint::MakeNextLargestInteger(TDRFixedPoint(c.isSigned, c.wl, 0, 0)), c.want);
  // A null descriptor answers the unsigned byte type.
  EXPECT_EQ(TDRFixedPoint::MakeNextLargestInteger(TDRFixedPoint(TDImpPtr(), 1)), GetuB());
  EXPECT_EQ(MakeDefaultTDRForTypeCode(0x5F), GetFixedPointTD());
}

TEST(FixedPoint, SettersRefuseValuesThatCouldNotReadBack) {
  TDWFixedPoint w;
  // Each refused setter answers 1 and leaves the flag word at the unconfigured 0x0311.
  EXPECT_EQ(w.SetVersion(0), 1);
  EXPECT_EQ(w.SetRangeFormat(0), 1);
  EXPECT_EQ(w.SetRangeFormat(2), 1);
  EXPECT_EQ(w.SetFlags(0x0301), 1);
  EXPECT_EQ(w.SetDataUnit(32), 1);
  EXPECT_EQ(w.GetFlags(), 0x0311);
  EXPECT_EQ(w.SetFlags(0x0B91), 0) << "status and endianness are free";
  // After 0x0B91, endianness reads back as 1 and the data unit stays 64.
  EXPECT_EQ(w.GetDataEndianness(), 1);
  EXPECT_EQ(w.GetDataUnit(), 64);
  EXPECT_EQ(w.SetVersion(1), 0);
}

TEST(FixedPoint, ConversionEdgeCases) {
  TDRFixedPoint u8 = Fxp(false, 8, 8, true).CheckIn();
  auto const *dst = static_cast<TDNumericImp const *>(u8.GetImpRaw());
  uint16_t three = 300;
  uint8_t datum[9] = {};
  // 300 does not fit unsigned 8/8. The answer is 1 as for any conversion, the datum saturates at
  // 255, and the status byte records the saturation.
  EXPECT_EQ(dst->ConvertFromNumeric(GetuW().GetImpRaw(), &three, datum, 0), 1);
  EXPECT_EQ(datum[0], 255);
  EXPECT_EQ(datum[8], 1);
  std::memset(datum, 0, sizeof datum);
  EXPECT_EQ(dst->ConvertFromNumeric(GetuW().GetImpRaw(), &three, datum, 0x8), 1);
  EXPECT_EQ(datum[0], 255);
  EXPECT_EQ(datum[8], 0) << "flag 0x8 leaves the status";

  TDRFixedPoint s = TDRFixedPoint(1, 16, 8, 0);
  auto const *src = static_cast<TDNumericImp const *>(s.GetImpRaw());
  int64_t minusOneAndHalf = -384;
  uint8_t out = 77;
  // -1.5 has no unsigned byte value. The answer is still 1, and the output saturates to 0.
  EXPECT_EQ(src->ConvertToNumeric(&minusOneAndHalf, GetuB().GetImpRaw(), &out, 0), 1);
  EXPECT_EQ(out, 0) << "saturated, never wrapped";
  double complexDatum[2] = {9.0, 9.0};
  // Into a complex double only the real part is written. The imaginary 9.0 stays, and the answer
  // is 0.
  EXPECT_EQ(src->CopyDataConvertCore(GetcD().GetImpRaw(), &minusOneAndHalf, complexDatum, 0), 0);
  EXPECT_EQ(complexDatum[0], -1.5);
  EXPECT_EQ(complexDatum[1], 9.0);

  // The complex kind does not convert, and a real datum that cannot go
  // anywhere is reported.
  DebugCapture capture;
  TDRComplexFixedPoint c(1, 16, 8, 0);
  uint8_t cd[16] = {};
  // A complex fixed-point source answers 1 with a report instead of converting.
  EXPECT_EQ(c.GetImpRaw()->CopyDataConvertCore(GetfD().GetImpRaw(), cd, complexDatum, 0), 1);
  EXPECT_TRUE(capture.Contains(2, "complex fixed point does not support CopyDataConvertCore"));
  // A real source converted into Bool also answers 1, with a report at level 3 naming both type
  // codes.
  EXPECT_EQ(s.GetImpRaw()->CopyDataConvertCore(GetBoolTD().GetImpRaw(), &minusOneAndHalf, cd, 0), 1);
  EXPECT_TRUE(capture.Contains(3, "CopyDataConvert (from FXPDT) tcDst=0x21, tcSrc=0x5f"));
}

TEST(FixedPoint, AttributesFromValuesDataAndDescriptors) {
  LargestWordLength target32(32);
  TDWFixedPoint w;
  FXP wide(uint64_t{0x0000ABCDEF123457ull}, 48, 20, false);
  // The 48-bit value exceeds the target's 32 bits, so the word length is cut to 32 and integer
  // word length 20 is kept. Range min and max become the value converted with saturation and
  // convergent rounding, and the delta becomes its step.
  EXPECT_EQ(w.SetNumericAttributesFromFXP(&target32, wide), 1);
  EXPECT_EQ(w.WordLength(), 32u);
  EXPECT_EQ(w.IntegerWordLength(), 20);
  FXP expect(wide, 32, 20, false, FXP::kSaturate, FXP::kConvergentRound);
  EXPECT_EQ(Imp(w)->RangeMin(), expect);
  EXPECT_EQ(Imp(w)->RangeMax(), expect);
  EXPECT_EQ(Imp(w)->Delta(), expect.deltaValue());
  FXP narrow(uint64_t{0x1234}, 16, 4, true);
  // A 16-bit value fits and is taken as it stands.
  EXPECT_EQ(w.SetNumericAttributesFromFXP(&target32, narrow), 1);
  EXPECT_EQ(w.WordLength(), 16u);
  EXPECT_EQ(Imp(w)->RangeMin(), narrow);
  EXPECT_EQ(Imp(w)->RangeMax(), narrow);

  int32_t twelve = 12;
  // From Int32 data the range is the datum, 12. Bool data are refused with 0.
  EXPECT_EQ(w.SetNumericAttributesFromData(nullptr, GetiL(), &twelve), 1);
  EXPECT_EQ(Imp(w)->RangeMin().to_float64(), 12.0);
  EXPECT_EQ(w.SetNumericAttributesFromData(nullptr, GetBoolTD(), &twelve), 0);

  TDWFixedPoint c;
  // Without option 0x4 a Float64 source changes nothing. With it, the descriptor becomes signed
  // 64/32.
  EXPECT_EQ(c.CopyAttributes(GetfD(), 0), 0);
  EXPECT_EQ(c.WordLength(), 1u);
  EXPECT_EQ(c.CopyAttributes(GetfD(), 0x4), 1);
  EXPECT_EQ(Imp(c)->IsSigned(), 1);
  EXPECT_EQ(c.WordLength(), 64u);
  EXPECT_EQ(c.IntegerWordLength(), 32);
  // From a fixed-point source the descriptor becomes equal to the source, so checking in shares
  // the source's implementation.
  EXPECT_EQ(c.CopyAttributes(TDRFixedPoint(1, 16, 8, 0), 0x4), 1);
  EXPECT_EQ(c.CheckIn(), TDRFixedPoint(1, 16, 8, 0));
}

// Every word length, both signednesses, generated values: conversions into
// fixed point saturate and round ties to even exactly as rational
// arithmetic says, and the status byte records saturation.
TEST(FixedPoint, ConversionsMatchExactArithmetic) {
  std::mt19937_64 rng(2024);
  std::uniform_int_distribution<int> iwlPick(-40, 80);
  std::uniform_int_distribution<int> shiftPick(0, 63);
  for (int wl = 1; wl <= 64; ++wl) {
    for (bool isSigned : {false, true}) {
      // Each word length and signedness gets one random integer word length in -40..80.
      int iwl = iwlPick(rng);
      TDRFixedPoint td = Fxp(isSigned, static_cast<uint16_t>(wl), static_cast<int16_t>(iwl), true).CheckIn();
      auto const *n = static_cast<TDNumericImp const *>(td.GetImpRaw());
      for (int k = 0; k < 24; ++k) {
        SCOPED_TRACE(::testing::Message() << "wl " << wl << " iwl " << iwl << " s " << isSigned << " k " << k);
        // Int64 sources of every magnitude, and doubles at and between steps.
        int64_t i = static_cast<int64_t>(rng()) >> shiftPick(rng);
        uint8_t datum[9] = {};
        ASSERT_EQ(n->ConvertFromNumeric(GetiQ().GetImpRaw(), &i, datum, 0), 1);
        bool sat = false;
        uint64_t want = Expected(cpp_rational(i), wl, iwl, isSigned, &sat);
        uint64_t got;
        std::memcpy(&got, datum, 8);
        EXPECT_EQ(got, want) << "from Int64 " << i;
        EXPECT_EQ(datum[8], sat ? 1 : 0);

        // A 32-bit integer is scaled by exponents from iwl - wl - 20 to iwl - wl + 11. Values
        // therefore fall from far below the lowest bit's weight to well above it.
        double d = std::ldexp(static_cast<double>(static_cast<int32_t>(rng())), iwl - wl - 20 + shiftPick(rng) / 2);
        // Every fourth draw is an odd multiple of half the lowest bit's weight, which is an exact
        // tie. Three halves of a step must round to 2 steps, and five halves also to 2.
        if (k % 4 == 0) d = std::ldexp(static_cast<double>(2 * (static_cast<int64_t>(rng() % 64)) + 1), iwl - wl - 1);
        ASSERT_EQ(n->ConvertFromNumeric(GetfD().GetImpRaw(), &d, datum, 0), 1);
        // The double is taken through FXP to get its exact rational value before rounding.
        want = Expected(Exact(FXP(d)), wl, iwl, isSigned, &sat);
        std::memcpy(&got, datum, 8);
        EXPECT_EQ(got, want) << "from Float64 " << d;
        EXPECT_EQ(datum[8], sat ? 1 : 0);

        // And back out into Int32: saturating, ties to even.
        int32_t out = 0;
        // The datum now holds the converted double. Converting it out into signed 32/32 is integer
        // rounding with ties to even and saturation at the 32-bit limits.
        ASSERT_EQ(n->ConvertToNumeric(datum, GetiL().GetImpRaw(), &out, 0), 1);
        bool ignored = false;
        uint64_t wantOut = Expected(Exact(Imp(td)->ValueOf(datum)), 32, 32, true, &ignored);
        EXPECT_EQ(out, static_cast<int32_t>(wantOut));
      }
    }
  }
}

TEST(FixedPoint, DebugPrintCutsALongPrefix) {
  DebugCapture capture;
  std::string prefix(1000, 'p');
  // The prefix is 1000 characters long, and the first output line keeps 294 of them before the
  // type text.
  TDRFixedPoint(1, 16, 8, 0).GetImpRaw()->PrintDebugStr(reinterpret_cast<unsigned char const *>(prefix.c_str()));
  auto lines = capture.Texts(0);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], std::string(294, 'p') + "\ttype = fixed point");
  EXPECT_TRUE(capture.Contains(0, "\tword length = 16"));
  EXPECT_TRUE(capture.Contains(0, "\trange max = 127.996094"));
}

}  // namespace

namespace {

TEST(FixedPoint, Texts) {
  TDRFixedPoint f = Fxp(true, 16, 8, true).CheckIn();
  // A status byte adds the 'ov?' mark. Signed types show +/- and unsigned ones +, followed by the
  // range and the step.
  EXPECT_EQ(ToString(f), "fxp(ov?<+/-,16,8> [-128,127.99609375]:0.00390625)");
  EXPECT_EQ(ToString(TDRFixedPoint(0, 4, 4, 0)), "fxp(<+,4,4> [0,15]:1)");
  uint8_t datum[9] = {};
  int64_t bits = -384;
  std::memcpy(datum, &bits, 8);
  EXPECT_EQ(ValueToString(f, datum), "-1.5");
  datum[8] = 1;
  // With the status byte set, the value text gains the 'OV:' prefix.
  EXPECT_EQ(ValueToString(f, datum), "OV:-1.5");
  // The complex kind gives '?' as its text.
  EXPECT_EQ(ToString(TDRComplexFixedPoint(1, 16, 8, 0)), "?");
}

}  // namespace

namespace {

// The same descriptor and data saved for each version form and read back
// with the descriptor its record gives: the middle versions lose only the
// status, the oldest gives a Float64 of the same value.
TEST(FixedPoint, DataReadsBackOnBothSidesOfEachThreshold) {
  TDRFixedPoint f = Fxp(true, 24, 6, true).CheckIn();
  std::vector<uint8_t> data(3 * 9, 0);
  // -(1 << 23) is the signed 24-bit minimum. The status bytes alternate 0, 1, 0.
  int64_t values[3] = {-5, 1 << 20, -(1 << 23)};
  for (int i = 0; i < 3; ++i) {
    std::memcpy(&data[static_cast<size_t>(9 * i)], &values[i], 8);
    data[static_cast<size_t>(9 * i + 8)] = static_cast<uint8_t>(i & 1);
  }
  for (uint32_t version : {kHostVersion, kWithStatus, kNoStatus, 0x08208003u, kAsDouble}) {
    SCOPED_TRACE(::testing::Message() << std::hex << version);
    TDR back = ReadRecord(Record(f, version), version);
    ASSERT_FALSE(back.IsNull());
    Bytes bytes = WriteData(f.GetImpRaw(), data.data(), 3, version);
    MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
    VXDataReader r(&in, version, nullptr, BigEndianizer(), kReaderOptionsNone);
    // The buffer is sized from the descriptor the record reads back as: 9 bytes with status, 8
    // without, and 8 for the Float64 of the oldest form.
    std::vector<uint8_t> out(static_cast<size_t>(back.GetImpRaw()->DataSizeCore(nullptr)) * 3, 0xEE);
    int32_t err = 0;
    EXPECT_EQ(back.GetImpRaw()->ReadData(&r, out.data(), 3, &err), static_cast<int32_t>(bytes.size()))
        << "the reader takes exactly what the writer wrote";
    EXPECT_EQ(err, 0);
    for (int i = 0; i < 3; ++i) {
      // Each unit weighs 2^(iwl - wl) = 2^-18, so -5 becomes -5/262144.
      double want = std::ldexp(static_cast<double>(values[i]), 6 - 24);
      if (version == kAsDouble) {
        double d;
        std::memcpy(&d, &out[static_cast<size_t>(8 * i)], 8);
        EXPECT_EQ(d, want);
        continue;
      }
      // Versions from kWithStatus upward keep the status byte; 0x08208003 and kNoStatus lose it.
      size_t stride = version >= kWithStatus ? 9 : 8;
      int64_t bits;
      std::memcpy(&bits, &out[stride * static_cast<size_t>(i)], 8);
      EXPECT_EQ(bits, values[i]);
      if (stride == 9) {
        EXPECT_EQ(out[stride * static_cast<size_t>(i) + 8], i & 1);
      }
    }
  }
}

}  // namespace
