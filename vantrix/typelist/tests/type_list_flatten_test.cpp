// Lists of types flattened to handles and read back: golden bytes, round
// trips of generated numeric descriptors to the same shared
// implementations, the consolidated and pass-through forms, and the errors.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "testing/support/DebugCapture.h"
#include "vantrix/descriptor/PersistTDData.h"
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

// This is a stream version older than kHostVersion. Lists flattened at it read back without their
// numeric flags byte.
constexpr uint32_t kOld = 0x08500000u;

// Owns one handle for a test and disposes it at scope end. h may stay null, for example after a
// refused flatten, and BytesOf then gives empty bytes.
struct Handle {
  UHandle h = nullptr;
  ~Handle() { DSDisposeHandle(h); }
  Bytes BytesOf() const { return h ? Bytes(*h, *h + DSGetHandleSize(h)) : Bytes(); }
};

// Allocates a handle of exactly b.size() bytes. memcpy is skipped for empty input so the zero-size
// handle's storage is never touched; the caller disposes the result.
UHandle FromBytes(Bytes const &b) {
  UHandle h = DSNewHandle(static_cast<uint32_t>(b.size()));
  if (!b.empty()) std::memcpy(*h, b.data(), b.size());
  return h;
}

// Appends the descriptors in order. A failed append is reported as a test failure instead of
// stopping the build of the list.
TMTypeList ListOf(std::vector<TDR> const &types) {
  TMTypeList list;
  for (auto const &td : types) {
    uint32_t number = 0;
    EXPECT_EQ(list.AppendType(td, &number), 0);
  }
  return list;
}

// Reads entries 0 through GetNumTypes()-1, null entries included, so that two lists can be
// compared as vectors.
std::vector<TDR> Types(TMTypeList const &list) {
  std::vector<TDR> out;
  for (int32_t i = 0; i < list.GetNumTypes(); ++i) out.push_back(list.GetType(static_cast<uint32_t>(i)));
  return out;
}

// Names imp from the C string, with the length taken by strlen, and returns the checked-in shared
// descriptor.
TDR Named(TDImpPtr imp, char const *name) {
  imp->SetNameImp(TDNameImpPtr(new TDNameImp(U(name), static_cast<uint32_t>(std::strlen(name)))));
  return TDR(imp->CheckIn(), 1);
}

// Each case flattens without persist data, compares the exact bytes, then unflattens and checks
// the types and values. The repeated-type case shows that two equal descriptors share a single
// record.
TEST(TypeListFlatten, GoldenLists) {
  struct Case {
    char const *what;
    std::vector<TDR> types;
    std::vector<uint32_t> values;
    char const *hex;
  } const cases[] = {
      {"empty", {}, {}, "00000000 0000"},
      {"repeated type: one record", {GetiL(), GetiL()}, {}, "00000001 0005 0003 00 0002 0000 0000"},
      {"values after each index", {Named(NewBasicNumericImp(TDCode::kInt32), "a"), GetfD()}, {7, 40000},
       "00000002 0007 4003 00 0161 0005 000A 00 0002 0000 0007 0001 80009C40"},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    TMTypeList list = ListOf(c.types);
    Handle out;
    EXPECT_EQ(FlattenListOfTypes(nullptr, &list, c.values.empty() ? nullptr : c.values.data(), &out.h, 0, nullptr, 0),
              0);
    EXPECT_EQ(out.BytesOf(), FromHex(c.hex));

    TMTypeList back;
    uint32_t *values = nullptr;
    // A values out-pointer is passed only when the case flattened values. The array it receives is
    // freed with DSDisposePtr afterwards.
    EXPECT_EQ(UnFlattenListOfTypes(nullptr, out.h, &back, c.values.empty() ? nullptr : &values, 0, nullptr), 0);
    EXPECT_EQ(Types(back), c.types);
    for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(values[i], c.values[i]);
    if (values) DSDisposePtr(reinterpret_cast<UPtr>(values));
  }
}

// A null descriptor flattens to the same bytes as an empty list. A two-type list is refused by
// UnFlattenOneType with 42 plus a debug message.
TEST(TypeListFlatten, OneType) {
  Handle none;
  EXPECT_EQ(FlattenOneType(nullptr, TDR(), &none.h, nullptr), 0);
  EXPECT_EQ(none.BytesOf(), FromHex("00000000 0000"));
  TDR out = GetiL();
  // out starts as a non-null descriptor, so this proves that reading an empty list overwrites it
  // with null.
  EXPECT_EQ(UnFlattenOneType(nullptr, none.h, &out, nullptr), 0);
  EXPECT_TRUE(out.IsNull());

  Handle one;
  EXPECT_EQ(FlattenOneType(nullptr, GetuW(), &one.h, nullptr), 0);
  EXPECT_EQ(UnFlattenOneType(nullptr, one.h, &out, nullptr), 0);
  EXPECT_EQ(out, GetuW());

  DebugCapture capture;
  TMTypeList two = ListOf({GetiL(), GetfD()});
  Handle both;
  ASSERT_EQ(FlattenListOfTypes(nullptr, &two, nullptr, &both.h, 0, nullptr, 0), 0);
  EXPECT_EQ(UnFlattenOneType(nullptr, both.h, &out, nullptr), 42);
  EXPECT_TRUE(capture.Contains(3, "UnFlattenOneType : We're only supposed to have one type."));
}

// A seeded table of numeric descriptors: every kind, enums, units, names,
// typedefs, flag bits and the pointer-sized flag.
std::vector<TDR> GeneratedNumerics(uint32_t seed, int count) {
  std::mt19937 rng(seed);
  std::vector<TDR> out;
  for (int i = 0; i < count; ++i) {
    // Draws a code from 1 to 14. The range tests below pick out the unsigned codes kUInt8 to
    // kUInt32 and everything from kFloat32 up within that span.
    TDTypeCode base = static_cast<TDTypeCode>(1 + rng() % 14);
    TDImpPtr imp = NewBasicNumericImp(base);
    auto *b = static_cast<TDBasicNumericImp *>(imp.get());
    // Only unsigned codes can get an enum. It receives zero to four items, each the decimal string
    // of a number from 0 to 99.
    if (base >= TDCode::kUInt8 && base <= TDCode::kUInt32 && rng() % 2) {
      TDEnumImpPtr e(new TDEnumImp);
      // A random fixture: a refused item only leaves the type simpler.
      for (uint32_t k = rng() % 5; k > 0; --k) static_cast<void>(e->AppendString(U(std::to_string(rng() % 100).c_str()), 2));
      b->SetEnum(e);
    }
    // Float codes and up can get units through zero to three SetUnit calls. The first argument
    // falls in -9..9 and the second in -3..3.
    if (base >= TDCode::kFloat32 && rng() % 2) {
      TDUnitsImpPtr u(new TDUnitsImp);
      // A random fixture: a refused item only leaves the type simpler.
      for (uint32_t k = rng() % 4; k > 0; --k) static_cast<void>(u->SetUnit(static_cast<int32_t>(rng() % 19) - 9, static_cast<int16_t>(rng() % 7) - 3));
      b->SetUnits(u);
    }
    // A random fixture: a refused item only leaves the type simpler.
    if (rng() % 2) static_cast<void>(b->SetNameCStr(U(("n" + std::to_string(rng() % 1000)).c_str())));
    // One descriptor in four gets a typedef with a one-part name from lib0 to lib9 and a random
    // time stamp.
    if (rng() % 4 == 0) {
      QualifiedName q;
      // A random fixture: a refused item only leaves the type simpler.
      static_cast<void>(q.Insert("lib" + std::to_string(rng() % 10), 0));
      TDTypedefImpPtr t(new TDTypedefImp);
      // A random fixture: a refused item only leaves the type simpler.
      static_cast<void>(t->SetVIName(q));
      t->SetTimeStamp(static_cast<int32_t>(rng()));
      b->SetTypedefImp(t);
    }
    if (rng() % 3 == 0) b->SetFlags(TDFlags::kNoSelect);
    // The pointer-sized flag is set only on the two 64-bit integer codes.
    if ((base == TDCode::kInt64 || base == TDCode::kUInt64) && rng() % 2) b->SetIntPtrT();
    // One descriptor in five also sets bit 0x40 of the numeric flags, which the kOld round trip
    // expects to lose.
    if (rng() % 5 == 0) b->SetNumericFlags(static_cast<uint8_t>(b->GetNumericFlags() | 0x40));
    // Checking in makes equal descriptors resolve to one shared implementation. The round-trip
    // test relies on this when it compares pointers.
    out.emplace_back(imp->CheckIn(), 1);
  }
  return out;
}

// Round-trips 200 generated descriptors at the host version and at kOld. The absence of the
// wrong-size debug message shows the computed size matched the bytes written.
TEST(TypeListFlatten, GeneratedNumericsComeBackAsTheSameSharedImplementations) {
  std::vector<TDR> types = GeneratedNumerics(1212, 200);
  TMTypeList list = ListOf(types);
  for (uint32_t version : {kHostVersion, kOld}) {
    SCOPED_TRACE(version);
    DebugCapture capture;
    PersistTDData persist(version);
    Handle out;
    ASSERT_EQ(FlattenListOfTypes(&persist, &list, nullptr, &out.h, 0, nullptr, 0), 0);
    EXPECT_FALSE(capture.Contains(3, "We calculated the wrong size."));
    TMTypeList back;
    ASSERT_EQ(UnFlattenListOfTypes(&persist, out.h, &back, nullptr, 0, nullptr), 0);
    ASSERT_EQ(back.GetNumTypes(), list.GetNumTypes());
    for (int32_t i = 0; i < list.GetNumTypes(); ++i) {
      TDR const &want = list.GetType(static_cast<uint32_t>(i));
      TDR const &got = back.GetType(static_cast<uint32_t>(i));
      if (version == kHostVersion) {
        EXPECT_EQ(got, want) << i;
      } else {
        // Old streams have no numeric flags byte: the same descriptor
        // without its flags.
        TDImpPtr expected = want.GetImp()->CloneOrCheckOut();
        static_cast<TDBasicNumericImp *>(expected.get())->SetNumericFlags(0);
        // Checking in the flag-cleared clone yields its shared implementation. The entry read back
        // must be that very pointer, not just an equal descriptor.
        EXPECT_EQ(got.GetImpRaw(), expected->CheckIn().get()) << i;
      }
    }
  }
}

// With allowNull set, the null entry gets no record of its own. The list still reads back with the
// null in its slot between the two equal descriptors.
TEST(TypeListFlatten, ANullTypeSkippedUnderAllowNullReadsBackAsNull) {
  TMTypeList list = ListOf({GetiL(), TDR(), GetiL()});
  Handle out;
  ASSERT_EQ(FlattenListOfTypes(nullptr, &list, nullptr, &out.h, 0, nullptr, 1), 0);
  // Index 1 is past the one record.
  EXPECT_EQ(out.BytesOf(), FromHex("00000001 0005 0003 00 0003 0000 0001 0000"));
  TMTypeList back;
  ASSERT_EQ(UnFlattenListOfTypes(nullptr, out.h, &back, nullptr, 0, nullptr), 0);
  EXPECT_EQ(Types(back), (std::vector<TDR>{GetiL(), TDR(), GetiL()}));
}

// A list holding a function whose record claims the ephemeral bit, beside
// arrays: the function flattens to one type that reads back to the same
// shared implementation.
TEST(TypeListFlatten, FunctionClaimingEphemeralComesBackAsTheSameSharedImplementation) {
  Handle in;
  in.h = FromBytes(FromHex(
      "00000004 0005 0003 00 0010 0040 0002 ffffffff 80000003 0000 0005 000a 00 "
      "0026 06F0 0003 0000 0001 0002 0800 1000 400002ff ffffff80 00000300 0000 0005000a 35002b00 "
      "0001 0003"));
  TDR function;
  ASSERT_EQ(UnFlattenOneType(nullptr, in.h, &function, nullptr), 0);
  ASSERT_FALSE(function.IsNull());
  ASSERT_TRUE(function.GetImp()->IsFunction());
  // Reading this record clears the ephemeral bit while the generic bit survives. Flattening and
  // reading again must then return the same shared implementation.
  EXPECT_EQ(function.GetImp()->GetFlags() & TDFlags::kEphemeral, 0u);
  EXPECT_NE(function.GetImp()->GetFlags() & TDFlags::kGeneric, 0u);
  Handle out;
  ASSERT_EQ(FlattenOneType(nullptr, function, &out.h, nullptr), 0);
  TDR back;
  ASSERT_EQ(UnFlattenOneType(nullptr, out.h, &back, nullptr), 0);
  EXPECT_EQ(back, function);
}

// Each malformed input expects its error code and the number of entries appended before the
// failure. The index-outside-the-table case succeeds and still appends one entry.
TEST(TypeListFlatten, MalformedListsGiveTheirCodes) {
  struct Case {
    char const *what;
    char const *hex;
    MgErr err;
    int32_t appended;
  } const cases[] = {
      {"index section cut short", "00000001 0005 0003 00 0003 0000", mgStreamShortErr, 0},
      {"index section missing", "00000001 0005 0003 00", mgStreamShortErr, 0},
      {"fewer records than counted", "00000002 0005 0003 00 0001 0000", 2, 0},
      {"record count beyond the input", "7FFFFFFF 0005 0003 00", 2, 0},
      {"type count beyond the input", "00000000 7FFF", mgStreamShortErr, 0},
      {"record count cut short", "0000", mgStreamShortErr, 0},
      {"invalid code", "00000001 0004 0018 0001 0000", 2, 0},
      {"index outside the load table", "00000001 0005 0003 00 0001 0005", 0, 1},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    UHandle h = FromBytes(FromHex(c.hex));
    TMTypeList back;
    EXPECT_EQ(UnFlattenListOfTypes(nullptr, h, &back, nullptr, 0, nullptr), c.err);
    EXPECT_EQ(back.GetNumTypes(), c.appended);
    DSDisposeHandle(h);
  }
  // Cut short inside the values: the entry whose value is missing is not
  // appended, and no entry 0 stands in for it.
  UHandle cut = FromBytes(FromHex("00000001 0005 0003 00 0002 0000 0007 0000"));
  TMTypeList partial;
  uint32_t *values = nullptr;
  EXPECT_EQ(UnFlattenListOfTypes(nullptr, cut, &partial, &values, 0, nullptr), mgStreamShortErr);
  EXPECT_EQ(partial.GetNumTypes(), 1);
  // values may have been allocated even though the read failed, so it is freed whenever it is set.
  if (values) DSDisposePtr(reinterpret_cast<UPtr>(values));
  DSDisposeHandle(cut);

  UHandle h = FromBytes(FromHex("00000000 0000"));
  // A null output list gives 1 even for a well-formed empty input.
  EXPECT_EQ(UnFlattenListOfTypes(nullptr, h, nullptr, nullptr, 0, nullptr), 1);
  DSDisposeHandle(h);

  DebugCapture capture;
  TMTypeList list = ListOf({GetiL()});
  // A null handle out-pointer is refused with 42 and a debug message naming it.
  EXPECT_EQ(FlattenListOfTypes(nullptr, &list, nullptr, nullptr, 0, nullptr, 0), 42);
  EXPECT_TRUE(capture.Contains(3, "FlattenListOfTypes : Do not pass hdl as NULL in FlattenListOfTypes"));
}

// A descriptor inside a data stream starts with the same records and index
// section as a one-type list: a fault there gives the list's code on both
// paths.
// One reader of the records serves both forms; a type list fails an unread
// record with its record step's code, a descriptor in a data stream keeps the
// reader's own error.
TEST(TypeListFlatten, DescriptorInADataStreamAndAListFailTheirRecordsEachAsItsOwn) {
  struct Case {
    char const *what;
    char const *hex;
    MgErr listErr;
    MgErr streamErr;
  } const cases[] = {
      {"fewer records than counted", "00000002 0005 0003 00 0001 0000", mFullErr, mgStreamMalformedErr},
      {"record count beyond the input", "7FFFFFFF 0005 0003 00", mFullErr, mgStreamShortErr},
      {"invalid code", "00000001 0004 0018 0001 0000", mFullErr, mgGenericErr},
      {"record count cut short", "0000", mgStreamShortErr, mgStreamShortErr},
      {"type count beyond the input", "00000000 7FFF", mgStreamShortErr, mgStreamShortErr},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bytes = FromHex(c.hex);
    Handle list;
    list.h = FromBytes(bytes);
    TDR fromList;
    EXPECT_EQ(UnFlattenOneType(nullptr, list.h, &fromList, nullptr), c.listErr);
    // The same bytes are fed to a VXDataReader at the host version. ReadTD gives null and its
    // error stays on the reader, to be fetched with GetError.
    MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
    VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
    EXPECT_TRUE(r.ReadTD().IsNull());
    EXPECT_EQ(r.GetError(), c.streamErr);
  }
}

// Persist data built over a shared list consolidates: a flattened list holds only positions into
// that list. {b, c} already sits there as a run and adds nothing. {c, d} is not a run, so both are
// appended, c included, taking the count from 3 to 5.
TEST(TypeListFlatten, ConsolidatedListsWritePositionsIntoTheSharedList) {
  TDR a = GetiB(), b = GetiW(), c = GetiL(), d = GetiQ();
  TMTypeList shared = ListOf({a, b, c});
  PersistTDData persist(&shared, nullptr, kHostVersion, 0, 0);
  ASSERT_TRUE(persist.PersistingWithConsolidatedTypes());
  struct Case {
    std::vector<TDR> types;
    char const *hex;
    int32_t sharedAfter;
  } const cases[] = {
      {{b, c}, "0002 0002", 3},
      {{c, d}, "0002 0004", 5},  // no run: both appended
      {{}, "0000", 5},
  };
  for (auto const &k : cases) {
    SCOPED_TRACE(k.hex);
    TMTypeList list = ListOf(k.types);
    Handle out;
    ASSERT_EQ(FlattenListOfTypes(&persist, &list, nullptr, &out.h, 0, nullptr, 0), 0);
    EXPECT_EQ(out.BytesOf(), FromHex(k.hex));
    EXPECT_EQ(shared.GetNumTypes(), k.sharedAfter);
    TMTypeList back;
    ASSERT_EQ(UnFlattenListOfTypes(&persist, out.h, &back, nullptr, 0, nullptr), 0);
    EXPECT_EQ(Types(back), k.types);
  }
  // One type: only the position.
  Handle one;
  ASSERT_EQ(FlattenOneType(&persist, c, &one.h, nullptr), 0);
  EXPECT_EQ(one.BytesOf(), FromHex("0003"));
  TDR out;
  // Read through the same persist data, the position resolves back to c.
  EXPECT_EQ(UnFlattenOneType(&persist, one.h, &out, nullptr), 0);
  EXPECT_EQ(out, c);
}

// With no shared list and a final constructor argument of 1, FlattenOneType writes the index taken
// from TypeIndexQueue in place of the type. That takes the queue's only entry, so the second
// flatten fails with 42 and leaves its handle null.
TEST(TypeListFlatten, PassThroughTakesTheQueuedIndex) {
  PersistTDData persist(nullptr, nullptr, kHostVersion, 0, 1);
  ASSERT_TRUE(persist.PersistingWithConsolidatedTypes());
  persist.TypeIndexQueue().push_back(7);
  Handle out;
  ASSERT_EQ(FlattenOneType(&persist, GetiL(), &out.h, nullptr), 0);
  EXPECT_EQ(out.BytesOf(), FromHex("0007"));
  DebugCapture capture;
  Handle again;
  EXPECT_EQ(FlattenOneType(&persist, GetiL(), &again.h, nullptr), 42);  // the queue is empty
  EXPECT_TRUE(capture.Contains(3, "invalid call"));
  EXPECT_EQ(again.h, nullptr);
}

// The originals are released before the six threads read the same handle, and the dictionary count
// is taken after that release. Every thread must get the same shared descriptors, and the
// dictionary may grow by at most the 40 generated types.
TEST(TypeListFlatten, ThreadsReadingOneListShareTheImplementations) {
  std::vector<TDR> types = GeneratedNumerics(77, 40);
  TMTypeList list = ListOf(types);
  Handle out;
  ASSERT_EQ(FlattenListOfTypes(nullptr, &list, nullptr, &out.h, 0, nullptr, 0), 0);
  types.clear();
  EXPECT_EQ(list.DeleteAllTypes(), mgNoErr);
  int32_t before = GTDDictionary().NumEntries();
  constexpr int kThreads = 6;
  std::vector<TMTypeList> results(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] { EXPECT_EQ(UnFlattenListOfTypes(nullptr, out.h, &results[i], nullptr, 0, nullptr), 0); });
  for (auto &t : threads) t.join();
  for (int i = 1; i < kThreads; ++i) EXPECT_EQ(Types(results[i]), Types(results[0]));
  EXPECT_LE(GTDDictionary().NumEntries(), before + 40);
}

}  // namespace
