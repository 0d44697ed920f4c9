// Function descriptors: records by hand at both table widths, round trips,
// records that could not load back, and the dynamic-dispatch query.
#include <gtest/gtest.h>

#include "testing/support/DebugCapture.h"
#include "vantrix/PersistTDData.h"
#include "vantrix/TDDataStream.h"
#include "vantrix/TDFunction.h"
#include "vantrix/TDNumeric.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/StreamBytes.h"

namespace {

using vantrix_test::Bytes;
using vantrix_test::FromHex;
using vantrix_test::kHostVersion;

// Like Record in the tag tests, but hands FlattenTDForSaving's error to the caller through the
// optional out parameter. The bytes are returned either way; a refused record comes back empty.
Bytes Records(TD const &td, uint32_t version, MgErr *error = nullptr) {
  HandleOutputBuf buf;
  {
    TDDataWriter w(&buf, version, BigEndianizer(), kVXDataWriterOptionsNone);
    uint32_t index = 0;
    MgErr err = FlattenTDForSaving(td, &w, &index);
    if (error) *error = err;
  }
  return vantrix_test::TakeBytes(buf);
}

// (Int32 input with dynamic dispatch, Float64 output thralled to 0), pattern 1.
TDWFunction Sample() {
  TDWFunction f;
  f.AppendEltTD(GetiL());
  f.AppendEltTD(GetfD());
  f.Fn()->AppendPTabElt(0x8000);
  f.Fn()->AppendPTabElt(0x0100);
  f.Fn()->SetPattern(1);
  // Gives element 1 the source 0.
  f.Fn()->AddSourceForThrall(1, 0);
  return f;
}

TEST(Function, RecordsByHandAtBothTableWidths) {
  struct Case {
    uint32_t version;
    char const *tail;
  };
  // The host-version tail is 0x1B (27) bytes and writes the table entries as 32-bit words. At
  // 0x09000000 the two entries shrink to 16 bits, giving 0x17 (23). At 0x08007000 the thrall bytes
  // "0003 00 01 00" become "0000", three bytes fewer, giving 0x14 (20).
  Case const cases[] = {
      {kHostVersion, "001B 00F0 0002 0000 0001 0000 0001 00008000 00000100 0003 00 01 00"},
      {0x09000000u, "0017 00F0 0002 0000 0001 0000 0001 8000 0100 0003 00 01 00"},
      // Before thrall bytes existed only the empty count is written.
      {0x08007000u, "0014 00F0 0002 0000 0001 0000 0001 8000 0100 0000"},
  };
  TDWFunction f = Sample();
  for (auto const &c : cases) {
    Bytes expected = FromHex(c.tail);
    Bytes all = Records(f, c.version);
    // Asserted first so that end() minus the tail size stays inside the record.
    ASSERT_GE(all.size(), expected.size()) << std::hex << c.version;
    EXPECT_EQ(Bytes(all.end() - static_cast<std::ptrdiff_t>(expected.size()), all.end()), expected)
        << std::hex << c.version;
  }
}

TEST(Function, RoundTripsAndIdentityIncludeEveryMember) {
  TDWFunction f = Sample();
  // Flags and time stamps are set before check-in so that they are part of the record and of
  // identity.
  f.Fn()->SetFunctionFlags(TDFunctionFlag::kSubSystem);
  f.Fn()->SetTimeStamps(0x12345678, 999);
  TDR shared = f.CheckIn();
  PersistTDData persist(kHostVersion);
  UHandle h = nullptr;
  ASSERT_EQ(FlattenOneType(&persist, shared, &h, BigEndianizer()), 0);
  TDR back;
  ASSERT_EQ(UnFlattenOneType(&persist, h, &back, BigEndianizer()), 0);
  DSDisposeHandle(h);
  EXPECT_EQ(back, shared);
  // back equals a function descriptor, so its imp can be viewed as TDFunctionImp.
  auto const *imp = static_cast<TDFunctionImp const *>(back.GetImpRaw());
  uint32_t s = 0, ms = 0;
  imp->GetTimeStamps(&s, &ms);
  EXPECT_EQ(s, 0x12345678u);
  EXPECT_EQ(ms, 999u);
  EXPECT_EQ(imp->GetThrallMap().at(1), std::vector<uint16_t>{0});

  // Differs from the shared descriptor only by one millisecond of time stamp. That makes it a
  // different descriptor that sorts after the shared one.
  TDWFunction later = Sample();
  later.Fn()->SetFunctionFlags(TDFunctionFlag::kSubSystem);
  later.Fn()->SetTimeStamps(0x12345678, 1000);
  EXPECT_FALSE(later.GetImpRaw()->IsSameAs(*shared.GetImpRaw()));
  EXPECT_NE(later.CheckIn(), shared);
  EXPECT_EQ(later.CompareForSorting(shared), 1);
  EXPECT_EQ(shared.GetImpRaw()->CmpTD(later.GetImpRaw(), 0, 0), 0);  // time stamps are identity, not type
  TDWFunction otherPattern = Sample();
  otherPattern.Fn()->SetPattern(2);
  // A different pattern is a type difference, and CmpTD answers 0x2000 for it.
  EXPECT_EQ(Sample().GetImpRaw()->CmpTD(otherPattern.GetImpRaw(), 0, 0), 0x2000);
}

TEST(Function, RecordsThatCouldNotLoadBackAreRefused) {
  struct Case {
    char const *what;
    void (*spoil)(TDFunctionImp *);
  };
  Case const cases[] = {
      {"source above 254", [](TDFunctionImp *f) { f->AddSourceForThrall(1, 255); }},
      {"table shorter than the elements", [](TDFunctionImp *f) { f->RemovePTabElt(1); }},
  };
  // Each spoiled function must be refused with an error and no bytes.
  for (auto const &c : cases) {
    TDWFunction f = Sample();
    c.spoil(f.Fn());
    MgErr err = 0;
    Bytes none = Records(f, kHostVersion, &err);
    EXPECT_NE(err, 0) << c.what;
    EXPECT_TRUE(none.empty()) << c.what;
  }
  TDWFunction ok = Sample();
  // 254 is the highest source that can still be written.
  ok.Fn()->AddSourceForThrall(1, 254);
  MgErr err = 0;
  Records(ok, kHostVersion, &err);
  EXPECT_EQ(err, 0);
}

TEST(Function, ARecordWithARecursiveTypeIs53) {
  Bytes records = Records(Sample(), kHostVersion);
  // The flags word of the function record, 10 bytes after its start.
  size_t at = records.size() - 27 + 10;
  records[at] = 0x80;
  MemInputBuf in(records.data(), static_cast<uint32_t>(records.size()));
  TDDataReader r(&in, kHostVersion, BigEndianizer(), kReaderOptionsNone);
  // Reads descriptors until a null one comes back, which also stops the loop on an error.
  while (!r.ConstructEltTD().IsNull()) {
  }
  EXPECT_EQ(r.GetError(), 53);
  // The writable function refuses a recursive type with the same error, 53.
  EXPECT_EQ(TDWFunction().SetRecursiveType(GetiL()), 53);
}

TEST(Function, TableEntriesOrderAsSignedValues) {
  // 0x80000100 - 5 does not wrap into a positive difference.
  std::vector<uint32_t> entries = {0x00000100u, 0x80000100u, 0x00000005u};
  auto with = [](uint32_t e) {
    TDWFunction f;
    f.AppendEltTD(GetiL());
    f.Fn()->AppendPTabElt(e);
    return f;
  };
  for (uint32_t a : entries)
    for (uint32_t b : entries) {
      // Expected order by signed value: 0x80000100 reads as a negative int32, so it sorts before 5
      // and 0x100.
      int32_t expected = static_cast<int32_t>(a) < static_cast<int32_t>(b) ? -1 : (a == b ? 0 : 1);
      EXPECT_EQ(with(a).CompareForSorting(with(b)), expected) << std::hex << a << " " << b;
    }
}

TEST(Function, DynamicDispatchQueryFollowsEdits) {
  TDWFunction f = Sample();
  // Element 0 carries the dispatch entry 0x8000.
  EXPECT_EQ(f.Fn()->FindDynamicDispatchInputTerminal(), 0);
  f.Fn()->ReplacePTabEltAt(0x8100, 0);  // now an output
  // With 0x8100 element 0 no longer counts, and no other element does, so the query answers -1.
  EXPECT_EQ(f.Fn()->FindDynamicDispatchInputTerminal(), -1);
  f.Fn()->ReplacePTabEltAt(0x8000, 1);
  EXPECT_EQ(f.Fn()->FindDynamicDispatchInputTerminal(), 1);
  f.RemoveAllEltTDs();
  // With no elements left, the query answers -1.
  EXPECT_EQ(f.Fn()->FindDynamicDispatchInputTerminal(), -1);
  EXPECT_EQ(f.Fn()->InsertPTabEltAt(0, 3), 1);
  // An all-ones entry keeps only 0x9100 when the flag is true and 0x9900 when it is false.
  EXPECT_EQ(RemoveCompilerOnlyParameterTableFlags(0xFFFFFFFFu, true), 0x9100u);
  EXPECT_EQ(RemoveCompilerOnlyParameterTableFlags(0xFFFFFFFFu, false), 0x9900u);
}

}  // namespace

namespace {

TEST(Function, DataOperationsReportAndRefuse) {
  TDWFunction f = Sample();
  TDImp const *imp = f.GetImpRaw();
  uint8_t block[8] = {};
  NormalHandleAllocationInterface alloc;
  struct Case {
    char const *message;
    int32_t answer;
    int32_t (*run)(TDImp const *, uint8_t *, HandleAllocationInterface const &);
  };
  Case const cases[] = {
      {"What's the caller doing?", 0, [](TDImp const *i, uint8_t *, HandleAllocationInterface const &) { return i->GetAlignment(nullptr); }},
      {"InflateDefData makes no sense on a function TD!", 1,
       [](TDImp const *i, uint8_t *b, HandleAllocationInterface const &) { return i->InflateDefData(b, 0, 1, 0); }},
      {"DeflateData makes no sense on a function TD!", 0,
       [](TDImp const *i, uint8_t *b, HandleAllocationInterface const &a) { return i->DeflateData(b, b + 8, 1, a); }},
      {"ShrinkData makes no sense on a function TD!", 0,
       [](TDImp const *i, uint8_t *b, HandleAllocationInterface const &a) { return i->ShrinkData(b, b + 8, 0, a); }},
      {"why are we flattening a function TD?", 0,
       [](TDImp const *i, uint8_t *b, HandleAllocationInterface const &) { return static_cast<int32_t>(i->FlatDataSize(nullptr, b)); }},
      {"CopyData makes no sense on a function TD!", 1,
       [](TDImp const *i, uint8_t *b, HandleAllocationInterface const &) { return i->CopyData(b, b + 4, 0, nullptr); }},
      {"ResetToDefaultData makes no sense on a function TD!", 1,
       [](TDImp const *i, uint8_t *b, HandleAllocationInterface const &) { return i->ResetToDefaultData(b); }},
  };
  for (auto const &c : cases) {
    DebugCapture capture;
    // Each data operation on a function descriptor answers a fixed value and reports its message
    // at level 3.
    EXPECT_EQ(c.run(imp, block, alloc), c.answer) << c.message;
    EXPECT_TRUE(capture.Contains(3, c.message)) << c.message;
  }
  DebugCapture capture;
  Bytes none;
  // The input has zero bytes, so ReadData has nothing to read; it answers 0 and sets err to 1.
  MemInputBuf in(none.data(), 0);
  VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
  int32_t err = 0;
  EXPECT_EQ(imp->ReadData(&r, block, 1, &err), 0);
  EXPECT_EQ(err, 1);
  EXPECT_TRUE(capture.Contains(3, "ReadData makes no sense on a functions TD!"));
}

}  // namespace
