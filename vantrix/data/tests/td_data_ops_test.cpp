// Data through a descriptor handle, default descriptors by type code,
// Boolean kind changes, whole-descriptor queries and Boolean packing.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

#include "fundo/memory/MemoryManager.h"
#include "fundo/streams/BinDataStream.h"
#include "testing/support/DebugCapture.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/container/TDSubArray.h"
#include "vantrix/descriptor/TDAttribute.h"
#include "vantrix/descriptor/TDTypeUtility.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/string/TDStringBase.h"
#include "vantrix/tag/TDTagBase.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/Shorthand.h"
#include "vantrix/tests/TestTargets.h"
#include "vantrix/variant/TDVariant.h"

namespace {

using vantrix_test::ConfigurableTarget;

// A kind without a data copy of its own (its code is the path's) that can
// hold a context and take converted copies as the destination.
class ProbeImp : public TDImp {
 public:
  // The context is only stored and handed back by GetContext, never read through; takesCopies
  // decides whether the destination-side conversion hook accepts a copy. The defaults give a probe
  // with no context that refuses copies.
  explicit ProbeImp(VXContext const *context = nullptr, bool takesCopies = false)
      : context_(context), takesCopies_(takesCopies) {}
  // The refusal reports checked below print this code as 0x00000032, and the default-descriptor
  // table maps the same code to GetPathTD.
  TDTypeCode GetTypeCode() const override { return 0x32; }
  // Both settings pass to the new imp, so an empty imp made from a probe keeps its context and
  // copy behaviour. The nothrow new yields null instead of throwing when allocation fails.
  TDImpPtr NewEmptyImp() const override { return TDImpPtr(new (std::nothrow) ProbeImp(context_, takesCopies_)); }
  // Four bytes, matching the four bytes the conversion hook writes into the destination.
  int32_t DataSizeCore(ITargetPlatformAlignment *) const override { return 4; }
  VXContext const *GetContext() const override { return context_; }
  // Two probes match only when the base comparison holds and they point at the same context, so
  // probes with different contexts count as different types.
  int32_t IsSameAs(TDImp const &other) const override {
    return TDImp::IsSameAs(other) && other.GetContext() == context_;
  }
  // With takesCopies_ false it returns false, leaving the conversion to the source type. Otherwise
  // it fills four bytes with 0x5A and puts 77 in error, which the converting copy returns as its
  // result.
  bool CopyDataConvertDestOverride(TDImp const *, void const *, void *destination, int32_t, int32_t *error) const override {
    if (!takesCopies_) return false;
    std::memset(destination, 0x5A, 4);
    *error = 77;
    return true;
  }

 private:
  VXContext const *context_;
  bool takesCopies_;
};

// Each call wraps a new ProbeImp, so every case works on its own instance.
TDR Probe(VXContext const *context = nullptr, bool takesCopies = false) {
  return TDR(TDImpPtr(new ProbeImp(context, takesCopies)), 1);
}

// A default-constructed TDR is null, and each query on it gives a fixed answer without touching
// the datum. For example, AlignDatumCore hands the offset 5 back unchanged.
TEST(HandleDataOps, NullHandlesAndNullDataAnswerFixedDefaults) {
  TDR null;
  int32_t datum = 0;
  int32_t error = 0;
  NormalHandleAllocationInterface allocation;
  EXPECT_EQ(null.DataSizeCore(nullptr), 0);
  EXPECT_EQ(null.AlignDatumCore(5, nullptr), 5);
  EXPECT_EQ(null.DefinedType(0), 0);
  EXPECT_EQ(null.DataShape(), kDataShapeNone);
  EXPECT_EQ(null.FlatDataShape(), kDataShapeNone);
  EXPECT_EQ(null.FlatDataSize(nullptr, &datum), 0u);
  EXPECT_EQ(null.IsFlatDataFixedSize(), 0);
  EXPECT_EQ(null.InflateDefData(&datum, 0, 1, 0), mgArgErr);
  EXPECT_EQ(null.ResetToDefaultData(&datum), 42);
  EXPECT_EQ(null.CopyData(&datum, &datum, nullptr, 0), 42);
  EXPECT_EQ(null.CopyDataConvert(GetiL(), &datum, &datum, 0), 42);
  // A null handle on either side of a converting copy gives the same answer.
  EXPECT_EQ(GetiL().CopyDataConvert(null, &datum, &datum, 0), 42);
  EXPECT_EQ(null.DeflateData(&datum, 0), mgNoErr);
  EXPECT_EQ(null.ShrinkData(&datum, &datum + 1, 0, allocation), mgNoErr);
  EXPECT_EQ(null.ReadData(nullptr, &datum, 1, &error), 0);
  EXPECT_EQ(null.WriteData(nullptr, &datum, 1, &error), 0);
  TDR found;
  EXPECT_EQ(null.CompareClassData(3, &datum, GetiL(), &found), 42);

  // A real type given a null datum, source or destination pointer refuses the call with mgArgErr.
  EXPECT_EQ(GetiL().ResetToDefaultData(nullptr), mgArgErr);
  EXPECT_EQ(GetiL().CopyData(nullptr, &datum, nullptr, 0), mgArgErr);
  EXPECT_EQ(GetiL().CopyData(&datum, nullptr, nullptr, 0), mgArgErr);
  EXPECT_EQ(GetiL().CopyDataConvert(GetfD(), nullptr, &datum, 0), mgArgErr);
  EXPECT_EQ(GetiL().CompareClassData(3, nullptr, GetiL(), &found), mgArgErr);
}

// The expected offsets round 5 up to the smaller of the type's size and the target's largest
// alignment. Int32 on max8 aligns to 4, giving 8; on max1 it stays at 5. The 16-byte complex on
// max4 aligns to 4, giving 8, and a 1-byte type stays at 5.
TEST(HandleDataOps, AlignmentOnTargets) {
  ConfigurableTarget max8(8, 0, 8), max1(1, 0, 8), max4(4, 0, 4);
  struct Case {
    char const *what;
    TDR td;
    ConfigurableTarget *target;
    int offset;
  } const cases[] = {
      {"4-byte type, largest alignment 8", GetiL(), &max8, 8},
      {"4-byte type, largest alignment 1", GetiL(), &max1, 5},
      {"16-byte type, largest alignment 4", GetcD(), &max4, 8},
      {"1-byte type, largest alignment 8", GetiB(), &max8, 5},
  };
  for (auto const &c : cases) EXPECT_EQ(c.td.AlignDatumCore(5, c.target), c.offset) << c.what;
}

TEST(HandleDataOps, CopiesOnlyTheBytesOfTheDatum) {
  // The numerics copy their size through the base: Int16 two bytes, the
  // extended float its ten (not the sixteen of the native type).
  struct Case {
    TDR td;
    size_t bytes;
  } const cases[] = {{GetiW(), 2}, {GetiL(), 4}, {GetfD(), 8}, {GetfX(), 10}, {GetcX(), 20}, {GetBoolTD(), 1}};
  for (auto const &c : cases) {
    // The source is filled with 0x11 and the destination with 0xEE. Every byte past the datum size
    // must still read 0xEE, which shows exactly `bytes` bytes were copied. The complex extended
    // case copies 20 bytes, two ten-byte parts.
    std::vector<unsigned char> source(32, 0x11), destination(32, 0xEE);
    ASSERT_EQ(c.td.CopyData(source.data(), destination.data(), nullptr, 0), mgNoErr) << c.bytes;
    for (size_t i = 0; i < 32; ++i) EXPECT_EQ(destination[i], i < c.bytes ? 0x11 : 0xEE) << c.bytes << " @" << i;
  }
  // A kind without a copy of its own is refused by the base.
  DebugCapture capture;
  int32_t a = 1, b = 2;
  EXPECT_EQ(Probe().CopyData(&a, &b, nullptr, 0), mgArgErr);
  // The refused copy wrote nothing into the destination.
  EXPECT_EQ(b, 2);
  EXPECT_TRUE(capture.Contains(3, "CopyData bad type=0x00000032"));
}

TEST(HandleDataOps, ConvertingCopiesAskTheDestinationFirst) {
  int32_t i = 7;
  double d = 0;
  // The source Int32 converts 7 to the Float64 7.0.
  EXPECT_EQ(GetiL().CopyDataConvert(GetfD(), &i, &d, 0), mgNoErr);
  EXPECT_EQ(d, 7.0);
  // The destination type that takes the copy answers for it.
  uint32_t out = 0;
  // The probe takes the copy, so its hook's 77 becomes the result and its 0x5A bytes fill out.
  EXPECT_EQ(GetiL().CopyDataConvert(Probe(nullptr, true), &i, &out, 0), 77);
  EXPECT_EQ(out, 0x5A5A5A5Au);
  // Otherwise the source converts, and a numeric refuses a non-numeric.
  DebugCapture capture;
  out = 0;
  // The probe declines the copy, so the Int32 source converts and refuses the non-numeric
  // destination. out stays 0, and the report names the destination code 0x32 and the source code
  // 0x3.
  EXPECT_EQ(GetiL().CopyDataConvert(Probe(), &i, &out, 0), mgArgErr);
  EXPECT_EQ(out, 0u);
  EXPECT_TRUE(capture.Contains(3, "CopyDataConvert tcDst=0x00000032, tcSrc=0x00000003"));
}

TEST(HandleDataOps, DefaultsComparisonAndReleases) {
  int32_t v = -1;
  EXPECT_EQ(GetiL().InflateDefData(&v, 1, 1, 0), mgNoErr);
  EXPECT_EQ(v, -1) << "only a fresh datum (first argument 0) is cleared";
  EXPECT_EQ(GetiL().InflateDefData(&v, 0, 1, 0), mgNoErr);
  EXPECT_EQ(v, 0);
  v = 9;
  EXPECT_EQ(GetiL().ResetToDefaultData(&v), mgNoErr);
  EXPECT_EQ(v, 0);
  v = 9;
  // With a last argument of 0, TDImpClearMemory leaves the value alone; with 1 it zeroes it.
  TDImpClearMemory(&v, *GetiL().GetImpRaw(), 0);
  EXPECT_EQ(v, 9);
  TDImpClearMemory(&v, *GetiL().GetImpRaw(), 1);
  EXPECT_EQ(v, 0);

  TDR found;
  // Comparing Int32 data against a Float64 class gives back the 5 passed in and sets found to the
  // handle's own type.
  EXPECT_EQ(GetiL().CompareClassData(5, &v, GetfD(), &found), 5);
  EXPECT_EQ(found, GetiL());

  // An array datum released through the handle frees its handle
  // (LeakSanitizer checks).
  TDR array = TDWArray(GetiL(), {TDDim::kVariable}).CheckIn();
  // A cleared 16-byte handle serves as the variable array's datum and is freed by DeflateData.
  UHandle h = DSNewHClr(16);
  EXPECT_EQ(array.DataShape(), 1);
  static_cast<void>(array.DeflateData(&h, 1));  // clean-up: what freeing answers is not under test
}

TEST(HandleDataOps, ReadsAndWritesStopAtTheFirstError) {
  HandleOutputBuf out(16);
  VXDataWriter writer(&out, vantrix_test::kHostVersion, BigEndianizer(), kVXDataWriterOptionsNone);
  int32_t values[2] = {1, 2};
  int32_t error = 0;
  // Two Int32 values are written as 8 bytes.
  EXPECT_EQ(GetiL().WriteData(&writer, values, 2, &error), 8);
  EXPECT_EQ(error, 0);
  error = 6;
  // With the error word preset to 6, nothing is written: the call returns 0 and the buffer still
  // holds 8 bytes.
  EXPECT_EQ(GetiL().WriteData(&writer, values, 2, &error), 0);
  EXPECT_EQ(out.GetBytesWritten(), 8u);

  // Big-endian encodings of 3 and 4.
  unsigned char bytes[8] = {0, 0, 0, 3, 0, 0, 0, 4};
  MemInputBuf in(bytes, sizeof bytes);
  VXDataReader reader(&in, vantrix_test::kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
  int32_t back[2] = {0, 0};
  // error is still 6 from the write above, so this read is skipped.
  EXPECT_EQ(GetiL().ReadData(&reader, back, 2, &error), 0);
  EXPECT_EQ(back[0], 0) << "nothing read once the error word is set";
  error = 0;
  // Once error is cleared, both values are read, 8 bytes, decoded big-endian.
  EXPECT_EQ(GetiL().ReadData(&reader, back, 2, &error), 8);
  EXPECT_EQ(back[1], 4);
}

// Codes 0x20, 0x40 and 0x110 give the null descriptor, while 0x0E and 0x1E both give the complex
// extended type.
TEST(DefaultDescriptors, ByTypeCode) {
  DebugCapture capture;
  struct Case {
    int32_t code;
    TDR expected;
  } const cases[] = {
      {0x00, GetVoidTD()}, {0x01, GetiB()}, {0x04, GetiQ()}, {0x08, GetuQ()}, {0x0B, GetfX()},
      {0x0E, GetcX()},     {0x15, GetuB()}, {0x17, GetuL()}, {0x1A, GetfD()}, {0x1E, GetcX()},
      {0x21, GetBoolTD()}, {0x20, GNullTD()}, {0x40, GNullTD()}, {0x110, GNullTD()},
      {0x30, GetStringTD()}, {0x32, GetPathTD()}, {0x33, GetPictTD()}, {0x37, GetTagTD()},
      {0x3F, GetSubStringTD()}, {0x53, GetVxVariantTD()},
  };
  for (auto const &c : cases) {
    EXPECT_EQ(MakeDefaultTDRForTypeCode(c.code), c.expected) << std::hex << c.code;
    // The TDW form is a writable private copy that compares equal to the shared default once
    // checked in.
    TDW w = MakeDefaultTDWForTypeCode(c.code);
    EXPECT_EQ(w.IsNull(), c.expected.IsNull()) << std::hex << c.code;
    if (!w.IsNull()) {
      EXPECT_FALSE(w.GetImpRaw()->IsReadOnlyTD());
      EXPECT_EQ(w.CheckIn(), c.expected) << "a private copy of the shared default";
    }
  }
  EXPECT_TRUE(capture.Contains(3, "MakeDefault for type 0x20 not supported yet"));

  // Wrapping an existing imp gives a handle equal to its source, and wrapping null gives a null
  // handle.
  TDR made = MakeTDRFromTDImp(GetiL().GetImpRaw());
  EXPECT_EQ(made, GetiL());
  EXPECT_TRUE(MakeTDRFromTDImp(nullptr).IsNull());
}

TEST(BooleanMutation, SharedDescriptorsAreRefusedWritableOnesChange) {
  DebugCapture capture;
  // The imp taken straight from the shared Boolean descriptor is read-only. The mutation returns
  // 0, keeps the pointer and reports the refusal.
  TDImpPtr shared = GetBoolTD().GetImp();
  EXPECT_EQ(MutateBooleanTD(&shared, 1), 0);
  EXPECT_EQ(shared.get(), GetBoolTD().GetImpRaw());
  EXPECT_TRUE(capture.Contains(3, "What are you doing?  This TDImpPtr is readonly!"));

  // A checked-out copy is writable. The call returns 1 only when the kind actually changes: 1
  // selects the 16-bit Boolean and 0 the plain one.
  TDW w = GetBoolTD().CheckOut();
  ASSERT_EQ(MutateBooleanTD(&w, 1), 1);
  EXPECT_EQ(w.GetTypeCode(), TDCode::kBooleanU16);
  EXPECT_FALSE(w.GetImpRaw()->IsReadOnlyTD());
  EXPECT_EQ(MutateBooleanTD(&w, 1), 0) << "already the 16-bit kind";
  EXPECT_EQ(MutateBooleanTD(&w, 0), 1);
  EXPECT_EQ(w.GetTypeCode(), TDCode::kBoolean);
  // A non-Boolean type and a null handle are left as they are, and both return 0.
  TDW other = GetiL().CheckOut();
  EXPECT_EQ(MutateBooleanTD(&other, 1), 0);
  EXPECT_EQ(other.GetTypeCode(), TDCode::kInt32);
  TDW none;
  EXPECT_EQ(MutateBooleanTD(&none, 1), 0);
}

TEST(WholeDescriptorQueries, EnumsAndContextsAtAnyDepth) {
  TDWEnum items = TDWEnum::New();
  items << "a" << "b";
  TDR enumerated(TDImpPtr(new TDUInt8Imp(TDNameImpPtr(), TDTypedefImpPtr(), items.CheckIn().GetImp())), 1);
  enumerated = TDR(enumerated.GetImpRaw()->CheckIn(), 1);
  TDWCluster deep(nullptr);
  TDWCluster inner(nullptr);
  // The enum sits inside a variable array in inner, and inner sits inside deep. TDContainsEnum has
  // to search two cluster levels and an array to find it.
  inner << GetfD() << TDWArray(enumerated, {TDDim::kVariable}).CheckIn();
  deep << GetiL() << inner.CheckIn();
  TDWCluster plain(nullptr);
  plain << GetiL() << GetfD();

  // The address of anchor gives a distinct non-null context pointer. The probes only store and
  // return it.
  static int const anchor = 0;
  auto *context = reinterpret_cast<VXContext const *>(&anchor);
  auto *allOnes = reinterpret_cast<VXContext const *>(~uintptr_t{0});
  TDWCluster holding(nullptr);
  // The all-ones context comes before the real one. The expected answer is the real context, so
  // the query passes over the all-ones value and goes on to later elements.
  holding << GetiL() << Probe(allOnes) << Probe(context);

  struct Case {
    char const *what;
    TDR td;
    bool hasEnum;
    VXContext const *context;
  } const cases[] = {
      {"Int32", GetiL(), false, nullptr},
      {"UInt8 enum", enumerated, true, nullptr},
      {"enum in an array two clusters deep", deep.CheckIn(), true, nullptr},
      {"plain cluster", plain.CheckIn(), false, nullptr},
      {"all-ones context passed over", holding.CheckIn(), false, context},
      {"a part holding a context", Probe(context), false, context},
      {"null", TDR(), false, nullptr},
  };
  for (auto const &c : cases) {
    EXPECT_EQ(TDContainsEnum(c.td), c.hasEnum) << c.what;
    EXPECT_EQ(TDRGetContextIfAvailable(c.td), c.context) << c.what;
  }
}

// A narrow string hashes the same as GetCStrHashValue on the same characters, and the empty string
// hashes to 0.
TEST(StringHashes, NarrowStringsHashAsTheirCharacters) {
  EXPECT_EQ(GetNarrowStrHashValue("abc"), 10136);
  EXPECT_EQ(GetNarrowStrHashValue(""), 0);
  EXPECT_EQ(GetNarrowStrHashValue("Numeric Representation"),
            GetCStrHashValue(reinterpret_cast<unsigned char const *>("Numeric Representation")));
}

// Selector 0x20 packs one byte per Boolean into 16-bit words, starting at the most significant
// bit, and 0x21 unpacks them. Each row starts a new word. Rows {1,0,1} and {1,1,0} give 0xA000 and
// 0xC000; seventeen ones give 0xFFFF then 0x8000. A row length of 0 treats all elements as one
// row, so {0,1,1} gives 0x6000.
TEST(BooleanPacking, RowsStartNewWordsBothWays) {
  struct Case {
    char const *what;
    std::vector<uint8_t> bytes;
    int32_t rowLength;
    std::vector<uint16_t> words;
  } const cases[] = {
      {"two rows of three", {1, 0, 1, 1, 1, 0}, 3, {0xA000, 0xC000}},
      {"a row of seventeen", std::vector<uint8_t>(17, 1), 17, {0xFFFF, 0x8000}},
      {"sixteen exactly", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 16, {0x8001}},
      {"no row length: one row", {0, 1, 1}, 0, {0x6000}},
  };
  for (auto const &c : cases) {
    int32_t n = static_cast<int32_t>(c.bytes.size());
    // Words prefilled with 0xFFFF must come back with the unused low bits cleared.
    std::vector<uint16_t> packed(c.words.size(), 0xFFFF);  // stale low bits must go
    ASSERT_EQ(ConvertBoolArrayElts(packed.data(), const_cast<uint8_t *>(c.bytes.data()), n, c.rowLength, 0x20),
              mgNoErr) << c.what;
    EXPECT_EQ(packed, c.words) << c.what;
    // Prefilling with 9 means every byte must be rewritten as 0 or 1.
    std::vector<uint8_t> unpacked(c.bytes.size(), 9);
    ASSERT_EQ(ConvertBoolArrayElts(packed.data(), unpacked.data(), n, c.rowLength, 0x21), mgNoErr) << c.what;
    EXPECT_EQ(unpacked, c.bytes) << c.what;
  }
  DebugCapture capture;
  uint16_t w = 0;
  uint8_t b = 0;
  // Any other selector, here 0x03, is refused with mgArgErr and reported.
  EXPECT_EQ(ConvertBoolArrayElts(&w, &b, 1, 1, 0x03), mgArgErr);
  EXPECT_TRUE(capture.Contains(3, "ConvertBoolArrayElts bad type=0x3"));
}

}  // namespace

namespace {

// A view record: the first element's address, then (size, stride) pairs.
std::vector<unsigned char> ViewRecord(std::initializer_list<std::pair<int32_t, int32_t>> pairs) {
  // The pointer-sized address slot stays zero, and each pair adds 8 bytes.
  std::vector<unsigned char> record(sizeof(void *) + 8 * pairs.size(), 0);
  size_t at = sizeof(void *);
  // Each size and stride is copied as 4 bytes in host byte order.
  for (auto [size, stride] : pairs) {
    std::memcpy(record.data() + at, &size, 4);
    std::memcpy(record.data() + at + 4, &stride, 4);
    at += 8;
  }
  return record;
}

// Arrays of numerics, and of clusters holding only numerics, can be written as one block.
// Booleans, strings and clusters holding a string cannot.
TEST(TypeUtility, ArraysWrittenAsOneBlock) {
  auto cluster = [](std::initializer_list<TDR> elements) {
    TDWCluster c(reinterpret_cast<unsigned char const *>("pair"));
    for (TDR const &e : elements) c << e.CheckOut();
    return TDR(c.CheckIn().GetImp(), 1);
  };
  struct Row {
    const char *what;
    TDR element;
    int32_t expected;
  };
  const Row rows[] = {
      {"Float64", GetfD(), 1},
      {"UInt8", GetuB(), 1},
      {"Boolean", GetBoolTD(), 0},
      {"string", GetStringTD(), 0},
      {"cluster of two Int32", cluster({GetiL(), GetiL()}), 1},
      {"cluster of Int32 and Float64 (packed)", cluster({GetiL(), GetfD()}), 1},
      {"cluster holding a string", cluster({GetiL(), GetStringTD()}), 0},
  };
  for (const Row &row : rows) {
    // Each element type is tested as the element of a one-dimensional variable array.
    TDRArrayBase array(TDWArray(row.element.CheckOut(), {V}).CheckIn().GetImp(), 1);
    ASSERT_FALSE(row.element.IsNull()) << row.what;
    EXPECT_EQ(OptimizeArrayWrite(array, nullptr) != 0, row.expected != 0) << row.what;
  }
  // A view: only when its sizes and strides leave no gaps.
  TDRArrayBase view(TDWSubArray(GetiL(), {V, V}).CheckIn().GetImp(), 1);
  // With four Int32 per row at stride 4, a row spans 16 bytes. An outer stride of 16 leaves no
  // gap, while 32 leaves a 16-byte gap after each row. A view with no record, and a null array,
  // both give 0.
  std::vector<unsigned char> compact = ViewRecord({{3, 16}, {4, 4}});
  std::vector<unsigned char> strided = ViewRecord({{3, 32}, {4, 4}});
  EXPECT_NE(OptimizeArrayWrite(view, compact.data()), 0);
  EXPECT_EQ(OptimizeArrayWrite(view, strided.data()), 0);
  EXPECT_EQ(OptimizeArrayWrite(view, nullptr), 0);
  EXPECT_EQ(OptimizeArrayWrite(TDRArrayBase(), nullptr), 0);
}

}  // namespace
