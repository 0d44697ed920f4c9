// Flex data: golden blocks for each element family, the measure-data tag,
// generated round trips, malformed blocks (short, odd, deep, unknown
// words, bad fixed-point lengths) and the element walkers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fundo/memory/MemoryManager.h"
#include "fundo/paths/FlatPath.h"
#include "testing/support/DebugCapture.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDArrayData.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/data/HostManagers.h"
#include "vantrix/data/TDDataManager.h"
#include "vantrix/data/TDHostSwitches.h"
#include "vantrix/descriptor/TDEnumUnits.h"
#include "vantrix/flex/FlexData.h"
#include "vantrix/flex/QORLStr.h"
#include "vantrix/fxp/TDFixedPoint.h"
#include "vantrix/measure/TDMeasureData.h"
#include "vantrix/measure/TDWaveform.h"
#include "vantrix/numeric/NumericData.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/refnum/TDSimpleRefnum.h"
#include "vantrix/string/TDStringBase.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/Shorthand.h"
#include "vantrix/tests/StreamBytes.h"
#include "vantrix/variant/TDVariant.h"
#include "vantrix/variant/VxVariant.h"
#include "vantrix/variant/VxVariantFlat.h"

namespace {

using vantrix_test::Bytes;
using vantrix_test::FromHex;

// The host's measure-data manager as far as flex data needs it: zero
// defaults, and values that may hold handles (waveforms do), so that
// containers of them free what they hold.
class PlainMDT : public IMDTBase, public IMDTManagerForVantrix {
 public:
  // Leaves each zero-filled block as its default and reports success.
  MgErr InflateDefault(void *, int32_t) override { return 0; }
  DataShapes GetDataShape(int32_t) override { return static_cast<DataShapes>(1); }
  // Answers with itself for every kind, so every measure-data lookup reaches these same answers.
  IMDTBase *GetMDT(int16_t) override { return this; }
  // Both conversions report success without touching either buffer.
  MgErr CopyConvert(void const *, void *, int16_t, int16_t, int32_t) override { return 0; }
  MgErr CopyConvertDynamic(void const *, void *, int16_t, int16_t, int32_t) override { return 0; }
};

class FlexData : public ::testing::Test {
 protected:
  // The plain manager is swapped in for each test, and TearDown puts back whatever was installed
  // before.
  void SetUp() override {
    saved_ = GetMDTManagerInterface();
    SetMDTManagerInterface(&manager_);
  }
  void TearDown() override { SetMDTManagerInterface(saved_); }

 private:
  PlainMDT manager_;
  IMDTManagerForVantrix *saved_ = nullptr;
};

// A datum of a type in a zero-filled block, freed with what it holds.
struct Datum {
  TDR td;
  std::vector<uint8_t> block;
  // The block is DataSizeCore plus 16 bytes, all zero, so handle and pointer slots start null.
  explicit Datum(TDR const &t) : td(t), block(static_cast<size_t>(t.GetImpRaw()->DataSizeCore(nullptr)) + 16, 0) {}
  // The answer is the bytes released, which no test here is about.
  ~Datum() {
    (void)td.GetImpRaw()->DeflateData(block.data(), block.data() + block.size(), 1, VXHandleAllocInterface());
  }
  uint8_t *data() { return block.data(); }
};

// A nonzero flatten result fails the test, but whatever was written is still returned.
Bytes Flex(TDR const &td, void *data, bool types = true, bool withData = true) {
  std::vector<uint8_t> out;
  EXPECT_EQ(FlattenToVIFlexData(&out, td, data, types, withData, false), 0);
  return out;
}

struct ReadBack {
  // err starts at -1 so an unset result differs from success (0). data is the datum the reader
  // allocates; the destructor deflates what it holds and then disposes the pointer itself.
  MgErr err = -1;
  TDR td;
  void *data = nullptr;
  ~ReadBack() {
    if (data) {
      // The answer is the bytes released, which no test here is about.
      (void)td.GetImpRaw()->DeflateData(data, static_cast<uint8_t *>(data) + td.GetImpRaw()->DataSizeCore(nullptr), 1,
                                        VXHandleAllocInterface());
      DSDisposePtr(static_cast<UPtr>(data));
    }
  }
};

void Read(Bytes const &block, ReadBack *out, bool withData = true) {
  // With withData false a null data pointer is passed, so only the type is read. No expected type
  // is given and no end pointer is asked for.
  out->err = UnflattenFromVIFlexData(&out->td, withData ? &out->data : nullptr,
                                     reinterpret_cast<char const *>(block.data()), nullptr, false, nullptr, false);
}

// An array datum of Int32 values.
void SetInt32Array(uint8_t *slot, std::vector<int32_t> const &values) {
  UHandle h = nullptr;
  // Int32 arrays are laid out as a four-byte dimension word followed directly by the values. The
  // handle is then stored into the datum's slot. On an allocation failure ASSERT returns early and
  // the slot stays untouched.
  ASSERT_EQ(ArraySetSize(GetiL().GetImpRaw(), 1, &h, static_cast<uint32_t>(values.size()), false, 0), 0);
  int32_t n = static_cast<int32_t>(values.size());
  std::memcpy(*h, &n, 4);
  std::memcpy(*h + 4, values.data(), 4 * values.size());
  std::memcpy(slot, &h, sizeof h);
}

TEST_F(FlexData, GoldenBlocks) {
  int32_t five = 5;
  EXPECT_EQ(Flex(GetiL(), &five), FromHex("0A000000 0003 05000000"));
  uint8_t yes = 1;
  EXPECT_EQ(Flex(GetBoolTD(), &yes), FromHex("08000000 0201 FF 00"));

  Datum array(TDWArray(GetiL(), {V}).CheckIn());
  SetInt32Array(array.data(), {1, 2});
  EXPECT_EQ(Flex(array.td, array.data()), FromHex("1A000000 0008 0100 06000000 0003 02000000 01000000 02000000"));

  TDWCluster c(nullptr);
  c << GetiB() << GetiL();
  Datum cluster(c.CheckIn());
  cluster.data()[0] = 0x7F;
  int32_t v = -2;
  // The Int32 is written at the address TDRCluster reports, so the test does not fix the padding
  // after the Int8 itself.
  std::memcpy(static_cast<uint8_t *>(TDRCluster(cluster.td.GetImp(), 1).GetEltPtr(1, cluster.data())), &v, 4);
  EXPECT_EQ(Flex(cluster.td, cluster.data()),
            FromHex("1A000000 0108 0200 06000000 0001 06000000 0003  7F 00 FEFFFFFF"));

  // A 16-bit Boolean travels as an Int16; units are not carried.
  uint16_t word = 0x8000;
  EXPECT_EQ(Flex(TDRBooleanU16(), &word), FromHex("08000000 0002 0080"));
  // A Float32 type carrying a meters unit is built by hand; its block shows no trace of the unit.
  TDUnitsImpPtr u(new TDUnitsImp);
  EXPECT_EQ(u->SetUnit(kUnitMeters, 1), mgNoErr);
  TDR withUnits(TDImpPtr(new TDFloat32Imp(TDNameImpPtr(), TDTypedefImpPtr(), u))->CheckIn(), 1);
  float f = 1.0f;
  EXPECT_EQ(Flex(withUnits, &f), FromHex("0A000000 0203 0000803F"));

  // Fixed point {signed, 16, 8} with status: two value bytes, the status
  // byte, a pad byte.
  TDWFixedPoint fw;
  EXPECT_EQ(fw.SetSignAndLengths(1, 16, 8, 0), mgNoErr);
  EXPECT_EQ(fw.SetAllocateOverflowStatus(1), mgNoErr);
  TDRFixedPoint fr = fw.CheckIn();
  uint8_t fx[9] = {0x80, 0x01, 0, 0, 0, 0, 0, 0, 1};
  EXPECT_EQ(Flex(fr, fx), FromHex("12000000 0208 FF FF 1000 08000000  8001 FF 00"));

  // Types only, and data only.
  EXPECT_EQ(Flex(GetiL(), &five, true, false), FromHex("06000000 0003"));
  EXPECT_EQ(Flex(GetiL(), &five, false, true), FromHex("08000000 05000000"));
  std::vector<uint8_t> out;
  // Asking for neither types nor data is refused with 1, and a void type with data is refused with
  // 42.
  EXPECT_EQ(FlattenToVIFlexData(&out, GetiL(), &five, false, false, false), 1);
  EXPECT_EQ(FlattenToVIFlexData(&out, GetVoidTD(), &five, true, true, false), 42);
}

TEST_F(FlexData, ReadingIntoTheCallersDatum) {
  Datum array(TDWArray(GetiL(), {V}).CheckIn());
  SetInt32Array(array.data(), {4, 5, 6});
  Bytes block = Flex(array.td, array.data());
  // The caller's datum of the expected type: what it held is freed first.
  Datum target(array.td);
  SetInt32Array(target.data(), {9});
  void *into = target.data();
  TDR type;
  EXPECT_EQ(UnflattenFromVIFlexData(&type, &into, reinterpret_cast<char const *>(block.data()), &array.td, false,
                                    nullptr, false),
            0);
  EXPECT_EQ(into, target.data());
  EXPECT_EQ(Flex(type, into), block);
  // Another expected type, a caller's block without one, a second data
  // stream: refused, the datum untouched.
  TDR other = TDWArray(GetiW(), {V}).CheckIn();
  EXPECT_EQ(UnflattenFromVIFlexData(&type, &into, reinterpret_cast<char const *>(block.data()), &other, false,
                                    nullptr, false),
            1);
  EXPECT_EQ(UnflattenFromVIFlexData(&type, &into, reinterpret_cast<char const *>(block.data()), nullptr, false,
                                    nullptr, false),
            1);
  char const *stream = reinterpret_cast<char const *>(block.data());
  EXPECT_EQ(UnflattenFromVIFlexData(&type, &into, stream, nullptr, false, &stream, false), 1);
  EXPECT_EQ(Flex(array.td, into), block);
  // Types only.
  TDR only;
  // With a null data pointer only the type is read, and it is the same shared descriptor as the
  // array's.
  EXPECT_EQ(UnflattenFromVIFlexData(&only, nullptr, reinterpret_cast<char const *>(block.data()), nullptr, false,
                                    nullptr, false),
            0);
  EXPECT_EQ(only, array.td);
}

// A 1-D array of `n` elements of `element` in the slot; element i's bytes
// come from `values` at i times the element's size, its stride in the
// handle may be wider.
void SetArray(uint8_t *slot, TDR const &element, uint32_t n, std::vector<uint8_t> const &values, int32_t valueSize) {
  TDImp const *e = element.GetImpRaw();
  UHandle h = nullptr;
  // The element stride comes from DataSizeCore and the first element from ArrayElementOffset. Only
  // valueSize bytes are copied per element, so padding in a wider stride stays zero.
  ASSERT_EQ(ArraySetSize(e, 1, &h, n, false, 0), 0);
  std::memcpy(slot, &h, sizeof h);
  if (!h) return;  // an empty array may have no handle
  auto count = static_cast<int32_t>(n);
  std::memcpy(*h, &count, 4);
  auto stride = static_cast<size_t>(e->DataSizeCore(nullptr));
  uint8_t *at = *h + ArrayElementOffset(e, 1, nullptr);
  for (size_t i = 0; i < n; ++i)
    std::memcpy(at + i * stride, values.data() + i * static_cast<size_t>(valueSize), static_cast<size_t>(valueSize));
}

// Arrays of the numeric kinds whose elements are their memory bytes travel
// as one run; every kind must give what the element-by-element walk gives.
// An array of one-element clusters takes that walk, and its data part is the
// same but for the pad byte a one-byte kind takes inside a cluster. The kinds
// that change on the way (Booleans, extended floats) are rows too: they must
// not be taken for a run.
TEST_F(FlexData, NumericArraysGiveWhatTheElementWalkGives) {
  TDUnitsImpPtr u(new TDUnitsImp);
  ASSERT_EQ(u->SetUnit(kUnitMeters, 1), mgNoErr);
  TDR withUnits(TDImpPtr(new TDFloat32Imp(TDNameImpPtr(), TDTypedefImpPtr(), u))->CheckIn(), 1);
  // oneByte marks kinds that a cluster pads after each element. sameBytesBack marks kinds whose
  // memory bytes come back unchanged; Booleans and the extended floats do not.
  struct Row {
    char const *what;
    TDR td;
    bool oneByte;
    bool sameBytesBack;
  } const rows[] = {
      {"int8", GetiB(), true, true},         {"uint8", GetuB(), true, true},
      {"int16", GetiW(), false, true},       {"uint16", GetuW(), false, true},
      {"int32", GetiL(), false, true},       {"uint32", GetuL(), false, true},
      {"int64", GetiQ(), false, true},       {"uint64", GetuQ(), false, true},
      {"float32", GetfS(), false, true},     {"float64", GetfD(), false, true},
      {"complex64", GetcS(), false, true},   {"complex128", GetcD(), false, true},
      {"float32 with units", withUnits, false, true},
      {"Boolean", GetBoolTD(), true, false}, {"16-bit Boolean", TDRBooleanU16(), false, true},
      {"extended", GetfX(), false, false},   {"complex extended", GetcX(), false, false},
  };
  for (auto const &row : rows) {
    // Zero elements tests the case with no handle; odd counts test the single pad at the end of a
    // one-byte run.
    for (uint32_t n : {0u, 1u, 3u, 257u}) {
      SCOPED_TRACE(std::string(row.what) + " x " + std::to_string(n));
      int32_t size = row.td.GetImpRaw()->DataSizeCore(nullptr);
      std::vector<uint8_t> values(static_cast<size_t>(size) * n);
      // i * 73 + 5, taken modulo 256, makes neighbouring bytes differ, so a misplaced or skipped
      // element changes the comparison.
      for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint8_t>(i * 73 + 5);

      // The same values go into a plain array of the kind (a run) and into an array of one-element
      // clusters of it (the walk).
      Datum run(TDWArray(row.td, {V}).CheckIn());
      SetArray(run.data(), row.td, n, values, size);
      TDWCluster c(nullptr);
      c << row.td;
      TDR one = c.CheckIn();
      Datum walked(TDWArray(one, {V}).CheckIn());
      SetArray(walked.data(), one, n, values, size);

      // Data-only blocks; the four-byte total must equal the block's size.
      Bytes runData = Flex(run.td, run.data(), false, true);
      Bytes walkData = Flex(walked.td, walked.data(), false, true);
      ASSERT_GE(runData.size(), 8u);
      uint32_t total = 0;
      std::memcpy(&total, runData.data(), 4);
      EXPECT_EQ(total, runData.size());
      Bytes expected(walkData.begin() + 4, walkData.end());
      if (row.oneByte) {
        // The cluster's pad byte after each element goes; the array pads its
        // run to an even length once.
        expected.assign(walkData.begin() + 4, walkData.begin() + 8);
        for (uint32_t i = 0; i < n; ++i) expected.push_back(walkData[8 + 2 * i]);
        if (n & 1) expected.push_back(0);
      }
      EXPECT_EQ(Bytes(runData.begin() + 4, runData.end()), expected);

      // The read type may differ from the written one (units, 16-bit Boolean), but flattening what
      // was read must give the same block.
      Bytes block = Flex(run.td, run.data());
      ReadBack back;
      Read(block, &back);
      ASSERT_EQ(back.err, 0);
      // Units and the 16-bit Boolean do not travel as such: the read type
      // gives the same block.
      EXPECT_EQ(Flex(back.td, back.data), block);
      UHandle h = nullptr;
      std::memcpy(&h, back.data, sizeof h);
      // The element bytes are compared only for kinds that keep them and only when there is a
      // handle to compare.
      if (row.sameBytesBack && n) {
        ASSERT_NE(h, nullptr);
        uint8_t const *at = *h + ArrayElementOffset(row.td.GetImpRaw(), 1, nullptr);
        EXPECT_EQ(Bytes(at, at + values.size()), Bytes(values.begin(), values.end()));
      }

      // A block whose total ends inside the elements is refused, as the
      // walk refuses it.
      if (n) {
        // The total is lowered by 2 in both the run and the walked block, so it ends inside the
        // elements. Both must be refused with 42 and no datum.
        for (Bytes shorter : {block, Flex(walked.td, walked.data())}) {
          uint32_t less = static_cast<uint32_t>(shorter.size() - 2);
          std::memcpy(shorter.data(), &less, 4);
          ReadBack refused;
          Read(shorter, &refused);
          EXPECT_EQ(refused.err, 42);
          EXPECT_EQ(refused.data, nullptr);
        }
      }
    }
  }
}

TEST_F(FlexData, MeasureDataTag) {
  TDRDigitalTable table;
  Datum d(table);
  // A default digital table; its tag starts right after the four-byte total.
  Bytes block = Flex(table, d.data());
  // The tag: 52 bytes, name of eight characters without a pad byte.
  Bytes tag = FromHex(
      "0240 32000000 0340 12000000 0009 08000000 5F514F525F4D4454 "
      "0108 0200 06000000 0009 06000000 0002 03000000 4D445400 0700");
  ASSERT_GE(block.size(), 4 + tag.size());
  EXPECT_EQ(Bytes(block.begin() + 4, block.begin() + 4 + static_cast<long>(tag.size())), tag);
  ReadBack back;
  Read(block, &back);
  EXPECT_EQ(back.err, 0);
  EXPECT_EQ(back.td, table) << "the tag names the kind";

  // The seven-character name older writers produced reads too.
  Bytes old = block;
  Bytes seven = FromHex("0340 12000000 0009 07000000 5F514F525F4D44 00");
  // The replacement has the same length as the part it covers, from offset 10 (after the total,
  // the first word and its four-byte length), so the rest of the block keeps its place.
  std::copy(seven.begin(), seven.end(), old.begin() + 10);
  ReadBack back7;
  Read(old, &back7);
  EXPECT_EQ(back7.err, 0);
  EXPECT_EQ(back7.td, table);

  // The walkers find the tag and the type word behind it.
  uint8_t const *start = block.data() + 4, *end = block.data() + block.size();
  // FindFlexMarker finds the tag at the very start. SkipToTypeWord, starting after the tag's first
  // word, lands 52 bytes in, past the whole tag, and FlexElementSize reports those same 52 bytes.
  EXPECT_EQ(FindFlexMarker(start, end, 0x0002), start);
  EXPECT_EQ(SkipToTypeWord(start + 2, end), start + 52);
  uint32_t size = 0;
  EXPECT_EQ(FlexElementSize(start, end, &size), 0);
  EXPECT_EQ(size, 52u);

  VXTimeStamp128 t = {{1, 2, 3, 4}};
  // The four timestamp words are written in order, each as four bytes.
  EXPECT_EQ(Flex(GetAbsTimeTD(), &t), FromHex("16000000 0405 01000000 02000000 03000000 04000000"));
}

void SetString(uint8_t *slot, std::string const &text) {
  // A counted-bytes handle with no terminator. If the allocation fails, ASSERT returns before the
  // slot is written.
  UHandle h = DSNewHandle(static_cast<uint32_t>(4 + text.size()));
  ASSERT_NE(h, nullptr);
  auto n = static_cast<int32_t>(text.size());
  std::memcpy(*h, &n, 4);
  std::memcpy(*h + 4, text.data(), text.size());
  std::memcpy(slot, &h, sizeof h);
}

// Random trees of the kinds flex data carries, with random values.
class Generator {
 public:
  // mt19937 with a fixed seed, so every run builds the same trees and values.
  explicit Generator(uint32_t seed, bool rich = false) : rng_(seed), rich_(rich) {}

  TDR Type(int depth) {
    // The rich form adds strings, paths, variants inside containers and
    // measure data at the top.
    if (rich_ && depth <= 2) {
      // The rich kinds apply only at depth 2 or less. A variant appears only inside a container
      // and measure data only at the top. Cases that do not return fall through to the plain
      // choices.
      switch (rng_() % 8) {
        case 0: return GetStringTD();
        case 1: return GetPathTD();
        case 2:
          if (depth > 0) return GetVxVariantTD();
          break;
        case 3:
          if (depth == 0) {
            TDR const kinds[] = {TDRFloat64Waveform(), TDRInt16Waveform(), TDRComplex64Waveform(),
                                 TDRDigitalWaveform(), TDRExpressDynamic()};
            return kinds[rng_() % 5];
          }
          break;
        default: break;
      }
    }
    // Beyond depth 2 only the six leaf kinds remain, which stops the recursion. Shallower levels
    // also draw clusters (6, 7) and arrays (8).
    int pick = static_cast<int>(rng_() % (depth > 2 ? 6 : 9));
    switch (pick) {
      // Base codes 1 to 14, mapped by NumericTDForBase.
      case 0: return NumericTDForBase(static_cast<TDTypeCode>(1 + rng_() % 14));
      case 1: return GetBoolTD();
      case 2: {
        TDWFixedPoint f;
        // Random sign, word length 1 to 64, integer word length -100 to 99 and random status. Half
        // the time a range-and-delta type is returned instead.
        EXPECT_EQ(f.SetSignAndLengths(static_cast<int32_t>(rng_() & 1), static_cast<uint16_t>(1 + rng_() % 64),
                            static_cast<int16_t>(static_cast<int32_t>(rng_() % 200) - 100), 0), mgNoErr);
        EXPECT_EQ(f.SetAllocateOverflowStatus(static_cast<int32_t>(rng_() & 1)), mgNoErr);
        if (rng_() & 1) {
          TDWFixedPoint r;
          r.SetRangeAndDelta(vantrix::FXP(-3.5), vantrix::FXP(100.25), vantrix::FXP(0.25), nullptr, true, false,
                             false);
          return r.CheckIn();
        }
        return f.CheckIn();
      }
      case 3: return GetAbsTimeTD();
      case 4: return GetiW();
      case 5: return GetuB();
      case 6:
      case 7: {
        TDWCluster c(nullptr);
        // One to four elements, each one level deeper.
        int n = 1 + static_cast<int>(rng_() % 4);
        for (int i = 0; i < n; ++i) c << Type(depth + 1);
        return c.CheckIn();
      }
      // Arrays of rank one or two.
      default: return TDWArray(Type(depth + 1), TDDimList(1 + rng_() % 2, V)).CheckIn();
    }
  }

  void Fill(TDImp const *td, uint8_t *p, int depth) {
    int32_t code = td->GetTypeCode();
    if (code == TDCode::kString) {
      // Zero to five random lowercase letters.
      std::string text(rng_() % 6, 'a');
      for (char &ch : text) ch = static_cast<char>('a' + rng_() % 26);
      SetString(p, text);
      return;
    }
    if (code == TDCode::kPath) {
      // Reuses a path already in the slot or inflates a default one. A quarter of the paths become
      // not-a-path; the rest get zero to two appended names, each a length byte of 2 and two
      // characters.
      Path path = nullptr;
      std::memcpy(&path, p, sizeof path);
      if (!path) {
        ASSERT_EQ(td->InflateDefData(p, 0, 1, 0), 0);
        std::memcpy(&path, p, sizeof path);
      }
      if (rng_() % 4 == 0) {
        EXPECT_EQ(FNotAPath(path), mgNoErr);
        return;
      }
      for (uint32_t i = rng_() % 3; i > 0; --i) {
        unsigned char name[4] = {2, static_cast<unsigned char>('a' + rng_() % 26), 'x', 0};
        ASSERT_EQ(FAppendName(path, name), 0);
      }
      return;
    }
    if (code == TDCode::kVxVariant) {
      // A quarter of the variants stay null. The rest hold a Type(3) value: at depth 3 Type skips
      // the rich kinds and containers, so the contents are always a leaf. Half of them also get an
      // attribute "n".
      if (rng_() % 4 == 0) return;  // empty
      TDR inner = Type(3);
      std::vector<uint8_t> value(static_cast<size_t>(inner.GetImpRaw()->DataSizeCore(nullptr)) + 16, 0);
      Fill(inner.GetImpRaw(), value.data(), 3);
      VxVariant *v = VxVariant::Create();
      ASSERT_EQ(v->SetContents(value.data(), inner, 0, 1, 0, 0, 0, nullptr), 0);
      // The variant holds its own copy; the answer is the bytes released.
      (void)inner.GetImpRaw()->DeflateData(value.data(), value.data() + value.size(), 1, VXHandleAllocInterface());
      if (rng_() & 1) {
        int32_t n = static_cast<int32_t>(rng_());
        ASSERT_EQ(v->SetAttribute("n", &n, GetiL(), nullptr, 0), 0);
      }
      std::memcpy(p, &v, sizeof v);
      return;
    }
    // Measure data other than timestamps is filled through its element type.
    if (td->IsMDT() && !td->IsTimestamp()) {
      Fill(static_cast<TDMeasureDataImp const *>(td)->GetEltTD().get(), p, depth);
      return;
    }
    if (td->IsBasicNumeric()) {
      TDTypeCode base = NumericBaseCode(static_cast<TDTypeCode>(code));
      if (base == TDCode::kFloatExt || base == TDCode::kComplexExt) {
        // Extended kinds take the first ten bytes of a long double per component, twice for
        // complex.
        for (int i = 0; i < (base == TDCode::kComplexExt ? 2 : 1); ++i) {
          long double x = static_cast<long double>(static_cast<int32_t>(rng_())) / 7.0L;
          std::memcpy(p + 10 * i, &x, 10);
        }
        return;
      }
      for (int32_t i = 0; i < NumericMemorySize(base); ++i) p[i] = static_cast<uint8_t>(rng_());
      return;
    }
    if (code == TDCode::kBoolean) {
      p[0] = rng_() & 1;
      return;
    }
    // 64 random bits are normalised by the type, and the status byte at 8 is filled only when the
    // type allocates it.
    if (td->IsFixedPoint()) {
      uint64_t bits = (static_cast<uint64_t>(rng_()) << 32) | rng_();
      std::memcpy(p, &bits, 8);
      static_cast<TDFixedPointImp const *>(td)->NormalizeDatum(p);
      if (static_cast<TDFixedPointImp const *>(td)->OverflowStatusAllocated()) p[8] = rng_() & 1;
      return;
    }
    if (td->IsTimestamp()) {
      for (int i = 0; i < 16; ++i) p[i] = static_cast<uint8_t>(rng_());
      return;
    }
    if (td->IsClust()) {
      // Each element is filled at the address TDRCluster gives, one level deeper.
      TDRCluster c(TDImpPtr(const_cast<TDImp *>(td)), 1);
      auto const *m = static_cast<TDMultiContainerImp const *>(td);
      for (uint32_t i = 0; i < m->GetNumElts(); ++i)
        Fill(m->GetEltTDNoCopy(i).get(), static_cast<uint8_t *>(c.GetEltPtr(i, p)), depth + 1);
      return;
    }
    if (td->IsArray()) {
      auto const *a = static_cast<TDArrayBaseImp const *>(td);
      TDImp const *e = a->GetEltTDNoCopy().get();
      int32_t rank = static_cast<int32_t>(a->GetNumDims());
      std::vector<int32_t> sizes(static_cast<size_t>(rank));
      // Dimensions are 0 to 4 near the top and 0 to 2 deeper down, which keeps nested arrays
      // small. The dimensions are copied into the handle's leading words, and the elements are
      // filled at the element's DataSizeCore stride from ArrayElementOffset.
      for (int32_t &s : sizes) s = static_cast<int32_t>(rng_() % (depth > 1 ? 3 : 5));
      int32_t overflow = 0;
      uint32_t count = NArrayElts(rank, sizes.data(), &overflow);
      UHandle h = nullptr;
      bool any = false;
      for (int32_t s : sizes) any |= s > 0;
      ASSERT_EQ(ArraySetSize(e, rank, &h, count, any, 0), 0);
      if (h) std::memcpy(*h, sizes.data(), 4 * sizes.size());
      std::memcpy(p, &h, sizeof h);
      uint8_t *q = h ? *h + ArrayElementOffset(e, rank, nullptr) : nullptr;
      for (uint32_t i = 0; i < count; ++i) Fill(e, q + static_cast<size_t>(i) * e->DataSizeCore(nullptr), depth + 1);
    }
  }

 private:
  static TDR NumericTDForBase(TDTypeCode base) {
    TDR const &(*const kinds[])() = {GetiB, GetiW, GetiL, GetiQ, GetuB, GetuW, GetuL,
                                     GetuQ, GetfS, GetfD, GetfX, GetcS, GetcD, GetcX};
    // base - 1 indexes the table, so code 1 gives GetiB and code 14 gives GetcX.
    return kinds[base - 1]();
  }
  std::mt19937 rng_;
  bool rich_;
};

TEST_F(FlexData, GeneratedRoundTrips) {
  Generator gen(11);
  // Each tree is flattened, read back, compared against its descriptor and flattened again, which
  // must give the same bytes.
  for (int i = 0; i < 200; ++i) {
    TDR td = gen.Type(0);
    SCOPED_TRACE(i);
    Datum d(td);
    gen.Fill(td.GetImpRaw(), d.data(), 0);
    Bytes block = Flex(td, d.data());
    ASSERT_FALSE(block.empty());
    ReadBack back;
    Read(block, &back);
    ASSERT_EQ(back.err, 0);
    EXPECT_EQ(back.td, td) << "the same shared descriptor";
    EXPECT_EQ(Flex(back.td, back.data), block) << "the same bytes again";
  }
}

TEST_F(FlexData, GeneratedRoundTripsWithStringsPathsVariantsAndWaveforms) {
  Generator gen(23, true);
  for (int i = 0; i < 300; ++i) {
    TDR td = gen.Type(0);
    SCOPED_TRACE(i);
    Datum d(td);
    gen.Fill(td.GetImpRaw(), d.data(), 0);
    Bytes block = Flex(td, d.data());
    ASSERT_FALSE(block.empty());
    ReadBack back;
    Read(block, &back);
    ASSERT_EQ(back.err, 0);
    EXPECT_EQ(back.td, td) << "the same shared descriptor";
    EXPECT_EQ(Flex(back.td, back.data), block) << "the same bytes again";
    // The same value in a variant, with an attribute, comes back the same.
    VxVariant *v = VxVariant::Create();
    ASSERT_EQ(v->SetContents(d.data(), td, 0, 1, 0, 0, 0, nullptr), 0);
    int32_t seven = 7;
    ASSERT_EQ(v->SetAttribute("seven", &seven, GetiL(), nullptr, 0), 0);
    std::vector<uint8_t> flat;
    ASSERT_EQ(FlattenVariantToFlexData(&flat, v), 0);
    VxVariant *read = nullptr;
    ASSERT_EQ(UnflattenFlexDataToVariant(flat.data(), flat.size(), &read), 0);
    EXPECT_TRUE(VxVariantIsSameAs(read, v));
    VxVariantDestroy(read);
    VxVariantDestroy(v);
  }
}

TEST_F(FlexData, MalformedBlocksAreRefused) {
  struct Case {
    char const *what;
    char const *hex;
    MgErr err;
  } const cases[] = {
      {"value cut short", "08000000 0003 0500", 42},
      {"total beyond the type word", "06000000 0003", 42},
      {"string length past the end", "0A000000 0009 FF000000", 42},
      {"string family word without a reader", "0A000000 0309 00000000", 42},
      {"variant length past the end", "10000000 0209 FF000000 0503 00000000", 42},
      {"variant length inside its own field", "10000000 0209 02000000 0503 00000000", 42},
      {"rejected word", "06000000 0305", 42},
      {"unknown family", "0A000000 0007 00000000", 52},
      {"odd offset", "0D000000 0240 05000000 00 0003", 42},
      {"cluster without elements", "0A000000 0108 0000 0000", 42},
      {"array of rank 0", "0E000000 0008 0000 06000000 0003", 42},
      {"array length past the end", "0E000000 0008 0100 FF000000 0003", 42},
      {"element count overflows", "16000000 0008 0200 06000000 0003 FFFFFF7F FFFFFF7F", 42},
      {"element count beyond the block", "12000000 0008 0100 06000000 0003 00010000", 42},
      {"negative size", "12000000 0008 0100 06000000 0003 FFFFFFFF", 42},
      {"marker length past the end", "0C000000 0240 FF000000 0003", 42},
      {"invalid marker kind", "0A000000 00C0 0003 00000000", 42},
      {"fixed-point word length 0", "10000000 0208 00 00 0000 00000000 0000", 1},
      {"fixed-point integer word length 40000", "10000000 0208 00 00 1000 409C0000 0000", 1},
      {"fixed-point word length 70", "16000000 0208 00 00 4600 00000000 0000000000000000", 1},
      {"fixed-point range empty", "2E000000 0308 00 00 0800 08000000  00 00 0200 02000000 03 00  "
                                  "00 00 0100 01000000 01 00  00 00 0100 00000000 01 00  0000", 1},
  };
  // Every malformed block must be refused with its code and leave no datum. Most give 42, the
  // unknown family gives 52 and the fixed-point length cases give 1.
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes block = FromHex(c.hex);
    ReadBack back;
    Read(block, &back);
    EXPECT_EQ(back.err, c.err);
    EXPECT_EQ(back.data, nullptr);
  }
  // The two fixed-point refusals must also report their values.
  DebugCapture capture;
  ReadBack back;
  Read(FromHex("10000000 0208 00 00 1000 409C0000 0000"), &back);
  EXPECT_TRUE(capture.Contains(2, "Received fixed point flex data packet with integer word length which doesn't fit in "
                                  "16 bits.  Value: 40000"));
  Read(FromHex("10000000 0208 00 00 4600 00000000 0000"), &back);
  EXPECT_TRUE(capture.Contains(2, "Received fixed point flex data packet with invalid word length (70) or integer word "
                                  "length (0)."));

  // Nesting beyond any real datum: arrays of arrays 300 deep.
  Bytes part = FromHex("0003");
  for (int i = 0; i < 300; ++i) {
    Bytes level = FromHex("0008 0100 00000000");
    uint32_t length = static_cast<uint32_t>(4 + part.size());
    std::memcpy(level.data() + 4, &length, 4);
    level.insert(level.end(), part.begin(), part.end());
    part.swap(level);
  }
  Bytes deep = FromHex("00000000");
  deep.insert(deep.end(), part.begin(), part.end());
  uint32_t total = static_cast<uint32_t>(deep.size());
  std::memcpy(deep.data(), &total, 4);
  ReadBack deepBack;
  Read(deep, &deepBack, false);
  EXPECT_EQ(deepBack.err, 42);
}

TEST_F(FlexData, WalkersRefuseUndefinedSizes) {
  struct Case {
    char const *hex;
    MgErr err;
    uint32_t size;
  } const cases[] = {
      {"0003", 0, 2},
      {"0080", 0, 2},
      {"0240 06000000 0000", 0, 8},
      {"0008 0100 06000000 0003", 0, 10},
      {"0108 0200 06000000 0001 06000000 0003", 0, 16},
      {"0208 00 00 1000 00000000", 0, 10},
      {"00A0", 42, 0},
      {"0108 0000", 42, 0},
      {"0108 0100 FFFFFF80 0001", 42, 0},
      {"0308 00 00 1000 00000000 0000 0180 00000000", 42, 0},
      {"0240 03000000", 42, 0},
  };
  // Each case is a single element. Defined ones report their size; the rest give 42 and leave size
  // at 0.
  for (auto const &c : cases) {
    Bytes b = FromHex(c.hex);
    uint32_t size = 0;
    EXPECT_EQ(FlexElementSize(b.data(), b.data() + b.size(), &size), c.err) << c.hex;
    EXPECT_EQ(size, c.size) << c.hex;
  }
}

// A variant holding an Int32, optionally with an Int32 attribute "n".
VxVariant *IntVariant(int32_t value, bool withAttribute) {
  // The attribute "n" always holds 1, whatever the value. EXPECT, not ASSERT, so a variant is
  // always returned.
  VxVariant *v = VxVariant::Create();
  EXPECT_EQ(v->SetContents(&value, GetiL(), 0, 1, 0, 0, 0, nullptr), 0);
  int32_t one = 1;
  if (withAttribute) {
    EXPECT_EQ(v->SetAttribute("n", &one, GetiL(), nullptr, 0), 0);
  }
  return v;
}

TEST_F(FlexData, StringsAndVariants) {
  Datum text(GetStringTD());
  SetString(text.data(), "abc");
  Datum picture(GetPictTD());
  SetString(picture.data(), "xy");
  Datum empty(GetVxVariantTD());
  Datum number(GetVxVariantTD());
  VxVariant *five = IntVariant(5, false);
  std::memcpy(number.data(), &five, sizeof five);
  Datum tagged(GetVxVariantTD());
  VxVariant *withN = IntVariant(5, true);
  std::memcpy(tagged.data(), &withN, sizeof withN);
  TDWCluster c(nullptr);
  c << GetVxVariantTD() << GetStringTD();
  Datum cluster(c.CheckIn());
  VxVariant *inner = IntVariant(5, false);
  std::memcpy(cluster.data(), &inner, sizeof inner);
  // The string is element 1 of the cluster, placed through GetEltPtr; element 0 is the variant
  // pointer.
  SetString(static_cast<uint8_t *>(TDRCluster(cluster.td.GetImp(), 1).GetEltPtr(1, cluster.data())), "");

  struct Case {
    char const *what;
    Datum *datum;
    char const *hex;
    TDR readsAs;
  } const cases[] = {
      {"string", &text, "0E000000 0009 03000000 616263 00", GetStringTD()},
      {"picture", &picture, "0C000000 0409 02000000 7879", GetPictTD()},
      {"empty variant", &empty, "10000000 0209 0A000000 0503 00000000", GetVxVariantTD()},
      // At the top a variant is its contents.
      {"variant of Int32", &number, "0A000000 0003 05000000", GetiL()},
      {"variant with an attribute", &tagged,
       "24000000 0240 18000000 0340 0C000000 0009 01000000 6E00 0003 01000000  0003 05000000", GetiL()},
      // In a cluster's type a variant is 0x0902; its data the whole element.
      {"cluster of a variant and a string", &cluster,
       "22000000 0108 0200 06000000 0209 06000000 0009  0A000000 0003 05000000  00000000", cluster.td},
  };
  // Each datum must flatten to its block and read back as readsAs. A top-level variant reads as
  // its contents' type.
  for (auto const &k : cases) {
    SCOPED_TRACE(k.what);
    Bytes block = Flex(k.datum->td, k.datum->data());
    EXPECT_EQ(block, FromHex(k.hex));
    ReadBack back;
    Read(block, &back);
    ASSERT_EQ(back.err, 0);
    EXPECT_EQ(back.td, k.readsAs);
    // What reads writes the same block again (attributes at the top stay
    // with the caller: the reader has no variant to put them on).
    if (std::string(k.what) != "variant with an attribute") {
      EXPECT_EQ(Flex(back.td, back.data), block);
    }
  }
}

TEST_F(FlexData, VariantsInsideContainersKeepTheirAttributes) {
  // Three elements, written by hand into the handle: a variant with "n", a null variant and a
  // plain one.
  TDWArray a(GetVxVariantTD(), {V});
  Datum array(a.CheckIn());
  UHandle h = nullptr;
  ASSERT_EQ(ArraySetSize(GetVxVariantTD().GetImpRaw(), 1, &h, 3, false, 0), 0);
  int32_t three = 3;
  std::memcpy(*h, &three, 4);
  VxVariant *values[3] = {IntVariant(1, true), nullptr, IntVariant(-7, false)};
  std::memcpy(*h + ArrayElementOffset(GetVxVariantTD().GetImpRaw(), 1, nullptr), values, sizeof values);
  std::memcpy(array.data(), &h, sizeof h);
  Bytes block = Flex(array.td, array.data());
  ReadBack back;
  Read(block, &back);
  ASSERT_EQ(back.err, 0);
  EXPECT_EQ(back.td, array.td);
  UHandle got = nullptr;
  std::memcpy(&got, back.data, sizeof got);
  ASSERT_NE(got, nullptr);
  VxVariant *read[3];
  std::memcpy(read, *got + ArrayElementOffset(GetVxVariantTD().GetImpRaw(), 1, nullptr), sizeof read);
  // Each variant read back must match its original, the null one included, and the first keeps its
  // attribute.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(VxVariantIsSameAs(read[i], values[i])) << i;
  EXPECT_EQ(read[0]->HasAttribute("n"), 1);
  EXPECT_EQ(Flex(back.td, back.data), block);
}

TEST_F(FlexData, WaveformsTravelBehindTheirTag) {
  // The trace shows the flavor of each measure-data kind.
  for (TDR td : {TDR(TDRFloat64Waveform()), TDR(TDRInt16Waveform()), TDR(TDRDigitalWaveform()),
                 TDR(TDRExpressDynamic())}) {
    SCOPED_TRACE(TDRMeasureData(td.GetImp(), 1).GetFlavor());
    Datum d(td);
    auto *wave = static_cast<TDMultiContainerImp const *>(
        static_cast<TDMeasureDataImp const *>(td.GetImpRaw())->GetEltTD().get());
    // Analog waveforms get a dt of 0.5 at element 1 of their element cluster, so not every value
    // is zero.
    if (td.GetImpRaw()->IsAnalogWaveform()) {
      double dt = 0.5;
      std::memcpy(static_cast<uint8_t *>(TDRCluster(TDImpPtr(const_cast<TDMultiContainerImp *>(wave)), 1)
                                             .GetEltPtr(1, d.data())),
                  &dt, 8);
    }
    Bytes block = Flex(td, d.data());
    ReadBack back;
    Read(block, &back);
    ASSERT_EQ(back.err, 0);
    EXPECT_EQ(back.td, td) << "the tag names the kind";
    EXPECT_EQ(Flex(back.td, back.data), block);
  }
}

TEST_F(FlexData, Paths) {
  TDImp const *pathTD = GetPathTD().GetImpRaw();
  Datum twoNames(GetPathTD());
  ASSERT_EQ(pathTD->InflateDefData(twoNames.data(), 0, 1, 0), 0);
  Path p = nullptr;
  std::memcpy(&p, twoNames.data(), sizeof p);
  // Names are counted: a length byte followed by the characters.
  unsigned char a[] = {1, 'a'}, bc[] = {2, 'b', 'c'};
  ASSERT_EQ(FAppendName(p, a), 0);
  ASSERT_EQ(FAppendName(p, bc), 0);
  Datum notAPath(GetPathTD());
  ASSERT_EQ(pathTD->InflateDefData(notAPath.data(), 0, 1, 0), 0);
  Path q = nullptr;
  std::memcpy(&q, notAPath.data(), sizeof q);
  ASSERT_EQ(FNotAPath(q), 0);
  // none is never inflated, so its slot stays null and it flattens like not-a-path.
  Datum none(GetPathTD());
  struct Case {
    char const *what;
    Datum *datum;
    char const *hex;
  } const cases[] = {
      {"two names", &twoNames, "10000000 0509 0000 0200 0161 026263 00"},
      {"not a path", &notAPath, "0A000000 0509 0200 0000"},
      {"no path at all", &none, "0A000000 0509 0200 0000"},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes block = Flex(GetPathTD(), c.datum->data());
    EXPECT_EQ(block, FromHex(c.hex));
    ReadBack back;
    Read(block, &back);
    ASSERT_EQ(back.err, 0);
    EXPECT_EQ(back.td, GetPathTD());
    Path got = nullptr;
    std::memcpy(&got, back.data, sizeof got);
    Path want = nullptr;
    std::memcpy(&want, c.datum->data(), sizeof want);
    // The exact comparison runs only when the original slot held a path.
    if (want) {
      EXPECT_EQ(FPathCmpExact(got, want), 0);
    }
    EXPECT_EQ(Flex(back.td, back.data), block);
  }
  // An unknown path type and a name past the end are refused.
  for (char const *hex : {"0A000000 0509 0900 0000", "0E000000 0509 0000 0100 05 61"}) {
    ReadBack back;
    Read(FromHex(hex), &back);
    EXPECT_EQ(back.err, 42) << hex;
  }
}

TEST_F(FlexData, OtherStringWordsReadAsStrings) {
  struct Case {
    char const *hex;
    std::string text;
  } const cases[] = {
      // UTF-16 "aé" becomes the narrow (UTF-8) text.
      {"0E000000 000A 02000000 6100 E900", "a\xC3\xA9"},
      {"0E000000 0109 03000000 787978 00", "xyx"},
      {"16000000 0205 30313233343536373839414243444546", "0123456789ABCDEF"},
  };
  // Each of these string words must read as the String type, with the expected text in the
  // handle's counted bytes.
  for (auto const &c : cases) {
    ReadBack back;
    Read(FromHex(c.hex), &back);
    ASSERT_EQ(back.err, 0) << c.hex;
    EXPECT_EQ(back.td, GetStringTD());
    UHandle h = nullptr;
    std::memcpy(&h, back.data, sizeof h);
    ASSERT_NE(h, nullptr);
    int32_t n = 0;
    std::memcpy(&n, *h, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char const *>(*h + 4), static_cast<size_t>(n)), c.text) << c.hex;
  }
  ReadBack cut;
  // A UTF-16 length past the end of the data is refused.
  Read(FromHex("0E000000 000A 05000000 6100 E900"), &cut);
  EXPECT_EQ(cut.err, 42);
}

TEST_F(FlexData, IncomingFaultsAreRefusedNotFatal) {
  // Rank 32, an attribute whose value does not read, a field at an odd
  // offset: 42 with the report at a level that does not end the process.
  struct Case {
    char const *what;
    char const *hex;
    int level;
    char const *text;
  } const cases[] = {
      {"rank 32", "0E000000 0008 2000 06000000 0003", 3, "VxVariantUnFlattenHelper: nDims too large."},
      {"odd offset", "0D000000 0140 05000000 00 0003", 2, "Flex data field at an odd offset"},
  };
  // Each fault gives 42 and its report at the given level, with nothing captured at 4.
  for (auto const &c : cases) {
    DebugCapture capture;
    ReadBack back;
    Read(FromHex(c.hex), &back);
    EXPECT_EQ(back.err, 42) << c.what;
    EXPECT_TRUE(capture.Contains(c.level, c.text)) << c.what;
    EXPECT_TRUE(capture.Texts(4).empty()) << c.what;
  }
  // Rank 31 reads.
  ReadBack ok;
  // Rank 31 is accepted; only the type is read.
  Read(FromHex("0E000000 0008 1F00 06000000 0003"), &ok, false);
  EXPECT_EQ(ok.err, 0);
  // An attribute whose value's word is unknown, in front of a variant's
  // contents inside a cluster.
  ReadBack bad;
  Read(FromHex("1C000000 0108 0100 06000000 0209 12000000 0240 0C000000 0340 06000000 0007"), &bad);
  EXPECT_EQ(bad.err, 42);
}

TEST_F(FlexData, VariantExchangesItsWholeValue) {
  VxVariant *tagged = IntVariant(9, true);
  VxVariant *holder = VxVariant::Create();
  ASSERT_EQ(holder->SetContents(&tagged, GetVxVariantTD(), 0, 1, 0, 0, 0, nullptr), 0);
  VxVariant *empty = VxVariant::Create();
  VxVariant *emptyWithN = VxVariant::Create();
  int32_t one = 1;
  ASSERT_EQ(emptyWithN->SetAttribute("n", &one, GetiL(), nullptr, 0), 0);
  for (VxVariant *v : {tagged, holder, empty, emptyWithN}) {
    // TakeBlock hands over the block, whose first four bytes give its size. The test disposes it
    // with DSDisposePtr after reading.
    CQORLBlobNoDispose out;
    ASSERT_EQ(v->GetFlexDataStr(&out), 0);
    unsigned char *bytes = out.TakeBlock();
    ASSERT_NE(bytes, nullptr);
    int32_t size = 0;
    std::memcpy(&size, bytes, 4);
    CQORLBlobNoDispose in(bytes, size, true);
    // The target starts as 3 with an attribute, so the read must replace the whole value,
    // attributes included.
    VxVariant *back = IntVariant(3, true);
    EXPECT_EQ(back->SetFlexDataStr(&in), 0);
    if (v == holder) {
      // A variant in a variant comes back one level flatter.
      EXPECT_TRUE(VxVariantIsSameAs(back, tagged));
    } else {
      EXPECT_TRUE(VxVariantIsSameAs(back, v));
    }
    VxVariantDestroy(back);
    DSDisposePtr(bytes);
  }
  // A total beyond the blob, a malformed block: the failure HRESULT, the
  // variant unchanged.
  for (char const *hex : {"40000000 0003 05000000", "0A000000 0007 00000000"}) {
    Bytes block = FromHex(hex);
    CQORLBlobNoDispose in(block.data(), static_cast<int32_t>(block.size()), true);
    VxVariant *back = IntVariant(3, false);
    VxVariant *same = IntVariant(3, false);
    EXPECT_EQ(back->SetFlexDataStr(&in), VXResult::kFail) << hex;
    EXPECT_TRUE(VxVariantIsSameAs(back, same));
    VxVariantDestroy(back);
    VxVariantDestroy(same);
  }
  // The byte exchange around it.
  VxVariant *source = IntVariant(4, true);
  void *bytes = nullptr;
  int32_t size = 0;
  // The byte exchange round trips. FlattenToVIFlexDataDLL gives a counted string whose count and
  // bytes equal the exchange's. A null variant, a zero size or null bytes each give 1.
  EXPECT_EQ(VxVarToKELPFlex(source, &bytes, &size), 0);
  ASSERT_NE(bytes, nullptr);
  VxVariant *made = nullptr;
  EXPECT_EQ(KELPFlexToVxVar(bytes, size, &made), 0);
  EXPECT_TRUE(VxVariantIsSameAs(made, source));
  LStrHandle text = nullptr;
  FlattenToVIFlexDataDLL(&source, &text);
  ASSERT_NE(text, nullptr);
  int32_t textSize = 0;
  std::memcpy(&textSize, *text, 4);
  EXPECT_EQ(textSize, size);
  EXPECT_EQ(std::memcmp(reinterpret_cast<uint8_t *>(*text) + 4, bytes, static_cast<size_t>(size)), 0);
  EXPECT_EQ(VxVarToKELPFlex(nullptr, &bytes, &size), 1);
  EXPECT_EQ(KELPFlexToVxVar(bytes, 0, &made), 1);
  EXPECT_EQ(KELPFlexToVxVar(nullptr, size, &made), 1);
  DSDisposeHandle(reinterpret_cast<UHandle>(text));
  DSDisposePtr(static_cast<UPtr>(bytes));
  VxVariantDestroy(made);
  VxVariantDestroy(source);
  // The fixed mapping: 0 stays 0, 2 becomes kOutOfMemory and 42 becomes kFail, and the way back
  // maps kNoInterface to 42.
  EXPECT_EQ(FlexMgErrToHResult(0), 0);
  EXPECT_EQ(FlexMgErrToHResult(2), VXResult::kOutOfMemory);
  EXPECT_EQ(FlexMgErrToHResult(42), VXResult::kFail);
  EXPECT_EQ(FlexHResultToMgErr(VXResult::kOutOfMemory), 2);
  EXPECT_EQ(FlexHResultToMgErr(VXResult::kNoInterface), 42);
  VxVariantDestroy(tagged);
  VxVariantDestroy(holder);
  VxVariantDestroy(empty);
  VxVariantDestroy(emptyWithN);
}

TEST_F(FlexData, AVariantHoldingAVariantGivesTheValueToTheOneItHolds) {
  VxVariant *source = IntVariant(4, true);
  CQORLBlobNoDispose out;
  ASSERT_EQ(source->GetFlexDataStr(&out), 0);
  unsigned char *bytes = out.TakeBlock();
  ASSERT_NE(bytes, nullptr);
  int32_t size = 0;
  std::memcpy(&size, bytes, 4);
  int32_t two = 2;
  // One holder with an inner variant (its attributes give way), one whose
  // inner variant is missing and is made.
  VxVariant *inner = IntVariant(7, false);
  ASSERT_EQ(inner->SetAttribute("old", &two, GetiL(), nullptr, 0), 0);
  VxVariant *none = nullptr;
  // With an inner variant, the value replaces its contents and its attribute "old". With no inner
  // variant, one is made. Either way the holder keeps only its own "outer" attribute, and the
  // inner variant takes the holder's exchange flag.
  for (VxVariant *held : {inner, none}) {
    VxVariant *holder = VxVariant::Create();
    ASSERT_EQ(holder->SetContents(&held, GetVxVariantTD(), 0, 1, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(holder->SetAttribute("outer", &two, GetiL(), nullptr, 0), 0);
    CQORLBlobNoDispose in(bytes, size, true);
    EXPECT_EQ(holder->SetFlexDataStr(&in), 0);
    ASSERT_TRUE(holder->GetType().IsVxVariant());
    VxVariant *now = *static_cast<VxVariant **>(holder->GetData());
    ASSERT_NE(now, nullptr);
    EXPECT_TRUE(VxVariantIsSameAs(now, source));
    EXPECT_EQ(now->GetExchangeFlag(), holder->GetExchangeFlag());
    EXPECT_TRUE(VxVariantHasAttribute(holder, "outer"));
    EXPECT_EQ(VxVariantGetAttributeCount(holder), 1);
    VxVariantDestroy(holder);
  }
  VxVariantDestroy(inner);
  VxVariantDestroy(source);
  DSDisposePtr(bytes);
}

// The flex data of a variant, in a block the test owns.
Bytes VariantBlock(VxVariant const *v) {
  // The blob's bytes are copied into a test-owned vector and the block is freed. A null block
  // gives an empty vector.
  CQORLBlobNoDispose out;
  EXPECT_EQ(v->GetFlexDataStr(&out), 0);
  unsigned char *bytes = out.TakeBlock();
  int32_t size = 0;
  if (bytes) std::memcpy(&size, bytes, 4);
  Bytes block(bytes, bytes + size);
  if (bytes) DSDisposePtr(bytes);
  return block;
}

TEST_F(FlexData, TheExchangeFlagDecidesWhetherTheBlocksAttributesArrive) {
  // A value with an attribute whose own value carries an attribute.
  VxVariant *source = IntVariant(4, true);
  VxVariant *deep = IntVariant(8, true);
  ASSERT_EQ(source->SetAttribute("deep", &deep, GetVxVariantTD(), nullptr, 0), 0);
  Bytes block = VariantBlock(source);
  int32_t two = 2;
  struct Row {
    uint8_t flag;
    int holder;  // the variant holds a variant: 1 one whose attributes give way, 2 none yet (made)
  } rows[] = {{1, 0}, {0, 0}, {0, 1}, {0, 2}};
  // With flag 1 the target becomes the source, attributes included, so "keep" is gone. With flag 0
  // only the value 4 arrives: none of the block's attributes appear and the target's "keep" stays.
  // A variant made to fill an empty holder has flag 0.
  for (auto const &row : rows) {
    SCOPED_TRACE(&row - rows);
    VxVariant *target = IntVariant(3, false);
    if (row.holder) {
      VxVariant *inner = row.holder == 1 ? IntVariant(7, false) : nullptr;
      if (inner) {
        ASSERT_EQ(inner->SetAttribute("old", &two, GetiL(), nullptr, 0), 0);
      }
      ASSERT_EQ(target->SetContents(&inner, GetVxVariantTD(), 0, 1, 0, 0, 0, nullptr), 0);
      VxVariantDestroy(inner);
    }
    ASSERT_EQ(target->SetAttribute("keep", &two, GetiL(), nullptr, 0), 0);
    target->SetExchangeFlag(row.flag);
    CQORLBlobNoDispose in(block.data(), static_cast<int32_t>(block.size()), true);
    EXPECT_EQ(target->SetFlexDataStr(&in), 0);
    // For holder rows the value lands in the held variant, not the holder.
    VxVariant *got = row.holder ? *static_cast<VxVariant **>(target->GetData()) : target;
    ASSERT_NE(got, nullptr);
    if (row.flag) {
      EXPECT_TRUE(VxVariantIsSameAs(got, source));
      EXPECT_EQ(got->HasAttribute("keep"), 0);
    } else {
      // The value alone; the attributes the variant had stay.
      int32_t value = 0;
      EXPECT_EQ(got->GetContents(&value, GetiL(), 0, 0, 0), 0);
      EXPECT_EQ(value, 4);
      EXPECT_EQ(got->HasAttribute("n") + got->HasAttribute("deep") + got->HasAttribute("old"), 0);
      EXPECT_EQ(target->HasAttribute("keep"), 1);
      if (row.holder == 2) {
        EXPECT_EQ(got->GetExchangeFlag(), 0);
      }
    }
    VxVariantDestroy(target);
  }
  // Reading without attributes steps over them at every level.
  VxVariant *plain = nullptr;
  // Reading with attributes off drops them at every level, the nested "deep" included.
  ASSERT_EQ(UnflattenFlexDataToVariant(block.data(), block.size(), &plain, false), 0);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->GetAttributeCount(), 0);
  VxVariantDestroy(plain);
  // Into a caller's datum of an expected type, attributes of the variants
  // inside are examined only when asked for.
  TDWArray a(GetVxVariantTD(), {V});
  TDR arrayTD = a.CheckIn();
  Datum array(arrayTD);
  UHandle h = nullptr;
  ASSERT_EQ(ArraySetSize(GetVxVariantTD().GetImpRaw(), 1, &h, 1, false, 0), 0);
  int32_t one = 1;
  std::memcpy(*h, &one, 4);
  std::memcpy(*h + ArrayElementOffset(GetVxVariantTD().GetImpRaw(), 1, nullptr), &source, sizeof source);
  std::memcpy(array.data(), &h, sizeof h);
  Bytes arrayBlock = Flex(array.td, array.data());
  // The slot is zeroed before the handle is disposed, so the Datum's destructor finds nothing to
  // deflate and the source is not destroyed through it.
  std::memset(array.data(), 0, sizeof h);  // the source stays the test's
  DSDisposeHandle(h);
  // With attributes requested, the element read back carries both "n" and "deep"; without them,
  // none.
  for (bool withAttributes : {true, false}) {
    ReadBack back;
    back.err = UnflattenFromVIFlexData(&back.td, &back.data, reinterpret_cast<char const *>(arrayBlock.data()),
                                       &arrayTD, false, nullptr, withAttributes);
    ASSERT_EQ(back.err, 0);
    UHandle got = nullptr;
    std::memcpy(&got, back.data, sizeof got);
    ASSERT_NE(got, nullptr);
    VxVariant *element = nullptr;
    std::memcpy(&element, *got + ArrayElementOffset(GetVxVariantTD().GetImpRaw(), 1, nullptr), sizeof element);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->GetAttributeCount(), withAttributes ? 2 : 0);
  }
  VxVariantDestroy(deep);
  VxVariantDestroy(source);
}

// The host's translations: recognisable figures either way, counted.
int gToHResult = 0, gToMgErr = 0;
// Zero stays zero; otherwise 0xA0000000 is ORed in. For example, 42 becomes 0xA000002A.
int32_t MgErrToHResultDouble(int32_t err) {
  ++gToHResult;
  return err == 0 ? 0 : static_cast<int32_t>(0xA0000000u | static_cast<uint32_t>(err));
}
// Zero stays zero; otherwise 500 plus the low byte. For example, 0xA000002A becomes 542.
int32_t HResultToMgErrDouble(int32_t hr) {
  ++gToMgErr;
  return hr == 0 ? 0 : 500 + (hr & 0xFF);
}

// A blob that cannot grow: SetSize answers a given HRESULT.
class StuckBlob : public IQORBlob {
 public:
  // Every read answers empty and no pointer is given, so only SetSize's configured HRESULT
  // matters.
  explicit StuckBlob(int32_t hr) : hr_(hr) {}
  int32_t QueryInterface(VXIID const &, void **) override { return VXResult::kFail; }
  uint32_t AddRef() override { return 0; }
  uint32_t Release() override { return 0; }
  unsigned char const *GetReadPtr() const override { return nullptr; }
  int32_t GetSize() const override { return 0; }
  unsigned char *GetWritePtr() override { return nullptr; }
  int32_t SetSize(int32_t, bool) override { return hr_; }

 private:
  int32_t hr_;
};

TEST_F(FlexData, ErrorCodesCrossThroughTheHostsTranslations) {
  Bytes malformed = FromHex("0A000000 0007 00000000");
  VxVariant *unread = nullptr;
  MgErr code = UnflattenFlexDataToVariant(malformed.data(), malformed.size(), &unread);
  ASSERT_NE(code, 0);
  auto translated = [](uint32_t err) { return static_cast<int32_t>(0xA0000000u | err); };
  VxVariant *source = IntVariant(4, false);
  struct Row {
    bool installed;
    int32_t setStr;      // a malformed block into a variant
    MgErr kelp;          // the same bytes through the byte exchange
    int32_t stuck;       // flex data into a blob whose SetSize says out of memory
    int32_t noPointer;   // flex data into a blob that sizes but gives no pointer
  } rows[] = {
      {true, translated(static_cast<uint32_t>(code)), 500 + (translated(static_cast<uint32_t>(code)) & 0xFF),
       translated(500 + 0x0E), translated(42)},
      {false, VXResult::kFail, 42, VXResult::kOutOfMemory, VXResult::kFail},
  };
  for (auto const &row : rows) {
    SCOPED_TRACE(row.installed);
    // The counters are reset per row, and the hooks are removed before the check, so both counts
    // are positive only when the hooks were installed.
    gToHResult = gToMgErr = 0;
    SetMgErrToHResultProc(row.installed ? &MgErrToHResultDouble : nullptr);
    SetHResultToMgErrProc(row.installed ? &HResultToMgErrDouble : nullptr);
    VxVariant *target = IntVariant(3, false);
    CQORLBlobNoDispose in(malformed.data(), static_cast<int32_t>(malformed.size()), true);
    EXPECT_EQ(target->SetFlexDataStr(&in), row.setStr);
    // The same malformed bytes through the byte exchange, with the target's address passed as the
    // output.
    EXPECT_EQ(KELPFlexToVxVar(malformed.data(), static_cast<int32_t>(malformed.size()), &target), row.kelp);
    StuckBlob stuck(VXResult::kOutOfMemory), pointerless(VXResult::kOk);
    EXPECT_EQ(source->GetFlexDataStr(&stuck), row.stuck);
    EXPECT_EQ(source->GetFlexDataStr(&pointerless), row.noPointer);
    // Success stays success either way.
    CQORLBlobNoDispose out;
    EXPECT_EQ(source->GetFlexDataStr(&out), 0);
    DSDisposePtr(out.TakeBlock());
    SetMgErrToHResultProc(nullptr);
    SetHResultToMgErrProc(nullptr);
    EXPECT_EQ(gToHResult > 0 && gToMgErr > 0, row.installed);
    VxVariantDestroy(target);
  }
  VxVariantDestroy(source);
  // The fixed mapping without hooks, both ways.
  struct Pair {
    MgErr err;
    int32_t hr;
  } fixed[] = {{0, 0}, {2, VXResult::kOutOfMemory}, {42, VXResult::kFail}};
  // Without hooks the three pairs map both ways. Any other MgErr gives kFail, and kNoInterface
  // gives 42.
  for (auto const &p : fixed) {
    EXPECT_EQ(FlexMgErrToHResult(p.err), p.hr);
    EXPECT_EQ(FlexHResultToMgErr(p.hr), p.err);
  }
  EXPECT_EQ(FlexMgErrToHResult(91), VXResult::kFail);
  EXPECT_EQ(FlexHResultToMgErr(VXResult::kNoInterface), 42);
}

}  // namespace

// The host's helper for refnums in flex data: carries TCP connection
// refnums as a marker byte 'R' and the four value bytes (an odd count, so
// the pad byte shows), and answers scripted errors.
class TcpSightline : public ISightlineHelper {
 public:
  // Nonzero values make the next write or read fail with that code before anything is touched.
  int32_t writeError = 0;
  int32_t readError = 0;
  TDR AcceptedRefnumTD() override { return TDRTCPNetConnRefnum(); }
  int32_t WriteRefnum(void const *datum, std::vector<uint8_t> *out) override {
    if (writeError) return writeError;
    out->push_back('R');
    auto const *b = static_cast<uint8_t const *>(datum);
    out->insert(out->end(), b, b + 4);
    return 0;
  }
  int32_t ReadRefnum(uint8_t const *bytes, uint32_t length, void *datum) override {
    if (readError) return readError;
    // Anything other than five bytes starting with 'R' is refused with 7.
    if (length != 5 || bytes[0] != 'R') return 7;
    std::memcpy(datum, bytes + 1, 4);
    return 0;
  }
};

class FlexRefnums : public FlexData {
 protected:
  // The helper is installed after the base fixture is set up and removed before it is torn down,
  // in reverse order.
  void SetUp() override {
    FlexData::SetUp();
    saved_ = GetSightlineHelper();
    SetSightlineHelper(&helper_);
  }
  void TearDown() override {
    SetSightlineHelper(saved_);
    FlexData::TearDown();
  }
  TcpSightline helper_;

 private:
  ISightlineHelper *saved_ = nullptr;
};

TEST_F(FlexRefnums, TheHelpersBytesTravelBehindALength) {
  uint32_t ref = 0x01020304;
  Bytes block = Flex(TDRTCPNetConnRefnum(), &ref);
  // The helper's five bytes travel behind a four-byte length, and an odd count gets a pad byte.
  EXPECT_EQ(block, FromHex("10000000 0609 05000000 52 04030201 00"));
  ReadBack back;
  Read(block, &back);
  ASSERT_EQ(back.err, 0);
  EXPECT_EQ(back.td, TDRTCPNetConnRefnum());
  ASSERT_NE(back.data, nullptr);
  EXPECT_EQ(std::memcmp(back.data, &ref, 4), 0);

  // In an array each refnum keeps its pad byte; in a cluster beside an Int8.
  TDR array = TDWArray(TDRTCPNetConnRefnum(), {V}).CheckIn();
  Datum a(array);
  UHandle h = nullptr;
  // Two refnums written by hand after the dimension word; each keeps its own length and pad in the
  // block.
  ASSERT_EQ(ArraySetSize(TDRTCPNetConnRefnum().GetImpRaw(), 1, &h, 2, false, 0), 0);
  int32_t two = 2;
  uint32_t refs[2] = {7, 0xA0B0C0D0};
  std::memcpy(*h, &two, 4);
  std::memcpy(*h + 4, refs, 8);
  std::memcpy(a.data(), &h, sizeof h);
  Bytes arrayBlock = Flex(array, a.data());
  EXPECT_EQ(arrayBlock, FromHex("26000000 0008 0100 06000000 0609 02000000 "
                                "05000000 52 07000000 00 05000000 52 D0C0B0A0 00"));
  TDWCluster c(nullptr);
  c << GetiB() << TDRTCPNetConnRefnum();
  Datum cluster(c.CheckIn());
  cluster.data()[0] = 3;
  std::memcpy(static_cast<uint8_t *>(TDRCluster(cluster.td.GetImp(), 1).GetEltPtr(1, cluster.data())), &ref, 4);
  // Both the array and the cluster beside an Int8 must read back as the same type and flatten to
  // the same bytes.
  for (Datum *d : {&a, &cluster}) {
    Bytes written = Flex(d->td, d->data());
    ReadBack again;
    Read(written, &again);
    ASSERT_EQ(again.err, 0);
    EXPECT_EQ(again.td, d->td);
    EXPECT_EQ(Flex(again.td, again.data), written);
  }

  // Inside a variant, through the variant exchange.
  VxVariant *v = VxVariant::Create();
  ASSERT_EQ(v->SetContents(&ref, TDRTCPNetConnRefnum(), 0, 1, 0, 0, 0, nullptr), 0);
  std::vector<uint8_t> flat;
  ASSERT_EQ(FlattenVariantToFlexData(&flat, v), 0);
  VxVariant *made = nullptr;
  ASSERT_EQ(UnflattenFlexDataToVariant(flat.data(), flat.size(), &made), 0);
  EXPECT_TRUE(VxVariantIsSameAs(made, v));
  VxVariantDestroy(made);
  VxVariantDestroy(v);
}

TEST_F(FlexRefnums, WithoutTheHelperOrItsKindNothingMoves) {
  uint32_t ref = 9;
  Bytes good = FromHex("10000000 0609 05000000 52 09000000 00");
  struct Case {
    char const *what;
    bool helper;
    TDR td;
    int32_t writeError;
    int32_t readError;
    char const *block;
  } const cases[] = {
      {"no helper", false, TDRTCPNetConnRefnum(), 0, 0, nullptr},
      {"another refnum kind", true, TDRUDPNetConnRefnum(), 0, 0, nullptr},
      {"helper fails to write", true, TDRTCPNetConnRefnum(), 5, 0, nullptr},
      {"helper fails to read", true, TDRTCPNetConnRefnum(), 0, 5, nullptr},
      {"helper refuses the bytes", true, TDRTCPNetConnRefnum(), 0, 0, "0E000000 0609 03000000 52 0900 00"},
      {"length past the block", true, TDRTCPNetConnRefnum(), 0, 0, "10000000 0609 07000000 52 09000000 00"},
  };
  for (auto const &c : cases) {
    // The helper is set per case; the fixture's TearDown restores the one saved before the test.
    SetSightlineHelper(c.helper ? &helper_ : nullptr);
    helper_.writeError = c.writeError;
    helper_.readError = c.readError;
    // Writing succeeds only with the helper installed, the TCP kind and no scripted write error;
    // both the full and the data-only flatten must agree.
    bool writes = c.helper && c.writeError == 0 && c.td == TDRTCPNetConnRefnum();
    std::vector<uint8_t> out;
    EXPECT_EQ(FlattenToVIFlexData(&out, c.td, &ref, true, true, false), writes ? 0 : 42) << c.what;
    EXPECT_EQ(FlattenToVIFlexData(&out, c.td, &ref, false, true, false), writes ? 0 : 42) << c.what;
    ReadBack back;
    Read(c.block ? FromHex(c.block) : good, &back);
    // Reading succeeds only with the helper installed, no scripted read error and the good block.
    // Every other case gives 42 and no datum.
    bool reads = c.helper && c.readError == 0 && !c.block;
    EXPECT_EQ(back.err, reads ? 0 : 42) << c.what;
    if (!reads) {
      EXPECT_EQ(back.data, nullptr) << c.what;
    }
  }
}
