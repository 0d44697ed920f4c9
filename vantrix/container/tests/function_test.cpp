// Function descriptors: records by hand at both table widths, round trips,
// records that could not load back, and the dynamic-dispatch query.
#include <gtest/gtest.h>

#include "testing/support/DebugCapture.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/container/TDFunction.h"
#include "vantrix/descriptor/PersistTDData.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/StreamBytes.h"

namespace {

using vantrix_test::Bytes;
using vantrix_test::FromHex;
using vantrix_test::kHostVersion;

// Flattens td's records at the given version instead of the host's. The writer's scope ends before
// TakeBytes reads the buffer, and the flatten error is reported only when error is given.
Bytes FunctionRecords(TD const &td, uint32_t version, MgErr *error = nullptr) {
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
  EXPECT_EQ(f.AppendEltTD(GetiL()), mgNoErr);
  EXPECT_EQ(f.AppendEltTD(GetfD()), mgNoErr);
  // 0x8000 marks entry 0 as the dynamic-dispatch input, which the dispatch query answers as
  // terminal 0.
  EXPECT_EQ(f.Fn()->AppendPTabElt(0x8000), mgNoErr);
  // 0x0100 marks entry 1 as an output; adding 0x8000 to it still leaves it an output, as the
  // dispatch query test shows.
  EXPECT_EQ(f.Fn()->AppendPTabElt(0x0100), mgNoErr);
  f.Fn()->SetPattern(1);
  // Output 1 takes its data from terminal 0; this produces the "01 00" thrall bytes in the host
  // record.
  EXPECT_EQ(f.Fn()->AddSourceForThrall(1, 0), mgNoErr);
  return f;
}

// At the host version table entries are 32 bits and the record is 0x1B = 27 bytes. At 0x09000000
// they are 16 bits, so 4 bytes fewer and 0x17 = 23 bytes. At 0x08007000 the five thrall bytes
// "0003 00 01 00" shrink to the two-byte count "0000", giving 0x14 = 20 bytes.
TEST(Function, RecordsByHandAtBothTableWidths) {
  struct Case {
    uint32_t version;
    char const *tail;
  };
  Case const cases[] = {
      {kHostVersion, "001B 00F0 0002 0000 0001 0000 0001 00008000 00000100 0003 00 01 00"},
      {0x09000000u, "0017 00F0 0002 0000 0001 0000 0001 8000 0100 0003 00 01 00"},
      // Before thrall bytes existed only the empty count is written.
      {0x08007000u, "0014 00F0 0002 0000 0001 0000 0001 8000 0100 0000"},
  };
  TDWFunction f = Sample();
  for (auto const &c : cases) {
    Bytes expected = FromHex(c.tail);
    Bytes all = FunctionRecords(f, c.version);
    // Only the tail is compared, because the element records come before the function record.
    ASSERT_GE(all.size(), expected.size()) << std::hex << c.version;
    EXPECT_EQ(Bytes(all.end() - static_cast<std::ptrdiff_t>(expected.size()), all.end()), expected)
        << std::hex << c.version;
  }
}

// Flags, time stamps and the thrall map all survive a flatten and unflatten through PersistTDData,
// back to the same shared implementation.
TEST(Function, RoundTripsAndIdentityIncludeEveryMember) {
  TDWFunction f = Sample();
  f.Fn()->SetFunctionFlags(TDFunctionFlag::kSubSystem);
  f.Fn()->SetTimeStamps(0x12345678, 999);
  TDR shared = f.CheckIn();
  PersistTDData persist(kHostVersion);
  UHandle h = nullptr;
  ASSERT_EQ(FlattenOneType(&persist, shared, &h, BigEndianizer()), 0);
  TDR back;
  ASSERT_EQ(UnFlattenOneType(&persist, h, &back, BigEndianizer()), 0);
  // The flattened list is disposed of once it has been read back; the checks below use only back.
  DSDisposeHandle(h);
  EXPECT_EQ(back, shared);
  auto const *imp = static_cast<TDFunctionImp const *>(back.GetImpRaw());
  uint32_t s = 0, ms = 0;
  imp->GetTimeStamps(&s, &ms);
  EXPECT_EQ(s, 0x12345678u);
  EXPECT_EQ(ms, 999u);
  EXPECT_EQ(imp->GetThrallMap().at(1), std::vector<uint16_t>{0});

  // later differs only in the milliseconds stamp (1000 against 999). That is enough to make it a
  // different identity that sorts after shared, but CmpTD still finds the types equal. A different
  // pattern, by contrast, gives CmpTD 0x2000.
  TDWFunction later = Sample();
  later.Fn()->SetFunctionFlags(TDFunctionFlag::kSubSystem);
  later.Fn()->SetTimeStamps(0x12345678, 1000);
  EXPECT_FALSE(later.GetImpRaw()->IsSameAs(*shared.GetImpRaw()));
  EXPECT_NE(later.CheckIn(), shared);
  EXPECT_EQ(later.CompareForSorting(shared), 1);
  EXPECT_EQ(shared.GetImpRaw()->CmpTD(later.GetImpRaw(), 0, 0), 0);  // time stamps are identity, not type
  TDWFunction otherPattern = Sample();
  otherPattern.Fn()->SetPattern(2);
  EXPECT_EQ(Sample().GetImpRaw()->CmpTD(otherPattern.GetImpRaw(), 0, 0), 0x2000);
}

// Each spoiled function must fail to flatten and write no bytes. Source 255 is one past what the
// ok case accepts (254), and removing table entry 1 leaves one entry for two elements. The spoil's
// own answer is ignored because the edit itself may be refused.
TEST(Function, RecordsThatCouldNotLoadBackAreRefused) {
  struct Case {
    char const *what;
    void (*spoil)(TDFunctionImp *);
  };
  Case const cases[] = {
      // Refused or not, the spoiled record must be: that is checked below.
      {"source above 254", [](TDFunctionImp *f) { static_cast<void>(f->AddSourceForThrall(1, 255)); }},
      {"table shorter than the elements", [](TDFunctionImp *f) { static_cast<void>(f->RemovePTabElt(1)); }},
  };
  for (auto const &c : cases) {
    TDWFunction f = Sample();
    c.spoil(f.Fn());
    MgErr err = 0;
    Bytes none = FunctionRecords(f, kHostVersion, &err);
    EXPECT_NE(err, 0) << c.what;
    EXPECT_TRUE(none.empty()) << c.what;
  }
  TDWFunction ok = Sample();
  EXPECT_EQ(ok.Fn()->AddSourceForThrall(1, 254), mgNoErr);
  MgErr err = 0;
  FunctionRecords(ok, kHostVersion, &err);
  EXPECT_EQ(err, 0);
}

TEST(Function, ARecordWithARecursiveTypeIs53) {
  Bytes records = FunctionRecords(Sample(), kHostVersion);
  // The flags word of the function record, 10 bytes after its start.
  size_t at = records.size() - 27 + 10;
  records[at] = 0x80;
  MemInputBuf in(records.data(), static_cast<uint32_t>(records.size()));
  TDDataReader r(&in, kHostVersion, BigEndianizer(), kReaderOptionsNone);
  // Reads records until the reader yields null, then checks that the error it stopped on is 53. A
  // fresh function refuses SetRecursiveType with the same code.
  while (!r.ConstructEltTD().IsNull()) {
  }
  EXPECT_EQ(r.GetError(), 53);
  EXPECT_EQ(TDWFunction().SetRecursiveType(GetiL()), 53);
}

// The functions differ only in their single table entry, so the sort order is decided by that
// entry read as int32_t. 0x80000100 is negative and sorts below both 5 and 0x100.
TEST(Function, TableEntriesOrderAsSignedValues) {
  // 0x80000100 - 5 does not wrap into a positive difference.
  std::vector<uint32_t> entries = {0x00000100u, 0x80000100u, 0x00000005u};
  auto with = [](uint32_t e) {
    TDWFunction f;
    EXPECT_EQ(f.AppendEltTD(GetiL()), mgNoErr);
    EXPECT_EQ(f.Fn()->AppendPTabElt(e), mgNoErr);
    return f;
  };
  for (uint32_t a : entries)
    for (uint32_t b : entries) {
      int32_t expected = static_cast<int32_t>(a) < static_cast<int32_t>(b) ? -1 : (a == b ? 0 : 1);
      EXPECT_EQ(with(a).CompareForSorting(with(b)), expected) << std::hex << a << " " << b;
    }
}

// The query answers the first input entry marked 0x8000, or -1. Setting entry 0 to 0x8100 makes it
// an output and gives -1, and marking entry 1 gives 1. After all elements are removed the query
// answers -1 and an insert at index 3 is refused. Stripping compiler-only flags from all bits
// keeps 0x9100, or 0x9900 when the second argument is false.
TEST(Function, DynamicDispatchQueryFollowsEdits) {
  TDWFunction f = Sample();
  EXPECT_EQ(f.Fn()->FindDynamicDispatchInputTerminal(), 0);
  EXPECT_EQ(f.Fn()->ReplacePTabEltAt(0x8100, 0), mgNoErr);  // now an output
  EXPECT_EQ(f.Fn()->FindDynamicDispatchInputTerminal(), -1);
  EXPECT_EQ(f.Fn()->ReplacePTabEltAt(0x8000, 1), mgNoErr);
  EXPECT_EQ(f.Fn()->FindDynamicDispatchInputTerminal(), 1);
  EXPECT_EQ(f.RemoveAllEltTDs(), mgNoErr);
  EXPECT_EQ(f.Fn()->FindDynamicDispatchInputTerminal(), -1);
  EXPECT_EQ(f.Fn()->InsertPTabEltAt(0, 3), 1);
  EXPECT_EQ(RemoveCompilerOnlyParameterTableFlags(0xFFFFFFFFu, true), 0x9100u);
  EXPECT_EQ(RemoveCompilerOnlyParameterTableFlags(0xFFFFFFFFu, false), 0x9900u);
}

}  // namespace

namespace {

// Each data operation on a function descriptor answers a fixed value and logs a level-3 message.
// The 8-byte block serves as data, as end pointer (block + 8) and as copy destination (block + 4).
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
    EXPECT_EQ(c.run(imp, block, alloc), c.answer) << c.message;
    EXPECT_TRUE(capture.Contains(3, c.message)) << c.message;
  }
  // ReadData from an empty stream consumes nothing and sets err to 1.
  DebugCapture capture;
  Bytes none;
  MemInputBuf in(none.data(), 0);
  VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
  int32_t err = 0;
  EXPECT_EQ(imp->ReadData(&r, block, 1, &err), 0);
  EXPECT_EQ(err, 1);
  EXPECT_TRUE(capture.Contains(3, "ReadData makes no sense on a functions TD!"));
}

// One function holds one table entry per flag, and each row reads every query for that entry.
// Entries 0x403 and 0x802 carry 3 and 2 as their inplace index. Index 99, past the 8 entries,
// answers as an input with no other flag and a referenced index of 0xFFFFFFFF.
TEST(Function, HandleQueriesOfTheParameterTable) {
  TDWFunction f;
  for (uint32_t entry : {0x00000u, 0x00100u | 0x200u, 0x00403u, 0x00802u, 0x01000u, 0x08000u, 0x10100u, 0x20000u})
    ASSERT_EQ(f.AppendPTabElt(entry), 0);
  struct Case {
    uint32_t i;
    bool input, output, stomp, inplace, recommended, required, dispatch, resize, slice, referencing;
    uint32_t inplaceIndex, referenced;
  } const cases[] = {
      {0, true, false, false, false, false, false, false, false, false, false, 0, 0xFFFFFFFFu},
      {1, false, true, true, false, false, false, false, false, false, false, 0, 0xFFFFFFFFu},
      {2, true, false, false, true, false, false, false, false, false, false, 3, 0},
      {3, true, false, false, false, true, false, false, false, false, true, 2, 0},
      {4, true, false, false, false, false, true, false, false, false, false, 0, 0xFFFFFFFFu},
      {5, true, false, false, false, false, false, true, false, false, false, 0, 0xFFFFFFFFu},
      {6, false, true, false, false, false, false, false, true, false, false, 0, 0xFFFFFFFFu},
      {7, true, false, false, false, false, false, false, false, true, false, 0, 0xFFFFFFFFu},
      {99, true, false, false, false, false, false, false, false, false, false, 0, 0xFFFFFFFFu},  // past the end
  };
  TDRFunction r = f.CheckIn();
  for (auto const &c : cases) {
    SCOPED_TRACE(c.i);
    EXPECT_EQ(r.IsParameterAnInput(c.i), c.input);
    EXPECT_EQ(r.IsParameterAnOutput(c.i), c.output);
    EXPECT_EQ(r.DoesParameterStomp(c.i), c.stomp);
    EXPECT_EQ(r.IsParameterInplace(c.i), c.inplace);
    EXPECT_EQ(r.IsParameterRecommended(c.i), c.recommended);
    EXPECT_EQ(r.IsParameterRequired(c.i), c.required);
    EXPECT_EQ(r.IsDynamicDispatchParameter(c.i), c.dispatch);
    EXPECT_EQ(r.DoesParameterResize(c.i), c.resize);
    EXPECT_EQ(r.ShouldPassSlice(c.i), c.slice);
    EXPECT_EQ(r.IsParameterReferencing(c.i), c.referencing);
    EXPECT_EQ(r.GetParameterInplaceIndex(c.i), c.inplaceIndex);
    EXPECT_EQ(r.GetParameterReferencedIndex(c.i), c.referenced);
  }
  // Only 3 entries are copied, but the answer is the full count of 8; out[2] is the third entry,
  // 0x403.
  uint32_t out[3] = {};
  EXPECT_EQ(r.GetAllPTabElts(out, 3), 8u);
  EXPECT_EQ(out[2], 0x403u);
  EXPECT_EQ(r.GetNumPTabElts(), 8u);
  // With 8 entries, an insert at 9 and a replace or remove at 8 are refused with 1. A reserve of
  // 100 and clearing the table both succeed.
  EXPECT_EQ(f.InsertPTabEltAt(1, 9), 1);
  EXPECT_EQ(f.ReplacePTabEltAt(1, 8), 1);
  EXPECT_EQ(f.RemovePTabElt(8), 1);
  EXPECT_EQ(f.ReservePTabCount(100), 0);
  EXPECT_EQ(f.RemoveAllPTabElts(), 0);
  EXPECT_EQ(f.GetNumPTabElts(), 0u);

  // A null handle answers the defaults and changes nothing.
  TDWFunction none(TDImpPtr(), 0);
  EXPECT_FALSE(none.IsParameterAnInput(0));
  EXPECT_EQ(none.GetParameterReferencedIndex(0), 0u);
  EXPECT_EQ(none.FindDynamicDispatchInputTerminal(), -1);
  // Edits on a null handle answer 42, as for a null container.
  EXPECT_EQ(none.AppendPTabElt(1), 42);
  EXPECT_EQ(none.SetThrallMap(r), 42);
  // text is length-prefixed, with the count in text[0]. A null write handle leaves it untouched
  // (3), while a null read handle writes an empty map (0).
  unsigned char text[8] = {3, 'a', 'b', 'c'};
  none.PrintThrallMap(text);
  EXPECT_EQ(text[0], 3);
  TDRFunction(TDImpPtr(), 0).PrintThrallMap(text);
  EXPECT_EQ(text[0], 0);
}

TEST(Function, HandleFlagsThrallsAndConnectorPanes) {
  TDWFunction f;
  // Each setter owns one flag bit: async is 0x100, and any nonzero reentrant value sets 0x1000.
  // SetSubSystem(0) clears what SetSubSystem(1) set, so GetFlags shows 0x1100.
  f.SetAsyncFunc(1);
  f.SetSubSystem(1);
  f.SetSubSystem(0);
  f.SetReentrantWithStaticAppEvent(7);
  f.SetPattern(0x12);
  f.SetTimeStamps(5, 6);
  EXPECT_EQ(f.IsAsyncFunc(), 0x100);
  EXPECT_EQ(f.IsSubSystem(), 0);
  EXPECT_EQ(f.IsReentrantWithStaticAppEvent(), 0x1000);
  EXPECT_EQ(f.GetFlags(), 0x1100);
  EXPECT_EQ(f.GetPattern(), 0x12);
  uint32_t seconds = 0;
  // The milliseconds pointer may be null; only the seconds are read.
  f.GetTimeStamps(&seconds, nullptr);
  EXPECT_EQ(seconds, 5u);

  EXPECT_EQ(f.AppendEltTD(GetiL()), mgNoErr);
  EXPECT_EQ(f.AppendEltTD(GetiL()), mgNoErr);
  EXPECT_EQ(f.AppendEltTD(GetfD()), mgNoErr);
  for (uint32_t entry : {0u, 0u, 0x100u}) EXPECT_EQ(f.AppendPTabElt(entry), mgNoErr);
  // Output 2 gets sources 0 and 1, and output 3 gets source 1. The repeated 2←1 is stored once,
  // and the printout lists outputs in ascending order with their sources.
  EXPECT_EQ(f.AddSourceForThrall(3, 1), mgNoErr);
  EXPECT_EQ(f.AddSourceForThrall(2, 0), mgNoErr);
  EXPECT_EQ(f.AddSourceForThrall(2, 1), mgNoErr);
  EXPECT_EQ(f.AddSourceForThrall(2, 1), mgNoErr);
  unsigned char text[256];
  f.PrintThrallMap(text);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(text + 1), text[0]), "2[0 1 ]3[1 ]");
  EXPECT_EQ(f.ThrallMapNumOutputTerms(), 2u);
  uint16_t terms[4] = {};
  // Only one term is asked for, so only terms[0] is written (output 2).
  f.GetThrallTerms(terms, 1);
  EXPECT_EQ(terms[0], 2);
  EXPECT_EQ(terms[1], 0);
  uint16_t const *begin = nullptr;
  uint16_t const *end = nullptr;
  // The argument is the output's terminal number (3), not its position in the map. Asking for 7,
  // which has no sources, yields two null pointers.
  f.GetSourcesForNthOutputTerm(3, &begin, &end);
  ASSERT_EQ(end - begin, 1);
  EXPECT_EQ(*begin, 1);
  f.GetSourcesForNthOutputTerm(7, &begin, &end);
  EXPECT_EQ(begin, nullptr);
  EXPECT_EQ(end, nullptr);
  EXPECT_FALSE(f.IsThralledToAndOnlyThralledTo(2, 0));  // two sources
  f.ClearAllThralls();
  EXPECT_EQ(f.AddSourceForThrall(2, 0), mgNoErr);
  EXPECT_TRUE(f.IsThralledToAndOnlyThralledTo(2, 0));
  EXPECT_FALSE(f.IsThralledToAndOnlyThralledTo(1, 0));  // entry 1 is an input

  // SetThrallMap copies another function's map, and copying from a null function empties it. A
  // fresh function is not recursive.
  TDWFunction copy;
  EXPECT_EQ(copy.SetThrallMap(f.CheckIn()), 0);
  EXPECT_EQ(copy.ThrallMapNumOutputTerms(), 1u);
  EXPECT_EQ(copy.SetThrallMap(TDRFunction(TDImpPtr(), 0)), 0);
  EXPECT_EQ(copy.ThrallMapNumOutputTerms(), 0u);
  EXPECT_FALSE(copy.IsRecursiveType());
  EXPECT_TRUE(copy.GetRecursiveType().IsNull());

  // GetFctnTD returns one shared empty function on every call. The connector-pane map is the
  // function itself, or element 1 of a cluster when that element is a function. A cluster with
  // anything else there answers null, and any other kind logs a message but still answers a
  // non-null function.
  EXPECT_EQ(GetFctnTD(), GetFctnTD());
  EXPECT_EQ(GetFctnTD().GetNumElts(), 0u);
  TDRFunction fn = f.CheckIn();
  EXPECT_EQ(GetConnectorPaneTypeMap(fn), fn);
  TDWCluster pane(nullptr);
  pane << GetiL() << fn;
  EXPECT_EQ(GetConnectorPaneTypeMap(pane.CheckIn()), fn);
  DebugCapture capture;
  TDWCluster wrong(nullptr);
  wrong << GetiL() << GetiL();
  EXPECT_TRUE(GetConnectorPaneTypeMap(wrong.CheckIn()).IsNull());
  EXPECT_TRUE(capture.Contains(3, "Invalid connectorTDR cluster. Must have a TDRFunction in element 1."));
  TDRFunction fresh = GetConnectorPaneTypeMap(GetiL());
  EXPECT_FALSE(fresh.IsNull());
  EXPECT_TRUE(capture.Contains(3, "Invalid connectorTDR. Must be a TDRFunction or TDRCluster."));
}

}  // namespace
