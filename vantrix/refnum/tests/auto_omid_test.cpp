// Automation object ids: GUID entries and versions byte by byte, reading
// back, sharing, order and the class comparison through the host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fundo/VXGuid.h"
#include "testing/support/DebugCapture.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/refnum/TDAutoOMId.h"
#include "vantrix/refnum/TDIOOMId.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/StreamBytes.h"

namespace {

using vantrix_test::Bytes;
using vantrix_test::FromHex;
using vantrix_test::kHostVersion;

// Builds a test class id in which only Data1 and the last Data4 byte vary. The loop fills Data4
// with 0x10 to 0x17 before `last` overwrites index 7. So Guid(0xA) and Guid(0xB) differ in Data1
// alone, and two calls differ only where d1 or last differ.
MGClassID Guid(uint32_t d1, uint8_t last = 0) {
  MGClassID g;
  g.Data1 = d1;
  g.Data2 = 0x0102;
  g.Data3 = 0x0304;
  for (uint8_t i = 0; i < 8; ++i) g.Data4[i] = static_cast<uint8_t>(0x10 + i);
  g.Data4[7] = last;
  return g;
}

// Sizes and then flattens the OMId's parts through one writer at the host version. This lets the
// sized count be checked against the bytes flattening actually produces. The writer lives in the
// inner scope, so it is gone before TakeBytes reads the buffer.
Bytes Parts(TDOMIdImp const &omid, MgErr *error, int32_t *counted) {
  HandleOutputBuf buf;
  {
    TDDataWriter w(&buf, kHostVersion, BigEndianizer(), kVXDataWriterOptionsNone);
    *counted = 0;
    MgErr sized = omid.GetFlatSizeForSaving(counted, &w);
    *error = omid.FlattenOMIdPartsForSaving(&w);
    // Sizing refuses what flattening refuses.
    EXPECT_EQ(sized, *error);
  }
  return vantrix_test::TakeBytes(buf);
}

// Reads one element OMId back with the same host version and byte order that Parts writes with. A
// stream the reader refuses gives a null pointer, which the last check of the first test relies
// on.
TDOMIdImpPtr Read(Bytes const &bytes) {
  MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
  TDDataReader r(&in, kHostVersion, BigEndianizer(), kReaderOptionsNone);
  return ConstructEltOMId(&r);
}

// An automation manager whose AutoTypesDiffer returns whatever the test stores in answer, so one
// test can flip the host's verdict between calls.
class Differ : public IAutomationManagerForVantrix {
 public:
  int32_t answer = 0;
  int32_t AutoTypesDiffer(TDROMId const &, TDROMId const &) override { return answer; }
};

// The first two rows save the same bytes, so major and minor versions are not part of a dynamic
// type's saved form. A dynamic OMId read back reports -1 for both versions.
TEST(AutoOMIdRecords, GUIDEntriesInKeyOrderAndVersionsOfStaticTypes) {
  TDWAutoOMId dynamic;
  TDWAutoOMId versions;
  EXPECT_EQ(versions.SetMajorVersion(3), mgNoErr);
  EXPECT_EQ(versions.SetMinorVersion(2), mgNoErr);
  // Built from two non-null GUIDs and one null GUID. GetNumGUIDs counts 2, so the null GUID is
  // left out of the OMId's entries.
  TDRAutoOMId typed(TDOMIdImpPtr(new TDAutoOMIdImp(1, Guid(0xA), NullAutoGUID(), Guid(0xB), 1, 0)));
  EXPECT_EQ(typed.GetNumGUIDs(), 2);
  EXPECT_EQ(typed.HasGUID(2), 0);
  EXPECT_EQ(CmpGUIDs(typed.GetCoClassGUID(), NullAutoGUID()), 0);
  struct Row {
    char const *what;
    TDOMIdImp const *omid;
    char const *hex;
  } const rows[] = {
      {"dynamic, no GUIDs", dynamic.GetImpRaw(), "0007 00 00"},
      {"dynamic with versions", versions.GetImpRaw(), "0007 00 00"},
      {"static", typed.GetImpRaw(),
       "0007 01 02 00000001 0000000B 0102 0304 1011121314151600 00000004 0000000A 0102 0304 1011121314151600 "
       "00000001 00000000"},
  };
  // Each row is saved, its sized count is matched against its byte count, and it is read back and
  // compared by GUID count. The const_cast only lets the row's OMId be wrapped in a read handle.
  for (Row const &row : rows) {
    SCOPED_TRACE(row.what);
    MgErr err = -1;
    int32_t counted = 0;
    Bytes bytes = Parts(*row.omid, &err, &counted);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(bytes, FromHex(row.hex));
    EXPECT_EQ(counted, static_cast<int32_t>(bytes.size()));
    TDRAutoOMId back(Read(bytes));
    ASSERT_FALSE(back.IsNullOMId());
    EXPECT_EQ(back.GetNumGUIDs(), TDRAutoOMId(TDOMIdImpPtr(const_cast<TDOMIdImp *>(row.omid))).GetNumGUIDs());
  }
  TDRAutoOMId back(Read(FromHex("0007 00 00")));
  EXPECT_EQ(back.GetMajorVersion(), -1);
  EXPECT_EQ(back.GetMinorVersion(), -1);
  // Reading the static bytes back and checking them in gives the very shared OMId the original
  // checks in to, so the round trip keeps everything the dictionary compares.
  EXPECT_EQ(TDRAutoOMId(Read(FromHex(rows[2].hex))).GetImpRaw()->CheckIn().get(), typed.GetImpRaw()->CheckIn().get());
  // A key other than 1, 2 or 4 fails the read.
  EXPECT_FALSE(Read(FromHex("0007 00 01 00000008 0000000A 0102 0304 1011121314151600")));
}

// SetGUID answers 1 for key 3 and 0 for key 2. Setting key 2 a second time replaces its GUID
// rather than adding one, so one entry remains and it holds Data1 2.
TEST(AutoOMIds, GUIDsSharingOrderAndPrint) {
  TDWAutoOMId w;
  EXPECT_EQ(w.SetGUID(3, Guid(1)), 1);
  EXPECT_EQ(w.SetGUID(2, Guid(1)), 0);
  EXPECT_EQ(w.SetGUID(2, Guid(2)), 0);
  EXPECT_EQ(TDRAutoOMId(w.OMIdGetImpForInternalUseOnly()).GetNumGUIDs(), 1);
  EXPECT_EQ(w.GetGUID(2).Data1, 2u);

  // A key explicitly set to the null GUID makes an OMId differ from one with no key set.
  // Meanwhile, two empty OMIds check in to one shared entry.
  TDWAutoOMId nullCoClass, noCoClass;
  EXPECT_EQ(nullCoClass.SetGUID(2, NullAutoGUID()), mgNoErr);
  EXPECT_FALSE(nullCoClass.GetImpRaw()->IsSameAs(*noCoClass.GetImpRaw()));
  EXPECT_EQ(TDWAutoOMId().CheckIn().GetImpRaw(), TDWAutoOMId().CheckIn().GetImpRaw());

  // These two differ only in the key-4 GUID's Data1, 1 against 2, and sorting the first against
  // the second gives 1.
  TDWAutoOMId one, two;
  EXPECT_EQ(one.SetGUID(4, Guid(1)), mgNoErr);
  EXPECT_EQ(two.SetGUID(4, Guid(2)), mgNoErr);
  EXPECT_EQ(one.GetImpRaw()->CompareForSorting(two.GetImpRaw()), 1);
  EXPECT_EQ(w.SetStaticAutoType(7), mgNoErr);
  EXPECT_EQ(w.IsStaticType(), 1) << "kept as the one byte the saved form holds";

  // An I/O OMId seen through an automation read handle reads as null with -1 versions. A writable
  // automation handle over it refuses SetMajorVersion with 42, while one over a checked-in OMId
  // refuses with 1, so the two refusals are told apart.
  TDRIOOMId io(14, reinterpret_cast<unsigned char const *>("x"));
  TDRAutoOMId notAuto(io.OMIdGetImpForInternalUseOnly());
  EXPECT_TRUE(notAuto.IsNullOMId());
  EXPECT_EQ(notAuto.GetMajorVersion(), -1);
  EXPECT_EQ(TDWAutoOMId(io.OMIdGetImpForInternalUseOnly()).SetMajorVersion(1), 42);
  TDRAutoOMId shared = one.CheckIn();
  EXPECT_EQ(TDWAutoOMId(shared.OMIdGetImpForInternalUseOnly()).SetMajorVersion(1), 1);

  // DebugCapture gathers what PrintDebugStr emits. An empty dynamic OMId prints its type line and
  // both versions as -1.
  DebugCapture capture;
  TDWAutoOMId().GetImpRaw()->PrintDebugStr(reinterpret_cast<unsigned char const *>(""));
  EXPECT_EQ(capture.Texts(0),
            (std::vector<std::string>{"refnum type = dynamic", "major version = -1", "minor version = -1"}));
}

// s1 and s2 share static type 1 and differ only by a key-4 GUID. With no automation manager,
// OMIdCmp reports 64. Once Differ is installed, the result follows its AutoTypesDiffer answer, and
// comparing with the dynamic c gives 2.
TEST(AutoOMIds, ClassComparisonThroughTheAutomationManager) {
  TDWAutoOMId s1, s2, d;
  EXPECT_EQ(s1.SetStaticAutoType(1), mgNoErr);
  EXPECT_EQ(s2.SetStaticAutoType(1), mgNoErr);
  EXPECT_EQ(s2.SetGUID(4, Guid(9)), mgNoErr);
  TDRAutoOMId a = s1.CheckIn(), b = s2.CheckIn(), c = d.CheckIn();
  EXPECT_EQ(a.OMIdCmp(b), 64) << "no automation manager";
  Differ differ;
  SetAutomationManager(&differ);
  EXPECT_EQ(a.OMIdCmp(b), 0);
  EXPECT_EQ(a.OMIdCompare(b, 31), 0);
  differ.answer = 1;
  EXPECT_EQ(a.OMIdCmp(b), 64);
  EXPECT_EQ(a.OMIdCmp(c), 2);
  // Differ lives on this test's stack, so the process-wide manager is reset before the test
  // returns.
  SetAutomationManager(nullptr);
}

// NullAutoGUID and NullVXGuid each hand back a reference to one fixed object, and the two agree
// field by field. A default-constructed MGClassID compares equal to the null GUID.
TEST(AutoOMIds, NullGUIDIsTheCoresAllZeroIdentifier) {
  VXGuidType const &core = NullVXGuid();
  EXPECT_EQ(&core, &NullVXGuid());
  MGClassID const &null = NullAutoGUID();
  EXPECT_EQ(&null, &NullAutoGUID());
  EXPECT_EQ(null.Data1, core.Data1);
  EXPECT_EQ(null.Data2, core.Data2);
  EXPECT_EQ(null.Data3, core.Data3);
  EXPECT_EQ(std::memcmp(null.Data4, core.Data4, sizeof null.Data4), 0);
  MGClassID zero;
  EXPECT_EQ(CmpGUIDs(null, zero), 0);
}

}  // namespace
