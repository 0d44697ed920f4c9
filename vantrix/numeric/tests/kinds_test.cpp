// The Boolean, 16-bit Boolean and void kinds: data in streams of each
// version, copies and conversions, representation change, shared descriptors.
#include <gtest/gtest.h>

#include "testing/support/DebugCapture.h"
#include "vantrix/descriptor/TypeManager.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/Shorthand.h"
#include "vantrix/tests/StreamBytes.h"
#include "vantrix/tests/TestTargets.h"

namespace {

using vantrix_test::Bytes;
using vantrix_test::FromHex;
using vantrix_test::kHostVersion;
using vantrix_test::TakeBytes;

// Each case writes one value at a stream version and reads it back. The first version is older
// than packed Booleans, as its two-byte "8000" expectation shows. The others use one byte.
TEST(BooleanKind, DataInStreamsOfEachVersion) {
  struct Case {
    uint32_t version;
    uint8_t value;
    const char *hex;
    int32_t bytes;
  } const cases[] = {
      {0x04502003u, 1, "8000", 2},
      {0x04502004u, 1, "01", 1},
      {kHostVersion, 0, "00", 1},
  };
  TDImp *imp = GetBoolTD().GetImpRaw();
  for (auto const &c : cases) {
    SCOPED_TRACE(c.hex);
    HandleOutputBuf buf;
    {
      VXDataWriter w(&buf, c.version, BigEndianizer(), kVXDataWriterOptionsNone);
      int32_t err = -1;
      EXPECT_EQ(imp->WriteData(&w, &c.value, 1, &err), c.bytes);
      EXPECT_EQ(err, 0);
      // FlatDataSize must agree with the bytes WriteData actually produced for that version.
      EXPECT_EQ(imp->FlatDataSize(&w, &c.value), static_cast<uint32_t>(c.bytes));
    }
    Bytes bytes = TakeBytes(buf);
    EXPECT_EQ(bytes, FromHex(c.hex));
    MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
    VXDataReader r(&in, c.version, nullptr, BigEndianizer(), kReaderOptionsNone);
    // back and err start as values the read must overwrite, so a read that touches neither fails
    // the test.
    uint8_t back = 0x55;
    int32_t err = -1;
    EXPECT_EQ(imp->ReadData(&r, &back, 1, &err), c.bytes);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(back, c.value);
  }
}

// An old stream with count 3 still consumes one word: 2 bytes return, only values[0] is set and 2
// bytes are left unread.
TEST(BooleanKind, OldStreamReadsOneWordWhateverTheCount) {
  DebugCapture capture;
  Bytes bytes = FromHex("8000 8000");
  MemInputBuf in(bytes.data(), 4);
  VXDataReader r(&in, 0x04000000u, nullptr, BigEndianizer(), kReaderOptionsNone);
  uint8_t values[3] = {};
  int32_t err = -1;
  EXPECT_EQ(GetBoolTD().GetImpRaw()->ReadData(&r, values, 3, &err), 2);
  EXPECT_EQ(values[0], 1);
  EXPECT_EQ(in.Remaining(), 2u);
  EXPECT_TRUE(capture.Contains(3, "should not be doing multiple old bools"));
  // A short old stream gives false and the error.
  Bytes shortBytes = FromHex("80");
  MemInputBuf shortIn(shortBytes.data(), 1);
  VXDataReader shortReader(&shortIn, 0x04000000u, nullptr, BigEndianizer(), kReaderOptionsNone);
  uint8_t value = 9;
  // Only one byte is available, so the read error forces false and is passed out through err.
  GetBoolTD().GetImpRaw()->ReadData(&shortReader, &value, 1, &err);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(err, mgStreamShortErr);
}

// 0x7F is nonzero, so the 16-bit copy gives 0x8000, and copying that word back gives 1.
TEST(BooleanKind, CopiesConversionsAndRepresentationChange) {
  TDImp *boolean = GetBoolTD().GetImpRaw();
  TDRBooleanU16 u16;
  uint8_t source = 0x7F;
  uint16_t word = 0;
  EXPECT_EQ(boolean->CopyData(&source, &word, 1, nullptr), 0);
  EXPECT_EQ(word, 0x8000);
  uint8_t byte = 9;
  EXPECT_EQ(u16.GetImpRaw()->CopyData(&word, &byte, 0, nullptr), 0);
  EXPECT_EQ(byte, 1);

  DebugCapture capture;
  // Boolean into void fails with mgArgErr. The report shows void's code 0 as the destination and
  // the Boolean's code 21 as the source.
  EXPECT_EQ(boolean->CopyDataConvertCore(GetVoidTD().GetImpRaw(), &source, &byte, 0), 1);
  EXPECT_TRUE(capture.Contains(3, "CopyDataConvert tcDst=0, tcSrc=21"));
  EXPECT_EQ(GetVoidTD().GetImpRaw()->CopyDataConvertCore(boolean, nullptr, nullptr, 0), 1);
  EXPECT_TRUE(capture.Contains(3, "CopyDataConvert:  cannot convert void type to non void type"));
  EXPECT_EQ(GetVoidTD().GetImpRaw()->CopyDataConvertCore(GetVoidTD().GetImpRaw(), nullptr, nullptr, 0), 0);

  // Mutating with mode 1 keeps the very same name imp. A second mode 1 on the 16-bit form is
  // refused, and mode 0 brings back the one-byte Boolean.
  TDRBoolean named(U("b"));
  TDImpPtr p = named.GetImp();
  EXPECT_EQ(p->MutateBooleanTD(&p, 1), 1);
  EXPECT_TRUE(p->IsBoolU16());
  EXPECT_EQ(p->GetNameImp().get(), named.GetImpRaw()->GetNameImp().get());
  EXPECT_EQ(p->MutateBooleanTD(&p, 1), 0);
  EXPECT_EQ(p->MutateBooleanTD(&p, 0), 1);
  EXPECT_TRUE(p->IsBool());
}

TEST(BooleanKind, EventDiscardMarkMakesADifferentDescriptor) {
  TDWBoolean w;
  // A default write handle holds an unnamed Boolean imp, so setting the mark succeeds.
  EXPECT_EQ(SetEventDiscardMask(w, 1), 0);
  EXPECT_EQ(IsEventDiscardTD(w), 1);
  TDRBoolean r = w.CheckIn();
  // Because the flag is set, check-in yields a descriptor different from the shared unnamed
  // Boolean.
  EXPECT_NE(r, GetBoolTD());
  EXPECT_EQ(IsEventDiscardTD(r), 1);
  // A null imp passed with the check flag leaves the handle empty, so the setter reports
  // mgGenericErr.
  EXPECT_EQ(SetEventDiscardMask(TDWBoolean(GNullImpPtr(), 1), 1), mgGenericErr);
  EXPECT_EQ(IsEventDiscardTD(TDRNull()), 0);
}

// Per kind: type code, size, DefinedType and fixed flat size. Each kind compares 0 with itself and
// 0x100 with each other kind.
TEST(Kinds, TableOfKindAnswers) {
  struct Case {
    TDR td;
    int16_t code;
    int32_t size, defined, comparesToSelf;
  };
  const Case cases[] = {
      {GetBoolTD(), 0x21, 1, 1, 0},
      {TDRBooleanU16(), 0x20, 2, 1, 0},
      {GetVoidTD(), 0x00, 0, 0, 0},
  };
  for (auto const &c : cases) {
    TDImp *imp = c.td.GetImpRaw();
    EXPECT_EQ(imp->GetTypeCode(), c.code);
    EXPECT_EQ(imp->DataSizeCore(nullptr), c.size);
    EXPECT_EQ(imp->DefinedType(0), c.defined);
    EXPECT_EQ(imp->IsFlatDataFixedSize(), 1);
    EXPECT_EQ(imp->CmpTD(imp, 0, 0), c.comparesToSelf);
    for (auto const &other : cases) {
      if (other.code != c.code) {
        EXPECT_EQ(imp->CmpTD(other.td.GetImpRaw(), 0, 0), 0x100);
      }
    }
  }
  uint16_t data = 0xFFFF;
  // The inherited reset zeroes the whole 16-bit word.
  EXPECT_EQ(TDRBooleanU16().GetImpRaw()->ResetToDefaultData(&data), mgNoErr);
  EXPECT_EQ(data, 0);
}

TEST(Kinds, DebugPrintIndentsByATab) {
  DebugCapture capture;
  // The tab added by PrintKind indents both the kind line and the name line printed by the base.
  TDRBoolean(U("sw")).GetImpRaw()->PrintDebugStr(U(">"));
  EXPECT_TRUE(capture.Contains(0, ">\ttype = Boolean"));
  EXPECT_TRUE(capture.Contains(0, ">\tname = 'sw'"));
}

TEST(SharedDescriptors, RegisteredOnceAndReleasedAtStop) {
  TDR const &b = GetBoolTD();
  TDR const &v = GetVoidTD();
  EXPECT_EQ(&GetBoolTD(), &b);
  // Expects exactly the two shared descriptors to be registered at this point.
  EXPECT_EQ(TDRegisteredTypeCount(), 2);
  GlobalTypeEntry entry;
  TDRegisterType(&entry, b);
  // The second call changes nothing, so the entry still holds the Boolean.
  TDRegisterType(&entry, v);  // a filled entry keeps its first descriptor
  EXPECT_EQ(entry.td, b);
  int32_t count = TDRegisteredTypeCount();
  // The factories answer the shared descriptors for reading.
  EXPECT_EQ(TDR(TheBooleanFactory().CreateUnflattenHandler(0x21), 1), b);
  EXPECT_EQ(TDR(TheVoidFactory().CreateUnflattenHandler(0), 1), v);
  EXPECT_TRUE(TheBooleanU16Factory().CreateUnflattenHandler(0x20).get() == nullptr);
  // A null reader is accepted, since CreateImpForReading ignores its arguments.
  TDImpPtr fresh = TheBooleanFactory().CreateImpForReading(nullptr, 0x21, nullptr);
  EXPECT_FALSE(fresh->IsReadOnlyTD());
  // Neither the factory calls nor re-registering the filled entry added any registrations.
  EXPECT_EQ(count, TDRegisteredTypeCount());
  // The local entry must leave the list before it goes out of scope; the
  // type manager's stop releases it with the others, so stop and start here.
  IServiceObject *tm = TypeManagerService();
  // Stop succeeds and empties the local entry, unlinking it before the entry goes out of scope.
  EXPECT_EQ(tm->Stop(), 0);
  EXPECT_TRUE(entry.td.IsNull());
  EXPECT_EQ(entry.next, nullptr);
  EXPECT_EQ(tm->Start(), 0);
}

}  // namespace

namespace {

// The 16-bit Boolean's alignment follows its 2-byte size, capped by the target. With no target it
// uses the GetDSAlign default, where 0 means packed, giving 1. DSAlignScope raises the default
// only inside its block.
TEST(Layout, AlignmentIsTheDataSizeCappedByTheTargetOrTheDefault) {
  using vantrix_test::ConfigurableTarget;
  using vantrix_test::DSAlignScope;
  TDImp *u16 = TDRBooleanU16().GetImpRaw();
  TDImp *boolean = GetBoolTD().GetImpRaw();
  ConfigurableTarget packed(1, 0, 4), wide(8, 1, 8), narrow(1, 0, 4);
  EXPECT_EQ(u16->GetAlignment(&packed), 1);
  EXPECT_EQ(u16->GetAlignment(&wide), 2);
  EXPECT_EQ(boolean->GetAlignment(&wide), 1);
  EXPECT_EQ(u16->DataSizeCore(&narrow), 2);  // a Boolean's size does not depend on the target
  EXPECT_EQ(GetDSAlign(), 0);
  EXPECT_EQ(u16->GetAlignment(nullptr), 1);  // packed until the host sets a default
  {
    DSAlignScope scope(8);
    EXPECT_EQ(u16->GetAlignment(nullptr), 2);
  }
  EXPECT_EQ(GetDSAlign(), 0);
}

}  // namespace
