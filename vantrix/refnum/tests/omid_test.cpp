// Object ids: the kind table, the kind word and the parts of each family
// byte by byte, sharing through the OMId dictionary, and the comparisons.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testing/support/DebugCapture.h"
#include "vantrix/container/TDFunction.h"
#include "vantrix/descriptor/TypeManager.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/refnum/TDOMId.h"
#include "vantrix/refnum/tests/RefnumHosts.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/StreamBytes.h"

namespace {

using vantrix_test::Bytes;
using vantrix_test::FromHex;
using vantrix_test::HostManagersScope;
using vantrix_test::kHostVersion;

// The parts an OMId writes, after `saved` took the first save-table slots.
Bytes OMIdParts(TDOMIdImp const &omid, uint32_t version, MgErr *error, std::vector<TDR> const &saved = {},
            int32_t *counted = nullptr) {
  // The writer lives in an inner scope, so it is finished with buf before TakeBytes takes the
  // bytes. Each TD in saved is appended to the save table first, so saved[0] takes slot 0,
  // saved[1] slot 1, and so on. Any index the OMId writes therefore counts past them.
  HandleOutputBuf buf;
  {
    TDDataWriter w(&buf, version, BigEndianizer(), kVXDataWriterOptionsNone);
    for (TDR const &td : saved) EXPECT_EQ(w.AppendTDToSaveTable(td.GetImp(), nullptr), mgNoErr);
    MgErr sized = mgNoErr;
    if (counted) {
      *counted = 0;
      // The count is reset to zero before sizing, so *counted holds only this OMId's flat size. It
      // is computed by the same writer that then flattens, so the sizing sees the same save table
      // and version as the flattening.
      sized = omid.GetFlatSizeForSaving(counted, &w);
    }
    *error = omid.FlattenOMIdPartsForSaving(&w);
    // Sizing refuses what flattening refuses.
    if (counted) {
      // Sizing and flattening must agree on refusal. When flattening fails with some error, sizing
      // must have returned the same error.
      EXPECT_EQ(sized, *error);
    }
  }
  return vantrix_test::TakeBytes(buf);
}

// Reads one OMId (kind word first) with `loaded` in the load table; *used
// receives the bytes consumed.
TDOMIdImpPtr ReadOMId(Bytes const &bytes, uint32_t version, std::vector<TDR> const &loaded = {},
                      uint32_t *used = nullptr) {
  // The reader gets the same big-endian order the writer used. The loaded TDs enter the load table
  // in order, so an index in the bytes picks loaded[index].
  MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
  TDDataReader r(&in, version, BigEndianizer(), kReaderOptionsNone);
  for (TDR const &td : loaded) r.AppendTDToLoadTable(td.GetImp());
  TDOMIdImpPtr omid = ConstructEltOMId(&r);
  // After ConstructEltOMId returns, the input offset is the number of bytes it consumed. Tests
  // compare that count with the whole buffer to prove nothing was left unread.
  if (used) *used = in.GetOffset();
  return omid;
}

// Four copies the four raw bytes of the code in host memory order. FourCC does the reverse, so
// Four(FourCC("abcd")) gives back "abcd" on any host.
std::string Four(uint32_t code) {
  char c[4];
  std::memcpy(c, &code, 4);
  return std::string(c, 4);
}

uint32_t FourCC(char const *text) {
  uint32_t code;
  std::memcpy(&code, text, 4);
  return code;
}

// Whatever kind it is asked for, this factory makes a basic OMId of kind 2. A read of kind 0 that
// comes back as kind 2 therefore shows this factory answered.
class ReplacedFactory : public TDOMIdFactory {
 public:
  TDOMIdImpPtr NewEmptyOMIdImp(uint16_t, VXContext const *) const override {
    return TDOMIdImpPtr(new TDBasicOMIdImp(2));
  }
};

// Valid kinds fill a table of 40 slots, 0 through 39. Kind 40 and kind -1 are both refused with
// the same level-3 text, and slot 40 stays empty.
TEST(OMIdKinds, RegistrationRefusesKindsOutsideTheTableAndReportsAReplacement) {
  DebugCapture capture;
  TDOMIdFactory *zero = GetOMIdFactory(0);
  ASSERT_NE(zero, nullptr);
  RegisterOMIdFactory(40, zero);
  RegisterOMIdFactory(-1, zero);
  EXPECT_EQ(capture.Texts(3), (std::vector<std::string>{"Registering an invalid OMId factory",
                                                         "Registering an invalid OMId factory"}));
  EXPECT_EQ(GetOMIdFactory(40), nullptr);
  // Slot 39 starts with no factory. That makes it free for the test to fill and later clear.
  ASSERT_EQ(GetOMIdFactory(39), nullptr);
  RegisterOMIdFactory(39, zero);
  EXPECT_EQ(GetOMIdFactory(39), zero);

  capture.Clear();
  ReplacedFactory replaced;
  // Registering over a filled slot is allowed, but it reports a replacement.
  RegisterOMIdFactory(0, &replaced);
  EXPECT_EQ(capture.Texts(3), std::vector<std::string>{"Reregistering a OMId factory"});
  TDOMIdImpPtr made = ReadOMId(FromHex("0000"), kHostVersion);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->GetObjectType(), 2) << "the second factory answers";

  // Put the table back as the library made it.
  capture.Clear();
  // Restoring slot 0 and clearing slot 39 leave two level-3 texts between them.
  RegisterOMIdFactory(0, zero);
  RegisterOMIdFactory(39, nullptr);
  EXPECT_EQ(capture.Texts(3).size(), 2u);
  // The library's own registration runs once: a second call reports nothing.
  RegisterOMIdFactories();
  // The count staying at two shows the library's registration added no texts. Slot 39 stays empty
  // afterwards.
  EXPECT_EQ(capture.Texts(3).size(), 2u);
  EXPECT_EQ(GetOMIdFactory(39), nullptr);
}

// A kind with no factory yields a null OMId and a level-2 text that names the kind in decimal. For
// example, "0028" is kind 40 and "FFFF" is kind 65535.
TEST(OMIdKinds, AKindWordWithoutFactoryReadsAsNoOMId) {
  struct Row {
    char const *hex;
    char const *reported;  // NULL: read
    uint16_t kind;
  } const rows[] = {
      {"0028", "ConstructEltOMId(): omid kind 40 is invalid.", 0},
      {"0006", "ConstructEltOMId(): omid kind 6 is invalid.", 0},
      {"FFFF", "ConstructEltOMId(): omid kind 65535 is invalid.", 0},
      {"0027", "ConstructEltOMId(): omid kind 39 is invalid.", 0},
      {"0005", nullptr, 5},
      {"0024", nullptr, 36},
      {"0012 0000", nullptr, 18},
  };
  // Kinds 5 and 36 read from the kind word alone. Kind 18 needs the two further bytes of its
  // container part. A freshly read OMId is not read-only.
  for (Row const &row : rows) {
    SCOPED_TRACE(row.hex);
    DebugCapture capture;
    TDOMIdImpPtr omid = ReadOMId(FromHex(row.hex), kHostVersion);
    if (row.reported) {
      EXPECT_FALSE(omid);
      EXPECT_EQ(capture.Texts(2), std::vector<std::string>{row.reported});
    } else {
      ASSERT_TRUE(omid);
      EXPECT_EQ(omid->GetObjectType(), row.kind);
      EXPECT_FALSE(omid->IsReadOnlyOMId());
    }
  }
}

// A nested OMId of a kind its stream's version could not have written
// reads as none, as the writer of that version refuses it.
TEST(OMIdKinds, AKindNewerThanTheStreamReadsAsNoOMId) {
  // Kind 35 is refused at 0x17008000 and read at 0x17008001. Kind 34 is refused at 0x08008005 and
  // read at 0x08008006. The row versions pin these bounds exactly.
  struct Row {
    char const *hex;
    uint32_t version;
    char const *reported;  // NULL: read
  } const rows[] = {
      {"0023", 0x08500000u, "ConstructEltOMId(): omid kind 35 is invalid."},
      {"0023", 0x17008000u, "ConstructEltOMId(): omid kind 35 is invalid."},
      {"0023", 0x17008001u, nullptr},
      {"0022", 0x08008005u, "ConstructEltOMId(): omid kind 34 is invalid."},
      {"0022", 0x08008006u, nullptr},
  };
  for (Row const &row : rows) {
    SCOPED_TRACE(testing::Message() << row.hex << " at 0x" << std::hex << row.version);
    DebugCapture capture;
    TDOMIdImpPtr omid = ReadOMId(FromHex(row.hex), row.version);
    if (row.reported) {
      EXPECT_FALSE(omid);
      EXPECT_EQ(capture.Texts(2), std::vector<std::string>{row.reported});
      continue;
    }
    ASSERT_TRUE(omid);
    MgErr err = -1;
    // An OMId read at a version writes back the same bytes at that version. The round trip shows
    // reader and writer agree on the kind word.
    EXPECT_EQ(OMIdParts(*omid, row.version, &err), FromHex(row.hex));
    EXPECT_EQ(err, 0);
  }
}

// Writers below 0x08208003 save kind 32 under kind word 18 with an empty container part. From that
// version on it is saved as itself. Kinds newer than the writer fail with 42, write nothing, and
// leave a level-2 text.
TEST(OMIdRecords, TheKindWordFollowsTheWritersVersion) {
  struct Row {
    uint16_t kind;
    uint32_t version;
    MgErr error;
    char const *hex;
  } const rows[] = {
      {32, 0x08208002u, 0, "0012 0000"},     {32, 0x08208003u, 0, "0020 0000"},
      {35, 0x17008000u, 42, ""},             {35, 0x17008001u, 0, "0023"},
      {34, 0x08008005u, 42, ""},             {34, 0x08008006u, 0, "0022"},
      {0, 0x06001FFFu, 0, "0000"},           {36, kHostVersion, 0, "0024"},
  };
  for (Row const &row : rows) {
    SCOPED_TRACE(testing::Message() << row.kind << " at " << std::hex << row.version);
    TDOMIdImpPtr omid = GetOMIdFactory(row.kind)->NewEmptyOMIdImp(row.kind, nullptr);
    DebugCapture capture;
    MgErr err = 0;
    int32_t counted = 0;
    Bytes bytes = OMIdParts(*omid, row.version, &err, {}, &counted);
    EXPECT_EQ(err, row.error);
    EXPECT_EQ(bytes, FromHex(row.hex));
    if (row.error) {
      EXPECT_TRUE(capture.Contains(2, "Writing type that did not exist in previous version"));
    } else {
      // On success the sized count equals the written length, for example 4 for "0012 0000".
      EXPECT_EQ(counted, static_cast<int32_t>(bytes.size()));
    }
  }
}

// The container part is a flag word, then the element's save-table index only when the flag is
// set. With no element, "0012 0000" is four bytes. With fD saved after five TDs, fD takes slot 5,
// so the bytes are "0012 0001 0005" (six).
TEST(OMIdRecords, ContainerPartsAreAFlagAndTheElementsIndex) {
  std::vector<TDR> five = {GetiB(), GetiW(), GetiL(), GetiQ(), GetuB()};
  MgErr err = 0;
  int32_t counted = 0;
  EXPECT_EQ(OMIdParts(TDContainerOMIdImp(18), kHostVersion, &err, {}, &counted), FromHex("0012 0000"));
  EXPECT_EQ(counted, 4);
  std::vector<TDR> withElement = five;
  withElement.push_back(GetfD());
  EXPECT_EQ(OMIdParts(TDContainerOMIdImp(18, GetfD().GetImp()), kHostVersion, &err, withElement, &counted),
            FromHex("0012 0001 0005"));
  EXPECT_EQ(err, 0);
  EXPECT_EQ(counted, 6);

  // An element the save table does not hold has no index to write: the
  // parts are refused rather than written without one.
  Bytes none = OMIdParts(TDContainerOMIdImp(18, GetfD().GetImp()), kHostVersion, &err, five);
  // The refusal yields 42 and no bytes at all. Nothing partial reaches the buffer.
  EXPECT_EQ(err, 42);
  EXPECT_TRUE(none.empty());

  // Read back: the element from the load table; an index outside it fails.
  TDOMIdImpPtr back = ReadOMId(FromHex("0012 0001 0005"), kHostVersion, withElement);
  ASSERT_TRUE(back);
  // The element read back is the very load-table TD, not a copy. This pointer comparison proves
  // it.
  EXPECT_EQ(static_cast<TDContainerOMIdImp *>(back.get())->GetSubTDNoCopy().get(), GetfD().GetImpRaw());
  DebugCapture capture;
  // The load table holds six TDs, slots 0 to 5, so index 7 is out of range. The read fails with a
  // level-2 text naming the index. A truncated part ("0012 00") also reads as no OMId.
  EXPECT_FALSE(ReadOMId(FromHex("0012 0001 0007"), kHostVersion, withElement));
  EXPECT_TRUE(capture.Contains(2, "Invalid type index: 7"));
  EXPECT_FALSE(ReadOMId(FromHex("0012 00"), kHostVersion));
}

TEST(OMIdRecords, VXObjectParts) {
  HostManagersScope hosts;
  QualifiedName ab(std::string("ab"));
  struct Row {
    TDVXObjOMIdImp omid;
    uint32_t version;
    char const *hex;
  };
  // Each row is written at its version and must match the given bytes. It must also size to that
  // length and read back consuming every byte. The class id written for 122 changes between
  // 0x08206013 and 0x08206014.
  Row const rows[] = {
      {TDVXObjOMIdImp(2, TDImpPtr()), kHostVersion, "0008 0000 0002 0000"},
      {TDVXObjOMIdImp(2, TDImpPtr(), FourCC("XNDI"), ab), kHostVersion, "0008 0000 0002 0001 584E4449 00000001 02 6162"},
      {TDVXObjOMIdImp(122, TDImpPtr()), 0x08206013u, "0008 0000 4055 0000"},
      {TDVXObjOMIdImp(122, TDImpPtr()), 0x08206014u, "0008 0000 007A 0000"},
      // A class the target version does not know is saved as the generic class.
      {TDVXObjOMIdImp(150, TDImpPtr()), 0x08006010u, "0008 0000 0003 0000"},
      {TDVXObjOMIdImp(150, TDImpPtr()), 0x09000000u, "0008 0000 0096 0000"},
      // Before the external part existed: the writer stops after the class
      // id, as the reader of that version does.
      {TDVXObjOMIdImp(2, TDImpPtr(), FourCC("XNDI"), ab), 0x08002126u, "0008 0000 0002"},
      {TDVXObjOMIdImp(2, TDImpPtr(), FourCC("XNDI"), ab), 0x08002127u, "0008 0000 0002 0001 584E4449 00000001 02 6162"},
  };
  // Reading back uses the same version as writing. That check covers the version-dependent class
  // id and the presence of the external part.
  for (Row const &row : rows) {
    SCOPED_TRACE(row.hex);
    MgErr err = 0;
    int32_t counted = 0;
    Bytes bytes = OMIdParts(row.omid, row.version, &err, {}, &counted);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(bytes, FromHex(row.hex));
    EXPECT_EQ(counted, static_cast<int32_t>(bytes.size()));
    uint32_t used = 0;
    TDOMIdImpPtr back = ReadOMId(bytes, row.version, {}, &used);
    ASSERT_TRUE(back);
    EXPECT_EQ(used, bytes.size());
  }
}

// Rows read at older versions show the stored class id word being mapped to a class id, depending
// on the version. The 0x08002126 row has no external part and reads as three words.
TEST(OMIdRecords, VXObjectClassIdsAndExternalTypesOfOlderStreams) {
  struct Row {
    uint32_t version;
    char const *hex;
    uint16_t classID;
    char const *type;  // NULL: no external class
  } const rows[] = {
      {0x08206013u, "0008 0000 4055 0000", 122, nullptr},
      {0x08206014u, "0008 0000 4055 0000", 16469, nullptr},
      {0x08006010u, "0008 0000 406D 0000", 2, nullptr},
      {0x08006010u, "0008 0000 406C 0000", 101, nullptr},
      {0x08006010u, "0008 0000 406E 0000", 16492, nullptr},
      {0x08006027u, "0008 0000 406D 0000", 16493, nullptr},
      {0x08002126u, "0008 0000 0002", 2, nullptr},
      {0x08006116u, "0008 0000 0002 0001 49444E58 00000001 02 6162", 2, "XNDI"},
      {0x08006116u, "0008 0000 0002 0001 4358 5856 00000001 02 6162", 2, "VXXC"},
      {0x08006116u, "0008 0000 0002 0001 584E4449 00000001 02 6162", 2, "XNDI"},
      {0x08006117u, "0008 0000 0002 0001 49444E58 00000001 02 6162", 2, "IDNX"},
      // A type without a name is no external class.
      {kHostVersion, "0008 0000 0002 0001 584E4449 00000000", 2, nullptr},
  };
  // The type word for XNDI is accepted in both byte orders shown at 0x08006116. At 0x08006117 the
  // reversed word reads literally, as IDNX. A zero-length name clears the external class, and the
  // type reads as 0.
  for (Row const &row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << row.version << " " << row.hex);
    Bytes bytes = FromHex(row.hex);
    uint32_t used = 0;
    TDRVXObjOMId omid(ReadOMId(bytes, row.version, {}, &used));
    ASSERT_FALSE(omid.IsNullOMId());
    EXPECT_EQ(used, bytes.size());
    EXPECT_EQ(omid.GetClassID(), row.classID);
    EXPECT_EQ(omid.IsExternalClass(), row.type ? 1 : 0);
    if (!row.type) {
      EXPECT_EQ(omid.GetExtClassType(), 0u);
    } else {
      EXPECT_EQ(Four(omid.GetExtClassType()), row.type);
      EXPECT_EQ(omid.GetExtClassName(), QualifiedName(std::string("ab")));
    }
  }
}

// CheckIn puts the OMId in the shared dictionary and answers the shared, read-only instance. A
// read handle built with the same kind finds that same instance.
TEST(OMIdShare, CheckInAnswersTheOneSharedOMId) {
  TDWBasicOMId w(static_cast<uint16_t>(5));
  ASSERT_FALSE(w.IsNullOMId());
  EXPECT_FALSE(w.GetImpRaw()->IsReadOnlyOMId());
  TDRBasicOMId a = w.CheckIn(), b(static_cast<uint16_t>(5));
  EXPECT_EQ(a.GetImpRaw(), b.GetImpRaw());
  EXPECT_TRUE(a.GetImpRaw()->IsReadOnlyOMId());
  // Kind 1 gives a null basic handle, since the basic family does not take it.
  EXPECT_TRUE(TDRBasicOMId(static_cast<uint16_t>(1)).IsNullOMId()) << "kind 1 is a container kind";
  EXPECT_EQ(TDWBasicOMId(static_cast<uint16_t>(0)).CheckIn().GetImpRaw(),
            TDRBasicOMId(static_cast<uint16_t>(0)).GetImpRaw());

  // CheckOut gives a writable copy that is equal in content but is a distinct object, so edits
  // never reach the shared one.
  TDWBasicOMId copy = a.CheckOut();
  EXPECT_FALSE(copy.GetImpRaw()->IsReadOnlyOMId());
  EXPECT_TRUE(copy.GetImpRaw()->IsSameAs(*a.GetImpRaw()));
  EXPECT_NE(copy.GetImpRaw(), a.GetImpRaw());

  // Typed handles take only their family; the base handles take any.
  EXPECT_TRUE(TDRContainerOMId(a.OMIdGetImpForInternalUseOnly()).IsNullOMId());
  EXPECT_FALSE(TDROMId(a.OMIdGetImpForInternalUseOnly()).IsNullOMId());

  DebugCapture capture;
  // Checking in a null untyped handle reports "bad" at level 0. A null typed handle checks in to
  // null silently.
  EXPECT_TRUE(TDWOMId().CheckIn().IsNullOMId());
  EXPECT_EQ(capture.Texts(0), std::vector<std::string>{"bad"});
  capture.Clear();
  EXPECT_TRUE(TDWBasicOMId().CheckIn().IsNullOMId());
  EXPECT_TRUE(capture.Messages().empty());
}

// Kind 33 is not accepted as a container kind. Container OMIds of kind 18 share one instance per
// element, so q1 and q2 coincide.
TEST(OMIdShare, ContainerOMIdsShareByElementAndSortByIt) {
  EXPECT_TRUE(TDRContainerOMId(33, GetiL()).IsNullOMId());
  TDRContainerOMId q1(18, GetiL()), q2(18, GetiL()), qd(18, GetfD()), none(18, TDR());
  ASSERT_FALSE(q1.IsNullOMId());
  EXPECT_EQ(q1.GetImpRaw(), q2.GetImpRaw());
  EXPECT_NE(q1.GetImpRaw(), qd.GetImpRaw());
  // Sorting follows the elements' own order. The test checks only that the sign agrees with
  // comparing iL to fD.
  int32_t order = q1.GetImpRaw()->CompareForSorting(qd.GetImpRaw());
  int32_t elements = TD(GetiL()).CompareForSorting(GetfD());
  EXPECT_EQ(order < 0, elements < 0);
  EXPECT_LT(none.GetImpRaw()->CompareForSorting(q1.GetImpRaw()), 0) << "no element sorts first";

  // A writable element never leaves: GetSubTD hands out a copy.
  TDWContainerOMId w(18, GetiL().CheckOut());
  TDW element = w.GetSubTD();
  ASSERT_FALSE(element.IsNull());
  auto *held = static_cast<TDContainerOMIdImp *>(w.GetImpRaw())->GetSubTDNoCopy().get();
  EXPECT_NE(element.GetImpRaw(), held);
  EXPECT_EQ(element.SetName("changed"), mgNoErr);
  EXPECT_EQ(TD(static_cast<TDContainerOMIdImp *>(w.GetImpRaw())->GetSubTDNoCopy(), 1).HasName(), 0);
  // Setting a null element gives 1. On an empty handle both SetSubTD and RemoveSubTD give 42, and
  // GetSubTD gives a null TD.
  EXPECT_EQ(w.SetSubTD(TD()), 1);
  EXPECT_EQ(TDWContainerOMId().SetSubTD(GetiL()), 42);
  EXPECT_EQ(TDWContainerOMId().RemoveSubTD(), 42);
  EXPECT_TRUE(TDRContainerOMId().GetSubTD().IsNull());
}

// A write handle wrapping a shared, read-only OMId refuses every change with 1. The shared hash,
// element, class id and external flag stay as they were.
TEST(OMIdShare, AWriteHandleOverASharedOMIdChangesNothing) {
  HostManagersScope hosts;
  TDRContainerOMId shared(18, GetiL());
  int32_t hash = shared.GetImpRaw()->GetHashValue();
  TDWContainerOMId writer(shared.OMIdGetImpForInternalUseOnly());
  DebugCapture capture;
  EXPECT_EQ(writer.SetSubTD(GetfD()), 1);
  EXPECT_EQ(writer.RemoveSubTD(), 1);
  EXPECT_EQ(shared.GetImpRaw()->GetHashValue(), hash);
  EXPECT_EQ(shared.GetSubTD(), GetiL());

  TDRVXObjOMId vx(5, TDR());
  TDWVXObjOMId vxWriter(vx.OMIdGetImpForInternalUseOnly());
  EXPECT_EQ(vxWriter.SetClassID(6), 1);
  EXPECT_EQ(vxWriter.SetExtClassName(QualifiedName(std::string("x"))), 1);
  EXPECT_EQ(vx.GetClassID(), 5);
  EXPECT_EQ(vx.IsExternalClass(), 0);
  // Each of the four refused setter calls leaves one level-2 text.
  EXPECT_EQ(capture.Texts(2).size(), 4u);
  // A fresh OMId equal to the shared one still finds it.
  EXPECT_EQ(TDRContainerOMId(18, GetiL()).GetImpRaw(), shared.GetImpRaw());
}

// The expected codes are fixed across every mode listed. A null receiver yields 256 whatever it is
// compared to. A non-null basic OMId against null, or against another kind, yields 16384.
TEST(OMIdCompare, HandlesBasicAndContainerOMIds) {
  TDRBasicOMId zero(static_cast<uint16_t>(0)), zero2(TDWBasicOMId(static_cast<uint16_t>(0)).CheckIn()),
      two(static_cast<uint16_t>(2));
  TDRContainerOMId qi(18, GetiL()), qd(18, GetfD()), qn(18, TDR());
  TDROMId null;
  for (int32_t mode : {0, 1, 3, 4, 8, 16, 32}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(null.OMIdCompare(null, mode), 256);
    EXPECT_EQ(null.OMIdCompare(zero, mode), 256);
    EXPECT_EQ(zero.OMIdCompare(null, mode), 16384);
    EXPECT_EQ(zero.OMIdCompare(two, mode), 16384);
    EXPECT_EQ(zero.OMIdCompare(zero2, mode), 0);
    EXPECT_EQ(qi.OMIdCompare(qi, mode), 0);
    // A container with an element against one without gives 64. Two containers with different
    // elements give whatever CmpTDCommon gives for those elements with argument 8.
    EXPECT_EQ(qi.OMIdCompare(qn, mode), 64);
    EXPECT_EQ(qi.OMIdCompare(qd, mode), qi.GetSubTD().GetImpRaw()->CmpTDCommon(GetfD().GetImpRaw(), 8));
  }
  EXPECT_NE(qi.OMIdCmp(qd), 0);
  // OMIdCmpClasses on basic OMIds returns 16384 for a null other and for kind 2.
  EXPECT_EQ(zero.GetImpRaw()->OMIdCmpClasses(nullptr, 1, 1), 16384);
  EXPECT_EQ(zero.GetImpRaw()->OMIdCmpClasses(two.GetImpRaw(), 0, 0), 16384);
}

// A function of one parameter of type td: a connector pane.
TDR Pane(TDR const &td) {
  // Pane builds a function with td as its one element and one parameter-table entry built from
  // 0x100. It then checks the function in, so equal panes share one TD.
  TDWFunction f;
  EXPECT_EQ(f.AppendEltTD(td), mgNoErr);
  EXPECT_EQ(f.Fn()->AppendPTabElt(ValidateParameterTableElement(0x100u, kHostVersion)), mgNoErr);
  return f.CheckIn();
}

// The host's table lists class 2 as convertible to 5. Under mode 3, comparing 2 against 5
// therefore gives 16, while 5 against 2 gives 64. Modes 0 and 1 give 64 for any two different
// classes.
TEST(OMIdCompare, VXObjectsAskTheHostsClassTables) {
  HostManagersScope hosts;
  hosts.objects.convertible = {{2, 5}};
  TDR paneI = Pane(GetiL()), paneD = Pane(GetfD());
  QualifiedName ext(std::string("lib")), other(std::string("other"));
  auto vx = [](uint16_t id, TDR const &sub = TDR()) { return TDRVXObjOMId(id, sub); };
  auto vxExt = [](uint16_t id, TDR const &sub, QualifiedName const &name) {
    return TDRVXObjOMId(id, sub, FourCC("XNDI"), name);
  };
  struct Row {
    char const *what;
    TDRVXObjOMId a, b;
    int32_t mode;
    int32_t expected;
  };
  Row const rows[] = {
      {"two plain VIs", vx(2), vx(2), 0, 0},
      {"VIs with different panes", vx(2, paneI), vx(2, paneD), 0, 8192},
      {"VIs with one pane", vx(2, paneI), vx(2, paneI), 0, 0},
      {"plain VI against a strict one", vx(2), vx(2, paneI), 0, 16},
      {"strict VI against a plain one", vx(2, paneI), vx(2), 0, 64},
      {"a class without data type", vx(3), vx(3, GetiL()), 0, 0},
      {"controls of one data type", vx(5, GetiL()), vx(5, GetiL()), 0, 0},
      {"controls of two data types", vx(5, GetiL()), vx(5, GetfD()), 0, 64},
      {"plain control against a strict one", vx(5), vx(5, GetiL()), 0, 16},
      {"external control against a plain one", vxExt(5, GetiL(), ext), vx(5, GetiL()), 0, 64},
      {"plain control against an external one", vx(5, GetiL()), vxExt(5, GetiL(), ext), 0, 16},
      {"two external classes", vxExt(7, TDR(), ext), vxExt(7, TDR(), other), 0, 64},
      {"one external class", vxExt(7, TDR(), ext), vxExt(7, TDR(), ext), 0, 0},
      {"another class, mode 0", vx(2), vx(5), 0, 64},
      {"another class, mode 1", vx(2), vx(5), 1, 64},
      {"another class, mode 3, convertible", vx(2), vx(5), 3, 16},
      {"another class, mode 3, not convertible", vx(5), vx(2), 3, 64},
  };
  for (Row const &row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(row.a.OMIdCompare(row.b, row.mode), row.expected);
  }
  // OMIdCmpClasses picks mode 3 or 1.
  hosts.objects.asked = 0;
  EXPECT_EQ(vx(2).OMIdCmpClasses(vx(5), 1), 16);
  EXPECT_EQ(vx(2).OMIdCmpClasses(vx(5), 0), 64);
  EXPECT_EQ(hosts.objects.asked, 1);

  DebugCapture capture;
  // An unknown class with a differing element is reported at level 2 with the text shown, and
  // gives 64.
  EXPECT_EQ(vx(9).OMIdCmp(vx(9, GetiL())), 64);
  EXPECT_EQ(capture.Texts(2), std::vector<std::string>{"OMIdCmp: unreconginzed OMIdVXClass 0x0009"});

  // Class predicates.
  EXPECT_EQ(vx(1).IsVXObjAppOMId(), 1);
  EXPECT_EQ(vx(2).IsVXObjVIOMId(), 1);
  EXPECT_EQ(TDOMId(vx(2).OMIdGetImpForInternalUseOnly()).IsVXObjVIOMId(), 1) << "the base handle asks too";
  EXPECT_EQ(vx(2).IsVXObjStrictVIOMId(), 0);
  EXPECT_EQ(vx(2, paneI).IsVXObjStrictVIOMId(), 1);
  EXPECT_EQ(vx(6).IsVXObjControlOMId(), 1);
  EXPECT_EQ(vx(6, GetVoidTD()).IsVXObjStrictControlOMId(), 0);
  EXPECT_EQ(vx(6, GetiL()).IsVXObjStrictControlOMId(), 1);
  EXPECT_EQ(vx(73).IsVXObjProjectOMId(), 1);
  EXPECT_EQ(vx(104).IsVXObjSceneOMId(), 1);
  EXPECT_EQ(IsSceneClass(104), 1);
  EXPECT_EQ(vx(91).IsVXObjVXTargetOMId(), 1);
  // Class 3 is none of VI, control or scene.
  EXPECT_EQ(vx(3).IsVXObjVIOMId() + vx(3).IsVXObjControlOMId() + vx(3).IsVXObjSceneOMId(), 0);
}

// A host that installed no VX object manager gets answers, not a crash.
TEST(OMIdCompare, WithoutAVXObjectManager) {
  // With no VX object manager, every class predicate answers 0. Comparisons give 64, and writing a
  // VX OMId fails with 42 and one level-3 text.
  TDRVXObjOMId vi(2, TDR()), control(5, GetiL());
  EXPECT_EQ(vi.IsVXObjVIOMId(), 0);
  EXPECT_EQ(control.IsVXObjControlOMId(), 0);
  EXPECT_EQ(IsSceneClass(104), 0);
  EXPECT_EQ(vi.OMIdCmp(vi), 64);
  EXPECT_EQ(vi.OMIdCmpClasses(control, 1), 64);
  DebugCapture capture;
  MgErr err = 0;
  EXPECT_TRUE(OMIdParts(*vi.GetImpRaw(), kHostVersion, &err).empty());
  EXPECT_EQ(err, 42);
  EXPECT_EQ(capture.Texts(3).size(), 1u);
  // Class 122 below its version needs no manager.
  EXPECT_EQ(OMIdParts(TDVXObjOMIdImp(122, TDImpPtr()), 0x08206013u, &err), FromHex("0008 0000 4055 0000"));
}

// VX OMIds share one instance only when class, element, external type and external name all match.
// Class 2 sorts before 5, and a plain OMId sorts before an external one.
TEST(OMIdShare, VXObjectOMIdsShareByClassElementAndExternalClass) {
  QualifiedName a(std::string("a")), b(std::string("b"));
  TDRVXObjOMId one(2, TDR()), same(2, TDR()), external(2, TDR(), FourCC("XNDI"), a);
  EXPECT_EQ(one.GetImpRaw(), same.GetImpRaw());
  EXPECT_NE(one.GetImpRaw(), external.GetImpRaw());
  EXPECT_EQ(external.GetImpRaw(), TDRVXObjOMId(2, TDR(), FourCC("XNDI"), a).GetImpRaw());
  EXPECT_NE(external.GetImpRaw(), TDRVXObjOMId(2, TDR(), FourCC("XNDI"), b).GetImpRaw());
  EXPECT_NE(external.GetImpRaw(), TDRVXObjOMId(2, TDR(), FourCC("VXXC"), a).GetImpRaw());
  EXPECT_LT(TDRVXObjOMId(2, TDR()).GetImpRaw()->CompareForSorting(TDRVXObjOMId(5, TDR()).GetImpRaw()), 0);
  EXPECT_LT(one.GetImpRaw()->CompareForSorting(external.GetImpRaw()), 0);

  TDWVXObjOMId w = external.CheckOut();
  EXPECT_EQ(w.SetClassID(7), 0);
  // SetExtClassInfoFromOMId copies only the name; the type stays XNDI. With a null source it
  // clears the external class, leaving the type behind. That is why the checked-in result matches
  // an OMId with type XNDI and an empty name.
  EXPECT_EQ(w.SetExtClassInfoFromOMId(TDRVXObjOMId(2, TDR(), FourCC("VXXC"), b)), 0);
  EXPECT_EQ(w.GetExtClassName(), b);
  EXPECT_EQ(w.GetExtClassType(), FourCC("XNDI")) << "the type is not copied";
  EXPECT_EQ(w.SetExtClassInfoFromOMId(TDROMId()), 0);
  EXPECT_EQ(w.IsExternalClass(), 0);
  EXPECT_EQ(w.CheckIn().GetImpRaw(), TDRVXObjOMId(7, TDR(), FourCC("XNDI"), QualifiedName()).GetImpRaw());

  TDRVXObjOMId null;
  // A null VX handle answers class 0, not external, and the shared kEmpty name. SetExtClassName on
  // it gives 1.
  EXPECT_EQ(null.GetClassID(), 0);
  EXPECT_EQ(null.IsExternalClass(), 0);
  EXPECT_EQ(&null.GetExtClassName(), &QualifiedName::kEmpty());
  EXPECT_EQ(TDWVXObjOMId().SetExtClassName(a), 1);
}

// The OMId dictionary is registered among the TD dictionaries. Collection removes only entries
// whose sole holder is the dictionary, so the entry lives while held is in scope.
TEST(OMIdDictionary, CollectionDropsOMIdsOnlyTheDictionaryHolds) {
  OMIdDictionary &d = TheOMIdDictionary();
  EXPECT_STREQ(d.GetName(), "OMId");
  bool registered = false;
  for (int32_t i = 0; i < GetNumDictionaries(); ++i) registered |= GetTDDictionaries()[i] == &d;
  EXPECT_TRUE(registered);
  // Collecting first clears entries left over from earlier tests, so before counts only live ones.
  GarbageCollectDictionaries();
  int32_t before = d.NumEntries();
  {
    TDRContainerOMId held(25, GetcD());
    EXPECT_EQ(d.NumEntries(), before + 1);
    GarbageCollectDictionaries();
    EXPECT_EQ(d.NumEntries(), before + 1) << "still in use";
  }
  GarbageCollectDictionaries();
  EXPECT_EQ(d.NumEntries(), before);
}

}  // namespace
