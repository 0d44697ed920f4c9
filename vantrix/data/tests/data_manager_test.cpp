// Counting, sizing and copying typed data in handles.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "fundo/memory/MemoryManager.h"
#include "fundo/paths/PathRef.h"
#include "testing/support/DebugCapture.h"
#include "vantrix/data/TDDataManager.h"
#include "vantrix/descriptor/TD.h"

namespace {

// A string handle owned by the test.
struct Text {
  // A default Text holds no handle, and Str then answers "<null>".
  LStr **h = nullptr;
  Text() = default;
  // A negative capacity means room for exactly the text. The handle is the 4-byte count word plus
  // the room, cleared so unused room stays zero. For example, Text("", 4) is an 8-byte handle with
  // count 0.
  explicit Text(const std::string &s, int32_t capacity = -1) {
    int32_t room = capacity < 0 ? static_cast<int32_t>(s.size()) : capacity;
    h = reinterpret_cast<LStr **>(DSNewHClr(static_cast<uint32_t>(room) + 4u));
    (*h)->cnt = static_cast<int32_t>(s.size());
    std::memcpy((*h)->str, s.data(), s.size());
  }
  ~Text() { DSDisposeHandle(reinterpret_cast<UHandle>(h)); }
  Text(const Text &) = delete;
  Text &operator=(const Text &) = delete;
  std::string Str() const { return h ? std::string(reinterpret_cast<char *>((*h)->str), (*h)->cnt) : "<null>"; }
  // Reads n bytes whatever the count word says, so padding written past the count can be checked.
  std::string Raw(int32_t n) const { return std::string(reinterpret_cast<char *>((*h)->str), n); }
  uint32_t Size() const { return DSGetHandleSize(reinterpret_cast<UHandle>(h)); }
};

// The magnitude's bit length: 4 and -4 both need 3 bits, and INT32_MIN needs 32 because its
// magnitude is 2^31.
TEST(CeilLog2, IsTheBitLengthOfTheMagnitude) {
  struct Case {
    int32_t n, bits;
  } const cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 3}, {-1, 1},
                     {-4, 3}, {0x7FFFFFFF, 31}, {INT32_MIN, 32}};
  for (auto const &c : cases) EXPECT_EQ(CeilLog2(c.n), c.bits) << c.n;
}

struct CountCase {
  std::vector<int32_t> sizes;
  uint32_t count;
  int32_t overflow;
};

// The flag starts at -7 to prove it is written in every case. Rank 0 gives 1. Already 2^29
// elements (536870912, or 1024*1024*512) is flagged, while one fewer is not. A zero dimension
// gives 0 without the flag, even when the other sizes would overflow.
TEST(ElementCount, RefusesAnythingThatCouldReach2To30) {
  CountCase const cases[] = {
      {{}, 1, 0},
      {{3, 4}, 12, 0},
      {{536870912}, 0, 1},
      {{536870911}, 536870911, 0},
      {{70000, 0, 70000}, 0, 0},  // the empty dimension wins over the overflow
      {{65536, 16384}, 0, 1},
      {{1024, 1024, 511}, 1024u * 1024u * 511u, 0},
      {{1024, 1024, 512}, 0, 1},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.sizes));
    int32_t rank = static_cast<int32_t>(c.sizes.size());
    int32_t flag = -7;
    EXPECT_EQ(NArrayElts(rank, c.sizes.data(), &flag), c.count);
    EXPECT_EQ(flag, c.overflow);
    EXPECT_EQ(NArrayElts(rank, c.sizes.data(), nullptr), c.count);

    // The same sizes as the first words of (size, stride) pairs.
    std::vector<int32_t> pairs;
    // Each stride is 99 to show that only the size word of each pair affects the count.
    for (int32_t s : c.sizes) pairs.insert(pairs.end(), {s, 99});
    flag = -7;
    EXPECT_EQ(NSubArrayElts(rank, pairs.data(), &flag), c.count);
    EXPECT_EQ(flag, c.overflow);
  }
}

// Booleans are packed into 16-bit words along the last dimension, so 17 needs 2 words and 3 by 16
// needs 3. A negative size is flagged and answers 0. 65536 rows of 16384 words reach 2^30 and are
// flagged.
TEST(ElementCount, PackedBooleanWords) {
  CountCase const cases[] = {
      {{17}, 2, 0},
      {{16}, 1, 0},
      {{3, 16}, 3, 0},
      {{3, 0}, 0, 0},
      {{0, 40}, 0, 0},
      {{65536, 16384 * 16}, 0, 1},
      {{1, -20}, 0, 1},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.sizes));
    int32_t flag = -7;
    EXPECT_EQ(NArrayBinwds(static_cast<int32_t>(c.sizes.size()), c.sizes.data(), &flag), c.count);
    EXPECT_EQ(flag, c.overflow);
  }
}

// Pairs are (size, stride) from the outermost dimension. A sub-array is compact when the innermost
// stride equals the element size and each outer stride equals the inner size times the inner
// stride. For example, {2,48, 3,16, 4,4}: 4*4=16 and 3*16=48. An outer stride below 1 never counts
// as compact.
TEST(CompactSubArray, ContiguousOnlyWhenStridesChain) {
  struct Case {
    std::vector<int32_t> pairs;
    int32_t elementSize;
    bool compact;
  } const cases[] = {
      {{3, 16, 4, 4}, 4, true},
      {{3, 12, 4, 4}, 4, false},
      {{3, 16, 4, 8}, 4, false},   // inner stride is not the element size
      {{5, 8}, 8, true},
      {{5, 4}, 8, false},
      {{0, 0, 0, 4}, 4, false},   // an outer stride below 1
      {{2, 48, 3, 16, 4, 4}, 4, true},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.pairs));
    EXPECT_EQ(CompactSubArray(c.pairs.data(), static_cast<int32_t>(c.pairs.size() / 2), c.elementSize),
              c.compact);
  }
}

// The whole 32-byte table must match, so any change to one entry fails this test.
TEST(NumPrec, RanksEachKindWithinItsClass) {
  unsigned char const expected[32] = {0, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 0, 1, 2, 0,
                                      0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 1, 2, 0, 1, 2, 0};
  EXPECT_EQ(std::memcmp(VXNumPrec(), expected, 32), 0);
}

// The handle size is the 4-byte count plus the characters: "hello" gives 9 and a 13-character text
// gives 17. A null source empties an existing destination but makes none when the slot is null. A
// null slot answers 1.
TEST(CopyLStr, CreatesResizesAndClears) {
  {
    LStr **dst = nullptr;
    EXPECT_EQ(CopyLStr(nullptr, &dst), 0);
    EXPECT_EQ(dst, nullptr);  // nothing to hold, nothing made
  }
  {
    Text dst("old text");
    EXPECT_EQ(CopyLStr(nullptr, &dst.h), 0);
    EXPECT_EQ(dst.Str(), "");
  }
  {
    Text src("hello");
    Text dst;
    EXPECT_EQ(CopyLStr(src.h, &dst.h), 0);
    EXPECT_EQ(dst.Str(), "hello");
    EXPECT_EQ(dst.Size(), 9u);
  }
  {
    Text src("a longer text");
    Text dst("short");
    EXPECT_EQ(CopyLStr(src.h, &dst.h), 0);
    EXPECT_EQ(dst.Str(), "a longer text");
    EXPECT_EQ(dst.Size(), 17u);
  }
  Text src("x");
  EXPECT_EQ(CopyLStr(src.h, nullptr), 1);
}

// The source lies inside the destination's own characters, so the copy has to handle the overlap:
// "456" from offset 4 leaves a 7-byte handle. A stride other than 1, null characters with a
// non-zero count, a null substring or a null slot each answer 1. An empty substring succeeds and
// empties the destination whatever its pointer or stride.
TEST(CopySString, CopiesAndSlidesOverlappingText) {
  Text dst("0123456789");
  VXSubStringRef inner{(*dst.h)->str + 4, 3, 1};
  EXPECT_EQ(CopySString(&inner, &dst.h), 0);
  EXPECT_EQ(dst.Str(), "456");
  EXPECT_EQ(dst.Size(), 7u);

  Text other;
  char const chars[] = "abc";
  VXSubStringRef outside{reinterpret_cast<uint8_t const *>(chars), 3, 1};
  EXPECT_EQ(CopySString(&outside, &other.h), 0);
  EXPECT_EQ(other.Str(), "abc");

  VXSubStringRef strided{reinterpret_cast<uint8_t const *>(chars), 2, 2};
  VXSubStringRef noChars{nullptr, 2, 1};
  VXSubStringRef empty{nullptr, 0, 3};
  EXPECT_EQ(CopySString(&strided, &other.h), 1);
  EXPECT_EQ(CopySString(&noChars, &other.h), 1);
  EXPECT_EQ(CopySString(nullptr, &other.h), 1);
  EXPECT_EQ(CopySString(&outside, nullptr), 1);
  EXPECT_EQ(CopySString(&empty, &other.h), 0);
  EXPECT_EQ(other.Str(), "");
}

// Sets the high bit of the bound; in these tests that marks a fixed length of n rather than an
// upper bound.
constexpr int32_t FixedLength(int32_t n) { return static_cast<int32_t>(0x80000000u | static_cast<uint32_t>(n)); }

// Bounded 4 truncates "abcdef" to "abcd", and fixed 8 zero-pads "xy" to eight characters. A fixed
// destination whose count differs from the bound, or a bounded one with less room than the bound,
// answers 1 with a level-3 line. A bound of 0 empties an allocated destination with a level-2 line
// and leaves a null handle null. A null slot answers 1.
TEST(CopyBndFixString, BoundedAndFixedStrings) {
  Text src("abcdef");
  {
    Text dst("", 4);  // bounded to 4
    EXPECT_EQ(CopyBndFixString(src.h, &dst.h, 4), 0);
    EXPECT_EQ(dst.Str(), "abcd");
  }
  {
    Text dst("zzzzzzzz", 8);  // fixed 8: the length word already holds the bound
    Text shortSrc("xy");
    EXPECT_EQ(CopyBndFixString(shortSrc.h, &dst.h, FixedLength(8)), 0);
    EXPECT_EQ(dst.Str(), std::string("xy\0\0\0\0\0\0", 8));
  }
  {
    DebugCapture capture;
    Text dst("abc", 8);  // fixed 8 but the length word says 3
    EXPECT_EQ(CopyBndFixString(src.h, &dst.h, FixedLength(8)), 1);
    EXPECT_TRUE(capture.Contains(3, "fixed string len prealloc'd wrong?"));
    EXPECT_EQ(dst.Str(), "abc");
  }
  {
    DebugCapture capture;
    Text dst("", 2);
    EXPECT_EQ(CopyBndFixString(src.h, &dst.h, 4), 1);
    EXPECT_TRUE(capture.Contains(
        3, "Preallocated string exists whose type thinks it needs more memory than what is preallocated."));
  }
  {
    DebugCapture capture;
    Text dst("q", 2);
    EXPECT_EQ(CopyBndFixString(src.h, &dst.h, 0), 0);
    EXPECT_TRUE(capture.Contains(2, "empty bound/fixed string alloc'd?"));
    EXPECT_EQ(dst.Str(), "");
  }
  LStr **none = nullptr;
  EXPECT_EQ(CopyBndFixString(src.h, &none, 0), 0);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(CopyBndFixString(src.h, nullptr, 4), 1);
}

// The substring form answers 2 when the room is short, where the handle form answers 1. A stride
// other than 1 is reported, and null characters or a null substring answer 1.
TEST(CopySBndFixString, FromASubstring) {
  char const chars[] = "abcdef";
  VXSubStringRef sub{reinterpret_cast<uint8_t const *>(chars), 6, 1};
  {
    Text dst("", 3);
    EXPECT_EQ(CopySBndFixString(&sub, &dst.h, 3), 0);
    EXPECT_EQ(dst.Str(), "abc");
  }
  {
    Text dst("....", 4);
    VXSubStringRef two{reinterpret_cast<uint8_t const *>(chars), 2, 1};
    EXPECT_EQ(CopySBndFixString(&two, &dst.h, FixedLength(4)), 0);
    EXPECT_EQ(dst.Raw(4), std::string("ab\0\0", 4));
  }
  {
    DebugCapture capture;
    Text dst("", 2);
    EXPECT_EQ(CopySBndFixString(&sub, &dst.h, 3), 2);  // unlike the handle form
    EXPECT_TRUE(capture.Contains(3, "Preallocated string exists"));
  }
  {
    DebugCapture capture;
    Text dst("", 4);
    VXSubStringRef strided{reinterpret_cast<uint8_t const *>(chars), 2, 3};
    EXPECT_EQ(CopySBndFixString(&strided, &dst.h, 4), 1);
    EXPECT_TRUE(capture.Contains(3, "substring stride=3"));
  }
  {
    Text dst("", 4);
    VXSubStringRef noChars{nullptr, 3, 1};
    EXPECT_EQ(CopySBndFixString(&noChars, &dst.h, 4), 1);
  }
  Text dst("", 4);
  EXPECT_EQ(CopySBndFixString(nullptr, &dst.h, 4), 1);
}

// A null source still stores a path, one of depth 0, and copying that path gives another of depth
// 0. A null slot answers 1.
TEST(CopyPath, NullSourceStoresAnEmptyPath) {
  PathRef *dst = nullptr;
  EXPECT_EQ(CopyPath(nullptr, &dst), 0);
  ASSERT_NE(dst, nullptr);
  EXPECT_EQ(dst->Depth(), 0);
  PathRef *copy = nullptr;
  EXPECT_EQ(CopyPath(dst, &copy), 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Depth(), 0);
  EXPECT_EQ(CopyPath(dst, nullptr), 1);
  PathRef::Destroy(&copy);
  PathRef::Destroy(&dst);
}

}  // namespace

namespace {

// Counts what goes through it, then lets the core do the work.
class CountingAllocation : public NormalHandleAllocationInterface {
 public:
  // Each call is counted before delegating, so tests can check how many resizes and disposals a
  // copy makes.
  MgErr SetHandleSizeOrNew(UHandle *handle, uint32_t size) const override {
    ++resizes;
    return NormalHandleAllocationInterface::SetHandleSizeOrNew(handle, size);
  }
  MgErr DisposeHandle(UHandle handle) const override {
    ++disposals;
    return NormalHandleAllocationInterface::DisposeHandle(handle);
  }
  // Mutable because the overrides are const members.
  mutable int resizes = 0;
  mutable int disposals = 0;
};

// A manager that always hands back the interface it was built with, used to install and later
// restore an allocation interface.
class FixedManager : public IVXHandleAllocInterfaceManagerForVantrix {
 public:
  explicit FixedManager(HandleAllocationInterface const *given) : given_(given) {}
  HandleAllocationInterface const *GetHandleAllocationInterface() override { return given_; }

 private:
  HandleAllocationInterface const *given_;
};

// The 16-byte source holds only the 12-byte header of three sizes. Each row's byte total overflows
// or exceeds that block, so each copy answers 1 and leaves the destination null.
TEST(CopyFlatArray, SizesWhoseProductLeavesSixtyFourBitsAreRefused) {
  struct Row {
    int32_t dims[3];
    int32_t elementSize;
  } rows[] = {
      {{0x7FFFFFFF, 0x7FFFFFFF, 1}, 8},                       // the count times 8 leaves 64 bits
      {{INT32_MIN, 0x7FFFFFFF, INT32_MIN}, 4},                // the product itself would
      {{INT32_MIN, INT32_MIN, 0x7FFFFFFF}, 0x7FFFFFFF},       // positive, far beyond the block
  };
  for (auto const &row : rows) {
    UHandle src = DSNewHClr(16);
    std::memcpy(*src, row.dims, sizeof row.dims);
    UHandle dst = nullptr;
    EXPECT_EQ(CopyFlatArray(12, src, &dst, 3, row.elementSize), 1) << (&row - rows);
    EXPECT_EQ(dst, nullptr);
    DSDisposeHandle(src);
  }
}

// The source is 8 header bytes, 24 element bytes and 8 trailing bytes. Only 8 + 2*3*4 = 32 bytes
// are copied, in one resize through the installed interface.
TEST(CopyFlatArray, CopiesHeaderAndElementsThroughTheHostsInterface) {
  HandleAllocationInterface const *before = &VXHandleAllocInterface();
  CountingAllocation counting;
  FixedManager manager(&counting), restore(before);
  SetVXHandleAllocInterfaceMgr(&manager);

  // Two dimensions (2, 3), 4 bytes of padding, 6 elements of 4 bytes.
  UHandle src = DSNewHClr(8 + 24 + 8);
  reinterpret_cast<int32_t *>(*src)[0] = 2;
  reinterpret_cast<int32_t *>(*src)[1] = 3;
  for (int i = 0; i < 24; ++i) (*src)[8 + i] = static_cast<uint8_t>(i + 1);
  UHandle dst = nullptr;
  EXPECT_EQ(CopyFlatArray(8, src, &dst, 2, 4), 0);
  ASSERT_NE(dst, nullptr);
  EXPECT_EQ(DSGetHandleSize(dst), 32u);
  EXPECT_EQ(std::memcmp(*dst, *src, 32), 0);
  EXPECT_EQ(counting.resizes, 1);

  // Sizes that would read past the source block are refused.
  reinterpret_cast<int32_t *>(*src)[1] = 300;
  EXPECT_EQ(CopyFlatArray(8, src, &dst, 2, 4), 1);
  EXPECT_EQ(CopyFlatArray(8, src, &dst, 100, 4), 1);
  EXPECT_EQ(DSGetHandleSize(dst), 32u);

  // A null source disposes the destination and nulls the slot; a second call finds nothing to
  // dispose.
  EXPECT_EQ(CopyFlatArray(8, nullptr, &dst, 2, 4), 0);
  EXPECT_EQ(dst, nullptr);
  EXPECT_EQ(counting.disposals, 1);
  EXPECT_EQ(CopyFlatArray(8, nullptr, &dst, 2, 4), 0);  // nothing left to dispose
  EXPECT_EQ(counting.disposals, 1);
  EXPECT_EQ(CopyFlatArray(8, src, nullptr, 2, 4), 1);

  // A null manager keeps whatever interface is in use. To restore the original, the test first
  // installs a manager that hands it back, then clears the manager.
  SetVXHandleAllocInterfaceMgr(nullptr);  // keeps the interface in use
  EXPECT_EQ(&VXHandleAllocInterface(), &counting);
  SetVXHandleAllocInterfaceMgr(&restore);
  SetVXHandleAllocInterfaceMgr(nullptr);
  EXPECT_EQ(&VXHandleAllocInterface(), before);
  DSDisposeHandle(src);
}

// Codes outside the single-byte range, such as 0x121, are refused like the listed non-scalar
// codes.
TEST(ScalarDynData, EveryKindButTheComplexes) {
  struct Case {
    int16_t code;
    bool ok;
  } const cases[] = {{0x00, false}, {0x01, true},  {0x08, true},  {0x0B, true},  {0x0C, false},
                     {0x0E, false}, {0x15, true},  {0x1A, true},  {0x1D, false}, {0x1F, false},
                     {0x21, false}, {0x121, false}};
  for (auto const &c : cases) EXPECT_EQ(IsScalarCompatibleWithDynData(c.code), c.ok) << c.code;
}

// With no procedure installed the answer is false; an installed procedure decides; installing null
// brings back false.
TEST(InflateHook, DecidesUntilTheKindsThatNeedItExist) {
  EXPECT_FALSE(NeedsInflateForArrayElts(TDR()));
  SetNeedsInflateForArrayEltsProc([](TDR const &) { return true; });
  EXPECT_TRUE(NeedsInflateForArrayElts(TDR()));
  SetNeedsInflateForArrayEltsProc(nullptr);
  EXPECT_FALSE(NeedsInflateForArrayElts(TDR()));
}

}  // namespace
