// Descriptor records: golden bytes of the record writer, the save table,
// reading records back to the same shared descriptor, sizes at and beyond
// the 16-bit size field, and the reader's failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testing/support/DebugCapture.h"
#include "vantrix/container/TDFunction.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/Shorthand.h"
#include "vantrix/tests/StreamBytes.h"

namespace {

using vantrix_test::Bytes;
using vantrix_test::FromHex;
using vantrix_test::kHostVersion;
using vantrix_test::TakeBytes;

constexpr uint32_t kOld = 0x08500000u;

TDNameImpPtr Name(std::string const &text) {
  return TDNameImpPtr(new TDNameImp(U(text.c_str()), static_cast<uint32_t>(text.size())));
}

TDEnumImpPtr Enum(std::vector<std::string> const &items) {
  TDEnumImpPtr e(new TDEnumImp);
  for (auto const &item : items) EXPECT_EQ(e->AppendString(U(item.c_str()), static_cast<uint32_t>(item.size())), mgNoErr);
  return e;
}

TDTypedefImpPtr Typedef(std::vector<std::string> const &elements, int32_t timeStamp) {
  QualifiedName name;
  for (auto const &e : elements) EXPECT_EQ(name.Insert(e, name.NumElts()), mgNoErr);
  TDTypedefImpPtr t(new TDTypedefImp);
  EXPECT_EQ(t->SetVIName(name), 0);
  t->SetTimeStamp(timeStamp);
  return t;
}

TDImpPtr WithFlags(TDImpPtr imp, uint32_t flags) {
  imp->SetFlags(flags);
  return imp;
}

struct Written {
  Bytes bytes;
  int32_t size;
};

Written Record(TDImpPtr const &imp, uint32_t version) {
  HandleOutputBuf buf;
  TDDataWriter w(&buf, version, BigEndianizer(), kVXDataWriterOptionsNone);
  TDDataWriter sizer(nullptr, version, BigEndianizer(), kVXDataWriterOptionsNone);
  Written out{};
  EXPECT_EQ(GetFlatSizeForSaving(TD(imp, 1), &out.size, &sizer), 0);
  uint32_t index = 99;
  EXPECT_EQ(FlattenTDForSaving(TD(imp, 1), &w, &index), 0);
  EXPECT_EQ(index, 0u);
  out.bytes = TakeBytes(buf);
  return out;
}

TEST(TDRecord, GoldenRecords) {
  TDImpPtr pointer = NewBasicNumericImp(TDCode::kInt64);
  static_cast<TDBasicNumericImp *>(pointer.get())->SetIntPtrT();
  struct Case {
    char const *what;
    TDImpPtr imp;
    uint32_t version;
    char const *hex;
  } const cases[] = {
      {"unnamed Boolean", GetBoolTD().GetImp(), kHostVersion, "0004 0021"},
      {"unnamed void", GetVoidTD().GetImp(), kHostVersion, "0004 0000"},
      {"numeric with its flags byte", NewBasicNumericImp(TDCode::kInt32), kHostVersion, "0005 0003 00"},
      {"no flags byte in old streams", NewBasicNumericImp(TDCode::kInt32), kOld, "0004 0003"},
      {"pointer-sized", pointer, kHostVersion, "0005 0004 01"},
      {"name padded to even", TDImpPtr(new TDInt32Imp(Name("ab"))), kHostVersion, "0009 4003 00 026162 00"},
      {"odd name unpadded", TDImpPtr(new TDInt32Imp(Name("abc"))), kHostVersion, "0009 4003 00 03616263"},
      {"enum part with pad", TDImpPtr(new TDUInt8Imp(TDNameImpPtr(), TDTypedefImpPtr(), Enum({"a", "bc", "d"}))),
       kHostVersion, "000F 0015 0003 0161 026263 0164 00 00"},
      {"units in key order",
       [] {
         TDUnitsImpPtr u(new TDUnitsImp);
         EXPECT_EQ(u->SetUnit(kUnitMeters, 1), mgNoErr);
         EXPECT_EQ(u->SetUnit(-2, 3), mgNoErr);
         return TDImpPtr(new TDComplex64Imp(TDNameImpPtr(), TDTypedefImpPtr(), u));
       }(),
       kHostVersion, "000F 001C 0002 FFFE0003 00030001 00"},
      {"no-select and ephemeral bits", WithFlags(NewBasicNumericImp(TDCode::kUInt8), TDFlags::kNoSelect | TDFlags::kEphemeral),
       kHostVersion, "0005 8205 00"},
      {"generic bit from its version on", WithFlags(NewBasicNumericImp(TDCode::kUInt8), TDFlags::kGeneric),
       kHostVersion, "0005 0405 00"},
      {"generic bit not before", WithFlags(NewBasicNumericImp(TDCode::kUInt8), TDFlags::kGeneric), 0x08700000u,
       "0005 0005 00"},
      {"typedef part", TDImpPtr(new TDInt16Imp(TDNameImpPtr(), Typedef({"ab"}, 5))), kHostVersion,
       "0014 00F1 00000005 00000001 026162 0009 0002 00"},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    DebugCapture capture;
    Written w = Record(c.imp, c.version);
    EXPECT_EQ(w.bytes, FromHex(c.hex));
    EXPECT_EQ(static_cast<size_t>(w.size), w.bytes.size());
    EXPECT_FALSE(capture.Contains(3, "We calculated the wrong size."));
  }
}

// Reads one record; the descriptor and the bytes left.
TDR ReadOne(Bytes const &bytes, uint32_t version, uint32_t *left, int32_t *error = nullptr) {
  MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
  TDDataReader r(&in, version, BigEndianizer(), kReaderOptionsNone);
  TDR td = r.ConstructEltTD();
  if (left) *left = in.Remaining();
  if (error) *error = r.GetError();
  EXPECT_EQ(r.LoadTable().GetNumTypes(), td.IsNull() ? 0 : 1);
  return td;
}

TEST(TDRecord, RecordsReadBackToTheSameSharedDescriptor) {
  TDUnitsImpPtr units(new TDUnitsImp);
  EXPECT_EQ(units->SetUnit(kUnitSeconds, -1), mgNoErr);
  std::vector<TDImpPtr> imps = {
      GetBoolTD().GetImp(),
      NewBasicNumericImp(TDCode::kFloatExt),
      TDImpPtr(new TDUInt32Imp(Name("mode"), Typedef({"lib.lvlib", "mode.ctl"}, 77), Enum({"off", "on", ""}))),
      TDImpPtr(new TDFloat64Imp(Name("t"), TDTypedefImpPtr(), units)),
      WithFlags(NewBasicNumericImp(TDCode::kInt8), TDFlags::kNoSelect | TDFlags::kColumnVector),
  };
  for (auto const &imp : imps) {
    SCOPED_TRACE(imp->GetTypeCode());
    Written w = Record(imp, kHostVersion);
    uint32_t left = 1;
    TDR back = ReadOne(w.bytes, kHostVersion, &left);
    EXPECT_EQ(left, 0u);
    ASSERT_FALSE(back.IsNull());
    EXPECT_EQ(back.GetImpRaw(), imp->CheckIn().get());
  }
  // Streams older than the element-list form carry a typedef's name as one
  // Pascal string: the writer gives them that form, so the record reads back.
  {
    constexpr uint32_t kOneString = 0x08006000u;
    TDImpPtr imp(new TDInt16Imp(Name("x"), Typedef({"mode.ctl"}, 5)));
    Written w = Record(imp, kOneString);
    EXPECT_EQ(static_cast<size_t>(w.size), w.bytes.size());
    uint32_t rest = 1;
    TDR back = ReadOne(w.bytes, kOneString, &rest);
    EXPECT_EQ(rest, 0u);
    ASSERT_FALSE(back.IsNull());
    EXPECT_EQ(back.GetImpRaw(), imp->CheckIn().get());
    // A longer name arrives as its delimited text in one element.
    Written two = Record(TDImpPtr(new TDInt16Imp(TDNameImpPtr(), Typedef({"lib.lvlib", "mode.ctl"}, 5))), kOneString);
    EXPECT_EQ(static_cast<size_t>(two.size), two.bytes.size());
    TDR one = ReadOne(two.bytes, kOneString, &rest);
    EXPECT_EQ(rest, 0u);
    ASSERT_FALSE(one.IsNull());
    std::string text;
    auto const *typedefImp = one.GetImpRaw()->GetTypedefImp().get();
    ASSERT_NE(typedefImp, nullptr);
    EXPECT_EQ(typedefImp->GetVIName().NumElts(), 1);
    EXPECT_EQ(typedefImp->GetVIName().ToDelimitedName(&text), mgNoErr);
    EXPECT_EQ(text, "lib.lvlib:mode.ctl");
  }
  // An old stream loses only the flags byte.
  TDImpPtr pointer = NewBasicNumericImp(TDCode::kUInt64);
  static_cast<TDBasicNumericImp *>(pointer.get())->SetIntPtrT();
  uint32_t left = 1;
  TDR back = ReadOne(Record(pointer, kOld).bytes, kOld, &left);
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(back, GetuQ());
}

TEST(TDRecord, SaveTableWritesEachDescriptorOnce) {
  HandleOutputBuf buf;
  TDDataWriter w(&buf, kHostVersion, BigEndianizer(), kVXDataWriterOptionsNone);
  uint32_t first = 9, second = 9, again = 9;
  EXPECT_EQ(FlattenTDForSaving(GetiL(), &w, &first), 0);
  EXPECT_EQ(FlattenTDForSaving(GetfD(), &w, &second), 0);
  uint32_t before = w.BytesWritten();
  EXPECT_EQ(FlattenTDForSaving(GetiL(), &w, &again), 0);
  EXPECT_EQ(w.BytesWritten(), before);
  EXPECT_EQ(first, 0u);
  EXPECT_EQ(second, 1u);
  EXPECT_EQ(again, 0u);
  int32_t size = 7;
  EXPECT_EQ(GetFlatSizeForSaving(GetiL(), &size, &w), 0);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(FlattenTDForSaving(TD(), &w, &again), 42);

  // The same record twice in one stream: two entries, one implementation.
  Bytes bytes = TakeBytes(buf);
  Bytes twice = bytes;
  twice.insert(twice.end(), bytes.begin(), bytes.begin() + 5);
  MemInputBuf in(twice.data(), static_cast<uint32_t>(twice.size()));
  TDDataReader r(&in, kHostVersion, BigEndianizer(), kReaderOptionsNone);
  TDR a = r.ConstructEltTD(), b = r.ConstructEltTD(), c = r.ConstructEltTD();
  EXPECT_EQ(r.LoadTable().GetNumTypes(), 3);
  EXPECT_EQ(a, GetiL());
  EXPECT_EQ(b, GetfD());
  EXPECT_EQ(c, a);
}

// A void descriptor whose size rule counts one number of part bytes and
// whose parts writer writes another, as a kind with a miscounted part would.
class MiscountedVoidImp : public TDVoidImp {
 public:
  MiscountedVoidImp(int32_t counted, int32_t written) : counted_(counted), written_(written) {}
  MgErr GetFlatSizeForSaving(int32_t *size, TDDataWriter *writer, int32_t *index) const override {
    if (size && (!writer || writer->FindInSaveTable(this) < 0)) *size += counted_;
    return TDImp::GetFlatSizeForSaving(size, writer, index);
  }
  MgErr FlattenTDPartsForSaving(TDDataWriter *writer) const override {
    for (int32_t i = 0; i < written_; ++i) writer->WriteI8(0);
    return mgNoErr;
  }

 private:
  int32_t counted_, written_;
};

// A record whose bytes differ from the size it announces cannot be read
// back: the writer fails it, and it takes no place in the save table.
TEST(TDRecord, ARecordOfAnotherSizeThanAnnouncedFails) {
  struct Case {
    char const *what;
    int32_t counted, written;
    MgErr err;
  } const cases[] = {
      {"sizes agree", 2, 2, mgNoErr},
      {"announces more than it writes", 2, 0, mgGenericErr},
      {"writes more than it announces", 0, 2, mgGenericErr},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    TDImpPtr imp(new MiscountedVoidImp(c.counted, c.written));
    HandleOutputBuf buf;
    TDDataWriter w(&buf, kHostVersion, BigEndianizer(), kVXDataWriterOptionsNone);
    DebugCapture capture;
    uint32_t index = 99;
    EXPECT_EQ(FlattenTDForSaving(TD(imp, 1), &w, &index), c.err);
    EXPECT_EQ(capture.Contains(3, "We calculated the wrong size."), c.err != mgNoErr);
    EXPECT_EQ(w.FindInSaveTable(imp.get()), c.err == mgNoErr ? 0 : -1);
    EXPECT_EQ(w.BytesWritten(), static_cast<uint32_t>(4 + c.written)) << "what was written stays";
  }
}

TEST(TDRecord, LargeRecordsTakeThirtyTwoBitSizeFields) {
  // Records around 0x8000 bytes, with and without a typedef, including sizes
  // whose remaining-size field still fits in 16 bits.
  bool sawWide = false, sawNarrow = false;
  for (bool withTypedef : {false, true}) {
    for (size_t last = 200; last <= 255; ++last) {
      SCOPED_TRACE(::testing::Message() << withTypedef << " " << last);
      // 127 full items and one of `last` characters: records from about
      // 0x7FD0 to 0x801B bytes.
      std::vector<std::string> items(127, std::string(255, 'x'));
      items.push_back(std::string(last, 'y'));
      TDImpPtr imp(new TDUInt16Imp(TDNameImpPtr(), withTypedef ? Typedef({"big.ctl"}, 1) : TDTypedefImpPtr(),
                                   Enum(items)));
      DebugCapture capture;
      Written w = Record(imp, kHostVersion);
      EXPECT_EQ(static_cast<size_t>(w.size), w.bytes.size());
      EXPECT_FALSE(capture.Contains(3, "We calculated the wrong size."));
      bool wide = w.size >= 0x8000;
      EXPECT_EQ((w.bytes[0] & 0x80) != 0, wide);
      sawWide |= wide;
      sawNarrow |= !wide;
      uint32_t left = 1;
      TDR back = ReadOne(w.bytes, kHostVersion, &left);
      EXPECT_EQ(left, 0u);
      EXPECT_EQ(back.GetImpRaw(), imp->CheckIn().get());
    }
  }
  EXPECT_TRUE(sawWide && sawNarrow);
}

TEST(TDRecord, ReaderFailures) {
  struct Case {
    char const *what;
    char const *hex;
    int32_t error;
    char const *message;
  } const cases[] = {
      {"size below four", "0002 0021", 0, nullptr},
      {"size three", "0003", 0, nullptr},
      {"invalid code", "0004 0018", 42, "ConstructEltTD(): type code 24 is invalid."},
      {"cut short in the enum", "000F 0015 0003 0161", mgStreamShortErr, nullptr},
      {"cut short in the name", "0009 4003 00 0561", mgStreamShortErr, nullptr},
      {"no type word", "0004", mgStreamShortErr, nullptr},
      // A record is read only within the size it announces.
      {"announces more than the input holds", "00BE 0070 0023 00", mgStreamShortErr, nullptr},
      {"flags byte past the announced end", "0004 0003 00 00", mgStreamShortErr, nullptr},
      {"name past the announced end", "0008 4003 00 026162 00", mgStreamShortErr, nullptr},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    DebugCapture capture;
    int32_t error = -1;
    TDR td = ReadOne(FromHex(c.hex), kHostVersion, nullptr, &error);
    EXPECT_TRUE(td.IsNull());
    EXPECT_EQ(error, c.error);
    if (c.message) {
      EXPECT_TRUE(capture.Contains(2, c.message));
    }
  }
}

TEST(TDRecord, BytesAfterTheKnownPartsAreSkippedToTheAnnouncedEnd) {
  Bytes bytes = FromHex("0008 0003 00 EEEEEE 0004 0021");
  MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
  TDDataReader r(&in, kHostVersion, BigEndianizer(), kReaderOptionsNone);
  EXPECT_EQ(r.ConstructEltTD(), GetiL());
  EXPECT_EQ(in.Remaining(), 4u);
  EXPECT_EQ(r.ConstructEltTD(), GetBoolTD());
  EXPECT_EQ(r.GetError(), 0);
  EXPECT_EQ(in.Remaining(), 0u);
}

// The remaining-size field of a record whose typedef name is one Pascal
// string (streams before the element list), and its width.
uint32_t OneStringRemainingSize(Bytes const &b, size_t *width) {
  size_t at = (b[0] & 0x80) ? 4 : 2;
  at += 2 + 4;
  at += (b[at] + 2u) & ~1u;
  *width = (b[at] & 0x80) ? 4 : 2;
  if (*width == 2) return static_cast<uint32_t>(b[at] << 8 | b[at + 1]);
  return static_cast<uint32_t>((b[at] & 0x7F) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3]);
}

TEST(TDRecord, TypedefRemainingSizeCountsTheNameAsWritten) {
  constexpr uint32_t kOneString = 0x08006000u;
  struct Case {
    char const *what;
    TDTypedefImpPtr typedefImp;
    uint32_t version;
    char const *hex;
  } const cases[] = {
      // One string holds the delimited name: the field counts that string,
      // not the last element, so an empty last element changes nothing.
      {"several elements, the last one empty", Typedef({"a", "b", "c", "d", ""}, 5), kOneString,
       "0016 00F1 00000005 08613A623A633A643A 00 0004 0002"},
      {"the same name read from an old stream", Typedef({"a:b:c:d:"}, 5), kOneString,
       "0016 00F1 00000005 08613A623A633A643A 00 0004 0002"},
      // With the element list, the writers up to the length formula's end
      // counted the file-name element.
      {"element list under the formula", Typedef({"lib", "m.ctl"}, 5), 0x08500000u,
       "001A 00F1 00000005 00000002 036C6962 056D2E63746C 000C 0002"},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    DebugCapture capture;
    Written w = Record(TDImpPtr(new TDInt16Imp(TDNameImpPtr(), c.typedefImp)), c.version);
    EXPECT_EQ(w.bytes, FromHex(c.hex));
    EXPECT_EQ(static_cast<size_t>(w.size), w.bytes.size());
    EXPECT_FALSE(capture.Contains(3, "We calculated the wrong size."));
  }

  // Around the 16-bit limit the field's width follows its own value: a name
  // of 255 characters leaves 264 bytes out of it.
  bool sawWide = false, sawNarrow = false;
  for (size_t last = 0; last <= 255; last += 5) {
    SCOPED_TRACE(last);
    std::vector<std::string> items(127, std::string(255, 'x'));
    items.push_back(std::string(last, 'y'));
    TDImpPtr imp(new TDUInt16Imp(TDNameImpPtr(), Typedef({std::string(250, 'p'), "q", "r", "s", ""}, 1),
                                 Enum(items)));
    DebugCapture capture;
    Written w = Record(imp, kOneString);
    ASSERT_EQ(static_cast<size_t>(w.size), w.bytes.size());
    EXPECT_FALSE(capture.Contains(3, "We calculated the wrong size."));
    size_t width = 0;
    uint32_t field = OneStringRemainingSize(w.bytes, &width);
    EXPECT_EQ(field, w.bytes.size() - 264);
    EXPECT_EQ(width, field >= 0x8000 ? 4u : 2u);
    sawWide |= width == 4;
    sawNarrow |= width == 2;
    // Read back, the name is its delimited text: the record it writes is
    // the same bytes.
    uint32_t left = 1;
    TDR back = ReadOne(w.bytes, kOneString, &left);
    EXPECT_EQ(left, 0u);
    ASSERT_FALSE(back.IsNull());
    EXPECT_EQ(Record(back.GetImp(), kOneString).bytes, w.bytes);
  }
  EXPECT_TRUE(sawWide && sawNarrow);
}

TEST(TDRecord, FlagBitsAndNamesFromTheTypeWord) {
  uint32_t left = 1;
  TDR named = ReadOne(FromHex("0008 4021 026869 00"), kHostVersion, &left);
  ASSERT_FALSE(named.IsNull());
  EXPECT_EQ(named.GetTypeCode(), 0x21);
  std::string name;
  EXPECT_EQ(named.GetName(&name), 0);
  EXPECT_EQ(name, "hi");
  TDR flagged = ReadOne(FromHex("0004 8121"), kHostVersion, &left);
  ASSERT_FALSE(flagged.IsNull());
  EXPECT_EQ(flagged.GetImp()->GetFlags() & ~TDFlags::kNotIdentity, TDFlags::kNoSelect | TDFlags::kKindSpecific);
  // An empty name is no name, both ways, so such records round-trip.
  TDR empty = ReadOne(FromHex("0006 4021 00 00"), kHostVersion, &left);
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(empty, GetBoolTD());
  TDImpPtr textless(new TDInt32Imp(TDNameImpPtr(new TDNameImp)));
  EXPECT_EQ(Record(textless, kHostVersion).bytes, FromHex("0005 0003 00"));
  // The event-discard bit belongs to the Boolean only.
  TDR numeric = ReadOne(FromHex("0005 0103 00"), kHostVersion, &left);
  EXPECT_EQ(numeric, GetiL());
}

// Reads records until the input ends; the descriptor of the last one.
TDR ReadAll(Bytes const &bytes, uint32_t version) {
  MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
  TDDataReader r(&in, version, BigEndianizer(), kReaderOptionsNone);
  TDR last;
  while (in.Remaining() != 0) {
    last = r.ConstructEltTD();
    if (last.IsNull()) break;
  }
  return last;
}

// A function is never ephemeral and its writer leaves the bit out, so a
// record that claims it must give the function the writer saves: otherwise
// the descriptor read is one that writing and reading again cannot reach.
TEST(TDRecord, FunctionRecordsClaimingEphemeralReadAsTheFunctionTheyWriteBackAs) {
  // An Int32 element, then a function of it: one parameter, flags and
  // pattern 0, one table entry, no thrall map.
  std::string const element = "0005 0003 00 ";
  std::string const parts = "0001 0000 0000 0000 00000000 0000";
  TDR plain = ReadAll(FromHex(element + "0012 00F0 " + parts), kHostVersion);
  ASSERT_FALSE(plain.IsNull());
  ASSERT_TRUE(plain.GetImp()->IsFunction());
  struct Case {
    char const *word;
    char const *name;
    bool isPlain;
  };
  // Unnamed, unnamed and generic, named.
  for (Case const &c : {Case{"0012 02F0 ", "", true}, Case{"0012 06F0 ", "", false}, Case{"0014 42F0 ", " 0166", false}}) {
    SCOPED_TRACE(c.word);
    TDR read = ReadAll(FromHex(element + c.word + parts + c.name), kHostVersion);
    ASSERT_FALSE(read.IsNull());
    EXPECT_EQ(read.GetImp()->GetFlags() & TDFlags::kEphemeral, 0u);
    if (c.isPlain) {
      EXPECT_EQ(read, plain);
    }

    HandleOutputBuf buf;
    TDDataWriter w(&buf, kHostVersion, BigEndianizer(), kVXDataWriterOptionsNone);
    uint32_t index = 99;
    ASSERT_EQ(FlattenTDForSaving(read, &w, &index), 0);
    EXPECT_EQ(index, 1u);
    Bytes again = TakeBytes(buf);
    EXPECT_EQ(ReadAll(again, kHostVersion), read);
  }
}

TEST(TDRecord, SanityCheckProcedureSeesEveryDescriptor) {
  static int calls = 0;
  SetTDSanityCheckProc([](TDR const &) -> int32_t {
    ++calls;
    return 1;
  });
  DebugCapture capture;
  uint32_t left = 1;
  TDR td = ReadOne(FromHex("0004 0021"), kHostVersion, &left);
  SetTDSanityCheckProc(nullptr);
  EXPECT_FALSE(td.IsNull());  // still returned
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(capture.Contains(3, "UnFlattenListOfTypes : Loading an insane type descriptor."));
}

TEST(TDRecord, NumericFactoriesAreRegisteredForEveryNumericCode) {
  for (uint16_t code = 0; code < 0x20; ++code) {
    bool numeric = (code >= 0x01 && code <= 0x0E) || (code >= 0x15 && code <= 0x17) || (code >= 0x19 && code <= 0x1E);
    if (code == 0) continue;
    EXPECT_EQ(GetTypeFactory(code) != nullptr, numeric) << code;
  }
  EXPECT_EQ(GetTypeFactory(0x15), GetTypeFactory(0x05));
  EXPECT_EQ(GetTypeFactory(0x15)->CreateUnflattenHandler(0x15).get(), GetuB().GetImpRaw());
}

}  // namespace
