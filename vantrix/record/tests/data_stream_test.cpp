// The data stream reader and writer: variable-size fields, Booleans by
// stream version, the run's shared context and version override.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "testing/support/DebugCapture.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/StreamBytes.h"

namespace {

using vantrix_test::Bytes;
using vantrix_test::FromHex;
using vantrix_test::kHostVersion;
using vantrix_test::TakeBytes;

// One variable-size field value and the bytes it must be written as.
struct FieldCase {
  int32_t value;
  const char *hex;
};

// Values up to 32767 take one word. Larger values take two words: the first has bit 15 set and
// carries the high 15 bits, the second the low 16. For example, 65538 is 0x10002, written 8001
// 0002, and 32768 is written 8000 8000.
const FieldCase kVariableSizeFields[] = {
    {0, "0000"},
    {1, "0001"},
    {32767, "7FFF"},
    {32768, "80008000"},
    {65538, "80010002"},
    {0x7FFFFFFF, "FFFFFFFF"},
};

TEST(VariableSizeField, WrittenAndReadByteForByte) {
  for (const auto &c : kVariableSizeFields) {
    SCOPED_TRACE(c.value);
    HandleOutputBuf buf;
    {
      VXDataWriter w(&buf, kHostVersion, BigEndianizer(), kVXDataWriterOptionsNone);
      // What the writer returns must match the size it predicts for the same value.
      EXPECT_EQ(w.WriteVariableSizeField(c.value), static_cast<uint32_t>(w.GetSizeOfVariableSizeField(c.value)));
    }
    Bytes bytes = TakeBytes(buf);
    EXPECT_EQ(bytes, FromHex(c.hex));
    MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
    VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
    EXPECT_EQ(r.ReadVariableSizeField(), c.value);
    EXPECT_EQ(r.GetError(), 0);
  }
}

// A negative value is refused: nothing is written, the writer holds mgArgErr, and a later WriteU8
// writes nothing either. The level-3 report comes at once; the level-0 summary is checked only
// after the writer's scope ends.
TEST(VariableSizeField, NegativeValueIsRefusedAndWritesNothing) {
  DebugCapture capture;
  HandleOutputBuf buf;
  {
    VXDataWriter w(&buf, kHostVersion, BigEndianizer(), kVXDataWriterOptionsNone);
    EXPECT_EQ(w.WriteVariableSizeField(-1), 0u);
    EXPECT_EQ(w.GetError(), mgArgErr);
    EXPECT_EQ(w.WriteU8(1), 0u);
  }
  EXPECT_EQ(buf.GetBytesWritten(), 0u);
  EXPECT_TRUE(capture.Contains(3, "Exceeded limits of TDDataWriter::WriteVariableSizeField"));
  EXPECT_TRUE(capture.Contains(0, "VXDataWriter finished with 1 error"));
}

// 8001 announces the two-word form, but only one byte of the second word is there, so the reader
// gives 0 and mgStreamShortErr.
TEST(VariableSizeField, ShortSecondWordIsAnError) {
  Bytes bytes = FromHex("8001 00");
  MemInputBuf in(bytes.data(), 3);
  VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
  EXPECT_EQ(r.ReadVariableSizeField(), 0);
  EXPECT_EQ(r.GetError(), mgStreamShortErr);
}

struct BoolCase {
  uint32_t version;
  unsigned char value;
  const char *written;
};

// At 0x04502003 a Boolean is a 16-bit word with 8000 for true, so any nonzero value, such as 0x40,
// is written as 8000; from 0x04502004 on it is a single byte. Either way the reader answers 1 or
// 0.
TEST(StreamBoolean, FormDependsOnTheStreamVersion) {
  const BoolCase cases[] = {
      {0x04502003u, 1, "8000"}, {0x04502003u, 0x40, "8000"}, {0x04502003u, 0, "0000"},
      {0x04502004u, 1, "01"},   {kHostVersion, 0, "00"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.version);
    HandleOutputBuf buf;
    {
      VXDataWriter w(&buf, c.version, BigEndianizer(), kVXDataWriterOptionsNone);
      w.WriteBool(c.value);
    }
    Bytes bytes = TakeBytes(buf);
    EXPECT_EQ(bytes, FromHex(c.written));
    MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
    VXDataReader r(&in, c.version, nullptr, BigEndianizer(), kReaderOptionsNone);
    EXPECT_EQ(r.ReadBool(), c.value ? 1 : 0);
  }
  // Only bit 15 of an old Boolean counts.
  Bytes low = FromHex("0001");
  MemInputBuf in(low.data(), 2);
  VXDataReader r(&in, 0x04502003u, nullptr, BigEndianizer(), kReaderOptionsNone);
  // The word 0001 has only bit 0 set, so it reads as false.
  EXPECT_EQ(r.ReadBool(), 0);
}

TEST(DataStream, MixedItemsRoundTripAtTheHostVersion) {
  HandleOutputBuf buf;
  {
    VXDataWriter w(&buf, kHostVersion, BigEndianizer(), kVXDataWriterOptionsNone);
    w.WriteI32(-7);
    w.WritePStrFromNarrow("name", 2);
    w.WriteLStrFromNarrow("text");
    w.WriteVariableSizeField(40000);
    w.WriteBool(1);
    w.WriteF64(0.5);
    EXPECT_EQ(w.GetError(), 0);
  }
  Bytes bytes = TakeBytes(buf);
  // Traced: -7 as FFFFFFF9; the short string as a length byte 04, four characters and a zero byte,
  // 6 bytes in all; the long string as a 32-bit length and its characters; 40000 = 0x9C40 needs
  // the two-word form 8000 9C40; true as one byte; 0.5 as an IEEE double.
  EXPECT_EQ(bytes, FromHex("FFFFFFF9 046E616D6500 00000004 74657874 80009C40 01 3FE0000000000000"));
  MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
  VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
  EXPECT_EQ(r.ReadI32(), -7);
  std::string s;
  r.ReadPStrAsNarrow(&s, 2);
  EXPECT_EQ(s, "name");
  r.ReadLStrAsNarrow(&s);
  EXPECT_EQ(s, "text");
  EXPECT_EQ(r.ReadVariableSizeField(), 40000);
  EXPECT_EQ(r.ReadBool(), 1);
  EXPECT_EQ(r.ReadF64(), 0.5);
  EXPECT_EQ(r.GetError(), 0);
  // Every byte is read back, so no item took more or less than it wrote.
  EXPECT_EQ(in.Remaining(), 0u);
}

TEST(DataStream, TypesVersionsAndOptionalQueries) {
  // A writer over a preflight buffer only counts bytes, which IsOnlyDeterminingSize reports.
  PreflightOutputBuf counter;
  VXDataWriter w(&counter, 0x16008000u, BigEndianizer(), kVXDataWriterOptionsNone);
  EXPECT_EQ(w.GetType(), 0x57445856u);  // "VXDW"
  EXPECT_EQ(w.GetVersion(), 0x16008000u);
  EXPECT_EQ(w.OptionalQueryA(), 0);
  EXPECT_EQ(w.OptionalQueryB(), 0);
  EXPECT_FALSE(w.IsRTDataWriter());
  EXPECT_TRUE(w.IsOnlyDeterminingSize());
  HandleOutputBuf real;
  // A null endianizer falls back to BigEndianizer, as checked two lines on.
  VXDataWriter v(&real, kHostVersion, nullptr, kVXDataWriterOptionsNone);
  EXPECT_FALSE(v.IsOnlyDeterminingSize());
  EXPECT_EQ(v.GetEndianizer(), BigEndianizer());

  // An empty buffer is enough to build a reader and ask it these questions.
  MemInputBuf in(nullptr, 0);
  VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
  EXPECT_EQ(r.GetType(), 0x52445856u);  // "VXDR"
  EXPECT_EQ(r.GetPersistTDData()->GetType(), 0x44445450u);  // "PTDD"
}

// The reader is built on the caller's run, so the override changes that run's version for its
// scope and puts back the old one when the scope ends.
TEST(DataStream, VersionOverrideChangesAndRestoresTheCallersRun) {
  PersistTDData run(nullptr, nullptr, 0x16008000u, 0, 0);
  MemInputBuf in(nullptr, 0);
  VXDataReader r(&run, &in, BigEndianizer(), kReaderOptionsNone);
  {
    VXDataReader::VersionOverride scope(&r, 0x04000000u);
    EXPECT_EQ(run.GetVersion(), 0x04000000u);
    EXPECT_EQ(r.GetVersion(), 0x04000000u);
  }
  EXPECT_EQ(run.GetVersion(), 0x16008000u);
}

TEST(PersistTDData, ConsolidationFollowsTheVersionAndTheFlags) {
  // Consolidation is refused at the older version, and the list given is then withheld even though
  // it was stored.
  auto *list = reinterpret_cast<TMTypeList *>(0x1000);  // only stored, never used here
  PersistTDData old(list, nullptr, 0x08602038u, 0, 0);
  EXPECT_FALSE(old.ConsolidationAllowed());
  EXPECT_EQ(old.GetTypeList(), nullptr);
  EXPECT_FALSE(old.PersistingWithConsolidatedTypes());

  PersistTDData current(list, nullptr, kHostVersion, 0, 0);
  EXPECT_TRUE(current.ConsolidationAllowed());
  EXPECT_EQ(current.GetTypeList(), list);
  EXPECT_TRUE(current.PersistingWithConsolidatedTypes());
  current.SetConsolidationBlocked(1);
  EXPECT_FALSE(current.PersistingWithConsolidatedTypes());

  // A 1 in the fourth constructor argument keeps GetTypeList null, even after SetTypeList, while
  // the run still counts as persisting with consolidated types.
  PersistTDData suppressed(list, nullptr, kHostVersion, 1, 0);
  EXPECT_EQ(suppressed.GetTypeList(), nullptr);
  EXPECT_TRUE(suppressed.PersistingWithConsolidatedTypes());
  suppressed.SetTypeList(list);
  EXPECT_EQ(suppressed.GetTypeList(), nullptr);

  // A run built from a version alone consolidates only once a list is set.
  PersistTDData plain(kHostVersion);
  EXPECT_FALSE(plain.PersistingWithConsolidatedTypes());
  plain.SetTypeList(list);
  EXPECT_TRUE(plain.PersistingWithConsolidatedTypes());
  EXPECT_FALSE(plain.VersionUsedSuppressedConsolidatedTypes());
  EXPECT_TRUE(PersistTDData(0x08604004u).VersionUsedSuppressedConsolidatedTypes());
}

TEST(PersistTDData, CopyHasItsOwnQueueAndNewerVersionIsReported) {
  PersistTDData run(kHostVersion);
  run.TypeIndexQueue().push_back(4);
  // The copy gets its own queue: pushing 5 onto it leaves the original with one entry.
  PersistTDData copy(run);
  copy.TypeIndexQueue().push_back(5);
  EXPECT_EQ(run.TypeIndexQueue().size(), 1u);
  EXPECT_EQ(copy.TypeIndexQueue().size(), 2u);

  DebugCapture capture;
  // A version newer than the host's gives a level-3 report, and the shared current-version run
  // stays at the host version.
  PersistTDData newer(kHostVersion + 1);
  EXPECT_TRUE(capture.Contains(3, "The API version should be passed to VXDataWriter"));
  EXPECT_EQ(GetPersistTDDataCurrentVersion()->GetVersion(), kHostVersion);
}

// Records every warning code handed to it, in order.
struct Warnings : SaveForPrevWarningInterface {
  void LogWarning(int32_t code) override { codes.push_back(code); }
  std::vector<int32_t> codes;
};

TEST(PersistTDData, SaveForPreviousWarningsGoToTheInterface) {
  PersistTDData run(kHostVersion);
  run.LogSaveForPrevWarning(3);  // none set: nothing happens
  Warnings warnings;
  run.SetSaveForPrevWarning(&warnings);
  // Once an interface is set, each code is forwarded to it as is.
  run.LogSaveForPrevWarning(9);
  EXPECT_EQ(warnings.codes, std::vector<int32_t>{9});
}

TEST(DataStream, WritersHaveNoRunTimeProperties) {
  // What refnum tags hand to the host's object manager for this library's writers.
  PreflightOutputBuf counter;
  VXDataWriter w(&counter, 0x16008000u, BigEndianizer(), kVXDataWriterOptionsNone);
  EXPECT_EQ(w.GetDsp(), nullptr);
  EXPECT_EQ(w.GetMode(), 0);
}

// The file name of the library whose definition of `name` a lookup through
// `library` finds first; "" when there is none.
std::string DefinedIn(void *library, char const *name) {
  // dlsym through a handle searches that library and then its dependencies, in load order; dladdr
  // maps the address found back to the object that holds it.
  void *found = dlsym(library, name);
  Dl_info info{};
  // No symbol, no mapping or no file name all give the empty answer.
  if (found == nullptr || dladdr(found, &info) == 0 || info.dli_fname == nullptr) return "";
  std::string file = info.dli_fname;
  // Only the base name is kept; with no slash, rfind gives npos and npos + 1 wraps to 0, so the
  // whole name is kept.
  return file.substr(file.rfind('/') + 1);
}

// The stream items a caller makes inline were out of line once, and callers
// built then link to them by name: each stays an export of its own library,
// and only of that one (the type library keeps its copies of the core's to
// itself), so a caller finds the one it was built against.
TEST(DataStream, InlineItemsStayExportsOfTheirOwnLibrary) {
  // A mangled symbol name and the library file expected to define it.
  struct Export {
    char const *name;
    char const *library;
  };
  Export const exports[] = {
      {"_ZN13BinDataReader8ReadPStrEPhj", "libfundo_SH_19_0.so"},
      {"_ZN13BinDataReader16ReadLStrAsNarrowEPNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
       "libfundo_SH_19_0.so"},
      {"_ZN13BinDataWriter19WritePStrFromNarrowERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEj",
       "libfundo_SH_19_0.so"},
      {"_ZN13BinDataWriter19WriteLStrFromNarrowERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
       "libfundo_SH_19_0.so"},
      {"_ZN13BinDataReader8GetErrorEv", "libfundo_SH_19_0.so"},
      {"_ZN13BinDataWriter8GetErrorEv", "libfundo_SH_19_0.so"},
      {"_ZN12VXDataReader8ReadBoolEv", "libvantrix_19_0.so"},
      {"_ZN12VXDataWriter9WriteBoolEh", "libvantrix_19_0.so"},
      {"_ZN12VXDataReader21ReadVariableSizeFieldEv", "libvantrix_19_0.so"},
      {"_ZN12VXDataWriter22WriteVariableSizeFieldEi", "libvantrix_19_0.so"},
  };
  // The type library as loaded; a lookup through it searches it first,
  // then the core.
  Dl_info self{};
  // The address of a function of the type library gives that library's own path.
  ASSERT_NE(dladdr(reinterpret_cast<void *>(&GetPersistTDDataCurrentVersion), &self), 0);
  // RTLD_NOLOAD hands back a handle only to a library already loaded, loading nothing, and that
  // handle must then be closed.
  void *library = dlopen(self.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr) << self.dli_fname;
  // The type library is searched first, so any copy it exported would be found there and the test
  // would fail.
  for (Export const &e : exports) EXPECT_EQ(DefinedIn(library, e.name), e.library) << e.name;
  // Only handed back: the library stays loaded by the program.
  EXPECT_EQ(dlclose(library), 0);
}

// The core's number items are inline as well and stay its exports with
// every compiler. A library that emits a copy for a stream class of its own
// may export that copy too, so the core alone is asked here.
TEST(DataStream, InlineNumberItemsStayExportsOfTheCore) {
  char const *const names[] = {
      "_ZN13BinDataReader6ReadI8Ev",   "_ZN13BinDataReader6ReadU8Ev",   "_ZN13BinDataReader7ReadI16Ev",
      "_ZN13BinDataReader7ReadU16Ev",  "_ZN13BinDataReader7ReadI32Ev",  "_ZN13BinDataReader7ReadU32Ev",
      "_ZN13BinDataReader7ReadI64Ev",  "_ZN13BinDataReader7ReadU64Ev",  "_ZN13BinDataReader7ReadF32Ev",
      "_ZN13BinDataReader7ReadF64Ev",  "_ZN13BinDataWriter7WriteI8Ea",  "_ZN13BinDataWriter7WriteU8Eh",
      "_ZN13BinDataWriter8WriteI16Es", "_ZN13BinDataWriter8WriteU16Et", "_ZN13BinDataWriter8WriteI32Ei",
      "_ZN13BinDataWriter8WriteU32Ej", "_ZN13BinDataWriter8WriteI64El", "_ZN13BinDataWriter8WriteU64Em",
      "_ZN13BinDataWriter8WriteF32Ef", "_ZN13BinDataWriter8WriteF64Ed",
  };
  // The core is asked directly, so copies other libraries export are not seen.
  void *core = dlopen("libfundo_SH_19_0.so", RTLD_LAZY | RTLD_NOLOAD);
  ASSERT_NE(core, nullptr);
  for (char const *name : names) EXPECT_EQ(DefinedIn(core, name), "libfundo_SH_19_0.so") << name;
  EXPECT_EQ(dlclose(core), 0);
}

}  // namespace
