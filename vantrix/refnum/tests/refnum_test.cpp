// Refnum descriptors: records by hand, every kind through the version
// matrix, the kind table, refnum data and its conversions, comparison and
// sort order, and what each family adds.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fundo/memory/TrackedMalloc.h"
#include "testing/support/DebugCapture.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/descriptor/TDAttribute.h"
#include "vantrix/descriptor/TypeManager.h"
#include "vantrix/descriptor/VXCMutate.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/refnum/TDContainerRefnum.h"
#include "vantrix/refnum/TDIORefnum.h"
#include "vantrix/refnum/TDOMIdRefnum.h"
#include "vantrix/refnum/TDSimpleRefnum.h"
#include "vantrix/refnum/tests/RefnumHosts.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/Shorthand.h"
#include "vantrix/tests/StreamBytes.h"
#include "vantrix/variant/VxVariant.h"

namespace {

using vantrix_test::Bytes;
using vantrix_test::CountedSize;
using vantrix_test::FromHex;
using vantrix_test::HostManagersScope;
using vantrix_test::kHostVersion;
using vantrix_test::SaveRecords;

// Copies the first four bytes of text in memory order, so the code it gives follows the host's
// byte order; text must have at least four bytes.
uint32_t FourCC(char const *text) {
  uint32_t code;
  std::memcpy(&code, text, 4);
  return code;
}

// Reads `records` records; the last one read, and the reader's error.
TDR LoadRecords(Bytes const &bytes, uint32_t version, int32_t records, uint32_t *used = nullptr,
                int32_t *error = nullptr) {
  MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
  TDDataReader r(&in, version, BigEndianizer(), kReaderOptionsNone);
  TDR last;
  for (int32_t i = 0; i < records; ++i) {
    last = r.ConstructEltTD();
    // Stops at the first null record; callers look at the error to tell a refused record from a
    // short stream.
    if (last.IsNull()) break;
  }
  if (used) *used = in.GetOffset();
  if (error) *error = r.GetError();
  return last;
}

// Unnamed cluster of GetiL and GetfD, checked in; two calls give equal elements, so several tests
// use it as a refnum element.
TDR Cluster2() {
  TDWCluster c(nullptr);
  c << GetiL() << GetfD();
  return c.CheckIn();
}

// ---- records ----------------------------------------------------------------------

TEST(RefnumRecords, BytesByHand) {
  // The host managers supply the class table the VX object refnum row needs to save at all.
  HostManagersScope hosts;
  struct Row {
    char const *what;
    TDR td;
    uint32_t version;
    Bytes expected;
  };
  TDWDataValueRefnum external(GetiL());
  // Marked external before check-in, so every row built from it is the external data value
  // reference.
  SetIsExternal(external, true);
  TDWQueueRefnum named(GetiL(), reinterpret_cast<unsigned char const *>("q"));
  // Expected bytes for a refnum with a GetiL element: the element's own records at the given
  // version come first, then the refnum record given in hex.
  auto with = [&](char const *hex, uint32_t version = kHostVersion) {
    Bytes b = SaveRecords(GetiL(), version);
    Bytes tail = FromHex(hex);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  // The later rows save the same external data value reference at older versions and compare the
  // whole byte string each time.
  Row const rows[] = {
      {"python session", TDRPythonSessionRefnum(), kHostVersion, FromHex("0006 0070 0023")},
      {"TCP connection", TDRTCPNetConnRefnum(), kHostVersion, FromHex("0006 0070 0005")},
      {"generic", TDRGenericRefnum(), 0x06001FFFu, FromHex("0006 0070 0000")},
      {"queue without element", TDRQueueRefnum(), kHostVersion, FromHex("0008 0070 0012 0000")},
      {"queue of Int32", TDRQueueRefnum(GetiL()), kHostVersion, with("000A 0070 0012 0001 0000")},
      {"named queue", named.CheckIn(), kHostVersion, with("000C 4070 0012 0001 0000 0171")},
      {"external data value reference", external.CheckIn(), kHostVersion, with("000B 0070 0020 0001 0000 01")},
      {"data value reference before the flag", external.CheckIn(), 0x11002194u, with("000A 0070 0020 0001 0000", 0x11002194u)},
      {"data value reference of a branch build before the flag", external.CheckIn(), 0x12001000u,
       with("000A 0070 0020 0001 0000", 0x12001000u)},
      {"data value reference as a queue", external.CheckIn(), 0x08208002u, with("000A 0070 0012 0001 0000", 0x08208002u)},
      {"default VX object refnum", TDRVXObjRefnum(), kHostVersion, FromHex("000C 0070 0008 0000 0003 0000")},
  };
  for (Row const &row : rows) {
    SCOPED_TRACE(row.what);
    MgErr err = -1;
    EXPECT_EQ(SaveRecords(row.td, row.version, &err), row.expected);
    EXPECT_EQ(err, 0);
    // CountedSize must predict exactly the bytes SaveRecords produced.
    EXPECT_EQ(CountedSize(row.td, row.version), static_cast<int32_t>(row.expected.size()));
  }
}

// Every kind built here, through every version that changes a refnum record.
TEST(RefnumRecords, EveryKindRoundTripsThroughTheVersionMatrix) {
  HostManagersScope hosts;
  QualifiedName lib(std::string("lib"));
  struct Kind {
    char const *name;
    std::function<TDR()> make;
  };
  // The X-macro lists every simple kind; the others are built by hand with elements, names, OMId
  // info or user data so each part of their records is written and read.
  std::vector<Kind> kinds = {
#define VANTRIX_TEST_SIMPLE_KIND(N, K, Query, Text) {#N, [] { return TDR##N##Refnum(); }},
      VANTRIX_SIMPLE_REFNUM_KINDS(VANTRIX_TEST_SIMPLE_KIND)
#undef VANTRIX_TEST_SIMPLE_KIND
      {"DataLog", [] { return TDRDataLogRefnum(GetiL()); }},
      {"Notifier", [] { return TDRNotifierRefnum(Cluster2(), reinterpret_cast<unsigned char const *>("n")); }},
      {"Queue", [] { return TDRQueueRefnum(Cluster2()); }},
      {"UserEvent", [] { return TDRUserEventRefnum(); }},
      {"FIFO", [] { return TDRFIFORefnum(GetfD()); }},
      {"DataValue", [] {
         TDWDataValueRefnum w(GetfD());
         SetIsExternal(w, true);
         return TDR(w.CheckIn());
       }},
      {"VXObj", [] { return TDRVXObjRefnum(); }},
      {"VXObjExternal", [lib] { return TDRVXObjRefnum(2, GetiL(), FourCC("XNDI"), lib, nullptr); }},
      {"Callback", [] { return TDRCallbackRefnum(); }},
      {"EventReg", [] {
         TDWEventRegRefnum w;
         // Two element infos with different elements give the OMId a list of two to write and
         // read.
         EXPECT_EQ(w.GetOMId().AppendEltInfo(TDWEventRegOMIdInfo(1, 0x10, GetiL().CheckOut())), mgNoErr);
         EXPECT_EQ(w.GetOMId().AppendEltInfo(TDWEventRegOMIdInfo(2, 0x20, Cluster2().CheckOut())), mgNoErr);
         return TDR(w.CheckIn());
       }},
      {"Auto", [] {
         MGClassID g;
         g.Data1 = 0x12345678u;
         return TDRAutoRefnum(1, g, NullAutoGUID(), g, 2, 1, nullptr);
       }},
      {"Glimr", [] { return TDRGlimrRefnum(); }},
      {"Visa", [] { return TDRVisaRefnum(); }},
      {"VisaWithUserData", [] {
         TDWVisaRefnum w(reinterpret_cast<unsigned char const *>("Instr"));
         VxVariant *v = VxVariant::Create();
         int32_t value = 12;
         EXPECT_EQ(v->SetContents(&value, GetiL(), 1, 0, 0, 0, 0, nullptr), mgNoErr);
         EXPECT_EQ(w.SetUserData(v), mgNoErr);
         VxVariantDestroy(v);
         return TDR(w.CheckIn());
       }},
      {"IVI", [] { return TDRIVIRefnum(); }},
      {"UserDefined", [] { return TDRUserDefinedRefnum(); }},
      {"UserDefinedTag", [] {
         return TDRUserDefinedTagRefnum(reinterpret_cast<unsigned char const *>("Odd"),
                                        reinterpret_cast<unsigned char const *>("Even"));
       }},
      {"UserDefinedTagFlatten", [] { return TDRUserDefinedTagFlattenRefnum(); }},
      {"Brevik", [] { return TDRBrevikRefnum(nullptr); }},
  };
  // Versions at which some refnum record changes; the expectations below say which matter for each
  // kind.
  uint32_t const versions[] = {0x06001FFFu, 0x06002000u, 0x08002126u, 0x08006010u, 0x08008005u, 0x08206013u,
                               0x08206014u, 0x08208002u, 0x08208003u, 0x08208004u, 0x08212000u, 0x08502031u,
                               0x08502032u, 0x08508003u, 0x08512000u, 0x08602021u, 0x09002000u, 0x11002194u,
                               0x11002195u, 0x12002220u, 0x12008004u, 0x17008000u, 0x17008001u, kHostVersion,
                               // A build of the next branch that predates the flag there, though it
                               // is above 0x11002195: written and read without it.
                               0x12001000u};
  for (Kind const &kind : kinds) {
    TDR original = kind.make();
    ASSERT_FALSE(original.IsNull()) << kind.name;
    RefnumKind refnumKind = TDRRefnum(original.GetImp(), 1).GetRefnumKind();
    for (uint32_t v : versions) {
      SCOPED_TRACE(testing::Message() << kind.name << " at 0x" << std::hex << v);
      // The two kinds whose saves fail at or below these versions: error 42 with a level-2 report,
      // and nothing to read back.
      bool refused = (refnumKind == 34 && v <= 0x08008005u) || (refnumKind == 35 && v <= 0x17008000u);
      DebugCapture capture;
      MgErr err = -1;
      int32_t records = 0;
      Bytes bytes = SaveRecords(original, v, &err, &records);
      if (refused) {
        EXPECT_EQ(err, 42);
        EXPECT_TRUE(capture.Contains(2, "Writing type that did not exist in previous version"));
        continue;
      }
      ASSERT_EQ(err, 0);
      EXPECT_EQ(CountedSize(original, v), static_cast<int32_t>(bytes.size()));
      // A variant saved by a build whose stage is not a release stage reads
      // only through the host's old-record reader: RC user data at 0x12001000.
      uint32_t stage = (v >> 12) & 15;
      if (original.GetImpRaw()->IsRCRefnum() && RCUserDataInStream(v) && stage != 2 && stage != 4 && stage != 6 &&
          stage != 8)
        continue;
      // Sentinel after the records, which the reader must not consume.
      bytes.push_back(0xA5);
      uint32_t used = 0;
      int32_t error = 0;
      TDR back = LoadRecords(bytes, v, records, &used, &error);
      ASSERT_FALSE(back.IsNull()) << testing::PrintToString(capture.Texts(2)) << testing::PrintToString(capture.Texts(3));
      EXPECT_EQ(error, 0);
      EXPECT_EQ(used, bytes.size() - 1) << "the sentinel after the record stays unread";
      // The read-back equals the original except where the version cannot hold a field: kind 32
      // reads as a queue of GetfD before 0x08208003 and as a plain data value where
      // VersionShouldMutate says so, the external VX object loses its extra fields before
      // 0x08002127, the Visa refnum loses its user data when RCUserDataInStream is false, and
      // Brevik reads back as a user-defined tag refnum.
      TDR expected = original;
      if (refnumKind == 32 && v < 0x08208003u) {
        expected = TDRQueueRefnum(GetfD());
      } else if (refnumKind == 32 && VersionShouldMutate(v, 0x11002195u)) {
        expected = TDRDataValueRefnum(GetfD());
      } else if (std::string(kind.name) == "VXObjExternal" && v < 0x08002127u) {
        expected = TDRVXObjRefnum(2, GetiL(), nullptr);
      } else if (std::string(kind.name) == "VisaWithUserData" && !RCUserDataInStream(v)) {
        expected = TDRVisaRefnum();
      } else if (std::string(kind.name) == "Brevik") {
        expected = TDRUserDefinedTagRefnum(reinterpret_cast<unsigned char const *>("QORDAQ"),
                                           reinterpret_cast<unsigned char const *>("Task"));
        // Read back by the kind-21 factory; check-in shares it with whichever
        // of the two equal-named refnums the dictionary holds.
        EXPECT_EQ(back.GetImpRaw()->IsUserDefinedTagRef(), 1);
      }
      EXPECT_EQ(back, expected);
    }
  }
}

TEST(RefnumRecords, TheKindWordChoosesTheFactory) {
  // reported is the single level-2 text a refused read must produce.
  struct Row {
    char const *hex;
    char const *reported;  // NULL: read
  } const rows[] = {
      {"0006 0070 0006", "ConstructEltTD(): refnum kind 6 is invalid."},
      {"0006 0070 001E", "ConstructEltTD(): refnum kind 30 is invalid."},
      {"0006 0070 0025", "ConstructEltTD(): refnum kind 37 is invalid."},
      {"0006 0070 0027", "ConstructEltTD(): refnum kind 39 is invalid."},
      {"0006 0070 0028", "ConstructEltTD(): refnum kind 40 is invalid."},
      {"0006 0070 FFFF", "ConstructEltTD(): refnum kind -1 is invalid."},
      {"0006 0070 0024", nullptr},
      {"0006 0070 00", nullptr},
  };
  for (Row const &row : rows) {
    SCOPED_TRACE(row.hex);
    DebugCapture capture;
    int32_t error = 0;
    TDR back = LoadRecords(FromHex(row.hex), kHostVersion, 1, nullptr, &error);
    // A refused kind gives null, error 42 and exactly that one report. Otherwise a read without
    // error must be the TLS network configuration refnum, and any read that set an error must give
    // null.
    if (row.reported) {
      EXPECT_TRUE(back.IsNull());
      EXPECT_EQ(error, 42);
      EXPECT_EQ(capture.Texts(2), std::vector<std::string>{row.reported});
    } else if (error == 0) {
      EXPECT_EQ(back, TDRTLSNetworkConfigRefnum());
      EXPECT_EQ(back.IsTLSNetworkConfigRef(), 1);
    } else {
      EXPECT_TRUE(back.IsNull()) << "a kind word cut short is no refnum";
    }
  }
}

// What a stream's version could not have written does not read from it:
// every refnum read can be saved again at the version it came from.
TEST(RefnumRecords, AKindNewerThanTheStreamIsRefused) {
  struct Row {
    char const *hex;
    uint32_t version;
    char const *reported;  // NULL: read
  } const rows[] = {
      {"0006 0070 0023", 0x08500000u, "ConstructEltTD(): refnum kind 35 is invalid."},
      {"0006 0070 0023", 0x17008000u, "ConstructEltTD(): refnum kind 35 is invalid."},
      {"0006 0070 0023", 0x17008001u, nullptr},
      {"0006 0070 0022", 0x08008005u, "ConstructEltTD(): refnum kind 34 is invalid."},
      {"0006 0070 0022", 0x08008006u, nullptr},
      {"0006 0070 0024", 0x08008005u, nullptr},
  };
  // Each row is one record at one stream version; those that read are saved again at that version
  // and must give back the same bytes.
  for (Row const &row : rows) {
    SCOPED_TRACE(testing::Message() << row.hex << " at 0x" << std::hex << row.version);
    DebugCapture capture;
    int32_t error = 0;
    TDR back = LoadRecords(FromHex(row.hex), row.version, 1, nullptr, &error);
    if (row.reported) {
      EXPECT_TRUE(back.IsNull());
      EXPECT_EQ(error, 42);
      EXPECT_EQ(capture.Texts(2), std::vector<std::string>{row.reported});
      continue;
    }
    ASSERT_FALSE(back.IsNull());
    EXPECT_EQ(error, 0);
    MgErr err = -1;
    EXPECT_EQ(SaveRecords(back, row.version, &err), FromHex(row.hex));
    EXPECT_EQ(err, 0);
  }
}

// A save refused for the writer's version or for the missing host class
// table leaves the stream as it was: no header, no element record.
TEST(RefnumRecords, ARefusedSaveWritesNothing) {
  struct Row {
    char const *what;
    TDR td;
    uint32_t version;
    bool hosts;
    MgErr error;
  } const rows[] = {
      {"VX object refnum without class table", TDRVXObjRefnum(), kHostVersion, false, 42},
      {"VX object refnum of Float64 without class table", TDRVXObjRefnum(kVXObjDefaultClass, GetfD(), nullptr),
       kHostVersion, false, 42},
      {"python session before its version", TDRPythonSessionRefnum(), 0x17008000u, true, 42},
      {"kelms file before its version", TDRKelmsFileRefnum(), 0x08008005u, true, 42},
      // Class 122 has its old id without asking the host.
      {"class 122 in an old stream without class table", TDRVXObjRefnum(122), 0x08206013u, false, 0},
      {"VX object refnum with class table", TDRVXObjRefnum(), kHostVersion, true, 0},
  };
  for (Row const &row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_FALSE(row.td.IsNull());
    // Optional so that rows without hosts run with no class table at all.
    std::optional<HostManagersScope> hosts;
    if (row.hosts) hosts.emplace();
    DebugCapture capture;
    MgErr err = -1;
    Bytes bytes = SaveRecords(row.td, row.version, &err);
    EXPECT_EQ(err, row.error);
    MgErr counting = -1;
    // Counting must refuse for the same rows and with the same error as saving.
    int32_t counted = CountedSize(row.td, row.version, &counting);
    EXPECT_EQ(counting, row.error);
    if (row.error) {
      EXPECT_TRUE(bytes.empty()) << testing::PrintToString(bytes);
    } else {
      EXPECT_EQ(counted, static_cast<int32_t>(bytes.size()));
      EXPECT_FALSE(bytes.empty());
    }
  }
}

TEST(RefnumKinds, TheKindTable) {
  // Captured from the start, since the checks below count level-3 reports.
  DebugCapture capture;
  TDRefnumFactory *tcp = GetRefnumFactory(5);
  ASSERT_NE(tcp, nullptr);
  // 40 lies outside the table: the registration is reported and stores nothing.
  RegisterRefnumFactory(40, tcp);
  EXPECT_EQ(capture.Texts(3), std::vector<std::string>{"Registering an invalid refnum factory"});
  EXPECT_EQ(GetRefnumFactory(40), nullptr);
  TDRefnumFactory *udp = GetRefnumFactory(16);
  // Kind 5 is switched to kind 16's factory and back; each replacement reports, which with the
  // invalid registration makes three reports.
  RegisterRefnumFactory(5, udp);
  EXPECT_EQ(GetRefnumFactory(5), udp);
  RegisterRefnumFactory(5, tcp);
  EXPECT_EQ(capture.Texts(3).size(), 3u);
  capture.Clear();
  // After the swap back the table holds the library's own factories again, so registering them all
  // once more reports nothing.
  RegisterRefnumFactories();
  EXPECT_TRUE(capture.Messages().empty()) << "the library's kinds are entered once";

  // Kinds without factories: the 11 codes that name none.
  int32_t without = 0;
  // Counts the codes from 0 to kNumRefnumKinds - 1 whose factory is null.
  for (uint32_t k = 0; k < kNumRefnumKinds; ++k) without += GetRefnumFactory(k) ? 0 : 1;
  EXPECT_EQ(without, 11);

  // An OMId of kind 10 has no factory: the imp is null with a level-2 report naming the kind, and
  // the read handle built from such an OMId is null too.
  TDImpPtr none = MakeRefnumImpForOMId(TDOMIdImpPtr(new TDBasicOMIdImp(10)));
  EXPECT_FALSE(none);
  EXPECT_EQ(capture.Texts(2), std::vector<std::string>{"TDWRefnum(): for omid kind 10 is unimplemented"});
  EXPECT_TRUE(TDRRefnum(TDROMId(TDOMIdImpPtr(new TDBasicOMIdImp(10)))).IsNull());

  // Fresh imps from either path are writable and plain.
  TDImpPtr fromOMId = MakeRefnumImpForOMId(TDRBasicOMId(static_cast<uint16_t>(5)).OMIdGetImpForInternalUseOnly());
  // A factory given no OMId still makes a TCP refnum imp.
  TDImpPtr fromFactory = tcp->NewEmptyRefnumImp(TDOMIdImpPtr(), nullptr);
  for (TDImpPtr const &imp : {fromOMId, fromFactory}) {
    ASSERT_TRUE(imp);
    EXPECT_FALSE(imp->IsReadOnlyTD());
    EXPECT_FALSE(imp->GetNameImp());
    EXPECT_FALSE(imp->GetTypedefImp());
    EXPECT_EQ(imp->IsTCPNetConnRef(), 1);
  }
  // A read handle made from a kind-5 OMId equals the shared TCP refnum; a default read refnum
  // reports kind 37, and wrapping GetiL's imp gives a null refnum handle.
  TDRRefnum shared(TDRBasicOMId(static_cast<uint16_t>(5)));
  EXPECT_EQ(shared, TDRTCPNetConnRefnum());
  EXPECT_EQ(TDRRefnum().GetRefnumKind(), 37);
  EXPECT_TRUE(TDRRefnum(GetiL().GetImp(), 1).IsNull());
}

TEST(RefnumKinds, SetOMIdKeepsTheKind) {
  TDWTCPNetConnRefnum w;
  DebugCapture capture;
  // An OMId of the same kind is accepted; one of kind 16 is refused with 1 and a level-2 report
  // while the kind stays 5. A null OMId is accepted and turns the kind into 37, the kind a default
  // refnum reports; a null refnum handle answers 42.
  EXPECT_EQ(w.SetOMId(TDWBasicOMId(static_cast<uint16_t>(5))), 0);
  EXPECT_EQ(w.SetOMId(TDWBasicOMId(static_cast<uint16_t>(16))), 1);
  EXPECT_EQ(capture.Texts(2), std::vector<std::string>{"Can't replace an OMId with one of a different refnum kind."});
  EXPECT_EQ(w.GetRefnumKind(), 5);
  EXPECT_EQ(w.SetOMId(TDWOMId()), 0);
  EXPECT_EQ(w.GetRefnumKind(), 37);
  EXPECT_EQ(TDWRefnum().SetOMId(TDWOMId()), 42);
}

// ---- data ---------------------------------------------------------------------------------

TEST(RefnumData, WordsInOneRequestAndNothingBeforeTheyWereKept) {
  TDR tcp = TDRTCPNetConnRefnum();
  TDImp const *imp = tcp.GetImpRaw();
  // One 32-bit word per datum at every version tried, the oldest included.
  EXPECT_EQ(imp->DataSizeCore(nullptr), 4);
  for (uint32_t v : {0x04000000u, 0x11002195u, kHostVersion}) {
    HandleOutputBuf b;
    VXDataWriter w(&b, v, BigEndianizer(), kVXDataWriterOptionsNone);
    uint32_t datum = 7;
    EXPECT_EQ(imp->FlatDataSize(&w, &datum), 4u);
  }
  struct Row {
    uint32_t version;
    std::vector<uint32_t> words;
  } const rows[] = {
      {kHostVersion, {}}, {kHostVersion, {0x01020304u}}, {kHostVersion, {1, 0xFFFFFFFFu, 0x80000000u, 5}},
      {0x06002000u, {9, 8}}, {0x06001FFFu, {9, 8}}, {0x06001FFFu, {}},
  };
  // From zero to four words per row; below 0x06002000 the words are still written, but they read
  // back as zeros.
  for (Row const &row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << row.version << " x" << row.words.size());
    auto count = static_cast<int32_t>(row.words.size());
    HandleOutputBuf out;
    int32_t werr = 0;
    int32_t written;
    {
      VXDataWriter w(&out, row.version, BigEndianizer(), kVXDataWriterOptionsNone);
      // The writer lives in its own scope so it is destroyed before the buffer's bytes are taken.
      written = imp->WriteData(&w, row.words.data(), count, &werr);
    }
    Bytes bytes = vantrix_test::TakeBytes(out);
    EXPECT_EQ(werr, 0);
    EXPECT_EQ(written, 4 * count);
    ASSERT_EQ(bytes.size(), 4u * row.words.size());
    if (count > 0) {
      EXPECT_EQ(bytes[0], row.words[0] >> 24) << "big-endian";
    }
    // One extra slot preset to 0xEEEEEEEE catches a read past count.
    std::vector<uint32_t> back(row.words.size() + 1, 0xEEEEEEEEu);
    MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
    VXDataReader r(&in, row.version, nullptr, BigEndianizer(), kReaderOptionsNone);
    int32_t rerr = 0;
    EXPECT_EQ(imp->ReadData(&r, back.data(), count, &rerr), 4 * count);
    EXPECT_EQ(rerr, 0);
    for (size_t i = 0; i < row.words.size(); ++i)
      EXPECT_EQ(back[i], row.version < 0x06002000u ? 0u : row.words[i]);
    EXPECT_EQ(back.back(), 0xEEEEEEEEu) << "nothing past the count";
  }
  // Input cut short: the data reads as zero and the reader keeps the error.
  Bytes three = FromHex("000000 01");
  // Only three of the four bytes are offered: reading one word sets the error and stores 0 over
  // the 0x55555555 preset.
  MemInputBuf in(three.data(), 3);
  VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
  uint32_t word = 0x55555555u;
  int32_t err = 0;
  imp->ReadData(&r, &word, 1, &err);
  EXPECT_NE(err, 0);
  EXPECT_EQ(word, 0u);
}

// A stand-in kind with a type code of its own, for conversion destinations
// the library has no descriptor of yet.
class CodeOnlyImp : public TDImp {
 public:
  // stringOnly defaults to 0; the probe test passes 1 to make a text-like destination.
  explicit CodeOnlyImp(TDTypeCode code, int32_t stringOnly = 0) : code_(code), stringOnly_(stringOnly) {}
  TDTypeCode GetTypeCode() const override { return code_; }
  TDImpPtr NewEmptyImp() const override { return TDImpPtr(new CodeOnlyImp(code_, stringOnly_)); }
  // Eight bytes, the width the widening copies into it are expected to fill.
  int32_t DataSizeCore(ITargetPlatformAlignment *) const override { return 8; }
  int32_t IsStringOnly() const override { return stringOnly_; }

 private:
  TDTypeCode code_;
  int32_t stringOnly_;
};

// An image-acquisition refnum stand-in (kind 11 belongs to a later family).
class GlimrLikeImp : public TDSimpleRefnumImp {
 public:
  // Kind 11 answering 1 from IsGlimrRef; the conversion test uses it for the widening copies.
  GlimrLikeImp() : TDSimpleRefnumImp(static_cast<uint16_t>(11), TDNameImpPtr(), TDTypedefImpPtr()) {}
  TDImpPtr NewEmptyImp() const override { return TDImpPtr(new GlimrLikeImp); }
  int32_t IsGlimrRef() const override { return 1; }
};

TEST(RefnumData, ConvertingCopies) {
  TDR generic = TDRGenericRefnum(), tcp = TDRTCPNetConnRefnum(), udp = TDRUDPNetConnRefnum(),
      queue = TDRQueueRefnum(GetiL());
  // Type code 0x80 with no descriptor of its own; the rows call it a pointer.
  TDImpPtr pointer(new CodeOnlyImp(static_cast<TDTypeCode>(0x80)));
  TDImpPtr glimr(new GlimrLikeImp);
  // A second, writable TCP refnum, so the same-kind row converts between two different imps.
  TDW otherTcp = TDWTCPNetConnRefnum();
  struct Row {
    char const *what;
    TDImp const *source;
    TDImp const *destination;
    MgErr result;
    char const *message;  // "" when none
  } const rows[] = {
      {"TCP to Int32", tcp.GetImpRaw(), GetiL().GetImpRaw(), 0, ""},
      {"TCP to UInt32", tcp.GetImpRaw(), GetuL().GetImpRaw(), 0, ""},
      {"TCP to Int64", tcp.GetImpRaw(), GetiQ().GetImpRaw(), 1, "CopyDataConvert tcDst=0x4, tcSrc=0x70"},
      {"queue to UInt64", queue.GetImpRaw(), GetuQ().GetImpRaw(), 1, "CopyDataConvert tcDst=0x8, tcSrc=0x70"},
      {"TCP to a pointer", tcp.GetImpRaw(), pointer.get(), 1, "CopyDataConvert tcDst=0x80, tcSrc=0x70"},
      {"generic to Float64", generic.GetImpRaw(), GetfD().GetImpRaw(), 1,
       "CopyDataConvert tcDst=0x0000000a, tcSrc=0x00000070"},
      {"TCP to Float64", tcp.GetImpRaw(), GetfD().GetImpRaw(), 1,
       "CopyDataConvert refkind=0x00000000, refkindSrc=0x00000005"},
      {"TCP to UDP", tcp.GetImpRaw(), udp.GetImpRaw(), 1, "CopyDataConvert refkind=0x00000010, refkindSrc=0x00000005"},
      {"generic to TCP", generic.GetImpRaw(), tcp.GetImpRaw(), 0, ""},
      {"generic to a queue", generic.GetImpRaw(), queue.GetImpRaw(), 0, ""},
      {"TCP to TCP", tcp.GetImpRaw(), otherTcp.GetImpRaw(), 0, ""},
  };
  // Copies into 32-bit integers, into a refnum of the same kind, and from generic into any refnum
  // move the word; everything else answers 1, leaves the destination alone and reports one level-3
  // line naming the codes or refnum kinds involved.
  for (Row const &row : rows) {
    SCOPED_TRACE(row.what);
    DebugCapture capture;
    uint32_t source = 0x8000002Au;
    uint32_t destination[2] = {0xEEEEEEEEu, 0xEEEEEEEEu};
    EXPECT_EQ(row.source->CopyDataConvertCore(row.destination, &source, destination, 0), row.result);
    if (row.result == 0) {
      EXPECT_EQ(destination[0], source);
      EXPECT_EQ(destination[1], 0xEEEEEEEEu) << "one word only";
      EXPECT_TRUE(capture.Messages().empty());
    } else {
      EXPECT_EQ(destination[0], 0xEEEEEEEEu);
      EXPECT_EQ(capture.Texts(3), std::vector<std::string>{row.message});
    }
  }
  // An image-acquisition refnum widens its word into 64-bit integers and
  // whole native pointers: no half-written pointer.
  for (TDImp const *wide : {GetuQ().GetImpRaw(), GetiQ().GetImpRaw(), pointer.get()}) {
    // 0x8000002A has its top bit set, yet the 8-byte result must be 0x8000002A: the word is
    // zero-extended and all eight 0xEE bytes are overwritten.
    uint32_t source = 0x8000002Au;
    unsigned char destination[8];
    std::memset(destination, 0xEE, sizeof destination);
    EXPECT_EQ(glimr->CopyDataConvertCore(wide, &source, destination, 0), 0);
    uint64_t value;
    std::memcpy(&value, destination, 8);
    EXPECT_EQ(value, 0x8000002Au);
  }
}

// ---- comparison and order ------------------------------------------------------------------

TEST(RefnumCompare, KindsElementsAndOtherDescriptors) {
  TDR generic = TDRGenericRefnum(), tcp = TDRTCPNetConnRefnum(), udp = TDRUDPNetConnRefnum();
  TDR logOfInt = TDRDataLogRefnum(GetiL()), logOfNothing = TDRDataLogRefnum();
  TDR qi = TDRQueueRefnum(GetiL()), qd = TDRQueueRefnum(GetfD()), qn = TDRQueueRefnum();
  struct Row {
    char const *what;
    TD a, b;
    int32_t expected;
  } const rows[] = {
      {"generic and TCP", generic, tcp, 1},
      {"TCP and generic", tcp, generic, 1},
      {"TCP and UDP", tcp, udp, 0x4000},
      {"a refnum and Int32", tcp, GetiL(), 0x100},
      {"two TCP refnums", tcp, TDWTCPNetConnRefnum(), 0},
      {"generic and a defined data log", generic, logOfInt, 1},
      {"generic and an undefined data log", generic, logOfNothing, 0x4000},
      {"queues of Int32 and Float64", qi, qd, 0x4000},
      {"queues of Int32", qi, TDWQueueRefnum(GetiL()), 0},
      {"a queue without element", qn, qi, 0x4000},
      {"a queue and a notifier", qi, TDRNotifierRefnum(GetiL()), 0x4000},
      {"a refnum and the null TD", tcp, TD(), 0x100},
  };
  // Results seen: 0 when equal; 1 between generic and TCP or a data log with an element; 0x4000
  // for other kinds or elements; 0x100 against a non-refnum or the null TD, in either order.
  for (Row const &row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.a.CmpTD(row.b, 0), row.expected);
  }
  EXPECT_EQ(TD().CmpTD(tcp, 0), 0x100);
  EXPECT_LT(tcp.CompareForSorting(udp), 0);
  // The raw sort order of two simple refnums is the difference of their kinds: TCP (5) minus UDP
  // (16) is -11.
  EXPECT_EQ(tcp.GetImpRaw()->CompareForSorting(udp.GetImpRaw()), 5 - 16);
  EXPECT_GT(TD(tcp).CompareForSorting(TD()), 0);
  EXPECT_NE(qi.CompareForSorting(qd), 0);
  // Queues sort by their elements, in the same direction as the elements themselves, and a queue
  // without element sorts first.
  EXPECT_EQ(qi.CompareForSorting(qd) < 0, TD(GetiL()).CompareForSorting(GetfD()) < 0);
  EXPECT_LT(qn.CompareForSorting(qi), 0);
}

TEST(RefnumCompare, VXObjectRefnumsCompareTheirClasses) {
  HostManagersScope hosts;
  // The fake object manager lets class 2 convert to class 5 and not back, so the reverse compare
  // under 0x2000 stays 64.
  hosts.objects.convertible = {{2, 5}};
  TDR vi = TDRVXObjRefnum(2), control = TDRVXObjRefnum(5);
  EXPECT_EQ(vi.CmpTD(vi, 0), 0);
  EXPECT_EQ(vi.GetImpRaw()->CmpTD(vi.GetImpRaw(), 0, 0), 0) << "one OMId";
  // Class 2 against class 5 gives 64; 0x40000000 hides the difference, 0x2000 asks the object
  // manager and turns it into 16, and adding 0x800000 or 0x800 gives 0 or 2.
  EXPECT_EQ(vi.CmpTD(control, 0), 64);
  EXPECT_EQ(vi.CmpTD(control, 0x40000000), 0);
  EXPECT_EQ(vi.CmpTD(control, 0x2000), 16) << "the hierarchy through the object manager";
  EXPECT_EQ(vi.CmpTD(control, 0x2000 | 0x800000), 0);
  EXPECT_EQ(vi.CmpTD(control, 0x2000 | 0x800), 2);
  EXPECT_EQ(control.CmpTD(vi, 0x2000), 64);
}

// ---- the simple kinds ----------------------------------------------------------------------

TEST(SimpleRefnums, HandlesAndSharing) {
  TDR udp = TDRUDPNetConnRefnum();
  // A read handle of the wrong kind is null; a writable handle over a shared imp is null even for
  // the right kind.
  EXPECT_TRUE(TDRTCPNetConnRefnum(udp.GetImp(), 1).IsNull());
  EXPECT_FALSE(TDRUDPNetConnRefnum(udp.GetImp(), 1).IsNull());
  EXPECT_TRUE(TDWUDPNetConnRefnum(udp.GetImp(), 1).IsNull()) << "shared";
  // Read handles of a kind share one checked-in imp, while each writable construction makes its
  // own, so two writable ones are unequal.
  EXPECT_EQ(TDRMenuRefnum(), TDRMenuRefnum());
  EXPECT_NE(TDWMenuRefnum(), TDWMenuRefnum());
  EXPECT_EQ(TDWGenericRefnum().CheckIn(), TDRGenericRefnum());
  TDWGenericRefnum copy = TDRGenericRefnum().CheckOut();
  EXPECT_FALSE(copy.IsNull());
  EXPECT_FALSE(copy.GetImpRaw()->IsReadOnlyTD());
  // A clone of a check-out checks back in to the shared refnum.
  EXPECT_EQ(copy.Clone().CheckIn(), TDRGenericRefnum());
  // A null imp pointer stays null through check-in.
  EXPECT_TRUE(TDWGenericRefnum(TDImpPtr(), 1).CheckIn().IsNull());
  // Each kind answers its own query only.
#define VANTRIX_TEST_QUERY(N, K, Query, Text)                      \
  EXPECT_EQ(TDR##N##Refnum().Query(), 1) << #N;                    \
  EXPECT_EQ(TDR##N##Refnum().GetRefnumKind(), K) << #N;            \
  EXPECT_EQ(TDR##N##Refnum().IsRefnumWithSubType(), 0) << #N;
  // For each simple kind: its own query answers 1, its kind number matches, and it has no subtype.
  VANTRIX_SIMPLE_REFNUM_KINDS(VANTRIX_TEST_QUERY)
#undef VANTRIX_TEST_QUERY
  EXPECT_EQ(TDRTCPNetConnRefnum().IsUDPNetConnRef(), 0);
  EXPECT_EQ(TDRTCPNetConnRefnum().GetImpRaw()->IsFlatDataFixedSize(), 1);
  EXPECT_EQ(TDRTCPNetConnRefnum().IsRefnum(), 1);
}

TEST(SimpleRefnums, DebugPrint) {
  DebugCapture capture;
  // A level-0 line: the prefix, a tab and the kind's label.
  TDRTLSNetworkConfigRefnum().GetImpRaw()->PrintDebugStr(reinterpret_cast<unsigned char const *>("x"));
  std::vector<std::string> lines = capture.Texts(0);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "x\ttype = TLS configuration refnum");
  capture.Clear();
  // A null prefix prints just the tab and label.
  TDRPythonSessionRefnum().GetImpRaw()->PrintDebugStr(nullptr);
  ASSERT_FALSE(capture.Texts(0).empty());
  EXPECT_EQ(capture.Texts(0)[0], "\ttype = python sesion refnum");

  // A prefix longer than the print's buffer is cut, never written past it.
  std::string longPrefix(400, 'p');
  // A 400-character prefix must come out cut: the line stays under 256 characters plus the label,
  // yet still holds the label.
  capture.Clear();
  TDRQueueRefnum(GetiL()).GetImpRaw()->PrintDebugStr(reinterpret_cast<unsigned char const *>(longPrefix.c_str()));
  lines = capture.Texts(0);
  ASSERT_FALSE(lines.empty());
  EXPECT_LT(lines[0].size(), 256u + std::strlen("type = queue refnum"));
  EXPECT_NE(lines[0].find("\ttype = queue refnum"), std::string::npos);
}

// ---- container kinds ------------------------------------------------------------------------

TEST(ContainerRefnums, HandlesNamesAndKinds) {
  TDR element = Cluster2();
  // An empty name equals no name, and HasName answers 0 for it.
  EXPECT_EQ(TDRQueueRefnum(element, reinterpret_cast<unsigned char const *>("")), TDRQueueRefnum(element, nullptr));
  EXPECT_EQ(TDRQueueRefnum(element, nullptr).HasName(), 0);
  unsigned char const *name = reinterpret_cast<unsigned char const *>("n");
  // Equal elements and names give equal notifiers, even from two separate Cluster2 calls.
  EXPECT_EQ(TDRNotifierRefnum(element, name), TDRNotifierRefnum(Cluster2(), name));
  TDR queue = TDRQueueRefnum(element), fifo = TDRFIFORefnum(element);
  // Handles check the kind: a FIFO handle over a queue is null, over a FIFO it is the FIFO.
  EXPECT_TRUE(TDRFIFORefnum(queue.GetImp(), 1).IsNull());
  EXPECT_EQ(TDRFIFORefnum(fifo.GetImp(), 1), fifo);
  struct Row {
    TDR td;
    int32_t withSubType;
  } const rows[] = {
      {TDRDataLogRefnum(element), 0}, {TDRNotifierRefnum(element), 1}, {queue, 1},     {TDRUserEventRefnum(element), 1},
      {TDRDataValueRefnum(element), 1}, {fifo, 1},                      {TDRVXObjRefnum(), 0},
  };
  // All of these are container refnums; only the data log and the VX object answer 0 for subtype.
  for (Row const &row : rows) {
    EXPECT_EQ(row.td.IsRefnumWithSubType(), row.withSubType);
    EXPECT_EQ(row.td.IsContainerRef(), 1);
    EXPECT_EQ(TDRContainerRefnum(row.td.GetImp(), 1), row.td);
  }
  // A data log counts as a file reference type only when it has an element.
  EXPECT_EQ(TDRDataLogRefnum(GetiL()).IsDataLogFileRefType(), 1);
  EXPECT_EQ(TDRDataLogRefnum().IsDataLogFileRefType(), 0);

  // The element: read handles share it, write handles get private copies.
  EXPECT_EQ(TDRContainerRefnum(queue.GetImp(), 1).GetSubTD(), element);
  TDWQueueRefnum w(element);
  EXPECT_TRUE(w.GetSubTD().IsNull()) << "a shared element is no writable descriptor";
  // After SetSubTD the element is writable, so GetSubTD hands back a copy that checks in to GetfD.
  EXPECT_EQ(w.SetSubTD(GetfD().CheckOut()), 0);
  TDW copy = w.GetSubTD();
  ASSERT_FALSE(copy.IsNull());
  EXPECT_EQ(copy.CheckIn(), GetfD());
  EXPECT_EQ(w.CheckIn(), TDRQueueRefnum(GetfD()));
  // SetSubTD on a null handle is refused with 42; a queue without element has no sub TD on its
  // OMId either.
  EXPECT_EQ(TDWQueueRefnum(TDImpPtr(), 1).SetSubTD(GetiL()), 42);
  EXPECT_TRUE(TDRQueueRefnum().GetOMId().GetSubTD().IsNull());
  EXPECT_EQ(TDRQueueRefnum(GetiL()).GetOMId().GetSubTD(), GetiL());
}

// A handed-over pointer (a check-in's answer) makes the handle a copied one
// makes: each handle class takes it exactly when it takes the copy, and a
// pointer it refuses stays with the caller.
TEST(ContainerRefnums, AHandedOverPointerGivesTheHandleACopyGives) {
  TDR element = Cluster2();
  TDR queue = TDRQueueRefnum(element), fifo = TDRFIFORefnum(element), notifier = TDRNotifierRefnum(element);
  struct Row {
    char const *what;
    TDR td;
  } const rows[] = {
      {"queue", queue}, {"FIFO", fifo}, {"notifier", notifier}, {"VX object", TDRVXObjRefnum()},
      {"cluster", element}, {"null", TDR()},
  };
  struct Handle {
    char const *what;
    std::function<TDR(TDImpPtr const &)> copied;
    std::function<TDR(TDImpPtr &&)> handedOver;
  } const handles[] = {
      {"TDR", [](TDImpPtr const &p) { return TDR(p, 1); }, [](TDImpPtr &&p) { return TDR(std::move(p), 1); }},
      {"TDR refused", [](TDImpPtr const &p) { return TDR(p, 0); }, [](TDImpPtr &&p) { return TDR(std::move(p), 0); }},
      {"refnum", [](TDImpPtr const &p) { return TDRRefnum(p, 1); },
       [](TDImpPtr &&p) { return TDRRefnum(std::move(p), 1); }},
      {"container refnum", [](TDImpPtr const &p) { return TDRContainerRefnum(p, 1); },
       [](TDImpPtr &&p) { return TDRContainerRefnum(std::move(p), 1); }},
      {"queue refnum", [](TDImpPtr const &p) { return TDRQueueRefnum(p, 1); },
       [](TDImpPtr &&p) { return TDRQueueRefnum(std::move(p), 1); }},
      {"FIFO refnum", [](TDImpPtr const &p) { return TDRFIFORefnum(p, 1); },
       [](TDImpPtr &&p) { return TDRFIFORefnum(std::move(p), 1); }},
  };
  for (Row const &row : rows) {
    for (Handle const &handle : handles) {
      SCOPED_TRACE(std::string(row.what) + " into " + handle.what);
      // copied is the reference answer: whatever the copying constructor makes of the pointer,
      // including null for the refused forms and mismatched kinds, the moving one must make too.
      TDR copied = handle.copied(row.td.GetImp());
      TDImpPtr given = row.td.GetImp();
      // before is counted while `given` still holds a reference; after the move the taken imp must
      // have exactly that count, so the handle adopted given's reference rather than adding one.
      int32_t before = given ? given->RefCount() : 0;
      TDR taken = handle.handedOver(std::move(given));
      EXPECT_EQ(taken, copied);
      EXPECT_EQ(taken.IsNull(), copied.IsNull());
      if (taken.IsNull()) {
        EXPECT_EQ(given, row.td.GetImp()) << "a refused pointer stays with the caller";
      } else {
        EXPECT_FALSE(given);
        EXPECT_EQ(taken.GetImpRaw()->RefCount(), before) << "the reference moved, none was added";
      }
    }
  }
  // The check-in of a write handle answers the one shared descriptor.
  EXPECT_EQ(TDWQueueRefnum(element).CheckIn(), queue);
  EXPECT_EQ(TDWFIFORefnum(element).CheckIn(), fifo);
}

// A cluster no other test makes, so its refnums' first check-in misses.
TDR FreshElement() {
  // The static counter names each cluster uniquely, the first 'fresh element 1', so the dictionary
  // cannot already hold it.
  static int made = 0;
  std::string name = "fresh element " + std::to_string(++made);
  TDWCluster c(reinterpret_cast<unsigned char const *>(name.c_str()));
  c << GetiL() << GetfD();
  return c.CheckIn();
}

// The container kinds made both ways: by the handles' constructors and
// check-in, and by a plain imp with an OMId of its own checked in by the
// descriptor's general check-in.
struct ContainerKind {
  char const *what;
  // handle builds a writable refnum through the kind's constructor; readHandle the read form from
  // the same element and name; plainImp the bare imp, which may be null since it uses nothrow new;
  // handleCheckIn checks in through the kind's own handle rather than the general TDW check-in.
  std::function<TDW(TD const &element, unsigned char const *name)> handle;
  std::function<TDR(TD const &element, unsigned char const *name)> readHandle;
  std::function<TDImpPtr(TDImpPtr const &element, TDNameImpPtr const &name)> plainImp;
  std::function<TDR(TDW const &)> handleCheckIn;
};

// Stamps the four builders for one container kind N by token pasting on its class names.
#define CONTAINER_KIND(N)                                                                                      \
  ContainerKind {                                                                                              \
    #N, [](TD const &e, unsigned char const *n) { return TDW(TDW##N##Refnum(e, n)); },                         \
        [](TD const &e, unsigned char const *n) { return TDR(TDR##N##Refnum(TDR(e.GetImp(), 1), n)); },        \
        [](TDImpPtr const &e, TDNameImpPtr const &n) { return TDImpPtr(new (std::nothrow) TD##N##RefnumImp(e, n)); }, \
        [](TDW const &w) { return TDR(TDW##N##Refnum(w.GetImp(), 1).CheckIn()); }                              \
  }

// The six container kinds that both container tests below loop over.
std::vector<ContainerKind> ContainerKinds() {
  return {CONTAINER_KIND(DataLog), CONTAINER_KIND(Notifier), CONTAINER_KIND(Queue),
          CONTAINER_KIND(UserEvent), CONTAINER_KIND(FIFO), CONTAINER_KIND(DataValue)};
}

TDNameImpPtr NameImp(unsigned char const *name) {
  // No name gives an empty pointer; otherwise the length comes from strlen, so the name must be
  // NUL-terminated.
  if (!name) return TDNameImpPtr();
  return TDNameImpPtr(new TDNameImp(name, static_cast<uint32_t>(std::strlen(reinterpret_cast<char const *>(name)))));
}

// What a refnum shows of itself: the words and bytes a caller can see.
struct Seen {
  uint32_t flags;
  int32_t hash;
  uint16_t omidKind;
  int32_t omidReadOnly;
  uint32_t omidFlags;
  TDImp const *element;
  // The record saved at the host version, so equal Seen values also mean an equal saved form.
  Bytes bytes;
  bool operator==(Seen const &) const = default;
};

Seen SeenOf(TD const &td) {
  // Both casts assume a container refnum holding a container OMId, and SeenOf is only called on
  // those kinds.
  TDRefnumImp const *imp = static_cast<TDRefnumImp const *>(td.GetImpRaw());
  TDOMIdImp const *omid = imp->GetOMIdRaw();
  auto const *container = static_cast<TDContainerOMIdBaseImp const *>(omid);
  return {imp->GetFlags(), imp->GetHashValue(), omid->GetObjectType(), omid->IsReadOnlyOMId(), omid->GetFlags(),
          container->GetSubTDNoCopy().get(), SaveRecords(TDR(td.GetImp(), 1), kHostVersion)};
}

// A writable refnum made in one block with its OMId, and its check-in
// that makes the shared copy without an OMId of its own, answer exactly
// what the plain imp and the general check-in answer: the same shared
// descriptor on hits and misses in either order, and shared copies and
// writable refnums alike in every word and byte.
TEST(ContainerRefnums, TheOneBlockWayAndTheGeneralWayAnswerAlike) {
  HostManagersScope hosts;
  unsigned char const *const names[] = {nullptr, reinterpret_cast<unsigned char const *>("named")};
  for (ContainerKind const &kind : ContainerKinds()) {
    for (unsigned char const *name : names) {
      for (bool oneBlockFirst : {true, false}) {
        SCOPED_TRACE(std::string(kind.what) + (name ? " named" : "") + (oneBlockFirst ? ", one block first" : ", plain first"));
        // Collected first so the entry counts below start from what is still alive.
        GarbageCollectDictionaries();
        TDR element = FreshElement();
        TDW oneBlock = kind.handle(element, name);
        TDW plain(kind.plainImp(element.GetImp(), NameImp(name)), 1);
        ASSERT_FALSE(oneBlock.IsNull());
        ASSERT_FALSE(plain.IsNull());
        // Before any check-in the two ways already agree in every visible field and under
        // IsSameAs.
        EXPECT_EQ(SeenOf(oneBlock), SeenOf(plain));
        EXPECT_TRUE(oneBlock.GetImpRaw()->IsSameAs(*plain.GetImpRaw()));

        // Whichever check-in runs first adds exactly one entry; every other way, the read handle
        // included, finds that entry.
        int32_t entries = GTDDictionary().NumEntries();
        TDR missed = oneBlockFirst ? kind.handleCheckIn(oneBlock) : plain.CheckIn();
        EXPECT_EQ(GTDDictionary().NumEntries(), entries + 1) << "the first check-in stores a copy";
        ASSERT_FALSE(missed.IsNull());
        EXPECT_EQ(oneBlockFirst ? plain.CheckIn() : kind.handleCheckIn(oneBlock), missed);
        EXPECT_EQ(kind.handleCheckIn(plain), missed);
        EXPECT_EQ(oneBlock.CheckIn(), missed);
        EXPECT_EQ(kind.readHandle(element, name), missed);
        EXPECT_EQ(GTDDictionary().NumEntries(), entries + 1);
        EXPECT_EQ(missed.GetImpRaw()->IsReadOnlyTD(), 1);
        // Kept to compare with the copy the other way stores later.
        Seen stored = SeenOf(missed);

        // The copy the other way stores, once the first copy has gone.
        missed = TDR();
        // With the only outside reference dropped, collecting removes the entry, so the next
        // check-in misses and stores anew.
        GarbageCollectDictionaries();
        ASSERT_EQ(GTDDictionary().NumEntries(), entries);
        TDR again = oneBlockFirst ? plain.CheckIn() : kind.handleCheckIn(oneBlock);
        EXPECT_EQ(GTDDictionary().NumEntries(), entries + 1);
        EXPECT_EQ(SeenOf(again), stored);
      }
    }
  }
}

// What a container refnum's check-in leaves: its answer as a caller sees
// it (but for which element object it holds), whether its OMId and element
// are the ones the dictionaries hold, and the entries it added to each.
struct CheckInTrace {
  Seen answer;
  bool omidHeld;
  bool elementHeld;
  int32_t typeEntries;
  int32_t omidEntries;
  bool operator==(CheckInTrace const &) const = default;
};

// A miss whose element the type dictionary holds (or that has none) stores
// a shared copy made in one block with its OMId, the OMId stored by one
// find-or-insert; it stores and answers what the general check-in does,
// whether an equal OMId is stored already or not, and lets both go again
// whichever dictionary is collected first. Elements the type dictionary
// does not hold, or no longer notes, take the general way either way.
TEST(ContainerRefnums, AShareMadeWithItsOMIdIsWhatTheGeneralCheckInStores) {
  HostManagersScope hosts;
  struct Row {
    char const *what;
    std::function<TD()> element;
    bool omidStoredBefore;
  } const rows[] = {
      {"a held element", [] { return TD(FreshElement().GetImp(), 1); }, false},
      {"a held element whose OMId is stored", [] { return TD(FreshElement().GetImp(), 1); }, true},
      {"no element", [] { return TD(); }, false},
      {"no element, its OMId stored", [] { return TD(); }, true},
      {"a writable element",
       [] {
         TDWCluster c(U("writable element"));
         c << GetiL() << GetfD();
         return TD(c.GetImp(), 1);
       },
       false},
      {"a held element whose note has gone",
       [] {
         TDR held = FreshElement();
         held.GetImpRaw()->InvalidateHash();
         return TD(held.GetImp(), 1);
       },
       false},
  };
  // Watched alongside the type dictionary to see what each check-in stores in both.
  OMIdDictionary &omids = TheOMIdDictionary();
  for (ContainerKind const &kind : ContainerKinds()) {
    for (Row const &row : rows) {
      for (bool typesFirst : {true, false}) {
        SCOPED_TRACE(std::string(kind.what) + ", " + row.what + (typesFirst ? ", types collected first" : ", OMIds collected first"));
        GarbageCollectDictionaries();
        TD element = row.element();
        // The OMId stored beforehand comes from a named read handle; the unnamed check-ins later
        // must find that same OMId, as the check inside the loop shows.
        TDR before = row.omidStoredBefore ? kind.readHandle(element, U("stored before")) : TDR();
        // Slot 0 holds the one-block trace and slot 1 the general one; they must match.
        std::optional<CheckInTrace> traces[2];
        for (bool oneBlock : {true, false}) {
          int32_t types = GTDDictionary().NumEntries();
          int32_t omidEntries = omids.NumEntries();
          TDR shared = oneBlock ? kind.handleCheckIn(kind.handle(element, nullptr))
                                : TDW(kind.plainImp(element.GetImp(), TDNameImpPtr()), 1).CheckIn();
          ASSERT_FALSE(shared.IsNull());
          EXPECT_TRUE(shared.GetImpRaw()->NotedAsStored()) << "the type dictionary notes the copy it stores";
          Seen seen = SeenOf(shared);
          // The element pointer is set aside and blanked in the trace; only whether the dictionary
          // holds it is compared.
          TDImp const *held = seen.element;
          seen.element = nullptr;
          TDOMIdImp const *omid = static_cast<TDRefnumImp const *>(shared.GetImpRaw())->GetOMIdRaw();
          // omidHeld: the stored OMId is the dictionary's own object; elementHeld: there is no
          // element, or the type dictionary's entry is this very element object.
          traces[oneBlock ? 0 : 1] = CheckInTrace{seen, omids.LockedFind(*omid).get() == omid,
                                                  !held || GTDDictionary().LockedFind(*held).get() == held,
                                                  GTDDictionary().NumEntries() - types, omids.NumEntries() - omidEntries};
          EXPECT_EQ(oneBlock ? TDW(kind.plainImp(element.GetImp(), TDNameImpPtr()), 1).CheckIn()
                             : kind.handleCheckIn(kind.handle(element, nullptr)),
                    shared)
              << "the other way finds the stored copy";
          if (row.omidStoredBefore) {
            EXPECT_EQ(omid, static_cast<TDRefnumImp const *>(before.GetImpRaw())->GetOMIdRaw());
          }

          // Three rounds of collection in the row's order; afterwards both counts must be back
          // where they were before this check-in.
          shared = TDR();
          for (int round = 0; round < 3; ++round) {
            if (typesFirst) GTDDictionary().GarbageCollect();
            omids.GarbageCollect();
            if (!typesFirst) GTDDictionary().GarbageCollect();
          }
          EXPECT_EQ(GTDDictionary().NumEntries(), types) << "everything the check-in stored has gone";
          EXPECT_EQ(omids.NumEntries(), omidEntries);
        }
        EXPECT_EQ(traces[0], traces[1]);
      }
    }
  }
}

// A refnum made in one block with its OMId lets each part go on its own:
// the OMId taken from it outlives it, an OMId replaced goes before it, and
// either may go first.
TEST(ContainerRefnums, AnOMIdMadeWithItsRefnumLivesAndGoesOnItsOwn) {
  TDR element = Cluster2();
  TDR other = FreshElement();
  // The OMId the read queue holds, the one any equal OMId checks in to.
  TDRContainerOMId shared = TDRQueueRefnum(element).GetOMId();
  struct Row {
    char const *what;
    std::function<void(TDWQueueRefnum &, TDWContainerOMId &)> steps;
  } const rows[] = {
      {"the OMId is taken and the refnum goes first",
       [](TDWQueueRefnum &w, TDWContainerOMId &o) {
         o = w.GetOMId();
         w = TDWQueueRefnum(TDImpPtr(), 1);
       }},
      {"the OMId is taken and let go again", [](TDWQueueRefnum &w, TDWContainerOMId &o) {
         o = w.GetOMId();
         o = TDWContainerOMId();
       }},
      {"the OMId is replaced", [&other](TDWQueueRefnum &w, TDWContainerOMId &) {
         EXPECT_EQ(TDWRefnum(w.GetImp(), 1).SetOMId(TDWContainerOMId(18, other)), 0);
       }},
      {"the OMId is taken, replaced and put back", [&other](TDWQueueRefnum &w, TDWContainerOMId &o) {
         o = w.GetOMId();
         EXPECT_EQ(TDWRefnum(w.GetImp(), 1).SetOMId(TDWContainerOMId(18, other)), 0);
         EXPECT_EQ(TDWRefnum(w.GetImp(), 1).SetOMId(o), 0);
         o = TDWContainerOMId();
       }},
      {"the OMId is taken and the refnum is replaced", [](TDWQueueRefnum &w, TDWContainerOMId &o) {
         o = w.GetOMId();
         w = TDWQueueRefnum(GetfD());
       }},
  };
  for (Row const &row : rows) {
    SCOPED_TRACE(row.what);
    // Each row starts with a fresh writable queue; own remembers its OMId object before the steps
    // run.
    TDWQueueRefnum w(element);
    TDWContainerOMId o;
    TDOMIdImp const *own = w.GetOMId().GetImpRaw();
    row.steps(w, o);
    if (!o.IsNullOMId()) {
      EXPECT_EQ(o.GetImpRaw(), own);
      // Two references while the refnum still holds this OMId, one once the refnum has gone or
      // holds another.
      EXPECT_EQ(o.GetImpRaw()->RefCount(), w.IsNull() || w.GetOMId().GetImpRaw() != own ? 1 : 2);
      EXPECT_EQ(o.GetObjectType(), 18);
      // Checking the taken OMId in finds the shared one, whose element is still the original.
      EXPECT_EQ(o.CheckIn().GetImpRaw(), shared.GetImpRaw());
      EXPECT_EQ(TDRContainerOMIdBase(o.CheckIn().OMIdGetImpForInternalUseOnly()).GetSubTD(), element);
    }
    if (!w.IsNull()) {
      TDRContainerOMId back = w.GetOMId().CheckIn();
      // Whatever the steps left in w, its check-in equals a read queue of its own OMId's element.
      EXPECT_EQ(w.CheckIn(), TDRQueueRefnum(TDRContainerOMIdBase(back.OMIdGetImpForInternalUseOnly()).GetSubTD()));
    }
  }
}

#if defined(__SANITIZE_ADDRESS__)
// The part that has gone stays poisoned while the other keeps the block,
// so a stale pointer to it is still caught.
TEST(ContainerRefnumsDeathTest, APartGoneBeforeTheOtherStaysPoisoned) {
  TDR element = Cluster2();
  // The refnum goes while its OMId is still held; reading its flags through the stale pointer must
  // die under AddressSanitizer.
  EXPECT_DEATH(
      {
        TDWQueueRefnum w(element);
        TDWContainerOMId o = w.GetOMId();
        TDImp const *stale = w.GetImpRaw();
        w = TDWQueueRefnum(TDImpPtr(), 1);
        std::printf("%u\n", stale->GetFlags());
      },
      "use-after-poison");
  // The reverse: replacing the OMId lets the old one go while the refnum lives, and reading the
  // old OMId dies the same way.
  EXPECT_DEATH(
      {
        TDWQueueRefnum w(element);
        TDOMIdImp const *stale = w.GetOMId().GetImpRaw();
        // Replacing an OMId of the kind succeeds; the death below is the point.
        (void)TDWRefnum(w.GetImp(), 1).SetOMId(TDWContainerOMId(18, GetfD()));
        std::printf("%u\n", stale->GetFlags());
      },
      "use-after-poison");
}
#endif

TEST(ContainerRefnums, AnElementIsSavedOnceBeforeItsRefnums) {
  TDR element = Cluster2();
  TDWCluster outer(nullptr);
  // The same element under two refnums.
  outer << TDRQueueRefnum(element) << TDRNotifierRefnum(element);
  TDR td = outer.CheckIn();
  MgErr err = -1;
  int32_t records = 0;
  Bytes bytes = SaveRecords(td, kHostVersion, &err, &records);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(records, 6) << "Int32, Float64, the cluster, the queue, the notifier, the outer cluster";
  EXPECT_EQ(CountedSize(td, kHostVersion), static_cast<int32_t>(bytes.size()));
  // Read back from the records, the whole outer cluster equals the original.
  EXPECT_EQ(LoadRecords(bytes, kHostVersion, records), td);
}

// Where Probe writes the refnum it was handed; null means nothing is recorded.
TDR *gProbeSeen = nullptr;
// Host probe: writes the five bytes of "probe" with no terminator and answers 7, the result the
// test looks for.
int32_t Probe(TDRContainerRefnum const &refnum, VXContext const *, unsigned char const *, unsigned char *destination) {
  if (gProbeSeen) *gProbeSeen = refnum;
  std::memcpy(destination, "probe", 5);
  return 7;
}

TEST(ContainerRefnums, NotifierAndQueueDataRenderThroughTheHostsProbe) {
  // Type code 0x30 marked string-only: the destination that sends a notifier or queue datum to the
  // probe when flag 4 is set.
  TDImpPtr text(new CodeOnlyImp(0x30, 1));
  TDR notifier = TDRNotifierRefnum(GetiL()), dataLog = TDRDataLogRefnum(GetiL());
  uint32_t datum = 3;
  unsigned char out[8] = {};
  // No probe function installed: an answer, not a call through null.
  DebugCapture capture;
  // With no probe installed the conversion answers 42 and reports once at level 3.
  EXPECT_EQ(notifier.GetImpRaw()->CopyDataConvertCore(text.get(), &datum, out, 4), 42);
  EXPECT_EQ(capture.Texts(3).size(), 1u);

  TDR seen;
  gProbeSeen = &seen;
  SetCopyDSMechToStringForProbeFunc(&Probe);
  EXPECT_EQ(notifier.GetImpRaw()->CopyDataConvertCore(text.get(), &datum, out, 4), 7);
  EXPECT_EQ(seen, notifier);
  EXPECT_EQ(std::memcmp(out, "probe", 5), 0);
  EXPECT_EQ(TDRQueueRefnum(GetiL()).GetImpRaw()->CopyDataConvertCore(text.get(), &datum, out, 4), 7);
  seen = TDR();
  // Flag 4 clear, or another kind: the common conversion, which refuses text.
  EXPECT_EQ(notifier.GetImpRaw()->CopyDataConvertCore(text.get(), &datum, out, 0), 1);
  EXPECT_EQ(dataLog.GetImpRaw()->CopyDataConvertCore(text.get(), &datum, out, 4), 1);
  EXPECT_TRUE(seen.IsNull());
  SetCopyDSMechToStringForProbeFunc(nullptr);
  gProbeSeen = nullptr;
}

// ---- data value references --------------------------------------------------------------------

TEST(DataValueRefnums, TheExternalFlag) {
  TDWDataValueRefnum plain(GetiL()), external(GetiL());
  SetIsExternal(external, true);
  // The external flag adds exactly 1 to the hash.
  EXPECT_EQ(external.GetImpRaw()->GetHashValue(), plain.GetImpRaw()->GetHashValue() + 1);
  TDR p = plain.CheckIn(), e = external.CheckIn();
  EXPECT_NE(p, e);
  EXPECT_TRUE(IsExternal(TDRContainerRefnum(e.GetImp(), 1)));
  EXPECT_FALSE(IsExternal(TDRContainerRefnum(p.GetImp(), 1)));
  // The external one sorts after the plain one, and comparing them sets the 0x100 bit; a plain
  // data value against a queue sets it as well.
  EXPECT_GT(e.CompareForSorting(p), 0) << "external after";
  EXPECT_NE(e.CmpTD(p, 0) & 0x100, 0);
  EXPECT_NE(p.GetImpRaw()->CmpTD(TDRQueueRefnum(GetiL()).GetImpRaw(), 0, 0) & 0x100, 0);
  EXPECT_TRUE(IsExternal(TDRDataValueRefnum(e.GetImp(), 1).CheckOut())) << "copies keep the flag";

  // A stored byte other than 1 is not external.
  TDR stored = LoadRecords(FromHex("0009 0070 0020 0000 02"), kHostVersion, 1);
  ASSERT_FALSE(stored.IsNull());
  EXPECT_FALSE(IsExternal(TDRContainerRefnum(stored.GetImp(), 1)));
  EXPECT_EQ(stored, TDRDataValueRefnum());

  // SetIsExternal on a null handle does nothing, and IsExternal answers false.
  TDWDataValueRefnum null(TDImpPtr(), 1);
  SetIsExternal(null, true);
  EXPECT_FALSE(IsExternal(null));

  DebugCapture capture;
  e.GetImpRaw()->PrintDebugStr(nullptr);
  ASSERT_FALSE(capture.Texts(0).empty());
  EXPECT_EQ(capture.Texts(0)[0], "\ttype = External Data Value refnum");
}

TEST(DataValueRefnums, TheSharedFloat64Reference) {
  // GetDataValRefTD returns the same object on every call: a GetfD data value reference under the
  // name shown.
  TDRDataValueRefnum const &a = GetDataValRefTD();
  EXPECT_EQ(&a, &GetDataValRefTD());
  EXPECT_EQ(TDRContainerRefnum(a.GetImp(), 1).GetSubTD(), GetfD());
  std::string name;
  EXPECT_EQ(a.GetName(&name), 0);
  EXPECT_EQ(name, "Data Value Refnum");
  EXPECT_EQ(a, TDRDataValueRefnum(GetfD(), reinterpret_cast<unsigned char const *>("Data Value Refnum")));
}

// ---- VX object refnums ------------------------------------------------------------------------

TEST(VXObjRefnums, ConstructorsAndQueries) {
  HostManagersScope hosts;
  // The default class is 3; a void element and an empty name are the same as passing none, while a
  // real element makes a different refnum.
  EXPECT_EQ(TDRVXObjRefnum(), TDRVXObjRefnum(3));
  EXPECT_EQ(TDRVXObjRefnum(5, GetVoidTD(), reinterpret_cast<unsigned char const *>("")), TDRVXObjRefnum(5));
  EXPECT_NE(TDRVXObjRefnum(5, GetiL(), nullptr), TDRVXObjRefnum(5));
  // 0x4000 is the first class counted as BD, 0x3FFF is not.
  TDRVXObjRefnum bd(0x4000), below(0x3FFF);
  EXPECT_EQ(bd.GetClassID(), 0x4000);
  EXPECT_EQ(bd.IsVXObjBDClass(), 1);
  EXPECT_EQ(below.IsVXObjBDClass(), 0);
  // A null handle reports class 0 and still gives a non-null OMId handle.
  TDRVXObjRefnum null(TDImpPtr(), 1);
  EXPECT_EQ(null.GetClassID(), 0);
  EXPECT_EQ(null.GetOMId().GetClassID(), 0);
  EXPECT_FALSE(null.GetOMId().IsNullOMId());
  EXPECT_EQ(TDRVXObjRefnum(2).GetOMId().GetClassID(), 2);
  TDWVXObjRefnum named(6, GetiL(), reinterpret_cast<unsigned char const *>("c"));
  EXPECT_EQ(named.HasName(), 1);
  EXPECT_EQ(named.CheckIn(), TDRVXObjRefnum(6, GetiL(), reinterpret_cast<unsigned char const *>("c")));

  // Class 6 with an element answers the control queries; classes 91, 1, 73 and 104 each answer the
  // query paired with them here.
  auto *imp = static_cast<TDVXObjRefnumImp const *>(TDRVXObjRefnum(6, GetiL(), nullptr).GetImpRaw());
  EXPECT_EQ(imp->IsVXObjRef(), 1);
  EXPECT_EQ(imp->IsVXObjControlRef(), 1);
  EXPECT_EQ(imp->IsVXObjStrictControlRef(), 1);
  EXPECT_EQ(imp->IsVXObjVIRef(), 0);
  EXPECT_EQ(static_cast<TDVXObjRefnumImp const *>(TDRVXObjRefnum(91).GetImpRaw())->IsVXObjVXTargetRef(), 1);
  EXPECT_EQ(TDRVXObjRefnum(1).IsVXObjAppRef(), 1);
  EXPECT_EQ(TDRVXObjRefnum(73).IsVXObjProjectRef(), 1);
  EXPECT_EQ(TDRVXObjRefnum(104).IsVXObjSceneRef(), 1);
}

// ---- callback, event-registration and automation refnums ------------------------------------

TEST(OMIdRefnums, DefaultsNamesAndOMIds) {
  // Default automation refnums are equal, not static and hold no GUIDs; given a class and a
  // library they hold two and are static.
  TDRAutoRefnum a1, a2;
  EXPECT_EQ(a1, a2);
  EXPECT_EQ(a1.IsStaticType(), 0);
  EXPECT_EQ(a1.GetOMId().GetNumGUIDs(), 0);
  MGClassID cls, lib;
  cls.Data1 = 1;
  lib.Data1 = 2;
  TDRAutoRefnum typed(1, cls, NullAutoGUID(), lib, 1, 0, nullptr);
  EXPECT_EQ(typed.HasName(), 0);
  EXPECT_EQ(typed.GetOMId().GetNumGUIDs(), 2);
  EXPECT_EQ(typed.IsStaticType(), 1);
  // An empty name counts as a name for automation and writable event-registration refnums, while
  // the read event-registration form treats it like no name.
  EXPECT_EQ(TDRAutoRefnum(1, cls, NullAutoGUID(), lib, 1, 0, reinterpret_cast<unsigned char const *>("")).HasName(), 1);

  EXPECT_EQ(TDREventRegRefnum(reinterpret_cast<unsigned char const *>("")), TDREventRegRefnum(nullptr));
  unsigned char empty[] = "";
  EXPECT_EQ(TDWEventRegRefnum(empty).HasName(), 1);

  TDRCallbackRefnum callback;
  EXPECT_EQ(callback.GetOMId().GetObjectType(), 27);
  EXPECT_STREQ(reinterpret_cast<char const *>(callback.GetOMId().GetOMIdClassName()), "Event Callback");
  // A null callback handle gives an OMId handle of object type 0, not a null OMId, unlike
  // automation and event registration.
  TDRCallbackRefnum nullCallback(TDImpPtr(), 1);
  EXPECT_FALSE(nullCallback.GetOMId().IsNullOMId());
  EXPECT_EQ(nullCallback.GetOMId().GetObjectType(), 0);
  EXPECT_TRUE(TDRAutoRefnum(TDImpPtr(), 1).GetOMId().IsNullOMId());
  EXPECT_TRUE(TDREventRegRefnum(TDImpPtr(), 1).GetOMId().IsNullOMId());
  EXPECT_TRUE(TDRAutoRefnum(callback.GetImp(), 1).IsNull());
  // The factory of kind 7 takes whatever OMId it is given.
  TDImpPtr odd = GetRefnumFactory(7)->NewEmptyRefnumImp(TDRBasicOMId(static_cast<uint16_t>(5)).OMIdGetImpForInternalUseOnly(), nullptr);
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->IsAutoRef(), 1);
  EXPECT_EQ(static_cast<TDRefnumImp *>(odd.get())->GetRefnumKind(), 5);
}

TEST(OMIdRefnums, SameKindComparison) {
  TDR callback = TDRCallbackRefnum();
  TDWCallbackRefnum other;
  // Only the class name differs: 64, hidden by flag 0x40000000.
  EXPECT_EQ(other.GetOMId().SetOMIdClassName(reinterpret_cast<unsigned char const *>("Other")), mgNoErr);
  TDR otherCallback = other.CheckIn();
  EXPECT_EQ(callback.GetImpRaw()->CmpTD(otherCallback.GetImpRaw(), 0, 0), 64);
  EXPECT_EQ(callback.GetImpRaw()->CmpTD(otherCallback.GetImpRaw(), 0x40000000, 0), 0);
  // An automation imp built with no OMId, against a default one, gives 0x100 even with 0x40000000
  // set.
  TDWAutoRefnum empty(TDImpPtr(new TDAutoRefnumImp(TDOMIdImpPtr(), TDNameImpPtr(), TDTypedefImpPtr())), 1);
  auto *withoutOMId = static_cast<TDRefnumImp const *>(empty.GetImpRaw());
  EXPECT_EQ(withoutOMId->CmpRefnumTD(TDRAutoRefnum().GetImpRaw(), 0x40000000), 0x100) << "a missing OMId first";

  // Event registrations that differ in element info give 0x40, also hidden by 0x40000000.
  TDWEventRegRefnum w1, w2;
  EXPECT_EQ(w1.GetOMId().AppendEltInfo(TDWEventRegOMIdInfo(0, 1, GetiL().CheckOut())), mgNoErr);
  EXPECT_EQ(w2.GetOMId().AppendEltInfo(TDWEventRegOMIdInfo(0, 2, GetiL().CheckOut())), mgNoErr);
  TDR e1 = w1.CheckIn(), e2 = w2.CheckIn();
  EXPECT_EQ(e1.GetImpRaw()->CmpTD(e2.GetImpRaw(), 0, 0), 0x40);
  EXPECT_EQ(e1.GetImpRaw()->CmpTD(e2.GetImpRaw(), 0x40000000, 0), 0);

  TDR auto1 = TDRAutoRefnum();
  MGClassID cls;
  cls.Data1 = 7;
  TDR auto2 = TDRAutoRefnum(0, cls, NullAutoGUID(), cls, 1, 0, nullptr);
  // This test has no HostManagersScope.
  EXPECT_EQ(auto1.GetImpRaw()->CmpTD(auto2.GetImpRaw(), 0, 0), 64) << "no automation manager";
}

// A walk over a refnum reaches the descriptors its OMId holds.
TDTraverseValue CollectCodes(TDImpPtr const &td, void *data) {
  // Records each visited imp's type code and keeps walking.
  static_cast<std::vector<int> *>(data)->push_back(td->GetTypeCode());
  return kTraverseContinue;
}

TEST(RefnumWalk, ReachesTheElementThroughTheOMId) {
  struct Row {
    char const *what;
    TDR td;
    std::vector<int> codes;
  };
  HostManagersScope hosts;
  // The refnum's own code comes first, then what its OMId holds: a queue's element, or a VX
  // object's cluster followed by its two members; a TCP refnum holds nothing to visit.
  Row const rows[] = {
      {"queue of Int32", TDRQueueRefnum(GetiL()), {0x70, 0x03}},
      {"queue without element", TDRQueueRefnum(), {0x70}},
      {"VX object with a cluster", TDRVXObjRefnum(5, Cluster2(), nullptr), {0x70, 0x50, 0x03, 0x0A}},
      {"TCP connection", TDRTCPNetConnRefnum(), {0x70}},
  };
  for (Row const &row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<int> codes;
    row.td.GetImpRaw()->TraverseTD(&CollectCodes, &codes, nullptr, nullptr);
    EXPECT_EQ(codes, row.codes);
  }
}

}  // namespace

#ifdef SUITE_TEST_SEAMS
namespace {

// Whichever imp allocation fails, a refnum is either whole (its OMId of the
// right kind) or the null TD; nothing half-made is shared or leaks.
TEST(RefnumAllocation, AFailedImpGivesTheNullTD) {
  // kind is the refnum kind a whole result must report.
  struct Row {
    char const *what;
    std::function<TDR()> make;
    RefnumKind kind;
  } const rows[] = {
      {"TCP", [] { return TDR(TDRTCPNetConnRefnum()); }, 5},
      {"queue", [] { return TDR(TDRQueueRefnum(GetiL())); }, 18},
      {"writable queue checked in", [] { return TDR(TDWQueueRefnum(GetiL()).CheckIn()); }, 18},
      {"VX object", [] { return TDR(TDRVXObjRefnum(2)); }, 8},
  };
  for (Row const &row : rows) {
    for (unsigned n = 1; n <= 6; ++n) {
      SCOPED_TRACE(std::string(row.what) + " failing allocation " + std::to_string(n));
      // Fails the nth tracked allocation, n from 1 to 6, and is cleared straight after make so the
      // checks and the comparison build allocate normally.
      TrackedMallocFailNth(n);
      TDR td = row.make();
      TrackedMallocFailNth(0);
      if (td.IsNull()) continue;
      TDRRefnum refnum(td.GetImp(), 1);
      ASSERT_FALSE(refnum.IsNull());
      EXPECT_EQ(refnum.GetRefnumKind(), row.kind);
      // A non-null result must equal one made with no failure.
      EXPECT_EQ(td, row.make()) << "the shared descriptor is the whole one";
    }
  }
  // Reading: a record whose imps cannot be made fails with an error, never
  // with a refnum missing its OMId.
  HostManagersScope hosts;
  // The same failures during reading must give either an error with a null result or the original.
  for (TDR original : {TDR(TDRTCPNetConnRefnum()), TDR(TDRQueueRefnum(GetiL())), TDR(TDRVXObjRefnum(2))}) {
    int32_t records = 0;
    MgErr saved = 1;
    Bytes bytes = SaveRecords(original, kHostVersion, &saved, &records);
    ASSERT_EQ(saved, 0);
    ASSERT_GT(records, 0);
    for (unsigned n = 1; n <= 6; ++n) {
      SCOPED_TRACE("failing allocation " + std::to_string(n));
      int32_t error = 0;
      TrackedMallocFailNth(n);
      TDR back = LoadRecords(bytes, kHostVersion, records, nullptr, &error);
      TrackedMallocFailNth(0);
      if (back.IsNull()) {
        EXPECT_NE(error, 0);
      } else {
        EXPECT_EQ(back, original);
      }
    }
  }
}

}  // namespace
#endif
