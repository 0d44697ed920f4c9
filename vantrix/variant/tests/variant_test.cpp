// The variant value object: contents with conversion, attributes, order and
// hash, transactions, its stream record at each version, and the variant
// descriptor whose datum is one variant pointer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fundo/memory/MemoryManager.h"
#include "testing/support/DebugCapture.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDArrayData.h"
#include "vantrix/container/TDSubArray.h"
#include "vantrix/data/TDHostSwitches.h"
#include "vantrix/descriptor/VXDataReader.h"
#include "vantrix/descriptor/VXDataWriter.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/numeric/TDOther.h"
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
using vantrix_test::kHostVersion;

LStrHandle VariantMakeLStr(std::string const &text) {
  auto h = reinterpret_cast<LStrHandle>(DSNewHandle(static_cast<uint32_t>(text.size()) + 4u));
  (*h)->cnt = static_cast<int32_t>(text.size());
  std::memcpy((*h)->str, text.data(), text.size());
  return h;
}

// A variant owned by the test.
struct VariantOwned {
  VxVariant *v = VxVariant::Create();
  ~VariantOwned() { VxVariantDestroy(v); }
  VxVariant *operator->() { return v; }
};

void SetInt(VxVariant *v, int32_t value) { ASSERT_EQ(v->SetContents(&value, GetiL(), 1, 0, 0, 0, 0, nullptr), 0); }
void SetText(VxVariant *v, std::string const &text) {
  LStrHandle h = VariantMakeLStr(text);
  ASSERT_EQ(v->SetContents(&h, GetStringTD(), 1, 0, 0, 0, 0, nullptr), 0);
  DSDisposeHandle(reinterpret_cast<UHandle>(h));
}

Bytes Flat(VxVariant const *v, uint32_t version) {
  HandleOutputBuf buf;
  int32_t n;
  {
    VXDataWriter w(&buf, version, BigEndianizer(), kVXDataWriterOptionsNone);
    n = VxVariantFlatten(v, &w);
    EXPECT_EQ(w.GetError(), 0);
  }
  Bytes bytes = vantrix_test::TakeBytes(buf);
  EXPECT_EQ(static_cast<size_t>(n), bytes.size());
  return bytes;
}

struct ReadBack {
  VxVariant *v = nullptr;
  MgErr err = 0;
  uint32_t consumed = 0;
  ~ReadBack() { VxVariantDestroy(v); }
};

void Read(Bytes const &bytes, uint32_t version, ReadBack *out) {
  MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
  VXDataReader r(&in, version, nullptr, BigEndianizer(), kReaderOptionsNone);
  out->err = VxVariantUnFlatten(&r, &out->v, 0);
  out->consumed = in.GetOffset();
}

// The one-type list of void or Int32 (a numeric's record ends in its flags
// byte): one record, one type.
std::string TypeList(char const *code) {
  return std::string(code) == "0000" ? "00000001 0004 0000 0001 0000" : "00000001 0005 0003 00 0001 0000";
}

TEST(Variant, RecordsAtTheRunningVersion) {
  VariantOwned empty, number, text;
  SetInt(number.v, 5);
  SetText(text.v, "hi");
  int32_t one = 1;
  ASSERT_EQ(text->SetAttribute("n", &one, GetiL(), nullptr, 0), 0);
  struct Case {
    VxVariant const *v;
    std::string hex;
  } cases[] = {
      {nullptr, "19008000 " + TypeList("0000") + " 00000000"},
      {empty.v, "19008000 " + TypeList("0000") + " 00000000"},
      {number.v, "19008000 " + TypeList("0003") + " 00000005 00000000"},
      {text.v, "19008000 00000001 0008 0030 ffffffff 0001 0000 00000002 6869 00000001 00000001 6e 19008000 " +
                   TypeList("0003") + " 00000001 00000000"},
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.hex);
    Bytes bytes = Flat(c.v, kHostVersion);
    EXPECT_EQ(bytes, FromHex(c.hex));
    EXPECT_EQ(VxVariantGetFlattenedSize(c.v, kHostVersion), bytes.size());
    ReadBack back;
    Read(bytes, kHostVersion, &back);
    EXPECT_EQ(back.err, 0);
    EXPECT_EQ(back.consumed, bytes.size());
    EXPECT_TRUE(VxVariantIsSameAs(back.v, c.v));
  }
}

// The host's readers and writers of descriptors in old streams: one 16-bit
// type code stands for the descriptor.
TDR ReadOldTD(VXDataReader *r) {
  int16_t code = r->ReadI16();
  return code == 3 ? GetiL() : code == 0x53 ? GetVxVariantTD() : GetVoidTD();
}
uint32_t WriteOldTD(VXDataWriter *w, TDR const &td) { return w->WriteI16(td.GetTypeCode()); }

class OldStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    SetReadOldTDProc(&ReadOldTD);
    SetWriteOldTDProc(&WriteOldTD);
  }
  void TearDown() override {
    SetReadOldTDProc(nullptr);
    SetWriteOldTDProc(nullptr);
  }
};

TEST_F(OldStreams, RecordLengthFirstAndSixteenZeroBytesForNestedValues) {
  VariantOwned v;
  SetInt(v.v, 7);
  int32_t one = 1;
  ASSERT_EQ(v->SetAttribute("a", &one, GetiL(), nullptr, 0), 0);
  // Below the version-word format: the record's own length first.
  Bytes mid = Flat(v.v, 0x07000000u);
  EXPECT_EQ(mid, FromHex("00000021 0003 00000007 00000001 00000001 61 0000000e 0003 00000001 00000000"));
  ReadBack back;
  Read(mid, 0x07000000u, &back);
  EXPECT_EQ(back.err, 0);
  EXPECT_EQ(back.consumed, mid.size());
  EXPECT_TRUE(VxVariantIsSameAs(back.v, v.v));
  // Before flattened variant data an attribute value is 16 zero bytes and
  // lost. A record with a length word is read as the version that had
  // flattened attribute values, so such a record does not read back: its
  // first zero word is a record length below 4.
  Bytes old = Flat(v.v, 0x06000000u);
  EXPECT_EQ(old, FromHex("00000023 0003 00000007 00000001 00000001 61 00000000 00000000 00000000 00000000"));
  ReadBack lost;
  Read(old, 0x06000000u, &lost);
  EXPECT_EQ(lost.err, 74);
  // Without attributes it does.
  VariantOwned plain;
  SetInt(plain.v, 3);
  ReadBack back2;
  Read(Flat(plain.v, 0x06000000u), 0x06000000u, &back2);
  EXPECT_EQ(back2.err, 0);
  EXPECT_TRUE(VxVariantIsSameAs(back2.v, plain.v));
}

TEST(Variant, MalformedRecords) {
  std::string good = "19008000 " + TypeList("0003") + " 00000005 ";
  struct Case {
    std::string hex;
    uint32_t version;
    MgErr err;
  } cases[] = {
      {"19009000 " + TypeList("0003") + " 00000005 00000000", kHostVersion, 122},  // newer than we run
      {"00000003", kHostVersion, 74},                                            // a record length below 4
      {good + "ffffffff", kHostVersion, 116},                                    // negative attribute count
      {good + "00000002 00000000 " + "19008000 " + TypeList("0000") + " 00000000 00000000 19008000 " +
           TypeList("0000") + " 00000000",
       kHostVersion, 116},                                                       // two unnamed attributes
      {good + "7fffffff 00000001 61", kHostVersion, 116},                        // a count the input cannot hold
  };
  for (auto const &c : cases) {
    SCOPED_TRACE(c.hex);
    ReadBack back;
    Read(FromHex(c.hex), c.version, &back);
    EXPECT_EQ(back.err, c.err);
    EXPECT_EQ(back.v, nullptr);
  }
  {
    // A block type claiming a datum far beyond real data is not allocated.
    ReadBack huge;
    Read(FromHex("19008000 00000001 0008 0060 7fffffff 0001 0000"), kHostVersion, &huge);
    EXPECT_EQ(huge.err, 116);
    EXPECT_EQ(huge.v, nullptr);
  }
  // A failed read keeps the attributes the variant had.
  VariantOwned kept;
  int32_t one = 1;
  ASSERT_EQ(kept->SetAttribute("k", &one, GetiL(), nullptr, 0), 0);
  Bytes newer = FromHex("19009000 " + TypeList("0003") + " 00000005 00000000");
  MemInputBuf in(newer.data(), static_cast<uint32_t>(newer.size()));
  VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), kReaderOptionsNone);
  EXPECT_EQ(kept->UnFlatten(&r, 0), 122);
  EXPECT_EQ(kept->HasAttribute("k"), 1);

  // Nesting deeper than any real data is refused instead of recursing on.
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "19008000 " + TypeList("0000") + " 00000001 00000001 61 ";
  ReadBack tooDeep;
  Read(FromHex(deep), kHostVersion, &tooDeep);
  EXPECT_EQ(tooDeep.err, 116);
  EXPECT_EQ(tooDeep.v, nullptr);
}

TEST(Variant, ContentsAttributesAndConversions) {
  VariantOwned v;
  EXPECT_TRUE(v->IsEmpty());
  int32_t five = 5;
  ASSERT_EQ(v->SetAttribute("x", &five, GetiL(), nullptr, 0), 0);
  EXPECT_FALSE(v->IsEmpty());
  ASSERT_EQ(v->DeleteAttribute("x", 0), 0);
  EXPECT_TRUE(v->IsEmpty());  // the map stays, empty
  EXPECT_EQ(v->DeleteAttribute("x", 0), 90);
  EXPECT_EQ(v->DeleteAttribute("", 0), 1);
  EXPECT_EQ(v->SetAttribute("", &five, GetiL(), nullptr, 0), 1);

  // The same type reuses the block; another type makes a new one.
  SetInt(v.v, 5);
  void *block = v->GetData();
  SetInt(v.v, 6);
  EXPECT_EQ(v->GetData(), block);
  int32_t out = 0;
  EXPECT_EQ(v->GetContents(&out, GetiL(), 0, 0, 0), 0);
  EXPECT_EQ(out, 6);
  double d = 0;
  EXPECT_EQ(v->GetContents(&d, GetfD(), 0, 0, 0), 0);  // converts
  EXPECT_EQ(d, 6.0);
  LStrHandle s = nullptr;
  EXPECT_EQ(v->GetContents(&s, GetStringTD(), 0, 0, 0), 91);
  EXPECT_EQ(s, nullptr);

  // A substring value is stored as a string of its characters.
  char const chars[] = "abcdef";
  VXSubStringRef view{reinterpret_cast<uint8_t const *>(chars) + 1, 3, 1};
  ASSERT_EQ(v->SetContents(&view, TDRSubString(reinterpret_cast<unsigned char const *>("sub"), -1), 1, 0, 0, 0, 0,
                           nullptr),
            0);
  EXPECT_TRUE(v->GetType().IsStringOnly());
  std::string name;
  EXPECT_EQ(v->GetType().GetName(&name), mgNoErr);
  EXPECT_EQ(name, "sub");
  EXPECT_EQ(v->ComputeHashValue(), static_cast<uint32_t>(((0x62 * 2) ^ 0x63) * 2 ^ 0x64));

  // In place: the caller's block receives what the variant held.
  int32_t swap = 9;
  SetInt(v.v, 4);
  ASSERT_EQ(v->SetContentsInplace(&swap, GetiL(), 1, 0), 0);
  EXPECT_EQ(swap, 4);
  EXPECT_EQ(*static_cast<int32_t *>(v->GetData()), 9);

  // Attribute values come back out, converted or as nested variants.
  ASSERT_EQ(v->SetAttribute("n", &five, GetiL(), nullptr, 0), 0);
  int32_t replaced = -1;
  int32_t seven = 7;
  ASSERT_EQ(v->SetAttribute("n", &seven, GetiL(), &replaced, 0), 0);
  EXPECT_EQ(replaced, 1);
  EXPECT_EQ(v->GetAttribute("n", &d, GetfD(), 0), 0);
  EXPECT_EQ(d, 7.0);
  EXPECT_EQ(v->GetAttribute("n", nullptr, GetiL(), 0), 0);
  EXPECT_EQ(v->GetAttribute("n", nullptr, GetStringTD(), 0), 91);
  EXPECT_EQ(v->GetAttribute("missing", nullptr, GetiL(), 0), 90);
  VxVariant *nested = nullptr;
  EXPECT_EQ(v->GetAttribute("n", &nested, GetVxVariantTD(), 0), 0);
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(*static_cast<int32_t *>(nested->GetData()), 7);
  VxVariantDestroy(nested);

  // Transactions only count; one end too many is reported once.
  DebugCapture capture;
  EXPECT_EQ(v->EndTransaction(), 0);
  EXPECT_EQ(v->GetTransactionDepth(), 0);
  EXPECT_EQ(capture.Texts(3).size(), 1u);
  EXPECT_TRUE(capture.Contains(3, "Too many calls to QORVxVariantImp::EndTransaction()"));
}

TEST(Variant, TypesAreReboundToTheCallersContext) {
  int a = 0, b = 0;
  auto const *ca = reinterpret_cast<VXContext const *>(&a);
  auto const *cb = reinterpret_cast<VXContext const *>(&b);
  TDRVXVariant boundToA(nullptr, ca);
  VxVariant *none = nullptr;
  VariantOwned v;
  ASSERT_EQ(v->SetContents(&none, boundToA, 1, 0, 0, 0, 0, cb), 0);
  EXPECT_EQ(v->GetType().GetContext(), cb);
  ASSERT_EQ(v->SetContents(&none, boundToA, 1, 0, 0, 0, 0x40, cb), 0);
  EXPECT_EQ(v->GetType().GetContext(), ca);
}

TEST(Variant, CompleteDataSizeWithoutTheHostsProcedure) {
  // Only the fixed amounts: 25 a variant, 24 plus the name's room an attribute.
  VariantOwned v;
  SetInt(v.v, 1);
  int32_t one = 1;
  ASSERT_EQ(v->SetAttribute("a", &one, GetiL(), nullptr, 0), 0);
  uint32_t count = 0, bytes = 0;
  v->GetCompleteDataSize(&count, &bytes);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(bytes, 25u + 24u + static_cast<uint32_t>(v->GetAttrMapBegin()->first.capacity()) + 25u);
  v->GetCompleteDataSize(nullptr, nullptr);
}

// The host's complete-data-size procedure: three more items and ten bytes
// per byte of each block it is asked about, whose type codes it records.
std::vector<TDTypeCode> gSizedCodes;
void CountTenPerByte(void const *, int32_t size, TDR const &type, uint32_t *count, uint32_t *bytes) {
  gSizedCodes.push_back(type.GetTypeCode());
  *count += 3;
  *bytes += 10u * static_cast<uint32_t>(size);
}

TEST(Variant, CompleteDataSizeThroughTheHostsProcedure) {
  VariantOwned v, bare;
  SetText(v.v, "abc");
  int32_t one = 1;
  ASSERT_EQ(v->SetAttribute("a", &one, GetiL(), nullptr, 0), 0);
  ASSERT_EQ(bare->SetAttribute("a", &one, GetiL(), nullptr, 0), 0);  // void: no block to ask about
  uint32_t room = static_cast<uint32_t>(v->GetAttrMapBegin()->first.capacity());
  struct Row {
    VxVariant *v;
    uint32_t count, bytes;
    std::vector<TDTypeCode> asked;
  } rows[] = {
      {v.v, (3 + 1) + (3 + 1), 25 + 10 * 8 + 24 + room + 25 + 10 * 4, {0x30, GetiL().GetTypeCode()}},
      {bare.v, 1 + (3 + 1), 25 + 24 + room + 25 + 10 * 4, {GetiL().GetTypeCode()}},
  };
  for (auto const &row : rows) {
    gSizedCodes.clear();
    SetCompleteDataSizeProc(&CountTenPerByte);
    uint32_t count = 0, bytes = 0;
    VxVariantGetCompleteDataSize(row.v, &count, &bytes);
    SetCompleteDataSizeProc(nullptr);
    EXPECT_EQ(count, row.count) << (&row - rows);
    EXPECT_EQ(bytes, row.bytes) << (&row - rows);
    EXPECT_EQ(gSizedCodes, row.asked) << (&row - rows);
  }
}

// A subarray view record: the address, then (size, stride) pairs.
std::vector<uint8_t> ViewRecord(void const *address, std::vector<int32_t> const &pairs) {
  std::vector<uint8_t> r(sizeof(void *) + 4 * pairs.size());
  std::memcpy(r.data(), &address, sizeof address);
  std::memcpy(r.data() + sizeof(void *), pairs.data(), 4 * pairs.size());
  return r;
}

// The sizes and then the elements of an Int16 array datum held in a block
// (a null handle is the empty array).
std::vector<int32_t> ArrayContents(void const *datum, int32_t rank) {
  UHandle h = nullptr;
  std::memcpy(&h, datum, sizeof h);
  if (!h) return std::vector<int32_t>(static_cast<size_t>(rank), 0);
  std::vector<int32_t> out(reinterpret_cast<int32_t const *>(*h), reinterpret_cast<int32_t const *>(*h) + rank);
  int32_t n = 1;
  for (int32_t d : out) n *= d;
  auto const *e = reinterpret_cast<int16_t const *>(*h + ArrayElementOffset(GetiW().GetImpRaw(), rank, nullptr));
  for (int32_t i = 0; i < n; ++i) out.push_back(e[i]);
  return out;
}

TEST(Variant, SubArrayValuesAreHeldAsArraysOfTheirElements) {
  int16_t grid[6] = {1, 2, 3, 4, 5, 6};
  int16_t const before[6] = {1, 2, 3, 4, 5, 6};
  struct Row {
    int32_t rank;
    std::vector<int32_t> pairs;  // (size, byte stride) per dimension
    std::vector<int32_t> held;   // sizes, then elements in row-major order
  } rows[] = {
      {1, {3, 4}, {3, 1, 3, 5}},                          // every second element
      {2, {2, 6, 3, 2}, {2, 3, 1, 2, 3, 4, 5, 6}},        // the whole grid
      {2, {3, 2, 2, 6}, {3, 2, 1, 4, 2, 5, 3, 6}},        // transposed
      {1, {0, 2}, {0}},                                   // empty
  };
  for (auto const &row : rows) {
    SCOPED_TRACE(&row - rows);
    TDRSubArray view = TDWSubArray(GetiW(), TDDimList(static_cast<size_t>(row.rank), V)).CheckIn();
    std::vector<uint8_t> record = ViewRecord(grid, row.pairs);
    // Into an empty variant, and into one that holds an array of that type
    // already (its block is kept and the value converted into it).
    VariantOwned fresh, holding;
    ASSERT_EQ(fresh->SetContents(record.data(), view, 1, 0, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(holding->SetContents(nullptr, view.ConvertToArray(), 1, 0, 0, 0, 0, nullptr), 0);
    void *block = holding->GetData();
    ASSERT_EQ(holding->SetContents(record.data(), view, 1, 0, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(holding->GetData(), block);
    for (VxVariant *v : {fresh.v, holding.v}) {
      EXPECT_TRUE(v->GetType().IsArrayOnly());
      EXPECT_EQ(TDRArray(v->GetType().GetImp(), 1).GetNumDims(), static_cast<uint32_t>(row.rank));
      EXPECT_EQ(ArrayContents(v->GetData(), row.rank), row.held);
    }
    EXPECT_EQ(std::memcmp(grid, before, sizeof grid), 0);
  }
}

// The host's reader of old variant data: consumes 16 bytes and answers
// from a script, recording that it was given no datum.
std::vector<int32_t> gOleAnswers;
int gOleCalls = 0;
bool gOleGotDatum = false;
int32_t ReadOleVariant(VXDataReader *reader, void *datum) {
  gOleGotDatum = gOleGotDatum || datum != nullptr;
  reader->Skip(16);
  return gOleAnswers[static_cast<size_t>(gOleCalls++)];
}

TEST(VariantDescriptor, OldDatumsThroughTheHostsReader) {
  TDImp const *td = GetVxVariantTD().GetImpRaw();
  struct Row {
    std::vector<int32_t> answers;
    int32_t err;
    int calls;
    int32_t consumed;
    bool lastKept;  // the third datum was never reached
  } rows[] = {
      {{0, 0, 0}, 0, 3, 48, false},
      {{0, 7, 0}, 7, 2, 32, true},
  };
  for (auto const &row : rows) {
    SCOPED_TRACE(&row - rows);
    gOleAnswers = row.answers;
    gOleCalls = 0;
    gOleGotDatum = false;
    Bytes old(48, 0);
    MemInputBuf in(old.data(), 48);
    VXDataReader r(&in, 0x05000000u, nullptr, BigEndianizer(), kReaderOptionsNone);
    VxVariant *datum[3] = {VxVariant::Create(), nullptr, VxVariant::Create()};
    VxVariant *third = datum[2];
    int32_t err = 0;
    SetOleVariantUnFlattenDataProc(&ReadOleVariant);
    EXPECT_EQ(td->ReadData(&r, datum, 3, &err), row.consumed);
    SetOleVariantUnFlattenDataProc(nullptr);
    EXPECT_EQ(err, row.err);
    EXPECT_EQ(gOleCalls, row.calls);
    EXPECT_FALSE(gOleGotDatum);
    EXPECT_EQ(datum[0], nullptr);
    EXPECT_EQ(datum[2], row.lastKept ? third : nullptr);
    for (VxVariant *v : datum) VxVariantDestroy(v);
  }
}

// The host's check of types read with variants: answers 55 for Int32.
std::vector<TDTypeCode> gChecked;
int32_t RefuseInt32(TDR const &type) {
  gChecked.push_back(type.GetTypeCode());
  return type.GetTypeCode() == GetiL().GetTypeCode() ? 55 : 0;
}

TEST(Variant, TheHostChecksTypesWhenTheReaderAsksForIt) {
  VariantOwned number, empty;
  SetInt(number.v, 5);
  struct Row {
    VxVariant const *v;
    int32_t options;
    bool installed;
    MgErr err;
    size_t checks;
  } rows[] = {
      {number.v, 0x2, true, 55, 1},   // asked, refused
      {number.v, 0x0, true, 0, 0},    // the reader does not ask
      {number.v, 0x2, false, 0, 0},   // nobody to ask
      {empty.v, 0x2, true, 0, 0},     // void: no data to check
  };
  for (auto const &row : rows) {
    SCOPED_TRACE(&row - rows);
    Bytes bytes = Flat(row.v, kHostVersion);
    gChecked.clear();
    SetTDRContainsUnresolvedForDiagUDClassProc(row.installed ? &RefuseInt32 : nullptr);
    MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
    VXDataReader r(&in, kHostVersion, nullptr, BigEndianizer(), static_cast<ReaderOptions>(row.options));
    VxVariant *read = nullptr;
    EXPECT_EQ(VxVariantUnFlatten(&r, &read, 0), row.err);
    SetTDRContainsUnresolvedForDiagUDClassProc(nullptr);
    EXPECT_EQ(gChecked.size(), row.checks);
    if (row.err == 0) {
      EXPECT_TRUE(VxVariantIsSameAs(read, row.v));
    } else {
      EXPECT_EQ(read, nullptr);
    }
    VxVariantDestroy(read);
  }
}

TEST(Variant, AttributeArraysAndEnumeration) {
  VariantOwned v;
  int32_t one = 1, two = 2;
  ASSERT_EQ(v->SetAttribute("b", &two, GetiL(), nullptr, 0), 0);
  ASSERT_EQ(v->SetAttribute("a", &one, GetiL(), nullptr, 0), 0);
  VxVariantAttrNameArrRec **names = nullptr;
  VxVariantAttrValueArrRec **values = nullptr;
  ASSERT_EQ(v->GetAllAttributes(&names, &values, 0), 0);
  ASSERT_EQ((*names)->count, 2);
  EXPECT_EQ(std::string(reinterpret_cast<char const *>((*(*names)->names[0])->str), 1), "a");
  EXPECT_EQ(*static_cast<int32_t *>((*values)->values[1]->GetData()), 2);
  // Fewer attributes: the surplus entries are released.
  ASSERT_EQ(v->DeleteAttribute("b", 0), 0);
  ASSERT_EQ(v->GetAllAttributes(&names, &values, 0), 0);
  EXPECT_EQ((*names)->count, 1);
  EXPECT_EQ((*values)->count, 1);
  EXPECT_EQ(DisposeVxVariantAttrNameArrHdl(names), 0);
  EXPECT_EQ(DisposeVxVariantAttrValueArrHdl(values), 0);

  VxVariantAttrEnumerator *e = nullptr;
  ASSERT_EQ(v->EnumAttributeBegin(&e), 0);
  char const *name = nullptr;
  VxVariant const *value = nullptr;
  EXPECT_EQ(v->EnumAttributeNext(e, &name, &value), 0);
  EXPECT_STREQ(name, "a");
  name = "untouched";
  EXPECT_EQ(v->EnumAttributeNext(e, &name, &value), 1);  // past the count
  EXPECT_STREQ(name, "untouched");
  EXPECT_EQ(v->EnumAttributeEnd(e), 0);
  EXPECT_EQ(v->GetIndAttribute(0)->first, "a");

  VxVariantArray **array = nullptr;
  ASSERT_EQ(ReallocVxVariantArrayHandle(&array, 2), 0);
  EXPECT_EQ((*array)->count, 2);
  (*array)->values[1] = VxVariant::Create();
  ASSERT_EQ(ReallocVxVariantArrayHandle(&array, 1), 0);  // the second variant goes
  ASSERT_EQ(ReallocVxVariantArrayHandle(&array, 0), 0);
  EXPECT_EQ(array, nullptr);
  EXPECT_GT(v->GetSize(), 25);
}

TEST(Variant, OrderAndHash) {
  VariantOwned none, typed, a1, a2, withA, withB, noAttr;
  none->DeflateData();  // no type at all
  SetInt(typed.v, 1);
  SetInt(a1.v, 1);
  SetInt(a2.v, 2);
  SetInt(withA.v, 1);
  SetInt(withB.v, 1);
  SetInt(noAttr.v, 1);
  int32_t one = 1;
  ASSERT_EQ(withA->SetAttribute("a", &one, GetiL(), nullptr, 0), 0);
  ASSERT_EQ(withB->SetAttribute("b", &one, GetiL(), nullptr, 0), 0);
  struct Case {
    VxVariant const *a, *b;
    int32_t sign;
  } cases[] = {
      {none.v, typed.v, 1}, {typed.v, none.v, -1}, {a1.v, a2.v, -1}, {a2.v, a1.v, 1},
      {withA.v, withB.v, -1}, {noAttr.v, withA.v, -1}, {withA.v, noAttr.v, 1}, {a1.v, typed.v, 0},
  };
  for (auto const &c : cases) {
    int32_t r = VxVariant::Compare(*c.a, *c.b, false, 0, 1);
    EXPECT_EQ(r < 0 ? -1 : (r > 0 ? 1 : 0), c.sign) << (&c - cases);
  }
  VariantOwned text, small;
  SetText(text.v, "abc");
  EXPECT_EQ(text->ComputeHashValue(), 0x123u);
  int16_t s = 3;
  ASSERT_EQ(small->SetContents(&s, GetiW(), 1, 0, 0, 0, 0, nullptr), 0);
  DebugCapture capture;
  EXPECT_EQ(small->ComputeHashValue(), 0u);
  EXPECT_TRUE(capture.Contains(0, "Unknown data type - typecode = 2"));
  // Attributes enter the hash by their values.
  EXPECT_EQ(withA->ComputeHashValue(), (1u * 2u) ^ 1u);
}

TEST(VariantDescriptor, DatumOfOneVariantPointer) {
  TDImp const *td = GetVxVariantTD().GetImpRaw();
  EXPECT_EQ(GetVxVariantTD().GetTypeCode(), 0x53);
  EXPECT_EQ(td->CmpTD(GetStringTD().GetImpRaw(), 0, 0), 0x100);
  EXPECT_EQ(td->CmpTD(GetStringTD().GetImpRaw(), 0x2000, 0), 0x10);
  EXPECT_EQ(td->CmpTD(TDRVXVariant(reinterpret_cast<unsigned char const *>("v")).GetImpRaw(), 0, 0), 0);
  int contextA = 0, contextB = 0;
  auto const *ca = reinterpret_cast<VXContext const *>(&contextA);
  auto const *cb = reinterpret_cast<VXContext const *>(&contextB);
  TDRVXVariant va(nullptr, ca), vb(nullptr, cb);
  EXPECT_NE(va, vb);
  EXPECT_EQ(va.CompareForSorting(vb) < 0, &contextA < &contextB);
  EXPECT_EQ(va.GetContext(), ca);

  VxVariant *datum[2] = {nullptr, nullptr};
  EXPECT_EQ(td->InflateDefData(datum, 0, 1, 0), 0);
  EXPECT_EQ(datum[0], nullptr);
  EXPECT_EQ(td->FlatDataSize(nullptr, nullptr), 8u);
  {
    HandleOutputBuf buf;
    VXDataWriter w(&buf, 0x05000000u, BigEndianizer(), kVXDataWriterOptionsNone);
    EXPECT_EQ(td->FlatDataSize(&w, datum), 16u);
    int32_t err = 0;
    EXPECT_EQ(td->WriteData(&w, datum, 2, &err), 32);
  }
  // Old data cannot be read: its bytes are stepped over, the variant empty.
  Bytes old(32, 0);
  MemInputBuf in(old.data(), 32);
  VXDataReader r(&in, 0x05000000u, nullptr, BigEndianizer(), kReaderOptionsNone);
  datum[0] = VxVariant::Create();
  int32_t err = 0;
  EXPECT_EQ(td->ReadData(&r, datum, 2, &err), 32);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(datum[0], nullptr);

  // A number into a variant datum and back; into a string it does not go.
  int32_t n = 42, back = 0;
  VxVariant *holder = nullptr;
  EXPECT_EQ(GetiL().GetImpRaw()->CopyDataConvert(GetVxVariantTD().GetImpRaw(), &n, &holder, 0), 0);
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(GetVxVariantTD().GetImpRaw()->CopyDataConvert(GetiL().GetImpRaw(), &holder, &back, 0), 0);
  EXPECT_EQ(back, 42);
  LStrHandle s = nullptr;
  EXPECT_EQ(GetVxVariantTD().GetImpRaw()->CopyDataConvert(GetStringTD().GetImpRaw(), &holder, &s, 0), 91);
  // Copies are deep; reset and deflate free what the datum held.
  VxVariant *copy = nullptr;
  EXPECT_EQ(td->CopyData(&holder, &copy, 0, nullptr), 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, holder);
  EXPECT_TRUE(VxVariantIsSameAs(copy, holder));
  EXPECT_EQ(td->ResetToDefaultData(&copy), 0);
  EXPECT_EQ(copy, nullptr);
  NormalHandleAllocationInterface alloc;
  EXPECT_GT(td->DeflateData(&holder, &holder + 1, 1, alloc), 0);
  EXPECT_EQ(holder, nullptr);
}

// The host's coercion switch makes a variant descriptor answer every
// comparison as the explicit coercion flag does.
TEST(VariantDescriptor, CoercionSwitchActsAsTheCoercionFlag) {
  struct SwitchScope {
    ~SwitchScope() { TDCoerceFromVxVariant(false); }
  } restore;
  constexpr int32_t kCoerce = 0x4000, kTypeBit = 0x2000;
  TDR const &variant = GetVxVariantTD();
  int32_t const flagged = GetiL().CmpTD(variant, kCoerce | kTypeBit);
  int32_t const plain = GetiL().CmpTD(variant, kTypeBit);
  ASSERT_NE(flagged, plain);
  TDCoerceFromVxVariant(true);
  EXPECT_EQ(GetiL().CmpTD(variant, kTypeBit), flagged);
  EXPECT_EQ(GetiL().CmpTD(variant, 0), GetiL().CmpTD(variant, kCoerce));
  TDCoerceFromVxVariant(false);
  EXPECT_EQ(GetiL().CmpTD(variant, kTypeBit), plain);
}

// Shrinking a variant datum answers the variant's flattened-size estimate
// (it answered the in-memory byte count, 25 for any plain value).
TEST(VariantDescriptor, ShrinkAnswersTheVariantsSize) {
  VariantOwned held;
  SetText(held.v, "a text of some length");
  int32_t const size = VxVariantGetSize(held.v);
  ASSERT_GT(size, 25);
  VxVariant *datum = held.v;
  held.v = nullptr;
  NormalHandleAllocationInterface allocation;
  EXPECT_EQ(GetVxVariantTD().ShrinkData(&datum, &datum + 1, 0, allocation), size);
  EXPECT_EQ(datum, nullptr);
}

// The whole-variant helpers answer as the variant's own operations; null is
// an empty variant.
TEST(VariantFlat, WholeVariantHelpers) {
  VariantOwned v;
  SetInt(v.v, 9);
  int32_t one = 1;
  ASSERT_EQ(v->SetAttribute("a", &one, GetiL(), nullptr, 0), 0);
  EXPECT_EQ(VxVariantGetSize(v.v), v->GetSize());
  EXPECT_EQ(VxVariantSanityCheck(v.v, nullptr), v->SanityCheck(nullptr));
  void *data = nullptr, *dangerous = nullptr;
  TDR type, dangerousType;
  EXPECT_EQ(VxVariantPeekContents(v.v, &data, &type), 0);
  EXPECT_EQ(VxVariantDangerouslyPeekContents(v.v, &dangerous, &dangerousType), 0);
  EXPECT_EQ(dangerous, data);
  EXPECT_EQ(dangerousType.GetImpRaw(), type.GetImpRaw());

  VariantOwned copy;
  ASSERT_EQ(copy->SetContents(*v.v, 0, nullptr, 0), 0);
  int32_t const released = copy->DeflateData();
  EXPECT_EQ(VxVariantDeflate(v.v), released);
  EXPECT_TRUE(v->IsEmpty());

  EXPECT_EQ(VxVariantDeflate(nullptr), 0);
  EXPECT_EQ(VxVariantGetSize(nullptr), 0);
  EXPECT_EQ(VxVariantSanityCheck(nullptr, nullptr), 0);
  EXPECT_EQ(VxVariantDangerouslyPeekContents(nullptr, &dangerous, &dangerousType), 0);
  EXPECT_EQ(dangerous, nullptr);
  EXPECT_TRUE(dangerousType.IsVoid());
  UninitVxVariantSupport();
}

// A visit stops at kVXVStop; a variant without data answers kVXVNoData
// when nothing of it was visited.
TEST(VariantFlat, VisitSelectors) {
  struct Counting : IVxVariantVisitor {
    VXVSelector answer;
    int visits = 0;
    explicit Counting(VXVSelector a) : answer(a) {}
    VXVSelector Visit(TD const &, void *) override {
      ++visits;
      return answer;
    }
  };
  VariantOwned v;
  SetInt(v.v, 3);
  int32_t one = 1, two = 2;
  ASSERT_EQ(v->SetAttribute("a", &one, GetiL(), nullptr, 0), 0);
  ASSERT_EQ(v->SetAttribute("b", &two, GetiL(), nullptr, 0), 0);
  Counting goOn(kVXVContinue), stop(kVXVStop);
  EXPECT_EQ(VxVariantVisitItems(v.v, &goOn), kVXVContinue);
  EXPECT_EQ(goOn.visits, 3);
  EXPECT_EQ(VxVariantVisitItems(v.v, &stop), kVXVStop);
  EXPECT_EQ(stop.visits, 1);
  VariantOwned bare;
  Counting none(kVXVContinue);
  EXPECT_EQ(VxVariantVisitItems(bare.v, &none), kVXVNoData);
  EXPECT_EQ(none.visits, 0);
}

}  // namespace
