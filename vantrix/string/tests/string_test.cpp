// String, picture, path and substring descriptors: identity and records,
// their data in streams byte for byte, memory operations, conversions and
// comparisons.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fundo/memory/MemoryManager.h"
#include "fundo/paths/FlatPath.h"
#include "testing/support/DebugCapture.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDArrayData.h"
#include "vantrix/data/HostManagers.h"
#include "vantrix/data/TDHostSwitches.h"
#include "vantrix/descriptor/PersistTDData.h"
#include "vantrix/descriptor/TDTypeUtility.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/string/TDStringBase.h"
#include "vantrix/tag/TDTagBase.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/StreamBytes.h"
#include "vantrix/tests/TestTargets.h"

namespace {

using vantrix_test::Bytes;
using vantrix_test::FromHex;
using vantrix_test::kHostVersion;
using TDStringLen::Fixed;
// V stands for the variable-length marker in the case tables below; Fixed(n) marks a fixed size,
// and a plain n marks a bound, which the tests call "bounded".
constexpr int32_t V = TDStringLen::kVariable;

// Reinterprets a C string as the unsigned-byte pointer that the descriptor constructors take for a
// name; no bytes are copied.
unsigned char const *N(char const *text) { return reinterpret_cast<unsigned char const *>(text); }

// Builds a counted string handle: a four-byte count followed by the characters, with no
// terminator. For example, "hi" gives a 6-byte handle with cnt 2.
LStrHandle MakeLStr(std::string const &text) {
  auto h = reinterpret_cast<LStrHandle>(DSNewHandle(static_cast<uint32_t>(text.size()) + 4u));
  (*h)->cnt = static_cast<int32_t>(text.size());
  std::memcpy((*h)->str, text.data(), text.size());
  return h;
}
// Shows a null handle as "<null>", so a comparison can tell an absent handle from an empty string.
std::string Text(LStrHandle h) { return h ? std::string(reinterpret_cast<char const *>((*h)->str), (*h)->cnt) : "<null>"; }

// String slots a test owns; freed at the end through the descriptor.
class Slots {
 public:
  // Every slot starts null, which the descriptors read and write as an empty string. The
  // descriptor is kept so the destructor frees through the same kind that filled the slots.
  Slots(TD const &td, size_t n) : td_(td), slots_(n, nullptr) {}
  // Each slot is deflated on its own with the mode that releases the handle and nulls the slot
  // (see InflateDeflateShrinkReset), so a test may leave slots null, empty or filled.
  ~Slots() {
    NormalHandleAllocationInterface alloc;
    // The answers are the bytes released, which no test here is about.
    for (auto &s : slots_) (void)td_.GetImpRaw()->DeflateData(&s, &s + 1, 1, alloc);
  }
  LStrHandle &operator[](size_t i) { return slots_[i]; }
  // The contiguous base pointer that descriptor methods take as the data for n elements.
  void *data() { return slots_.data(); }

 private:
  TD td_;
  std::vector<LStrHandle> slots_;
};

// Serialises n elements big-endian at the given version and returns the bytes. The writer lives in
// its own block so it is gone before the buffer's bytes are taken. A non-zero error fails the
// current test, but the bytes are still returned.
Bytes Write(TD const &td, void const *data, int32_t n, uint32_t version = kHostVersion) {
  HandleOutputBuf buf;
  int32_t err = 0;
  {
    VXDataWriter w(&buf, version, BigEndianizer(), kVXDataWriterOptionsNone);
    td.GetImpRaw()->WriteData(&w, data, n, &err);
  }
  EXPECT_EQ(err, 0);
  return vantrix_test::TakeBytes(buf);
}

// consumed is what ReadData returns; error is the final error word after the read.
struct ReadResult {
  int32_t consumed;
  int32_t error;
};

// The error argument seeds the error word, so a test can check that an error set before the read
// survives it.
ReadResult Read(TD const &td, Bytes const &stream, void *data, int32_t n, int32_t error = 0) {
  MemInputBuf in(stream.data(), static_cast<uint32_t>(stream.size()));
  VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
  int32_t consumed = td.GetImpRaw()->ReadData(&r, data, n, &error);
  return {consumed, error};
}

// Flattens a descriptor into a new handle and unflattens it back, expecting 0 from both steps. The
// handle is disposed afterwards, and the caller gets the rebuilt descriptor.
TDR RoundTrip(TDR const &td) {
  PersistTDData persist(kHostVersion);
  UHandle h = nullptr;
  EXPECT_EQ(FlattenOneType(&persist, td, &h, BigEndianizer()), 0);
  TDR back;
  EXPECT_EQ(UnFlattenOneType(&persist, h, &back, BigEndianizer()), 0);
  DSDisposeHandle(h);
  return back;
}

// Each row pairs a constructor with its type code and its kind predicates. A substring also
// answers IsString, while only the path and picture answer their own predicates.
TEST(StringKinds, IdentityKindsAndRecords) {
  struct Case {
    TDR td;
    TDTypeCode code;
    int32_t isString, isPath, isPict, isSub;
  } cases[] = {
      {TDRString(nullptr, V), 0x30, 1, 0, 0, 0},
      {TDRPath(nullptr, V), 0x32, 0, 1, 0, 0},
      {TDRPict(nullptr, V), 0x33, 0, 0, 1, 0},
      {TDRSubString(nullptr, V), 0x3F, 1, 0, 0, 1},
  };
  for (auto const &c : cases) {
    // Labels any failure with the row's type code.
    SCOPED_TRACE(c.code);
    EXPECT_EQ(c.td.GetTypeCode(), c.code);
    EXPECT_TRUE(c.td.IsStringBase());
    EXPECT_EQ(c.td.IsString(), c.isString);
    EXPECT_EQ(c.td.IsPath(), c.isPath);
    EXPECT_EQ(c.td.IsPict(), c.isPict);
    EXPECT_EQ(c.td.IsSubStringOnly(), c.isSub);
    // Re-wrapping the imp in the base handle reports the variable length as -1.
    EXPECT_EQ(TDRStringBase(c.td.GetImp(), 1).GetStringLen(), -1);
  }
  // The length is identity: equal lengths share one imp, others do not.
  EXPECT_EQ(TDRString(nullptr, 5), TDRString(nullptr, 5));
  // Length is part of identity, so bound 5 and bound 6 are different descriptors.
  EXPECT_NE(TDRString(nullptr, 5), TDRString(nullptr, 6));
  EXPECT_EQ(TDRString(), GetStringTD());
  EXPECT_EQ(TDRPath(), GetPathTD());
  // Sorting puts variable before bound 3, and puts bound 3 after fixed 3.
  EXPECT_LT(TDRString(nullptr, V).CompareForSorting(TDRString(nullptr, 3)), 0);
  EXPECT_GT(TDRString(nullptr, 3).CompareForSorting(TDRString(nullptr, Fixed(3))), 0);
  // Typed handles refuse the wrong kinds.
  EXPECT_TRUE(TDRPath(GetStringTD().GetImp(), 1).IsNull());
  // A string handle over a substring imp is null, even though a substring answers IsString.
  EXPECT_TRUE(TDRString(GetSubStringTD().GetImp(), 1).IsNull());
  // A null base handle reports length 0.
  EXPECT_EQ(TDRStringBase().GetStringLen(), 0);

  // Records: the length word after the type word; reading gives the same
  // shared imp.
  for (int32_t len : {V, 0, 7, Fixed(5)}) {
    // Every length, including fixed and zero, must survive a flatten and unflatten for each kind,
    // named or not.
    for (TDR td : {TDR(TDRString(N("s"), len)), TDR(TDRPath(nullptr, len)), TDR(TDRPict(nullptr, len)),
                   TDR(TDRSubString(nullptr, len))}) {
      SCOPED_TRACE(len);
      EXPECT_EQ(RoundTrip(td), td);
    }
  }
  HandleOutputBuf buf;
  {
    TDDataWriter w(&buf, kHostVersion, BigEndianizer(), kVXDataWriterOptionsNone);
    // The flatten index starts at 0 for the first type written.
    uint32_t index = 0;
    EXPECT_EQ(FlattenTDForSaving(TDRString(nullptr, Fixed(5)), &w, &index), 0);
  }
  // The type word is followed by the length word, which holds the Fixed(5) marker as stored.
  EXPECT_EQ(vantrix_test::TakeBytes(buf), FromHex("0008 0030 80000005"));

  // A record claiming a capacity far above real data is refused.
  for (char const *hex : {"00000001 0008 0030 81000001 0001 0000", "00000001 0008 0033 7fffffff 0001 0000"}) {
    // Each record is copied into a fresh handle, because UnFlattenOneType reads from a handle.
    // Both records must give a non-zero result, and the handle is disposed either way.
    Bytes record = FromHex(hex);
    PersistTDData persist(kHostVersion);
    UHandle h = DSNewHandle(static_cast<uint32_t>(record.size()));
    std::memcpy(*h, record.data(), record.size());
    TDR back;
    EXPECT_NE(UnFlattenOneType(&persist, h, &back, BigEndianizer()), 0) << hex;
    DSDisposeHandle(h);
  }
}

// The rows show how the slot's length shapes the handle, which is four bytes of count plus
// capacity. Variable "abc" gives 7; Fixed(5) pads with zeros to 9; bound 2 keeps "ab" in 6 bytes;
// bound 10 preallocated keeps its 14-byte handle with count 3.
TEST(StringKinds, ReadStoredStringsIntoEachLength) {
  // "abc" stored once, read into each kind of slot.
  Bytes abc = FromHex("00000003 616263");
  struct Case {
    int32_t len;
    bool preallocate;
    int32_t count;
    std::string text;
    uint32_t handleSize;
  } cases[] = {
      {V, false, 3, "abc", 7},
      {Fixed(5), false, 5, std::string("abc\0\0", 5), 9},
      {Fixed(5), true, 5, std::string("abc\0\0", 5), 9},
      {2, false, 2, "ab", 6},
      {2, true, 2, "ab", 6},
      {10, true, 3, std::string("abc"), 14},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.len);
    TDRString td(nullptr, c.len);
    Slots slots(td, 1);
    if (c.preallocate) {
      // Inflates one default element in place. The ASSERT stops the whole test, not just this row,
      // if inflation fails.
      ASSERT_EQ(td.GetImpRaw()->InflateDefData(slots.data(), 0, 1, 0), 0);
    }
    ReadResult r = Read(td, abc, slots.data(), 1);
    EXPECT_EQ(r.error, 0);
    // Seven bytes are consumed in every row, the count word plus three characters, however many
    // characters the slot keeps.
    EXPECT_EQ(r.consumed, 7);
    ASSERT_NE(slots[0], nullptr);
    EXPECT_EQ((*slots[0])->cnt, c.count);
    EXPECT_EQ(std::string(reinterpret_cast<char const *>((*slots[0])->str), c.text.size()), c.text);
    EXPECT_EQ(DSGetHandleSize(reinterpret_cast<UHandle>(slots[0])), c.handleSize);
  }
}

TEST(StringKinds, ReadEdgesAndMalformedCounts) {
  TDRString variable;
  {
    // An empty stored string leaves an empty slot empty.
    Slots slots(variable, 1);
    // A stored count of zero must not create a handle.
    EXPECT_EQ(Read(variable, FromHex("00000000"), slots.data(), 1).error, 0);
    EXPECT_EQ(slots[0], nullptr);
  }
  {
    // A claimed count far beyond the bytes left: 116, nothing read after it.
    Slots slots(variable, 2);
    // The first count claims more than the ten bytes that follow. Reading stops after that count
    // word with 116, consumes 4, and never reaches the second slot.
    ReadResult r = Read(variable, FromHex("00300000 00000000 00000000 0000"), slots.data(), 2);
    EXPECT_EQ(r.error, 116);
    EXPECT_EQ(r.consumed, 4);
    EXPECT_EQ(slots[0], nullptr);
  }
  // For variable, bound 4 and fixed 4, an all-ones count word is refused with 116 before any
  // handle exists.
  for (int32_t len : {V, 4, Fixed(4)}) {
    // Negative counts are refused before anything is allocated.
    SCOPED_TRACE(len);
    TDRString td(nullptr, len);
    Slots slots(td, 1);
    ReadResult r = Read(td, FromHex("ffffffff 61626364"), slots.data(), 1);
    EXPECT_EQ(r.error, 116);
    EXPECT_EQ(slots[0], nullptr);
  }
  {
    // Capacity 0 with no handle: the characters are stepped over, so the
    // next value comes from its own place.
    TDRString zero(nullptr, 0);
    TDRString fixedZero(nullptr, Fixed(0));
    // Two counted values of 2 and 1 characters; the expected consumption is 4+2+4+1 = 11 for both
    // zero capacities.
    Bytes two = FromHex("00000002 6162 00000001 63");
    for (TDR td : {TDR(zero), TDR(fixedZero)}) {
      Slots slots(td, 2);
      ReadResult r = Read(td, two, slots.data(), 2);
      EXPECT_EQ(r.error, 0);
      EXPECT_EQ(r.consumed, 11);
    }
  }
  {
    // Skipping without slots stops at the first error instead of walking on.
    ReadResult r = Read(variable, FromHex("00000002 6162 00000010 63"), nullptr, 1000000000);
    EXPECT_EQ(r.error, 74);
    EXPECT_LE(r.consumed, 11);
  }
  {
    // A capacity no stream could back is refused before anything is made.
    TDRString huge(nullptr, Fixed(0x7FFFDFFF));
    Slots slots(huge, 1);
    EXPECT_EQ(huge.GetImpRaw()->InflateDefData(slots.data(), 0, 1, 0), 2);
    EXPECT_EQ(slots[0], nullptr);
    EXPECT_EQ(Read(huge, FromHex("00000002 6869"), slots.data(), 1).error, 116);
    EXPECT_EQ(slots[0], nullptr);
  }
  {
    // A wrongly preallocated bounded string is reported and still read.
    DebugCapture capture;
    TDRString bounded(nullptr, 3);
    Slots slots(bounded, 1);
    // The slot is preallocated with a one-character handle instead of the bound's size. The read
    // warns but still replaces the text with "ab".
    slots[0] = MakeLStr("x");
    EXPECT_EQ(Read(bounded, FromHex("00000002 6162"), slots.data(), 1).error, 0);
    EXPECT_TRUE(capture.Contains(3, "fixed/bounded str was preallocated to wrong size?"));
    EXPECT_EQ(Text(slots[0]), "ab");
  }
}

// Three slots: "hi", null, and an empty handle. The null and the empty handle are both written as
// a single zero count word.
TEST(StringKinds, WriteAndFlatSizes) {
  TDRString variable;
  Slots slots(variable, 3);
  slots[0] = MakeLStr("hi");
  slots[2] = MakeLStr("");
  EXPECT_EQ(Write(variable, slots.data(), 3), FromHex("00000002 6869 00000000 00000000"));
  // Flat size with data is count plus characters: "hi" gives 4+2 = 6, and the null slot gives 4.
  EXPECT_EQ(variable.GetImpRaw()->FlatDataSize(nullptr, &slots[0]), 6u);
  EXPECT_EQ(variable.GetImpRaw()->FlatDataSize(nullptr, &slots[1]), 4u);
  // Without data: the fixed size counts its capacity.
  EXPECT_EQ(variable.GetImpRaw()->FlatDataSize(nullptr, nullptr), 4u);
  // Without data, variable and bounded strings count only the word, while Fixed(5) counts 4+5 = 9
  // and alone reports a fixed flat size. Substrings count 0 unless fixed, where Fixed(7) gives 11.
  // A path counts 12.
  EXPECT_EQ(TDRString(nullptr, 5).GetImpRaw()->FlatDataSize(nullptr, nullptr), 4u);
  EXPECT_EQ(TDRString(nullptr, Fixed(5)).GetImpRaw()->FlatDataSize(nullptr, nullptr), 9u);
  EXPECT_EQ(TDRString(nullptr, Fixed(5)).GetImpRaw()->IsFlatDataFixedSize(), 1);
  EXPECT_EQ(variable.GetImpRaw()->IsFlatDataFixedSize(), 0);
  EXPECT_EQ(TDRSubString().GetImpRaw()->FlatDataSize(nullptr, nullptr), 0u);
  EXPECT_EQ(TDRSubString(nullptr, 7).GetImpRaw()->FlatDataSize(nullptr, nullptr), 0u);
  EXPECT_EQ(TDRSubString(nullptr, Fixed(7)).GetImpRaw()->FlatDataSize(nullptr, nullptr), 11u);
  EXPECT_EQ(TDRPath().GetImpRaw()->FlatDataSize(nullptr, nullptr), 12u);
  // Written and read again: the same bytes.
  Bytes once = Write(variable, slots.data(), 3);
  Slots back(variable, 3);
  // The second write must match the first byte for byte, and the read must consume exactly the
  // first write's bytes.
  EXPECT_EQ(Read(variable, once, back.data(), 3).consumed, static_cast<int32_t>(once.size()));
  EXPECT_EQ(Write(variable, back.data(), 3), once);
}

TEST(StringKinds, InflateDeflateShrinkReset) {
  NormalHandleAllocationInterface alloc;
  {
    // A fixed string is inflated to full size: count 4 and a handle of 4+4 = 8 bytes.
    TDRString fixed(nullptr, Fixed(4));
    Slots slots(fixed, 1);
    ASSERT_EQ(fixed.GetImpRaw()->InflateDefData(slots.data(), 0, 1, 0), 0);
    EXPECT_EQ((*slots[0])->cnt, 4);
    EXPECT_EQ(DSGetHandleSize(reinterpret_cast<UHandle>(slots[0])), 8u);
    LStrHandle before = slots[0];
    // Inflating with these arguments leaves an existing handle where it is.
    EXPECT_EQ(fixed.GetImpRaw()->InflateDefData(slots.data(), 1, 0, 0), 0);
    EXPECT_EQ(slots[0], before);
    // Deflate mode 0 and reset both keep a fixed string at count 4.
    EXPECT_EQ(fixed.GetImpRaw()->DeflateData(slots.data(), &slots[0] + 1, 0, alloc), 0);
    EXPECT_EQ((*slots[0])->cnt, 4);
    EXPECT_EQ(fixed.GetImpRaw()->ResetToDefaultData(slots.data()), 0);
    EXPECT_EQ((*slots[0])->cnt, 4);
  }
  {
    TDRString variable;
    Slots slots(variable, 1);
    // A variable string inflates to no handle at all.
    EXPECT_EQ(variable.GetImpRaw()->InflateDefData(slots.data(), 0, 1, 0), 0);
    EXPECT_EQ(slots[0], nullptr);
    slots[0] = MakeLStr("hello");
    // Mode 0 releases the five characters and empties the count, but keeps the handle.
    EXPECT_EQ(variable.GetImpRaw()->DeflateData(slots.data(), &slots[0] + 1, 0, alloc), 5);
    EXPECT_EQ((*slots[0])->cnt, 0);
    // An empty range (end equal to begin) touches nothing and answers 0.
    EXPECT_EQ(variable.GetImpRaw()->DeflateData(slots.data(), slots.data(), 1, alloc), 0);
    EXPECT_NE(slots[0], nullptr);
    // Mode 1 releases the remaining four-byte handle and nulls the slot.
    EXPECT_EQ(variable.GetImpRaw()->DeflateData(slots.data(), &slots[0] + 1, 1, alloc), 4);
    EXPECT_EQ(slots[0], nullptr);
    slots[0] = MakeLStr("hey");
    // Shrink releases the whole 4+3 = 7 byte handle of "hey" and nulls the slot.
    EXPECT_EQ(variable.GetImpRaw()->ShrinkData(slots.data(), nullptr, 0, alloc), 7);
    EXPECT_EQ(slots[0], nullptr);
  }
  {
    TDRString bounded(nullptr, 6);
    Slots slots(bounded, 1);
    // Reset gives a bounded string a full-capacity handle, 4+6 = 10 bytes, holding count 0.
    EXPECT_EQ(bounded.GetImpRaw()->ResetToDefaultData(slots.data()), 0);
    ASSERT_NE(slots[0], nullptr);
    EXPECT_EQ((*slots[0])->cnt, 0);
    EXPECT_EQ(DSGetHandleSize(reinterpret_cast<UHandle>(slots[0])), 10u);
  }
}

TEST(StringKinds, VerifyDataReportsWhatItFinds) {
  TDRString td;
  Slots slots(td, 1);
  // A null slot verifies as sound.
  EXPECT_EQ(td.GetImpRaw()->VerifyData(slots.data(), nullptr), 0);
  slots[0] = MakeLStr("abc");
  EXPECT_EQ(td.GetImpRaw()->VerifyData(slots.data(), nullptr), 0);
  (*slots[0])->cnt = 9;
  DebugCapture capture;
  // A count of 9 over a handle holding three characters is reported as kStringDataInsane and
  // logged.
  EXPECT_EQ(td.GetImpRaw()->VerifyData(slots.data(), nullptr), kStringDataInsane);
  EXPECT_TRUE(capture.Contains(0, "##VerifyData err 0x00000400 at type=0x0030, data="));
  (*slots[0])->cnt = 3;

  // Refs are {chars, len, stride}. The sound rows are null with length 0 at stride 0 or 1, and
  // real characters with length 3 at stride 1. The insane rows have a negative length, null
  // characters with length 2, stride 2, or stride 3.
  VXSubStringRef sound[] = {{nullptr, 0, 0}, {nullptr, 0, 1}, {(*slots[0])->str, 3, 1}};
  VXSubStringRef insane[] = {{nullptr, -1, 1}, {nullptr, 2, 1}, {(*slots[0])->str, 2, 2}, {nullptr, 0, 3}};
  for (auto &r : sound) EXPECT_EQ(TDRSubString().GetImpRaw()->VerifyData(&r, nullptr), 0);
  for (auto &r : insane) EXPECT_EQ(TDRSubString().GetImpRaw()->VerifyData(&r, nullptr), kStringDataInsane);
}

TEST(StringKinds, CopyAndConvert) {
  TDRString variable;
  Slots src(variable, 1);
  src[0] = MakeLStr("hello");
  {
    TDRString bounded(nullptr, 3);
    Slots dst(bounded, 1);
    // Copying into bound 3 truncates "hello" to "hel".
    EXPECT_EQ(bounded.GetImpRaw()->CopyData(src.data(), dst.data(), 0, nullptr), 0);
    EXPECT_EQ(Text(dst[0]), "hel");
    Slots same(variable, 1);
    EXPECT_EQ(variable.GetImpRaw()->CopyData(src.data(), same.data(), 0, nullptr), 0);
    EXPECT_EQ(Text(same[0]), "hello");
    // A same-kind copy makes a new handle rather than sharing the source's.
    EXPECT_NE(same[0], src[0]);
  }
  // Into substrings: a view of the characters, capped by a bound or a fixed
  // size, never longer than the source.
  struct ViewCase {
    int32_t len;
    int32_t viewLength;
  } views[] = {{V, 5}, {3, 3}, {Fixed(3), 3}, {Fixed(9), 5}, {9, 5}};
  for (auto const &c : views) {
    SCOPED_TRACE(c.len);
    // The length starts at -7 so the test can see that the conversion overwrites every field.
    VXSubStringRef view{nullptr, -7, 0};
    TDRSubString sub(nullptr, c.len);
    EXPECT_EQ(variable.GetImpRaw()->CopyDataConvertCore(sub.GetImpRaw(), src.data(), &view, 0), 0);
    EXPECT_EQ(view.chars, (*src[0])->str);
    EXPECT_EQ(view.len, c.viewLength);
    EXPECT_EQ(view.stride, 1);
    VXSubStringRef again{nullptr, 0, 0};
    VXSubStringRef whole{(*src[0])->str, 5, 1};
    // Converting a substring view into the same destination applies the same cap.
    EXPECT_EQ(TDRSubString().GetImpRaw()->CopyDataConvertCore(sub.GetImpRaw(), &whole, &again, 0), 0);
    EXPECT_EQ(again.len, c.viewLength);
  }
  {
    Slots empty(variable, 1);
    VXSubStringRef view{nullptr, 9, 9};
    // An empty source slot gives a null view of length 0 and stride 1, replacing the 9s.
    EXPECT_EQ(variable.GetImpRaw()->CopyDataConvertCore(TDRSubString().GetImpRaw(), empty.data(), &view, 0), 0);
    EXPECT_EQ(view.chars, nullptr);
    EXPECT_EQ(view.len, 0);
    EXPECT_EQ(view.stride, 1);
  }
  // A substring into strings of each length.
  VXSubStringRef part{(*src[0])->str + 1, 3, 1};
  // Into a variable string all three characters are kept, bound 2 keeps two, and Fixed(4) pads
  // with a zero byte.
  for (auto const &c : {std::pair<int32_t, std::string>{V, "ell"}, {2, "el"}, {Fixed(4), std::string("ell\0", 4)}}) {
    TDRString to(nullptr, c.first);
    Slots dst(to, 1);
    EXPECT_EQ(TDRSubString().GetImpRaw()->CopyDataConvertCore(to.GetImpRaw(), &part, dst.data(), 0), 0);
    EXPECT_EQ(Text(dst[0]), c.second);
  }
  // Pictures take pictures only; a path refuses anything else.
  DebugCapture capture;
  Slots pict(TDRPict(), 1);
  // The picture is the source and the string the destination; the call fails with 1 and logs both
  // type codes.
  EXPECT_EQ(TDRPict().GetImpRaw()->CopyDataConvertCore(TDRString().GetImpRaw(), src.data(), pict.data(), 0), 1);
  EXPECT_TRUE(capture.Contains(3, "CopyDataConvert tcDst=30, tcSrc=33"));
  EXPECT_EQ(TDRSubString().GetImpRaw()->CopyDataConvertCore(GetiL().GetImpRaw(), &part, pict.data(), 0), 1);
  // With the path as source, a string destination fails with 1. The data pointers are null, so the
  // refusal comes before any data is used.
  EXPECT_EQ(TDRPath().GetImpRaw()->CopyDataConvertCore(TDRString().GetImpRaw(), nullptr, nullptr, 0), 1);
  EXPECT_TRUE(capture.Contains(3, "CopyDataConvert:  destination is not a path!"));
}

TEST(StringKinds, SubstringDataIsWrittenNotRead) {
  // Two refs into one buffer, the second with stride 2. Each is written as a count followed by its
  // characters.
  char const text[] = "abcdef";
  VXSubStringRef records[] = {{reinterpret_cast<uint8_t const *>(text), 3, 1},
                              {reinterpret_cast<uint8_t const *>(text) + 3, 2, 2}};
  DebugCapture capture;
  EXPECT_EQ(Write(TDRSubString(), records, 2), FromHex("00000003 616263 00000002 6465"));
  // The stride of 2 is logged but does not stop the write.
  EXPECT_TRUE(capture.Contains(3, "VXDataWriter::WriteData : substring stride == 2?"));
  // Reading into a view is refused; an earlier error is kept.
  VXSubStringRef into{};
  // Reading into a substring answers 1 when no error was set before the read, and keeps 74 when it
  // was.
  EXPECT_EQ(Read(TDRSubString(), FromHex("00000001 61"), &into, 1).error, 1);
  EXPECT_EQ(Read(TDRSubString(), FromHex("00000001 61"), &into, 1, 74).error, 74);
  EXPECT_TRUE(capture.Contains(3, "ReadData does not handle subStrings!"));
}

TEST(StringKinds, PathData) {
  TDRPath td;
  Path slots[2] = {nullptr, nullptr};
  // A path is inflated to a default handle, and then a name given as a length-prefixed Pascal
  // string is appended.
  ASSERT_EQ(td.GetImpRaw()->InflateDefData(&slots[0], 0, 1, 0), 0);
  ASSERT_NE(slots[0], nullptr);
  ASSERT_EQ(FAppendName(slots[0], reinterpret_cast<ConstPStr>("\x03" "abc")), 0);
  EXPECT_EQ(td.GetImpRaw()->VerifyData(&slots[0], nullptr), 0);
  // No path in the second slot: it is written as "not a path", 12 bytes.
  Bytes stream = Write(td, slots, 2);
  EXPECT_EQ(stream.size(), td.GetImpRaw()->FlatDataSize(nullptr, &slots[0]) + 12u);
  Path back[2] = {nullptr, nullptr};
  ReadResult r = Read(td, stream, back, 2);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.consumed, static_cast<int32_t>(stream.size()));
  EXPECT_EQ(FPathCmp(back[0], slots[0]), 0);
  // The second slot reads back as a not-a-path value rather than null.
  EXPECT_EQ(FTypeOfPath(back[1]), kPathTypeNotAPath);
  Path copy = nullptr;
  EXPECT_EQ(td.GetImpRaw()->CopyData(&slots[0], &copy, 0, nullptr), 0);
  EXPECT_EQ(FPathCmp(copy, slots[0]), 0);
  NormalHandleAllocationInterface alloc;
  // Mode 0 empties the copied path to depth 0 but keeps it.
  EXPECT_EQ(td.GetImpRaw()->DeflateData(&copy, &copy + 1, 0, alloc), 0);
  EXPECT_EQ(FDepth(copy), 0);
  // Mode 1 frees all five paths; the copy's slot must end null.
  for (Path *p : {&slots[0], &slots[1], &back[0], &back[1], &copy})
    EXPECT_EQ(td.GetImpRaw()->DeflateData(p, p + 1, 1, alloc), 0);
  EXPECT_EQ(copy, nullptr);
  // A malformed path stops reading with the error.
  Path none = nullptr;
  // A malformed path makes the read fail and leaves the slot null.
  EXPECT_NE(Read(td, FromHex("50544830 ffffffff"), &none, 1).error, 0);
  EXPECT_EQ(none, nullptr);
}

// Each row checks the exact word CmpTD returns for a pair and a flag word, and order matters.
// String against substring, or against bound 5, gives 8 unless 0x10 is passed. With 0x2000, fixed
// 5 against fixed 7 or variable gives 0x80008, but fixed 7 against fixed 5 gives 8.
TEST(StringKinds, CmpTD) {
  TDImp const *s = TDRString().GetImpRaw();
  TDImp const *sub = TDRSubString().GetImpRaw();
  TDImp const *s5 = TDRString(nullptr, 5).GetImpRaw();
  TDImp const *f5 = TDRString(nullptr, Fixed(5)).GetImpRaw();
  TDImp const *f7 = TDRString(nullptr, Fixed(7)).GetImpRaw();
  TDImp const *path = TDRPath().GetImpRaw();
  TDImp const *path3 = TDRPath(nullptr, Fixed(3)).GetImpRaw();
  struct Case {
    TDImp const *a, *b;
    int32_t flags, result;
  } cases[] = {
      {s, s, 0, 0},
      {s, sub, 0, 8},
      {s, sub, 0x10, 0},
      {s, s5, 0, 8},
      {s, s5, 0x10, 0},
      {f5, f7, 0, 8},
      {f5, s, 0x2000, 0x80008},
      {f7, f5, 0x2000, 0x8},
      {f5, f7, 0x2000, 0x80008},
      {s, GetiL().GetImpRaw(), 0, 0x100},
      {path, s, 0, 0x100},
      {path, TDRPath().GetImpRaw(), 0, 0},
      {path3, path, 0, 8},
      {path3, path, 0x2000, 0x80008},
      {TDRPict().GetImpRaw(), TDRPict(nullptr, 2).GetImpRaw(), 0, 8},
      {s, GetTagTD().GetImpRaw(), 0, 2},
      {sub, GetTagTD().GetImpRaw(), 0, 0xA},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.a->GetTypeCode() << " " << c.b->GetTypeCode() << " " << c.flags);
    EXPECT_EQ(c.a->CmpTD(c.b, c.flags, 0), c.result);
  }
}

TEST(StringKinds, KindSwapsAndSubstringRecord) {
  TDRString shared(N("s"), 4);
  // The substring gets its own imp but keeps the length 4 and the name.
  TDRSubString sub = shared.ConvertToSubString();
  ASSERT_FALSE(sub.IsNull());
  EXPECT_NE(sub.GetImpRaw(), shared.GetImpRaw());
  EXPECT_EQ(sub.GetStringLen(), 4);
  EXPECT_TRUE(sub.HasName());
  TDRString again = sub.ConvertToString();
  // Converting back compares equal to the original by CmpTD.
  EXPECT_EQ(again.GetImpRaw()->CmpTD(shared.GetImpRaw(), 0, 0), 0);
  // A null handle converts to null, while a writable string converts.
  EXPECT_TRUE(TDRString(TDImpPtr(), 1).ConvertToSubString().IsNull());
  EXPECT_FALSE(TDWString().ConvertToSubString().IsNull());

  // The shared substring record has three members; the getter answers the same object each time.
  TDRCluster const &record = GetSubStringRecTD();
  ASSERT_EQ(record.GetNumElts(), 3u);
  EXPECT_EQ(record.GetEltTD(0).GetTypeCode(), 0x80);
  EXPECT_EQ(record.GetEltTD(1).GetTypeCode(), GetiL().GetTypeCode());
  EXPECT_EQ(record.GetEltTD(2).GetTypeCode(), 0x80);
  EXPECT_EQ(&record, &GetSubStringRecTD());
  // The native record: an 8-byte pointer, then length and stride; the
  // 32-bit layout through a target with 4-byte pointers.
  vantrix_test::ConfigurableTarget target32(4, 0, 4);
  // Natively the pointer is at 0 and the length at 8, for a 16-byte record of 8+4+4. With 4-byte
  // pointers the length moves to 4 and the record is 12. A plain string is one handle: 4 or 8.
  EXPECT_EQ(sub.GetLengthOffset(nullptr), 8);
  EXPECT_EQ(sub.GetStringPtrOffset(nullptr), 0);
  EXPECT_EQ(sub.GetLengthOffset(&target32), 4);
  EXPECT_EQ(sub.GetImpRaw()->DataSizeCore(&target32), 12);
  EXPECT_EQ(sub.GetImpRaw()->DataSizeCore(nullptr), 16);
  EXPECT_EQ(shared.GetImpRaw()->DataSizeCore(&target32), 4);
  EXPECT_EQ(shared.GetImpRaw()->DataSizeCore(nullptr), 8);
  // A null substring handle reports a length offset of 0.
  EXPECT_EQ(TDRSubString(TDImpPtr(), 1).GetLengthOffset(nullptr), 0);
}

// Strings as array elements and cluster members: each element owns its
// handle, so reads, copies, resizes and frees go element by element (the
// leak checker sees any handle left behind).
TEST(StringKinds, InArraysAndClusters) {
  NormalHandleAllocationInterface alloc;
  // A string array with one variable dimension, checked in to get a shared imp.
  TDRArray strings(TDWArray(GetStringTD(), {TDDim::kVariable}).CheckIn().GetImp(), 1);
  TDImp const *array = strings.GetImpRaw();
  ASSERT_NE(array, nullptr);
  // The dimension word 3 followed by three counted strings, the middle one empty.
  Bytes stream = FromHex("00000003 00000001 61 00000000 00000002 6263");
  UHandle datum = nullptr;
  ReadResult r = Read(strings, stream, &datum, 1);
  ASSERT_EQ(r.error, 0);
  EXPECT_EQ(r.consumed, static_cast<int32_t>(stream.size()));
  EXPECT_EQ(Write(strings, &datum, 1), stream);
  // Copies the i-th handle out of the array's element block with memcpy rather than reading
  // through a cast pointer.
  auto element = [](UHandle h, int i) {
    LStrHandle s;
    auto *first = static_cast<uint8_t *>(ArrayFirstElementPtr(GetStringTD().GetImpRaw(), 1, h, nullptr));
    std::memcpy(&s, first + sizeof s * static_cast<size_t>(i), sizeof s);
    return s;
  };
  EXPECT_EQ(Text(element(datum, 0)), "a");
  // The empty middle string is stored as a null handle.
  EXPECT_EQ(element(datum, 1), nullptr);

  UHandle copy = nullptr;
  ASSERT_EQ(array->CopyData(&datum, &copy, 0, nullptr), 0);
  EXPECT_EQ(Write(strings, &copy, 1), stream);
  // The copy is deep: its third element has its own handle.
  EXPECT_NE(element(copy, 2), element(datum, 2));
  // Shrinking frees the dropped strings; growing adds empty ones.
  ASSERT_EQ(ArraySetSize(GetStringTD().GetImpRaw(), 1, &copy, 1, false, 0), 0);
  reinterpret_cast<int32_t *>(*copy)[0] = 1;
  EXPECT_EQ(Write(strings, &copy, 1), FromHex("00000001 00000001 61"));
  ASSERT_EQ(ArraySetSize(GetStringTD().GetImpRaw(), 1, &copy, 2, false, 0), 0);
  reinterpret_cast<int32_t *>(*copy)[0] = 2;
  // Growing adds an empty element, written as a zero count.
  EXPECT_EQ(Write(strings, &copy, 1), FromHex("00000002 00000001 61 00000000"));
  // The answers are the bytes released; what is under test is that the
  // handle is gone.
  (void)array->DeflateData(&copy, &copy + 1, 1, alloc);
  (void)array->DeflateData(&datum, &datum + 1, 1, alloc);
  // Mode 1 frees the array handle and nulls the datum.
  EXPECT_EQ(datum, nullptr);

  // Fixed strings in an array are made at full size when the array grows.
  TDRString fixed2(nullptr, Fixed(2));
  UHandle fixedArray = nullptr;
  // Growing a Fixed(2) array makes each element at full size: count 2 followed by two zero bytes.
  ASSERT_EQ(ArraySetSize(fixed2.GetImpRaw(), 1, &fixedArray, 2, false, 0), 0);
  reinterpret_cast<int32_t *>(*fixedArray)[0] = 2;
  TDRArray fixedStrings(TDWArray(fixed2, {TDDim::kVariable}).CheckIn().GetImp(), 1);
  EXPECT_EQ(Write(fixedStrings, &fixedArray, 1), FromHex("00000002 00000002 0000 00000002 0000"));
  // Clean-up: the answer is the bytes released, not under test.
  (void)fixedStrings.GetImpRaw()->DeflateData(&fixedArray, &fixedArray + 1, 1, alloc);

  // A cluster of a number, a string and a path reads and writes its members.
  TDWCluster cluster(nullptr);
  cluster << GetiW() << GetStringTD() << GetPathTD();
  TDRCluster shared = cluster.CheckIn();
  TDImp const *c = shared.GetImpRaw();
  // The block is sized from the native data size and inflated with defaults before the read fills
  // it.
  std::vector<uint8_t> block(static_cast<size_t>(c->DataSizeCore(nullptr)), 0);
  ASSERT_EQ(c->InflateDefData(block.data(), 0, 1, 0), 0);
  Bytes record = FromHex("0007 00000002 6869 50544830 00000004 00000000");
  r = Read(shared, record, block.data(), 1);
  EXPECT_EQ(r.error, 0);
  EXPECT_EQ(r.consumed, static_cast<int32_t>(record.size()));
  // Reading and writing the cluster must reproduce the record exactly.
  EXPECT_EQ(Write(shared, block.data(), 1), record);
  // Clean-up: the answer is the bytes released, not under test.
  (void)c->DeflateData(block.data(), block.data() + block.size(), 1, alloc);
}

TEST(StringKinds, ErrorIOCluster) {
  // The error cluster is shared: each call answers the same object.
  TDR const &error = GetErrorIOCTD();
  EXPECT_EQ(&error, &GetErrorIOCTD());
  TDRCluster cluster(error.GetImp(), 1);
  ASSERT_EQ(cluster.GetNumElts(), 3u);
  std::string name;
  EXPECT_EQ(error.GetName(&name), mgNoErr);
  EXPECT_EQ(name, "error IO");
  char const *names[] = {"status", "code", "source"};
  // The member type codes expected, in member order.
  TDTypeCode codes[] = {0x21, GetiL().GetTypeCode(), 0x30};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(cluster.GetEltTD(i).GetName(&name), mgNoErr);
    EXPECT_EQ(name, names[i]);
    EXPECT_EQ(cluster.GetEltTD(i).GetTypeCode(), codes[i]);
  }
}

// A reference manager that records what it was asked.
class RecordingReferenceManager : public IReferenceManagerForVantrix {
 public:
  uint32_t FlatTagSize(void const *) override { return 0; }
  uint32_t FlatTagSizeUserDefined(void const *) override { return 0; }
  int32_t TagToText(void const *, void *, int32_t) override { return 0; }
  int32_t TagToTextUserDefined(void const *, void *, int32_t) override { return 0; }
  int32_t TagFromText(LStr *, void *, TDR const &) override { return 0; }
  // The only override that does anything. It records its arguments and answers 77, so the test can
  // see the manager's answer come through.
  int32_t TagFromTextUserDefined(LStr *text, void *datum, TDR const &td) override {
    ++calls;
    seenText = std::string(reinterpret_cast<char const *>(text->str), text->cnt);
    seenDatum = datum;
    seenTD = td;
    return 77;
  }
  int32_t WriteTag(void const *, VXDataWriter *) override { return 0; }
  int32_t WriteTagUserDefined(void const *, VXDataWriter *) override { return 0; }
  // The test toggles on to turn the user-defined path off and on.
  int32_t UserDefinedFormOn() override { return on; }
  int32_t on = 1;
  int calls = 0;
  std::string seenText;
  void *seenDatum = nullptr;
  TDR seenTD;
};

// A user-defined refnum kind, as far as the string conversion looks at it.
class UserRefnumImp : public TDImp {
 public:
  // A minimal 4-byte refnum imp whose user-defined flag is set by the constructor. NewEmptyImp
  // carries the flag over.
  explicit UserRefnumImp(int32_t userDefined) : userDefined_(userDefined) {}
  TDTypeCode GetTypeCode() const override { return 0x70; }
  TDImpPtr NewEmptyImp() const override { return TDImpPtr(new UserRefnumImp(userDefined_)); }
  int32_t DataSizeCore(ITargetPlatformAlignment *) const override { return 4; }
  int32_t IsRefnum() const override { return 1; }
  int32_t IsAnyUserDefinedRefKind() const override { return userDefined_; }

 private:
  int32_t userDefined_;
};

TEST(StringKinds, StringIntoRefnumThroughTheHostsManager) {
  RecordingReferenceManager manager;
  TDImpPtr user(new UserRefnumImp(1)), plain(new UserRefnumImp(0));
  TDRString td;
  Slots src(td, 1);
  uint8_t datum[8] = {};
  // Nothing installed: 1, nothing called.
  ASSERT_EQ(GetReferenceManagerForVantrix(), nullptr);
  src[0] = MakeLStr("tag");
  // With no manager installed, conversion into a user-defined refnum answers 1 and calls nothing.
  EXPECT_EQ(td.GetImpRaw()->CopyDataConvertCore(user.get(), src.data(), datum, 0), 1);
  SetReferenceManager(&manager);
  // Once the manager is installed, the text, the datum and the destination imp are handed over,
  // and the manager's 77 is returned.
  EXPECT_EQ(td.GetImpRaw()->CopyDataConvertCore(user.get(), src.data(), datum, 0), 77);
  EXPECT_EQ(manager.seenText, "tag");
  EXPECT_EQ(manager.seenDatum, datum);
  EXPECT_EQ(manager.seenTD.GetImpRaw(), user.get());
  // Not a user-defined kind, or the manager off: the manager is not asked.
  EXPECT_EQ(td.GetImpRaw()->CopyDataConvertCore(plain.get(), src.data(), datum, 0), 1);
  manager.on = 0;
  EXPECT_EQ(td.GetImpRaw()->CopyDataConvertCore(user.get(), src.data(), datum, 0), 1);
  // Neither the plain kind nor the manager turned off reached the manager: only one call in all.
  EXPECT_EQ(manager.calls, 1);
  // An empty string converts to nothing.
  Slots empty(td, 1);
  manager.on = 1;
  // An empty string converts with 0 and asks no one.
  EXPECT_EQ(td.GetImpRaw()->CopyDataConvertCore(user.get(), empty.data(), datum, 0), 0);
  EXPECT_EQ(manager.calls, 1);
  SetReferenceManager(nullptr);
  // Uninstalls the manager and drops the descriptor it kept.
  manager.seenTD = TDR();
}

// The host's find-ref-obj procedure: records what it was asked and answers 55.
struct FoundRef {
  // gFound is global because the procedure is a plain function pointer; each row resets it with a
  // fresh FoundRef.
  int calls = 0;
  std::string text;
  void *datum = nullptr;
  TDImp const *td = nullptr;
} gFound;
// Answers 55, distinct from the manager's 77 and the refusal value 1.
int32_t FindRefObj(LStr *text, void *datum, TDR const &td) {
  ++gFound.calls;
  gFound.text.assign(reinterpret_cast<char const *>(text->str), static_cast<size_t>(text->cnt));
  gFound.datum = datum;
  gFound.td = td.GetImpRaw();
  return 55;
}

TEST(StringKinds, StringIntoRefnumThroughTheFindRefObjProcedure) {
  RecordingReferenceManager manager;
  TDImpPtr user(new UserRefnumImp(1)), plain(new UserRefnumImp(0));
  TDRString td;
  Slots src(td, 1);
  src[0] = MakeLStr("obj");
  uint8_t datum[8] = {};
  // Whatever the manager does not take goes to the procedure when there is one.
  struct Row {
    bool manager, on, userKind, procedure;
    MgErr result;
    int managerCalls, procedureCalls;
  } rows[] = {
      {false, true, true, true, 55, 0, 1},    {false, true, false, true, 55, 0, 1},
      {true, false, true, true, 55, 0, 1},    {true, true, false, true, 55, 0, 1},
      {true, true, true, true, 77, 1, 0},     {false, true, false, false, 1, 0, 0},
      {true, false, true, false, 1, 0, 0},
  };
  for (auto const &row : rows) {
    manager.calls = 0;
    manager.on = row.on ? 1 : 0;
    gFound = FoundRef();
    SetReferenceManager(row.manager ? &manager : nullptr);
    SetFindRefObjTDRProc(row.procedure ? &FindRefObj : nullptr);
    TDImp const *destination = row.userKind ? user.get() : plain.get();
    EXPECT_EQ(td.GetImpRaw()->CopyDataConvertCore(destination, src.data(), datum, 0), row.result) << (&row - rows);
    // Both hooks are cleared before the checks, so a failing row never leaves them set for later
    // tests.
    SetFindRefObjTDRProc(nullptr);
    SetReferenceManager(nullptr);
    EXPECT_EQ(manager.calls, row.managerCalls) << (&row - rows);
    EXPECT_EQ(gFound.calls, row.procedureCalls) << (&row - rows);
    if (gFound.calls) {
      EXPECT_EQ(gFound.text, "obj");
      EXPECT_EQ(gFound.datum, datum);
      EXPECT_EQ(gFound.td, destination);
    }
  }
  // An empty string asks nobody.
  Slots empty(td, 1);
  SetFindRefObjTDRProc(&FindRefObj);
  gFound = FoundRef();
  // With the procedure installed, an empty string still answers 0 without calling it.
  EXPECT_EQ(td.GetImpRaw()->CopyDataConvertCore(plain.get(), empty.data(), datum, 0), 0);
  SetFindRefObjTDRProc(nullptr);
  EXPECT_EQ(gFound.calls, 0);
  manager.seenTD = TDR();
}

}  // namespace
