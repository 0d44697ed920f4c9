// The basic numeric kinds: per-kind answers, attributes and the code bit,
// sharing through the type dictionary, record parts byte for byte, data
// through a descriptor and the debug print.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "testing/support/DebugCapture.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/Shorthand.h"
#include "vantrix/tests/StreamBytes.h"

namespace {

using vantrix_test::Bytes;
using vantrix_test::FromHex;
using vantrix_test::kHostVersion;
using vantrix_test::TakeBytes;

// Unchecked static_cast of the raw pointer held by p. The caller must pass a basic numeric
// implementation. A null p gives a null result.
TDBasicNumericImp *Basic(TDImpPtr const &p) { return static_cast<TDBasicNumericImp *>(p.get()); }

// The length passed is strlen(text), so text must be NUL-terminated, and the terminator is not
// part of the name.
TDNameImpPtr Name(char const *text) {
  return TDNameImpPtr(new TDNameImp(U(text), static_cast<uint32_t>(std::strlen(text))));
}

// Appends the items in the given order. A nonzero AppendString result is recorded as a test
// failure, but the partly built enum is still returned.
TDEnumImpPtr KindEnum(std::vector<char const *> const &items) {
  TDEnumImpPtr e(new TDEnumImp);
  for (char const *item : items) EXPECT_EQ(e->AppendString(U(item), static_cast<uint32_t>(std::strlen(item))), 0);
  return e;
}

// Each key/exponent pair goes through SetUnit in order. A refused pair is recorded as a failure
// and left out of the returned units.
TDUnitsImpPtr Units(std::vector<std::pair<int32_t, int16_t>> const &pairs) {
  TDUnitsImpPtr u(new TDUnitsImp);
  for (auto const &[key, exponent] : pairs) EXPECT_EQ(u->SetUnit(key, exponent), 0);
  return u;
}

// Each row names one of the fourteen shared getters together with every answer its descriptor must
// give. The codes run from 0x01 through 0x0E.
TEST(NumericKinds, PerKindAnswersOfTheSharedDescriptors) {
  struct Row {
    TDR const &(*get)();
    TDTypeCode code;
    int32_t size, alignment;
    uint32_t wordLength, realPart;
    int32_t isSigned, integer, isFloat, complex, fractional;
    // maxBit is the word length minus one for the integer kinds (7 for an 8-bit word) and 0 for
    // the float and complex kinds.
    int16_t maxBit;
  } const rows[] = {
      {GetiB, 0x01, 1, 1, 8, 8, 1, 1, 0, 0, 0, 7},
      {GetiW, 0x02, 2, 2, 16, 16, 1, 1, 0, 0, 0, 15},
      {GetiL, 0x03, 4, 4, 32, 32, 1, 1, 0, 0, 0, 31},
      {GetiQ, 0x04, 8, 8, 64, 64, 1, 1, 0, 0, 0, 63},
      {GetuB, 0x05, 1, 1, 8, 8, 0, 1, 0, 0, 0, 7},
      {GetuW, 0x06, 2, 2, 16, 16, 0, 1, 0, 0, 0, 15},
      {GetuL, 0x07, 4, 4, 32, 32, 0, 1, 0, 0, 0, 31},
      {GetuQ, 0x08, 8, 8, 64, 64, 0, 1, 0, 0, 0, 63},
      {GetfS, 0x09, 4, 4, 32, 32, 1, 0, 1, 0, 1, 0},
      {GetfD, 0x0A, 8, 8, 64, 64, 1, 0, 1, 0, 1, 0},
      {GetfX, 0x0B, 10, 2, 128, 128, 1, 0, 1, 0, 1, 0},
      {GetcS, 0x0C, 8, 4, 64, 32, 1, 0, 1, 1, 0, 0},
      {GetcD, 0x0D, 16, 8, 128, 64, 1, 0, 1, 1, 0, 0},
      {GetcX, 0x0E, 20, 2, 256, 128, 1, 0, 1, 1, 0, 0},
  };
  for (auto const &r : rows) {
    SCOPED_TRACE(r.code);
    TDR const &td = r.get();
    ASSERT_FALSE(td.IsNull());
    // A second call to the getter must return the very same object, so each getter hands out one
    // shared descriptor rather than a new one per call.
    EXPECT_EQ(&r.get(), &td);
    EXPECT_EQ(td.GetTypeCode(), r.code);
    EXPECT_TRUE(td.GetImp()->IsReadOnlyTD());
    EXPECT_FALSE(td.GetImp()->GetNameImp());
    EXPECT_EQ(td.IsNumeric(), 1);
    EXPECT_EQ(td.IsBasicNumeric(), 1);
    EXPECT_EQ(td.IsInteger(), r.integer);
    EXPECT_EQ(td.IsFloat(), r.isFloat);
    EXPECT_EQ(td.IsComplex(), r.complex);
    auto *imp = Basic(td.GetImp());
    // Size and alignment are asked with no target. The extended kinds show data size and word
    // length apart: fX holds 10 bytes aligned on 2 but reports a 128-bit word.
    EXPECT_EQ(imp->DataSizeCore(nullptr), r.size);
    EXPECT_EQ(imp->GetAlignment(nullptr), r.alignment);
    EXPECT_EQ(imp->WordLength(), r.wordLength);
    EXPECT_EQ(imp->RealPartWordLength(), r.realPart);
    // IntegerWordLength follows the word length only for integer kinds: 32 for iL, 0 for fD or cS.
    EXPECT_EQ(imp->IntegerWordLength(), r.integer ? static_cast<int16_t>(r.wordLength) : 0);
    EXPECT_EQ(imp->IsSigned(), r.isSigned);
    EXPECT_EQ(imp->IsFractional(), r.fractional);
    EXPECT_EQ(imp->MaxBitPos(), r.maxBit);
    EXPECT_EQ(imp->MinBitPos(), 0);
    EXPECT_EQ(imp->IsFlatDataFixedSize(), 1);
    // Out and back in is the same shared implementation.
    EXPECT_EQ(td.CheckOut().CheckIn(), td);
  }
  // The int64 minimum -2^63 is exactly representable as a double, so exact equality is a fair
  // check.
  EXPECT_EQ(Basic(GetiQ().GetImp())->RangeMinF64(), -9223372036854775808.0);
  EXPECT_EQ(Basic(GetuB().GetImp())->RangeMaxF64(), 255.0);
}

TEST(NumericKinds, AttributesSetTheCodeBitOnlyOnKindsThatCarryThem) {
  TDImpPtr u16 = NewBasicNumericImp(TDCode::kUInt16);
  EXPECT_EQ(Basic(u16)->SetEnum(KindEnum({"a", "b"})), 0);
  // Attaching the enum sets the code bit, turning 0x06 into 0x16.
  EXPECT_EQ(u16->GetTypeCode(), 0x16);
  EXPECT_EQ(u16->HasEnum(), 1);
  EXPECT_EQ(Basic(u16)->RemoveEnum(), 0);
  // RemoveEnum clears the bit again, back to the bare 0x06.
  EXPECT_EQ(u16->GetTypeCode(), 0x06);

  TDImpPtr f64 = NewBasicNumericImp(TDCode::kFloat64);
  EXPECT_EQ(Basic(f64)->SetUnits(Units({{kUnitMeters, 1}})), 0);
  // Units set the same bit on float64: 0x0A becomes 0x1A.
  EXPECT_EQ(f64->GetTypeCode(), 0x1A);

  // Refused where the record could not carry them.
  TDImpPtr i32 = NewBasicNumericImp(TDCode::kInt32);
  // A refused setter returns 1 and leaves the descriptor untouched. Int32 takes neither attribute,
  // and float64 takes units but no enum.
  EXPECT_EQ(Basic(i32)->SetEnum(KindEnum({"a"})), 1);
  EXPECT_EQ(Basic(i32)->SetUnits(Units({{kUnitMeters, 1}})), 1);
  EXPECT_EQ(Basic(f64)->SetEnum(KindEnum({"a"})), 1);
  EXPECT_EQ(i32->GetTypeCode(), 0x03);
  EXPECT_EQ(i32->HasEnum() + i32->HasUnits(), 0);
  // 0x0F lies just past the fourteen kinds and yields a null implementation instead of a
  // descriptor.
  EXPECT_EQ(NewBasicNumericImp(0x0F), TDImpPtr());
}

TEST(NumericKinds, IntPtrTIsPartOfTheIdentity) {
  TDImpPtr plain = NewBasicNumericImp(TDCode::kInt64);
  TDImpPtr pointer = NewBasicNumericImp(TDCode::kInt64);
  // Unlike the attributes, the IntPtrT mark does not move the type code. It shows only in the
  // hash, in the comparison and in the flags.
  Basic(pointer)->SetIntPtrT();
  EXPECT_EQ(Basic(pointer)->IsIntPtrT(), 1);
  EXPECT_NE(plain->GetHashValue(), pointer->GetHashValue());
  EXPECT_FALSE(plain->IsSameAs(*pointer));
  // Because the mark counts in IsSameAs and in the hash, checking in keeps the marked and plain
  // int64 as two separate shared entries.
  EXPECT_NE(plain->CheckIn().get(), pointer->CheckIn().get());
  EXPECT_EQ(Basic(pointer->CheckIn())->IsIntPtrT(), 1);

  TDImpPtr i32 = NewBasicNumericImp(TDCode::kInt32);
  Basic(i32)->SetIntPtrT();
  // On int32 the mark is ignored: the flags stay 0 and IsIntPtrT answers 0.
  EXPECT_EQ(Basic(i32)->GetNumericFlags(), 0);
  EXPECT_EQ(Basic(i32)->IsIntPtrT(), 0);
}

// Every call builds new name, enum and descriptor objects. Any sharing seen after check-in
// therefore comes from the dictionaries, not from reuse here.
TDImpPtr NamedEnumU8() {
  return TDImpPtr(new TDUInt8Imp(Name("color"), TDTypedefImpPtr(), KindEnum({"red", "green", "blue"})));
}

TEST(NumericKinds, EqualDescriptorsBuiltApartShareOneImplementation) {
  // The counts are taken first so the test can prove that exactly one type and one enum entry
  // appear. It then proves both vanish once the handles are gone and the dictionaries are
  // collected.
  int32_t types = GTDDictionary().NumEntries();
  int32_t enums = TheEnumDictionary().NumEntries();
  {
    // Both handles live in an inner scope, so they are released before the garbage collection
    // below.
    TDImpPtr a = NamedEnumU8()->CheckIn();
    TDImpPtr b = NamedEnumU8()->CheckIn();
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(GTDDictionary().NumEntries(), types + 1);
    EXPECT_EQ(TheEnumDictionary().NumEntries(), enums + 1);
    EXPECT_TRUE(a->IsReadOnlyTD());
    // The shared descriptor holds the shared enum.
    EXPECT_EQ(Basic(a)->GetEnum().get(), CheckInEnum(Basic(NamedEnumU8())->GetEnum().get()).get());

    // One enum item fewer is enough to make a different descriptor.
    TDImpPtr other(new TDUInt8Imp(Name("color"), TDTypedefImpPtr(), KindEnum({"red", "green"})));
    EXPECT_NE(other->CheckIn().get(), a.get());

    // CloneOrCheckOut on a read-only descriptor gives a writable copy. The copy has its own enum
    // object but still compares equal and hashes the same.
    TDImpPtr copy = a->CloneOrCheckOut();
    EXPECT_FALSE(copy->IsReadOnlyTD());
    EXPECT_NE(Basic(copy)->GetEnum().get(), Basic(a)->GetEnum().get());
    EXPECT_TRUE(copy->IsSameAs(*a));
    EXPECT_EQ(copy->GetHashValue(), a->GetHashValue());
  }
  // The name dictionary is collected as well, though only the type and enum counts are checked
  // afterwards.
  GTDDictionary().GarbageCollect();
  TheEnumDictionary().GarbageCollect();
  TheNameDictionary().GarbageCollect();
  EXPECT_EQ(GTDDictionary().NumEntries(), types);
  EXPECT_EQ(TheEnumDictionary().NumEntries(), enums);
}

// Eight threads each check in 50 freshly built equal complex128 descriptors. All of them must end
// up holding one implementation, and the dictionary may grow by exactly one entry.
TEST(NumericKinds, ThreadsCheckingInEqualDescriptorsGetOneImplementation) {
  int32_t before = GTDDictionary().NumEntries();
  constexpr int kThreads = 8;
  std::vector<TDImp *> seen(kThreads);
  std::vector<TDImpPtr> keep(kThreads);
  {
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
      threads.emplace_back([i, &seen, &keep] {
        for (int round = 0; round < 50; ++round) {
          TDImpPtr f(new TDComplex128Imp(Name("signal"), TDTypedefImpPtr(),
                                         Units({{kUnitSeconds, -1}, {kUnitAmperes, 2}})));
          // Each thread writes only its own slot of keep and seen, so the vectors need no lock.
          // The joins come before any read.
          keep[i] = f->CheckIn();
        }
        seen[i] = keep[i].get();
      });
    for (auto &t : threads) t.join();
  }
  for (TDImp *imp : seen) EXPECT_EQ(imp, seen[0]);
  EXPECT_EQ(GTDDictionary().NumEntries(), before + 1);
  // The shared entry keeps its units, so its code is 0x1D: the bare 0x0D with the same bit that
  // units set on float64.
  EXPECT_EQ(seen[0]->GetTypeCode(), 0x1D);
}

TEST(NumericKinds, SortOrderByEnumThenUnits) {
  TDImpPtr withEnum(new TDUInt8Imp(TDNameImpPtr(), TDTypedefImpPtr(), KindEnum({"a"})));
  TDImpPtr plain = NewBasicNumericImp(TDCode::kUInt8);
  // A uInt8 with an enum sorts after the plain one, and the reverse call gives the opposite sign.
  EXPECT_EQ(withEnum->CompareForSorting(plain.get()), 1);
  EXPECT_EQ(plain->CompareForSorting(withEnum.get()), -1);
  TDImpPtr longer(new TDUInt8Imp(TDNameImpPtr(), TDTypedefImpPtr(), KindEnum({"a", "b"})));
  // Between two enums, the one with fewer items sorts first.
  EXPECT_LT(withEnum->CompareForSorting(longer.get()), 0);
  TDImpPtr m(new TDFloat64Imp(TDNameImpPtr(), TDTypedefImpPtr(), Units({{kUnitMeters, 1}})));
  TDImpPtr m2(new TDFloat64Imp(TDNameImpPtr(), TDTypedefImpPtr(), Units({{kUnitMeters, 2}})));
  // Units compare by exponent here: meters^1 sorts before meters^2, and a descriptor compares
  // equal to itself.
  EXPECT_LT(m->CompareForSorting(m2.get()), 0);
  EXPECT_EQ(m->CompareForSorting(m.get()), 0);
}

// Flattens only the numeric parts, big-endian, at the given version. It checks that the written
// length matches NumericPartsFlatSize for that version and hands back the bytes.
Bytes Parts(TDBasicNumericImp const &imp, uint32_t version) {
  HandleOutputBuf buf;
  VXDataWriter w(&buf, version, BigEndianizer(), kVXDataWriterOptionsNone);
  EXPECT_EQ(imp.FlattenNumericParts(&w), 0);
  EXPECT_EQ(static_cast<uint32_t>(imp.NumericPartsFlatSize(version)), buf.GetBytesWritten());
  return TakeBytes(buf);
}

TEST(NumericKinds, RecordPartsByteForByte) {
  // Below kOld's version the int32 case writes no bytes at all, while at the host version it
  // writes a single 00.
  constexpr uint32_t kOld = 0x08500000u;
  struct Case {
    TDImpPtr imp;
    TDTypeCode code;
    uint32_t version;
    char const *hex;
  } const cases[] = {
      {NewBasicNumericImp(TDCode::kInt32), 0x03, kHostVersion, "00"},
      {NewBasicNumericImp(TDCode::kInt32), 0x03, kOld, ""},
      {TDImpPtr(new TDUInt8Imp(TDNameImpPtr(), TDTypedefImpPtr(), KindEnum({"a", "bc", "d"}))), 0x15, kHostVersion,
       "0003 0161 026263 0164 00 00"},
      {TDImpPtr(new TDUInt16Imp(TDNameImpPtr(), TDTypedefImpPtr(), KindEnum({"ab"}))), 0x16, kHostVersion,
       "0001 026162 00 00"},
      {TDImpPtr(new TDUInt16Imp(TDNameImpPtr(), TDTypedefImpPtr(), KindEnum({"a"}))), 0x16, kOld, "0001 0161"},
      {TDImpPtr(new TDFloat64Imp(TDNameImpPtr(), TDTypedefImpPtr(),
                                 Units({{kUnitMeters, 1}, {kUnitSeconds, -2}}))),
       0x1A, kHostVersion, "0002 0002FFFE 00030001 00"},
  };
  // The IntPtrT case is built apart because the mark needs a setter call after construction. Its
  // only byte is 01, where the plain int32 case writes 00.
  TDImpPtr pointer = NewBasicNumericImp(TDCode::kUInt64);
  Basic(pointer)->SetIntPtrT();
  Case const pointerCase{pointer, 0x08, kHostVersion, "01"};

  std::vector<Case const *> all;
  for (auto const &c : cases) all.push_back(&c);
  all.push_back(&pointerCase);
  for (Case const *c : all) {
    SCOPED_TRACE(c->hex);
    ASSERT_EQ(c->imp->GetTypeCode(), c->code);
    Bytes bytes = Parts(*Basic(c->imp), c->version);
    EXPECT_EQ(bytes, FromHex(c->hex));

    // Read back from the bytes, the record's code deciding what follows.
    MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
    VXDataReader r(&in, c->version, nullptr, BigEndianizer(), kReaderOptionsNone);
    // The implementation starts from the base kind. The full record code tells ReadNumericParts
    // which attribute parts to expect.
    TDImpPtr back = NewBasicNumericImp(NumericBaseCode(c->code));
    Basic(back)->ReadNumericParts(&r, c->code);
    EXPECT_EQ(r.GetError(), 0);
    // Nothing may be left over, so the reader takes exactly the bytes the writer produced.
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(back->GetTypeCode(), c->code);
    if (c->version == kHostVersion) {
      // At the host version the read-back descriptor must check in to the same shared entry as the
      // original. That proves every part round-tripped, the IntPtrT mark included.
      EXPECT_EQ(back->CheckIn().get(), c->imp->CheckIn().get());
    } else {
      EXPECT_EQ(Basic(back)->GetNumericFlags(), 0);  // no flags byte below the threshold
    }
  }
}

TEST(NumericKinds, AnAttributeThatFailsToReadIsDropped) {
  Bytes bytes = FromHex("0001 000C0001 00");  // units key 12 is refused
  MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
  VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
  TDImpPtr back = NewBasicNumericImp(TDCode::kFloat32);
  // Code 0x19 announces units for float32. The units fail to read, so they are dropped and the
  // code falls back to the bare 0x09.
  Basic(back)->ReadNumericParts(&r, 0x19);
  EXPECT_EQ(back->HasUnits(), 0);
  EXPECT_EQ(back->GetTypeCode(), 0x09);
}

TEST(NumericKinds, MakeBasicNumericOfAnotherCode) {
  TDUnitsImpPtr units = Units({{kUnitMeters, 1}});
  TDImpPtr f64(new TDFloat64Imp(Name("length"), TDTypedefImpPtr(), units));
  // Flags 0x80 are set on the source only to show below that MakeBasicNumericImp does not carry
  // them over.
  Basic(f64)->SetNumericFlags(0x80);
  struct Case {
    TDTypeCode code, expected;
    bool units;
  } const cases[] = {{0x03, 0x03, false}, {0x1A, 0x1A, true}, {0x0A, 0x0A, false}, {0x19, 0x19, true},
                     {0x15, 0x05, false}};
  // Each new code keeps the source name. Units pass over only to codes with the units bit (0x1A,
  // 0x19), and then as the same units object. Enum code 0x15 comes out as plain 0x05 because the
  // source has no enum. Every result is writable with flags 0.
  for (auto const &c : cases) {
    TDImpPtr made = MakeBasicNumericImp(f64, c.code);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->GetTypeCode(), c.expected);
    EXPECT_EQ(made->HasUnits(), c.units ? 1 : 0);
    if (c.units) {
      EXPECT_EQ(Basic(made)->GetUnits().get(), units.get());
    }
    EXPECT_EQ(made->GetNameImp().get(), f64->GetNameImp().get());
    EXPECT_EQ(Basic(made)->GetNumericFlags(), 0);
    EXPECT_FALSE(made->IsReadOnlyTD());
  }
  // Code 0x21 yields no implementation.
  EXPECT_FALSE(MakeBasicNumericImp(f64, 0x21));
}

TEST(NumericKinds, DataThroughTheDescriptor) {
  TDImpPtr u16(new TDUInt16Imp(TDNameImpPtr(), TDTypedefImpPtr(), KindEnum({"a", "b", "c"})));
  Bytes stream = FromHex("0007 0001");
  MemInputBuf in(stream.data(), static_cast<uint32_t>(stream.size()));
  VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
  uint16_t values[2] = {};
  int32_t err = -1;
  // Two uInt16 values are read from four big-endian bytes. The result is the byte count consumed,
  // 4.
  EXPECT_EQ(u16->ReadData(&r, values, 2, &err), 4);
  EXPECT_EQ(err, 0);
  // The stored 7 lies past the three-item enum and comes back as 2, its last index, while the
  // in-range 1 is kept.
  EXPECT_EQ(values[0], 2);
  EXPECT_EQ(values[1], 1);

  HandleOutputBuf buf;
  VXDataWriter w(&buf, kHostVersion, BigEndianizer(), kVXDataWriterOptionsNone);
  long double ext = 1.0L;
  // The extended kind flattens to 16 bytes, although its data size in memory is 10.
  EXPECT_EQ(GetfX().GetImp()->FlatDataSize(&w, &ext), 16u);
  EXPECT_EQ(GetfX().GetImp()->WriteData(&w, &ext, 1, &err), 16);
  EXPECT_EQ(TakeBytes(buf), FromHex("3FFF0000000000000000000000000000"));

  // The buffer is filled with 0xEE so that any byte InitializeData leaves alone would show up. 20
  // is the cX data size from the first test.
  uint8_t zero[20];
  std::memset(zero, 0xEE, sizeof zero);
  Basic(GetcX().GetImp())->InitializeData(zero);
  for (uint8_t b : zero) EXPECT_EQ(b, 0);
  double a = 2.5, b = 0;
  // CopyValue copies from its first argument into its second.
  Basic(GetfD().GetImp())->CopyValue(&a, &b);
  EXPECT_EQ(b, 2.5);
}

TEST(NumericKinds, DebugPrintEndsWithTheFlagsAndCutsALongPrefix) {
  DebugCapture capture;
  TDImpPtr u8(new TDUInt8Imp(Name("mode"), TDTypedefImpPtr(), KindEnum({"off", "on"})));
  u8->PrintDebugStr(U(">"));
  std::vector<std::string> texts = capture.Texts(0);
  ASSERT_FALSE(texts.empty());
  // The first line is the prefix, a tab, then the kind name.
  EXPECT_EQ(texts.front(), ">\ttype = uInt8");
  // The last line printed is the numeric flags in two hex digits.
  EXPECT_EQ(texts.back(), " numFlags= 0x00");
  EXPECT_TRUE(capture.Contains(0, ">\t# enum elements = 2"));

  capture.Clear();
  // A 5000-character prefix is cut to 254 characters before the tab, as the first printed line
  // shows.
  std::string deep(5000, '.');
  GetcD().GetImp()->PrintDebugStr(U(deep.c_str()));
  texts = capture.Texts(0);
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts.front(), std::string(254, '.') + "\ttype = complex double");
}

}  // namespace
