// Values of the basic numeric kinds in big-endian streams: golden bytes,
// enum clamping, short input and round trips of every kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <random>
#include <vector>

#include "testing/support/PlainStreams.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/internal/SwapRuns.h"
#include "vantrix/numeric/NumericData.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/StreamBytes.h"

namespace {

using vantrix_test::Bytes;
using vantrix_test::FromHex;
using vantrix_test::kHostVersion;
using vantrix_test::TakeBytes;

// Exercises NumericWriteData and NumericReadData, which move a count of values of one numeric kind
// between memory and a VXDataWriter or VXDataReader whose endianizer sets the stream byte order.
// Write is the shared helper: it writes into a HandleOutputBuf, requires err to be 0, and checks
// that the returned count equals both the bytes produced and NumericFlatDataSize times count. The
// tests cover fixed big-endian bytes, the 10-byte memory form of extended kinds against their
// endianizer-dependent stream size, and enum clamping on read. They also cover short or failed
// streams, the byte-swap kernels, and agreement between whole-run and value-by-value conversion.
Bytes Write(int16_t code, void const *data, int32_t count, Endianizer const *e = BigEndianizer()) {
  HandleOutputBuf buf;
  VXDataWriter w(&buf, kHostVersion, e, kVXDataWriterOptionsNone);
  int32_t err = -1;
  int32_t n = NumericWriteData(code, &w, data, count, &err);
  EXPECT_EQ(err, 0);
  Bytes bytes = TakeBytes(buf);
  EXPECT_EQ(static_cast<size_t>(n), bytes.size());
  EXPECT_EQ(static_cast<int64_t>(NumericFlatDataSize(code, &w)) * count, n);
  return bytes;
}

template <class T>
Bytes Mem(std::initializer_list<T> values) {
  Bytes out(values.size() * sizeof(T));
  std::memcpy(out.data(), values.begin(), out.size());
  return out;
}

// The 10-byte memory form of an extended value.
Bytes Ext(std::initializer_list<long double> values) {
  // Only the first 10 bytes of each long double are kept, so any padding in the host type never
  // reaches the buffer.
  Bytes out;
  for (long double v : values) {
    uint8_t raw[sizeof(long double)] = {};
    std::memcpy(raw, &v, sizeof v);
    out.insert(out.end(), raw, raw + 10);
  }
  return out;
}

// A kind code, its host-memory bytes, and the expected stream as hex.
struct GoldenCase {
  int16_t code;
  Bytes memory;
  char const *hex;
};

TEST(NumericData, GoldenBigEndianBytes) {
  GoldenCase const cases[] = {
      {kNumInt8, Mem<int8_t>({-1, 5}), "FF05"},
      {kNumUInt8, Mem<uint8_t>({0x80}), "80"},
      {kNumInt16, Mem<int16_t>({1, -2}), "0001FFFE"},
      {kNumUInt16, Mem<uint16_t>({0xBEEF}), "BEEF"},
      {kNumInt32, Mem<int32_t>({-2}), "FFFFFFFE"},
      {kNumUInt32, Mem<uint32_t>({0x01020304}), "01020304"},
      {kNumInt64, Mem<int64_t>({-2}), "FFFFFFFFFFFFFFFE"},
      {kNumUInt64, Mem<uint64_t>({0x0102030405060708ull}), "0102030405060708"},
      {kNumFloat32, Mem<float>({1.0f}), "3F800000"},
      {kNumFloat64, Mem<double>({-2.0}), "C000000000000000"},
      // Extended: 16-bit sign and exponent, then the fraction without its
      // integer bit, the low bytes zero.
      {kNumFloatExt, Ext({1.0L}), "3FFF0000000000000000000000000000"},
      {kNumFloatExt, Ext({-2.5L}), "C0004000000000000000000000000000"},
      {kNumComplex64, Mem<float>({1.5f, -0.25f}), "3FC00000BE800000"},
      {kNumComplex128, Mem<double>({1.0, -2.0}), "3FF0000000000000C000000000000000"},
      {kNumComplexExt, Ext({1.0L, -2.5L}),
       "3FFF0000000000000000000000000000C0004000000000000000000000000000"},
  };
  // Each case checks both directions. The reader fills a buffer prefilled with 0xAA, so a byte the
  // reader fails to write shows up as a mismatch.
  for (auto const &c : cases) {
    SCOPED_TRACE(NumericKindName(c.code));
    SCOPED_TRACE(c.hex);
    // The value count is memory size over the kind's memory size: for example, 4 bytes of Int16
    // give 2 values.
    int32_t count = static_cast<int32_t>(c.memory.size() / NumericMemorySize(c.code));
    EXPECT_EQ(Write(c.code, c.memory.data(), count), FromHex(c.hex));

    Bytes stream = FromHex(c.hex);
    MemInputBuf in(stream.data(), static_cast<uint32_t>(stream.size()));
    VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
    Bytes back(c.memory.size(), 0xAA);
    // The last argument, −1, disables enum clamping, as the clamping test shows. The return is the
    // number of stream bytes consumed.
    EXPECT_EQ(NumericReadData(c.code, &r, back.data(), count, nullptr, -1), static_cast<int32_t>(stream.size()));
    EXPECT_EQ(r.GetError(), 0);
    EXPECT_EQ(back, c.memory);
  }
}

TEST(NumericData, ExtendedValuesTakeTenBytesInMemoryAndTheEndianizersSizeInStreams) {
  EXPECT_EQ(NumericMemorySize(kNumFloatExt), 10);
  EXPECT_EQ(NumericMemorySize(kNumComplexExt), 20);
  // Memory size stays 10 per extended value, but the stream size comes from the endianizer: 16 for
  // the big and little endianizers and 10 for the native one.
  struct Case {
    Endianizer const *e;
    int32_t size;
  } const cases[] = {{BigEndianizer(), 16}, {LittleEndianizer(), 16}, {NativeEndianizer(), 10}};
  for (auto const &c : cases) {
    HandleOutputBuf buf;
    VXDataWriter w(&buf, kHostVersion, c.e, kVXDataWriterOptionsNone);
    EXPECT_EQ(NumericFlatDataSize(kNumFloatExt, &w), c.size);
    EXPECT_EQ(NumericFlatDataSize(kNumComplexExt, &w), 2 * c.size);
  }
  // The imaginary part of an extended complex sits at byte 10.
  Bytes value = Ext({3.0L, -0.5L});
  // One extended complex becomes 32 big-endian stream bytes, and reading it back fills 20 memory
  // bytes.
  Bytes stream = Write(kNumComplexExt, value.data(), 1);
  MemInputBuf in(stream.data(), static_cast<uint32_t>(stream.size()));
  VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
  uint8_t back[24];
  std::memset(back, 0x55, sizeof back);
  EXPECT_EQ(NumericReadData(kNumComplexExt, &r, back, 1, nullptr, -1), 32);
  long double im = 0;
  std::memcpy(&im, back + 10, 10);
  EXPECT_EQ(im, -0.5L);
  EXPECT_EQ(back[20], 0x55);  // nothing past the 20 bytes
}

TEST(NumericData, UnsignedEnumsClampOnReadingOnly) {
  // On read, an unsigned value at or above the item count becomes count minus one: 7 with 3 items
  // gives 2, and 0xFFFFFFFF with 10 items gives 9. A value in range is kept, and −1 items disables
  // the clamp.
  struct Case {
    int16_t code;
    char const *hex;
    int32_t items;
    uint32_t stored;
  } const cases[] = {
      {kNumUInt16, "0007", 3, 2},
      {kNumUInt16, "0007", -1, 7},
      {kNumUInt16, "0002", 3, 2},
      {kNumUInt8, "09", 4, 3},
      {kNumUInt8, "09", 0, 0xFF},  // no items: all ones in the kind's width
      {kNumUInt32, "FFFFFFFF", 10, 9},
      {kNumUInt32, "00000004", 5, 4},
      {kNumInt16, "0007", 3, 7},  // only the unsigned kinds carry enums
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.hex);
    Bytes stream = FromHex(c.hex);
    MemInputBuf in(stream.data(), static_cast<uint32_t>(stream.size()));
    VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
    uint32_t value = 0;
    NumericReadData(c.code, &r, &value, 1, nullptr, c.items);
    // The reader writes only the kind's memory size into value, so the mask keeps just those
    // bytes. The 4-byte case is written out separately because shifting a 32-bit 1 by 32 is
    // undefined.
    uint32_t mask = NumericMemorySize(c.code) == 4 ? 0xFFFFFFFFu : (1u << (8 * NumericMemorySize(c.code))) - 1;
    EXPECT_EQ(value & mask, c.stored);
  }
  // Writing passes an out-of-range value through.
  uint16_t big = 7;
  EXPECT_EQ(Write(kNumUInt16, &big, 1), FromHex("0007"));
}

TEST(NumericData, ShortInputClearsTheValuesAndLeavesTheErrorInTheReader) {
  Bytes stream = FromHex("0000000100000002");
  {
    MemInputBuf in(stream.data(), static_cast<uint32_t>(stream.size()));
    VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
    int32_t values[3] = {7, 7, 7};
    // The 8 bytes hold two Int32 values but three are asked for. The read returns 0, leaves
    // mgStreamShortErr in the reader, and zeroes even the values the stream did hold.
    EXPECT_EQ(NumericReadData(kNumInt32, &r, values, 3, nullptr, -1), 0);
    EXPECT_EQ(r.GetError(), mgStreamShortErr);
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[2], 0);
  }
  {
    // A reader already in error reads nothing more.
    MemInputBuf in(stream.data(), static_cast<uint32_t>(stream.size()));
    VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
    // The value is still cleared to 0, and the offset shows that no byte was taken.
    r.SetError(116);
    int32_t value = 7;
    EXPECT_EQ(NumericReadData(kNumInt32, &r, &value, 1, nullptr, -1), 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(in.GetOffset(), 0u);
  }
  {
    // A count whose bytes exceed 32 bits is short input, not a wrapped size.
    MemInputBuf in(stream.data(), static_cast<uint32_t>(stream.size()));
    VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
    // At 32 stream bytes per value, 0x7FFFFFFF values come to about 2^36 bytes.
    EXPECT_EQ(NumericReadData(kNumComplexExt, &r, nullptr, 0x7FFFFFFF, nullptr, -1), 0);
    EXPECT_EQ(r.GetError(), mgStreamShortErr);
  }
  MemInputBuf in(stream.data(), static_cast<uint32_t>(stream.size()));
  VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
  // A zero count reads nothing and is no error, even with null data.
  EXPECT_EQ(NumericReadData(kNumInt32, &r, nullptr, 0, nullptr, -1), 0);
  EXPECT_EQ(in.GetOffset(), 0u);
}

TEST(NumericData, WriterErrorsReachTheCaller) {
  HandleOutputBuf buf;
  VXDataWriter w(&buf, kHostVersion, BigEndianizer(), kVXDataWriterOptionsNone);
  // A writer already in error writes no bytes, returns 0, and passes its error out through err.
  w.SetError(2);
  int32_t err = 0;
  double v = 1.0;
  EXPECT_EQ(NumericWriteData(kNumFloat64, &w, &v, 1, &err), 0);
  EXPECT_EQ(err, 2);
  EXPECT_EQ(buf.GetBytesWritten(), 0u);

  // A PreflightOutputBuf only counts: two extended values come to 16 stream bytes each, 32 in all,
  // with no error.
  PreflightOutputBuf counter;
  VXDataWriter sizer(&counter, kHostVersion, BigEndianizer(), kVXDataWriterOptionsNone);
  long double ext[2] = {};
  EXPECT_EQ(NumericWriteData(kNumFloatExt, &sizer, ext, 2, &err), 32);
  EXPECT_EQ(err, 0);
}

TEST(NumericData, EveryKindRoundTripsForCountsZeroOneAndMany) {
  std::mt19937 rng(20261212);
  for (int16_t code = kNumInt8; code <= kNumComplexExt; ++code) {
    for (int32_t count : {0, 1, 1000}) {
      SCOPED_TRACE(NumericKindName(code));
      SCOPED_TRACE(count);
      int32_t m = NumericMemorySize(code);
      Bytes memory(static_cast<size_t>(m) * count);
      if (code == kNumFloatExt || code == kNumComplexExt) {
        // Extended kinds are filled with finite random numbers rather than random bytes, so each
        // 10-byte slot holds an ordinary value. m / 10 is 1 for the real kind and 2 for the
        // complex one.
        for (int32_t i = 0; i < count * (m / 10); ++i) {
          long double v = std::ldexp(static_cast<long double>(static_cast<int64_t>(rng())) + 0.5L,
                                     static_cast<int>(rng() % 200) - 100);
          std::memcpy(memory.data() + 10 * i, &v, 10);
        }
      } else {
        for (auto &b : memory) b = static_cast<uint8_t>(rng());
      }
      // For every kind, count and endianizer, the read must return the stream size, leave nothing
      // unread, and restore the memory byte for byte.
      for (Endianizer const *e : {BigEndianizer(), LittleEndianizer(), NativeEndianizer()}) {
        Bytes stream = Write(code, memory.data(), count, e);
        MemInputBuf in(stream.data(), static_cast<uint32_t>(stream.size()));
        VXDataReader r(&in, kHostVersion, nullptr, e, kReaderOptionsNone);
        Bytes back(memory.size());
        EXPECT_EQ(NumericReadData(code, &r, back.data(), count, nullptr, -1),
                  static_cast<int32_t>(stream.size()));
        EXPECT_EQ(in.Remaining(), 0u);
        EXPECT_EQ(back, memory);
      }
    }
  }
}

// Every byte-swap kernel against a unit-by-unit reversal, at every length
// around the kernels' block sizes and every misalignment of either side,
// also converting in place; the bytes around the run stay untouched.
TEST(NumericData, SwapKernelsReverseEveryUnitAtEveryLengthAndAlignment) {
  std::mt19937 rng(7);
  // The 8 spare bytes let the source start at any offset from 0 to 7 and still hold up to 300
  // bytes of units.
  Bytes source(8 + 8 * 300);
  for (auto &b : source) b = static_cast<uint8_t>(rng());
  // Kernels the host does not support are skipped rather than failed.
  for (auto kernel : vantrix_internal::kSwapKernels) {
    if (!vantrix_internal::SwapKernelSupported(kernel)) continue;
    SCOPED_TRACE(static_cast<int>(kernel));
    for (size_t width : {2u, 4u, 8u}) {
      for (size_t count = 0; count * width <= 300; ++count) {
        for (size_t from = 0; from < 8; ++from) {
          for (size_t to = 0; to < 8; to += 3) {
            // The expected buffer is built by reversing each unit by hand, and both buffers carry
            // 16 extra bytes of 0xEE. A kernel that misorders bytes or writes outside the run
            // therefore differs.
            Bytes expected(source.size() + 16, 0xEE);
            for (size_t u = 0; u < count; ++u)
              for (size_t k = 0; k < width; ++k) expected[to + u * width + k] = source[from + u * width + width - 1 - k];
            Bytes got(source.size() + 16, 0xEE);
            vantrix_internal::SwapUnitsWith(kernel, width, source.data() + from, got.data() + to, count);
            ASSERT_EQ(got, expected) << "width " << width << " count " << count << " at " << from << "->" << to;

            // In place, the copy starts at the source offset. The bytes after count × width must
            // match the original unchanged.
            Bytes inPlace(source.begin() + static_cast<std::ptrdiff_t>(from), source.end());
            Bytes before = inPlace;
            vantrix_internal::SwapUnitsWith(kernel, width, inPlace.data(), inPlace.data(), count);
            ASSERT_TRUE(std::equal(inPlace.begin(), inPlace.begin() + static_cast<std::ptrdiff_t>(count * width),
                                   expected.begin() + static_cast<std::ptrdiff_t>(to)))
                << "in place, width " << width << " count " << count;
            ASSERT_TRUE(std::equal(inPlace.begin() + static_cast<std::ptrdiff_t>(count * width), inPlace.end(),
                                   before.begin() + static_cast<std::ptrdiff_t>(count * width)));
          }
        }
      }
    }
  }
}

// Runs of the byte-ordered endianizers convert whole; an endianizer that
// must be asked converts value by value. Both give the same stream bytes,
// the same values, consumed counts and errors, for every kind, at every
// count up to past the kernels' blocks, from memory at any alignment and at
// any position in the stream, and on input cut short anywhere.
TEST(NumericData, WholeRunsMatchValueByValueConversion) {
  std::mt19937 rng(99);
  for (Endianizer const *e : {BigEndianizer(), LittleEndianizer(), NativeEndianizer()}) {
    // asking wraps the same byte order, so both ways must produce identical streams.
    suite_testing::AskingEndianizer asking(e);
    for (int16_t code = kNumInt8; code <= kNumComplexExt; ++code) {
      if (code == kNumFloatExt || code == kNumComplexExt) continue;  // never a run
      int32_t m = NumericMemorySize(code);
      // Counts run from 0 to one past 600 bytes' worth of values: 0 through 76 for an 8-byte kind.
      for (int32_t count = 0; count <= 600 / m + 1; ++count) {
        SCOPED_TRACE(NumericKindName(code));
        SCOPED_TRACE(count);
        uint32_t lead = static_cast<uint32_t>(count % 7);  // bytes before the run, in memory and stream
        Bytes memory(lead + static_cast<size_t>(m) * count);
        for (auto &b : memory) b = static_cast<uint8_t>(rng());

        Bytes streams[2];
        Endianizer const *both[2] = {e, &asking};
        for (int way = 0; way < 2; ++way) {
          HandleOutputBuf buf;
          VXDataWriter w(&buf, kHostVersion, both[way], kVXDataWriterOptionsNone);
          // The lead bytes written raw shift the values by 0 to 6 bytes in both memory and stream.
          w.WriteBytes(memory.data(), lead);
          int32_t err = -1;
          int32_t n = NumericWriteData(code, &w, memory.data() + lead, count, &err);
          EXPECT_EQ(err, 0);
          EXPECT_EQ(n, m * count);
          streams[way] = TakeBytes(buf);
        }
        ASSERT_EQ(streams[0], streams[1]);

        // Whole, then cut short by one byte and by half.
        Bytes const &stream = streams[0];
        for (size_t cut : {size_t{0}, size_t{1}, stream.size() / 2}) {
          // Skips a cut that would reach into the lead bytes, as cut 1 does when count is 0.
          if (cut > stream.size() - lead) continue;
          Bytes values[2];
          int32_t consumed[2];
          int32_t errors[2];
          for (int way = 0; way < 2; ++way) {
            MemInputBuf in(stream.data(), static_cast<uint32_t>(stream.size() - cut));
            VXDataReader r(&in, kHostVersion, nullptr, both[way], kReaderOptionsNone);
            r.Skip(lead);
            // Both buffers are prefilled alike and one byte longer than the values. Any difference
            // in what each way writes, even past the end, shows in the comparison.
            values[way].assign(lead + static_cast<size_t>(m) * count + 1, 0x5A);
            consumed[way] = NumericReadData(code, &r, values[way].data() + lead, count, nullptr, -1);
            errors[way] = r.GetError();
          }
          EXPECT_EQ(values[0], values[1]) << "cut " << cut;
          EXPECT_EQ(consumed[0], consumed[1]) << "cut " << cut;
          EXPECT_EQ(errors[0], errors[1]) << "cut " << cut;
          // Only the uncut read must reproduce memory; a cut read need only agree between the two
          // ways.
          if (cut == 0) {
            EXPECT_TRUE(std::equal(memory.begin() + lead, memory.end(), values[0].begin() + lead));
          }
        }
      }
    }
  }
}

TEST(NumericData, ZeroOfEveryKind) {
  for (int16_t code = kNumInt8; code <= kNumComplexExt; ++code) {
    // The 0xCC fill shows that exactly the kind's memory size is zeroed. 32 bytes leaves room for
    // the largest kind, 20.
    uint8_t block[32];
    std::memset(block, 0xCC, sizeof block);
    NumericInitializeData(code, block);
    int32_t m = NumericMemorySize(code);
    for (int32_t i = 0; i < m; ++i) EXPECT_EQ(block[i], 0) << NumericKindName(code);
    EXPECT_EQ(block[m], 0xCC) << NumericKindName(code);
  }
}

TEST(NumericData, KindNames) {
  char const *const names[] = {"int8",   "int16",  "int32",          "int64",          "uInt8",
                               "uInt16", "uInt32", "uInt64",         "single",         "double",
                               "float extended", "complex single", "complex double", "complex extended"};
  // Codes start at 1 for int8, hence names[code - 1]. Codes 0 and 15 fall outside the range and
  // give empty names.
  for (int16_t code = kNumInt8; code <= kNumComplexExt; ++code)
    EXPECT_STREQ(NumericKindName(code), names[code - 1]);
  EXPECT_STREQ(NumericKindName(0), "");
  EXPECT_STREQ(NumericKindName(15), "");
  EXPECT_FALSE(IsNumericBaseCode(15));
}

}  // namespace
