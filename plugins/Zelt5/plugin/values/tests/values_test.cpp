// ODS values into host buffers and back, on values built in the test.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/tests/ladder_log.h"
#include "plugins/Zelt5/plugin/tests/test_host.h"
#include "plugins/Zelt5/plugin/values/Zelt5Values.h"

namespace {

namespace ods = org::asam::ods;
using DataCache::ToValueContainerDa;
using qor::kelp::StringBase;

// Fixture shared by every test here: it binds the test allocator and then checks that each test
// gives back every host buffer it took. Log lines and their types are captured in log_ so tests
// can read the warnings and errors that the conversions write.
class Values : public ::testing::Test {
 protected:
  void SetUp() override { zelt5_test::BindTestAllocator(); }
  // Fails the test if the number of live buffers differs from the count taken when the fixture was
  // built. A conversion that keeps a host buffer, or frees one twice, shows up here.
  void TearDown() override { EXPECT_EQ(0, zelt5_test::LiveBuffers() - liveAtStart_); }
  zelt5_test::CapturedLog log_;
  // Read in the member initializer, so it is taken when the fixture is constructed, before SetUp
  // runs.
  int liveAtStart_ = zelt5_test::LiveBuffers();
};

// Builds a double sequence of n values, where value i is i * 1.5. For n = 10 the values are 0,
// 1.5, …, 13.5, which lets a window be read off from its start index.
ods::TS_Union Doubles(int n) {
  ods::S_DOUBLE seq(static_cast<CORBA::ULong>(n));
  seq.length(CORBA::ULong(n));
  for (int i = 0; i < n; ++i) seq[CORBA::ULong(i)] = i * 1.5;
  ods::TS_Union u;
  u.doubleSeq(seq);
  return u;
}

// Builds n complex values with real part i and imaginary part -i - 0.5. For n = 3 the flat floats
// are 0, -0.5, 1, -1.5, 2, -2.5.
ods::TS_Union Complexes(int n) {
  ods::S_COMPLEX seq(static_cast<CORBA::ULong>(n));
  seq.length(CORBA::ULong(n));
  for (int i = 0; i < n; ++i) {
    seq[CORBA::ULong(i)].r = float(i);
    seq[CORBA::ULong(i)].i = float(-i - 0.5);
  }
  ods::TS_Union u;
  u.complexSeq(seq);
  return u;
}

// Builds two external references whose description, mime type and location are the texts d0, m0,
// l0 and d1, m1, l1. Flattened, they give six strings in that order.
ods::TS_Union ExternalReferences() {
  ods::S_ExternalReference seq(2);
  seq.length(2);
  const char *texts[6] = {"d0", "m0", "l0", "d1", "m1", "l1"};
  for (CORBA::ULong k = 0; k < 2; ++k) {
    seq[k].description = texts[3 * k];
    seq[k].mimeType = texts[3 * k + 1];
    seq[k].location = texts[3 * k + 2];
  }
  ods::TS_Union u;
  u.extRefSeq(seq);
  return u;
}

// Reads every element through GetDouble, so containers of any numeric host type compare as plain
// doubles.
std::vector<double> AsDoubles(const ToValueContainerDa &c) {
  std::vector<double> out;
  for (int i = 0; i < c.Count(); ++i) out.push_back(c.GetDouble(i));
  return out;
}
// Reads every element through GetString, converted to std::u16string for comparison.
std::vector<std::u16string> AsStrings(const ToValueContainerDa &c) {
  std::vector<std::u16string> out;
  for (int i = 0; i < c.Count(); ++i) out.emplace_back(c.GetString(i).CStr());
  return out;
}

// Table-driven test of TsUnionToContainer. A sequence is cut to the window [start, start + count);
// a window starting exactly at the end is empty but accepted; a start past the end or below zero
// is refused with a range warning.
TEST_F(Values, WindowsOfSequencesAndWholeSingleValues) {
  struct Case {
    const char *name;
    ods::TS_Union value;
    int32_t start;
    int32_t count;
    bool result;
    DataCache::cValTypDa type;  // eNoTypDa: out stays untouched
    std::vector<double> values;
    // Expected ending of the last log line, which must be a warning; nullptr means nothing may be
    // logged.
    const char16_t *warning;
  };
  // high 1, low 2 must read as 1 * 2^32 + 2 = 4294967298.
  ods::TS_Union longLong;
  ods::T_LONGLONG ll;
  ll.high = 1;
  ll.low = 2;
  longLong.longlongVal(ll);
  // high -1 and low -1 must read as the 64-bit value -1.
  ods::TS_Union allBits;
  ll.high = -1;
  ll.low = -1;
  allBits.longlongVal(ll);
  ods::TS_Union complex;
  ods::T_COMPLEX pair;
  pair.r = 1.5f;
  pair.i = -2.5f;
  complex.complexVal(pair);
  ods::TS_Union booleans;
  ods::S_BOOLEAN bs(3);
  bs.length(3);
  bs[0] = true;
  bs[1] = false;
  bs[2] = true;
  booleans.booleanSeq(bs);
  // Only the discriminator is set, so the union holds an identifier with no data.
  ods::TS_Union id;
  id._d(ods::DT_ID);
  ods::TS_Union enums;
  enums.enumSeq(ods::S_LONG());
  ods::TS_Union noReferences;
  noReferences.extRefSeq(ods::S_ExternalReference());
  ods::TS_Union shortOne;
  shortOne.shortVal(-3);
  // lls[0] (high 0, low -1) reads as 4294967295, because low counts as unsigned. lls[1] (high -1,
  // low 0) reads as -4294967296.
  ods::TS_Union longs;
  ods::S_LONGLONG lls(2);
  lls.length(2);
  lls[0].high = 0;
  lls[0].low = -1;
  lls[1].high = -1;
  lls[1].low = 0;
  longs.longlongSeq(lls);
  const char16_t *range = u"FillContainer: Illegal range access to vector variable!";
  // Worked windows on Doubles(10). Start 3, count 4 gives indices 3–6: 4.5, 6, 7.5, 9. Start 8,
  // count 4 is clipped to indices 8 and 9: 12, 13.5. Complex windows count single floats, so start
  // 1, count 2 on Complexes(3) gives -0.5, 1. A single complex value with count 1 still gives both
  // of its parts.
  const Case cases[] = {
      {"doubles 3+4", Doubles(10), 3, 4, true, DataCache::eF64Da, {4.5, 6, 7.5, 9}, nullptr},
      {"doubles 8+4", Doubles(10), 8, 4, true, DataCache::eF64Da, {12, 13.5}, nullptr},
      {"doubles at the end", Doubles(10), 10, 4, true, DataCache::eNoTypDa, {}, nullptr},
      {"doubles past the end", Doubles(10), 11, 4, false, DataCache::eNoTypDa, {}, range},
      {"doubles negative start", Doubles(10), -2, 4, false, DataCache::eNoTypDa, {}, range},
      {"complex window", Complexes(3), 1, 2, true, DataCache::eF32Da, {-0.5, 1}, nullptr},
      {"complex all", Complexes(3), 0, Zelt5::kAllValues, true, DataCache::eF32Da, {0, -0.5, 1, -1.5, 2, -2.5}, nullptr},
      {"single complex, count 1", complex, 0, 1, true, DataCache::eF32Da, {1.5, -2.5}, nullptr},
      {"long long", longLong, 0, Zelt5::kAllValues, true, DataCache::eI64Da, {4294967298.0}, nullptr},
      {"long long all bits", allBits, 0, Zelt5::kAllValues, true, DataCache::eI64Da, {-1}, nullptr},
      {"long long sequence", longs, 0, Zelt5::kAllValues, true, DataCache::eI64Da, {4294967295.0, -4294967296.0}, nullptr},
      {"booleans", booleans, 0, Zelt5::kAllValues, true, DataCache::eI16Da, {1, 0, 1}, nullptr},
      {"short", shortOne, 0, Zelt5::kAllValues, true, DataCache::eI16Da, {-3}, nullptr},
      {"id", id, 0, Zelt5::kAllValues, true, DataCache::eNoTypDa, {}, u"CountValues: Unknown how to count values of datatype \"DT_ID\"."},
      {"id from 1", id, 1, Zelt5::kAllValues, false, DataCache::eNoTypDa, {}, range},
      {"empty enum sequence", enums, 0, Zelt5::kAllValues, true, DataCache::eNoTypDa, {}, nullptr},
      {"empty references", noReferences, 0, Zelt5::kAllValues, true, DataCache::eNoTypDa, {}, nullptr},
      {"empty references from 1", noReferences, 1, 3, false, DataCache::eNoTypDa, {}, range},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    log_.Clear();
    ToValueContainerDa out;
    // 99.0 marks the untouched state that the eNoTypDa rows expect.
    out = 99.0;  // whatever out held is replaced, or kept on a refusal
    EXPECT_EQ(c.result, Zelt5::TsUnionToContainer(c.value, c.start, c.count, out, log_.log()));
    // When the expected type is eNoTypDa, the call must not have replaced out, whatever it
    // returned.
    if (c.type == DataCache::eNoTypDa) {
      EXPECT_EQ(std::vector<double>{99.0}, AsDoubles(out));
    } else {
      EXPECT_EQ(c.type, out.Type());
      EXPECT_EQ(c.values, AsDoubles(out));
    }
    // Rows with a warning check only the ending of the last logged line and its type; rows without
    // one require an empty log.
    if (c.warning) {
      ASSERT_FALSE(log_.lines.empty());
      EXPECT_TRUE(log_.LastEndsWith(c.warning)) << std::string(log_.Last().begin(), log_.Last().end());
      EXPECT_EQ(qor::util::file::log::kTypeWarning, log_.types.back());
    } else {
      EXPECT_TRUE(log_.lines.empty());
    }
  }
  // A value the conversion does not handle: Warning, false.
  ods::S_LONG some(1);
  // A one-element enum sequence can be counted but not converted, unlike the empty one above,
  // which returns true with nothing logged.
  some.length(1);
  enums.enumSeq(some);
  ToValueContainerDa out;
  EXPECT_FALSE(Zelt5::TsUnionToContainer(enums, 0, Zelt5::kAllValues, out, log_.log()));
  EXPECT_TRUE(log_.LastEndsWith(u"FillToContainer: Unknown how to handle datatype \"DS_ENUM\""));
  EXPECT_EQ(1, Zelt5::CountValues(enums, log_.log()));
  // Each external reference counts as three strings, so two references count as 6.
  EXPECT_EQ(6, Zelt5::CountValues(ExternalReferences(), log_.log()));
}

// Whole columns of many megabytes take another way into host memory than a
// few values: every value and the window's place must still be exact.
TEST_F(Values, LargeColumnsArriveWhole) {
  // 8 MiB. Each column below is a few elements larger than this, so it takes the large-column
  // path.
  constexpr size_t kBytes = size_t(8) << 20;
  // Converts the whole column from start 0 and from start 3. Each time the host type, the count
  // total - start and every byte must match the source buffer, offset by start elements.
  auto check = [&](const char *name, const ods::TS_Union &value, DataCache::cValTypDa type, size_t size,
                   const void *data, int32_t total) {
    SCOPED_TRACE(name);
    for (int32_t start : {0, 3}) {
      ToValueContainerDa out;
      ASSERT_TRUE(Zelt5::TsUnionToContainer(value, start, Zelt5::kAllValues, out, log_.log()));
      EXPECT_EQ(type, out.Type());
      ASSERT_EQ(total - start, out.Count());
      // A byte compare, so for floats and doubles a value must be copied bit for bit, not just
      // compare equal.
      EXPECT_EQ(0, std::memcmp(out.Data(), static_cast<const char *>(data) + size_t(start) * size, size_t(total - start) * size));
    }
  };
  // For doubles this is 8388608 / 8 + 7 = 1048583 elements.
  auto count = [&](size_t size) { return int32_t(kBytes / size + 7); };
  {
    const int32_t n = count(sizeof(double));
    ods::TS_Union u = Doubles(n);
    check("doubles", u, DataCache::eF64Da, sizeof(double), u.doubleSeq().get_buffer(), n);
  }
  {
    const int32_t n = count(sizeof(CORBA::Float));
    // Max, length, buffer and release flag: with release true, the sequence owns the buffer from
    // allocbuf and frees it.
    ods::S_FLOAT seq{CORBA::ULong(n), CORBA::ULong(n), ods::S_FLOAT::allocbuf(CORBA::ULong(n)), true};
    for (int32_t i = 0; i < n; ++i) seq[CORBA::ULong(i)] = float(i) * 0.5f;
    ods::TS_Union u;
    u.floatSeq(seq);
    check("floats", u, DataCache::eF32Da, sizeof(float), u.floatSeq().get_buffer(), n);
  }
  {
    const int32_t n = count(sizeof(CORBA::Long));
    ods::S_LONG seq{CORBA::ULong(n), CORBA::ULong(n), ods::S_LONG::allocbuf(CORBA::ULong(n)), true};
    for (int32_t i = 0; i < n; ++i) seq[CORBA::ULong(i)] = i * 7 - 3;
    ods::TS_Union u;
    u.longSeq(seq);
    check("longs", u, DataCache::eI32Da, sizeof(int32_t), u.longSeq().get_buffer(), n);
  }
  {
    const int32_t n = count(sizeof(CORBA::Short));
    ods::S_SHORT seq{CORBA::ULong(n), CORBA::ULong(n), ods::S_SHORT::allocbuf(CORBA::ULong(n)), true};
    // i % 30011 - 15000 stays within -15000..15010, so the value fits a short without wrapping.
    for (int32_t i = 0; i < n; ++i) seq[CORBA::ULong(i)] = CORBA::Short(i % 30011 - 15000);
    ods::TS_Union u;
    u.shortSeq(seq);
    check("shorts", u, DataCache::eI16Da, sizeof(int16_t), u.shortSeq().get_buffer(), n);
  }
  {
    const int32_t n = count(1);
    ods::S_BYTE seq{CORBA::ULong(n), CORBA::ULong(n), ods::S_BYTE::allocbuf(CORBA::ULong(n)), true};
    for (int32_t i = 0; i < n; ++i) seq[CORBA::ULong(i)] = CORBA::Octet(i % 251);
    ods::TS_Union u;
    u.byteSeq(seq);
    check("bytes", u, DataCache::eU8Da, 1, u.byteSeq().get_buffer(), n);
  }
  // None of the large conversions may log anything.
  EXPECT_TRUE(log_.lines.empty());
}

// Covers the valid flag, external references as strings, text, dates and byte strings, each read
// into host containers.
TEST_F(Values, TextsDatesReferencesAndTheValidFlag) {
  ods::TS_Value v;
  v.u.longVal(7);
  // Flag 15 makes the valid output true; flag 7 makes it false, as the second call shows.
  v.flag = 15;
  bool valid = false;
  ToValueContainerDa out;
  ASSERT_TRUE(Zelt5::TsValueToContainer(v, 0, Zelt5::kAllValues, out, valid, log_.log()));
  EXPECT_TRUE(valid);
  EXPECT_EQ(7, out.GetLong());
  // out is reused: the second call overwrites the earlier result and sets valid again.
  v.flag = 7;
  ASSERT_TRUE(Zelt5::TsValueToContainer(v, 0, Zelt5::kAllValues, out, valid, log_.log()));
  EXPECT_FALSE(valid);

  ToValueContainerDa refs;
  ASSERT_TRUE(Zelt5::TsUnionToContainer(ExternalReferences(), 0, Zelt5::kAllValues, refs, log_.log()));
  EXPECT_EQ((std::vector<std::u16string>{u"d0", u"m0", u"l0", u"d1", u"m1", u"l1"}), AsStrings(refs));
  // The window indexes the flattened strings, so start 3, count 3 selects exactly the second
  // reference.
  ASSERT_TRUE(Zelt5::TsUnionToContainer(ExternalReferences(), 3, 3, refs, log_.log()));
  EXPECT_EQ((std::vector<std::u16string>{u"d1", u"m1", u"l1"}), AsStrings(refs));

  ods::TS_Union text;
  // The narrow text is UTF-8 and must arrive as the matching UTF-16 characters.
  text.stringVal("Me\xC3\x9F" "wert \xE2\x82\xAC");
  ASSERT_TRUE(Zelt5::TsUnionToContainer(text, 0, Zelt5::kAllValues, out, log_.log()));
  EXPECT_EQ(u"Me\u00DFwert \u20AC", std::u16string(out.GetString().CStr()));

  ods::S_STRING noStrings;
  text.stringSeq(noStrings);
  // An empty string sequence is accepted but writes nothing, so the double put here stays.
  out = 1.0;
  ASSERT_TRUE(Zelt5::TsUnionToContainer(text, 0, Zelt5::kAllValues, out, log_.log()));
  EXPECT_EQ(DataCache::eF64Da, out.Type());  // untouched

  // Dates of every length and malformed ones read as the time code says.
  ods::S_DATE dates(5);
  // Each date is expanded to the full 23-digit form. Missing fields fill with zeros or with month
  // and day 01, as the expected strings show.
  dates.length(5);
  dates[0] = "20200101120000500";
  dates[1] = "2020";
  dates[2] = "x0200101";      // a non-digit year reads year 0
  dates[3] = "20201301";      // month 13 reads as January
  dates[4] = "2020010112000012345678901234";  // beyond the nanoseconds: ignored
  ods::TS_Union dateSeq;
  dateSeq.dateSeq(dates);
  ToValueContainerDa times;
  ASSERT_TRUE(Zelt5::TsUnionToContainer(dateSeq, 0, Zelt5::kAllValues, times, log_.log()));
  ASSERT_EQ(5, times.Count());
  const char *expected[5] = {"20200101120000500000000", "20200101000000000000000", "00000101000000000000000",
                             "20200101000000000000000", "20200101120000123456789"};
  for (int i = 0; i < 5; ++i) {
    // 23 digits plus the terminating null.
    char buffer[24];
    times.GetTime(i).ToOdsString(23, buffer);
    EXPECT_STREQ(expected[i], buffer) << i;
  }

  // A byte string becomes a text of a fixed prefix followed by the Base64 of its bytes.
  ods::T_BYTESTR abc(3);
  abc.length(3);
  abc[0] = 'a';
  abc[1] = 'b';
  abc[2] = 'c';
  ods::TS_Union bytes;
  bytes.bytestrVal(abc);
  ASSERT_TRUE(Zelt5::TsUnionToContainer(bytes, 0, Zelt5::kAllValues, out, log_.log()));
  EXPECT_EQ(u"qor_base64:__qor_blobdata:YWJj", std::u16string(out.GetString().CStr()));
  // An empty byte string and a nil blob both give an empty text rather than a failure.
  bytes.bytestrVal(ods::T_BYTESTR());
  ASSERT_TRUE(Zelt5::TsUnionToContainer(bytes, 0, Zelt5::kAllValues, out, log_.log()));
  EXPECT_EQ(u"", std::u16string(out.GetString().CStr()));
  ods::TS_Union nullBlob;
  nullBlob.blobVal(ods::Blob::_nil());
  ASSERT_TRUE(Zelt5::TsUnionToContainer(nullBlob, 0, Zelt5::kAllValues, out, log_.log()));
  EXPECT_EQ(u"", std::u16string(out.GetString().CStr()));
}

// Checks Base64Encode on known inputs, including padding for one and two leftover bytes and bytes
// above 0x7F.
TEST_F(Values, Base64FollowsTheStandardVectors) {
  const std::map<std::string, std::string> vectors = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                      {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                                                      {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="}};
  for (const auto &[in, expected] : vectors) {
    // Starts non-empty to show that the output is replaced, not appended to.
    std::string out = "old";
    Zelt5::Base64Encode(reinterpret_cast<const uint8_t *>(in.data()), in.size(), out);
    EXPECT_EQ(expected, out) << in;
  }
  // Zero bytes must still be encoded, three of them giving four 'A' characters.
  const std::string zero(3, '\0');
  std::string out;
  Zelt5::Base64Encode(reinterpret_cast<const uint8_t *>(zero.data()), zero.size(), out);
  EXPECT_EQ("AAAA", out);
}

// Exhausted host memory is thrown, never taken for a success with no values.
TEST_F(Values, ExhaustedHostMemoryIsThrownAndLeavesTheBufferAlone) {
  // One case per allocation path: a double sequence, complex values, a single value, booleans and
  // external references.
  ods::TS_Union single;
  single.longVal(5);
  ods::TS_Union booleans;
  // Booleans are widened into a host buffer, so the allocation cannot be skipped by pointing at
  // the source.
  booleans.booleanSeq(ods::S_BOOLEAN(2));
  booleans.booleanSeq().length(2);
  booleans.booleanSeq()[0] = true;
  booleans.booleanSeq()[1] = false;
  const ods::TS_Union cases[] = {Doubles(4), Complexes(2), single, booleans, ExternalReferences()};
  for (const ods::TS_Union &value : cases) {
    ToValueContainerDa out;
    out = 42.0;
    // The next host allocation fails. The conversion must throw cErrCodeDa and leave out
    // unchanged.
    zelt5_test::FailNextAllocations(1);
    try {
      Zelt5::TsUnionToContainer(value, 0, Zelt5::kAllValues, out, log_.log());
      // Reached only if the call returned normally despite the failed allocation.
      ADD_FAILURE() << "no throw for type " << value._d();
    } catch (const DataCache::cErrCodeDa &code) {
      EXPECT_EQ(81, code);
    }
    // Restores normal allocation for the following cases and for the leak check in TearDown.
    zelt5_test::FailNextAllocations(0);
    EXPECT_EQ(42.0, out.GetDouble());
  }
}

// A two-item enumeration for ContainerToTsValue: red is 1 and blue is 2.
class FakeEnumeration : public DataCache::IEnumerationDa {
 public:
  virtual ~FakeEnumeration() = default;
  StringBase GetName() override { return StringBase(u"colours"); }
  // Any value other than 1 is named blue.
  StringBase GetItemName(int32_t value) override { return StringBase(value == 1 ? u"red" : u"blue"); }
  void AddItem(const StringBase &, const int32_t &) override {}
  // Unknown names throw, which the last enum test relies on to see the exception pass through.
  int32_t GetItemValue(const StringBase &name) override {
    if (name.Compare(u"red") == 0) return 1;
    if (name.Compare(u"blue") == 0) return 2;
    throw DataCache::cErrCodeDa(34u);
  }
};

// Builds an application attribute named "a" with the given data type and length and a zero unit
// id. Only dType and length influence the conversions here.
ods::ApplAttr Attribute(ods::DataType type, int32_t length = 0) {
  ods::ApplAttr a;
  a.aaName = "a";
  a.baName = "";
  a.dType = type;
  a.length = length;
  a.isObligatory = false;
  a.isUnique = false;
  a.unitId.high = 0;
  a.unitId.low = 0;
  return a;
}

// ContainerToTsValue chooses between single value and sequence by the number of host values and by
// the attribute. One value stays single even for a sequence attribute; without an attribute, the
// host type decides. Every success sets flag 15.
TEST_F(Values, HostValuesBecomeSingleValuesOrSequencesByTheAttribute) {
  Zelt5::PluginParameters parameters;
  const ods::ApplAttr boolean = Attribute(ods::DT_BOOLEAN), shortAttr = Attribute(ods::DT_SHORT);
  const ods::ApplAttr booleans = Attribute(ods::DS_BOOLEAN), shorts = Attribute(ods::DS_SHORT);
  const ods::ApplAttr extRef = Attribute(ods::DT_EXTERNALREFERENCE), extRefs = Attribute(ods::DS_EXTERNALREFERENCE);
  const ods::ApplAttr blob = Attribute(ods::DT_BLOB);
  ToValueContainerDa oneShort;
  oneShort = int16_t(1);
  ToValueContainerDa twoShorts;
  const int16_t sv[2] = {0, 5};
  twoShorts.Assign(2, sv);
  ToValueContainerDa noStrings;
  // A string container with no elements must still yield an empty DS_STRING.
  noStrings.Assign(0, static_cast<const StringBase *>(nullptr));
  ToValueContainerDa twoStrings;
  // Strings are grouped in threes into references. Two strings give one reference with an empty
  // location; seven give two references, and the seventh string is dropped.
  const StringBase ss[7] = {u"d", u"m", u"l", u"d2", u"m2", u"l2", u"x"};
  twoStrings.Assign(2, ss);
  ToValueContainerDa sevenStrings;
  sevenStrings.Assign(7, ss);
  ToValueContainerDa minusOne;
  minusOne = int64_t(-1);
  struct Case {
    const char *name;
    const ToValueContainerDa *in;
    const ods::ApplAttr *attribute;
    ods::DataType type;
  };
  const Case cases[] = {
      {"short for boolean", &oneShort, &boolean, ods::DT_BOOLEAN},
      {"short for short", &oneShort, &shortAttr, ods::DT_SHORT},
      {"two shorts for booleans", &twoShorts, &booleans, ods::DS_BOOLEAN},
      {"one short for a sequence attribute", &oneShort, &shorts, ods::DT_SHORT},
      {"two shorts without attribute", &twoShorts, nullptr, ods::DS_SHORT},
      {"no strings", &noStrings, nullptr, ods::DS_STRING},
      {"two strings for a reference", &twoStrings, &extRef, ods::DT_EXTERNALREFERENCE},
      {"seven strings for references", &sevenStrings, &extRefs, ods::DS_EXTERNALREFERENCE},
      {"long long", &minusOne, nullptr, ods::DT_LONGLONG},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ods::TS_Value out;
    // No enumeration is passed, so names are never mapped to numbers here.
    ASSERT_TRUE(Zelt5::ContainerToTsValue(*c.in, nullptr, c.attribute, out, log_.log(), parameters));
    EXPECT_EQ(c.type, out.u._d());
    EXPECT_EQ(15, out.flag);
  }
  ods::TS_Value out;
  // A short of 1 written to a boolean attribute becomes true.
  Zelt5::ContainerToTsValue(oneShort, nullptr, &boolean, out, log_.log(), parameters);
  EXPECT_TRUE(out.u.booleanVal());
  Zelt5::ContainerToTsValue(twoStrings, nullptr, &extRef, out, log_.log(), parameters);
  EXPECT_STREQ("d", out.u.extRefVal().description);
  EXPECT_STREQ("m", out.u.extRefVal().mimeType);
  EXPECT_STREQ("", out.u.extRefVal().location);
  Zelt5::ContainerToTsValue(sevenStrings, nullptr, &extRefs, out, log_.log(), parameters);
  ASSERT_EQ(2u, out.u.extRefSeq().length());
  EXPECT_STREQ("l2", out.u.extRefSeq()[1].location);
  // -1 as a 64-bit value splits into high -1 and low -1, the reverse of the reading shown earlier.
  Zelt5::ContainerToTsValue(minusOne, nullptr, nullptr, out, log_.log(), parameters);
  EXPECT_EQ(-1, out.u.longlongVal().high);
  EXPECT_EQ(-1, out.u.longlongVal().low);

  // Numeric sequences point into the host buffer.
  ToValueContainerDa doubles;
  const double dv[3] = {1, 2, 3};
  doubles.Assign(3, dv);
  Zelt5::ContainerToTsValue(doubles, nullptr, nullptr, out, log_.log(), parameters);
  // No copy is made: the double sequence uses the container's buffer, so the container must stay
  // alive while the sequence is read.
  EXPECT_EQ(static_cast<const void *>(out.u.doubleSeq().get_buffer()), doubles.Data());

  // Refusals: strings for a blob, host identifiers.
  log_.Clear();
  ToValueContainerDa text;
  text = StringBase(u"x");
  // Text cannot become a blob: the call returns false and logs an error, not a warning.
  EXPECT_FALSE(Zelt5::ContainerToTsValue(text, nullptr, &blob, out, log_.log(), parameters));
  EXPECT_TRUE(log_.LastEndsWith(u"Unable to fill values to org::asam::ods::TS_Value container!"));
  EXPECT_EQ(qor::util::file::log::kTypeError, log_.types.back());
  ToValueContainerDa ids;
  // A plugin instance pointer has no ODS form and is refused.
  ids = static_cast<DataCache::IPluginInstanceDa *>(nullptr);
  EXPECT_FALSE(Zelt5::ContainerToTsValue(ids, nullptr, nullptr, out, log_.log(), parameters));
}

// The attribute length sets how many digits a date keeps. Without an attribute all 23 are kept; a
// length below 14 still keeps the 14 digits through seconds; a length above 23 is capped at 23.
TEST_F(Values, DatePrecisionFollowsTheAttributeLength) {
  Zelt5::PluginParameters parameters;
  ToValueContainerDa time;
  time = Zelt5::Timestamp("20200101120000123456789");
  struct Case {
    bool withAttribute;
    int32_t length;
    const char *text;
  };
  const Case cases[] = {{false, 0, "20200101120000123456789"},
                        {true, 5, "20200101120000"},
                        {true, 17, "20200101120000123"},
                        {true, 20, "20200101120000123456"},
                        {true, 40, "20200101120000123456789"}};
  for (const Case &c : cases) {
    const ods::ApplAttr a = Attribute(ods::DT_DATE, c.length);
    ods::TS_Value out;
    ASSERT_TRUE(Zelt5::ContainerToTsValue(time, nullptr, c.withAttribute ? &a : nullptr, out, log_.log(), parameters));
    EXPECT_STREQ(c.text, out.u.dateVal()) << c.length;
  }
}

// With an enumeration, strings are looked up by item name. blue and red become 2 and 1, and the
// numbers stay in out after the call returns.
TEST_F(Values, ItemNamesBecomeNumbersThatOutliveTheConversion) {
  FakeEnumeration colours;
  ToValueContainerDa names;
  const StringBase n[2] = {u"blue", u"red"};
  names.Assign(2, n);
  Zelt5::PluginParameters parameters;
  ods::TS_Value out;
  ASSERT_TRUE(Zelt5::ContainerToTsValue(names, &colours, nullptr, out, log_.log(), parameters));
  ASSERT_EQ(ods::DS_ENUM, out.u._d());
  EXPECT_EQ(2, out.u.enumSeq()[0]);
  EXPECT_EQ(1, out.u.enumSeq()[1]);
  // With this parameter set, the same names come out as a plain DS_LONG sequence instead of
  // DS_ENUM.
  parameters.enumOnNonEnumAttribute = true;
  ASSERT_TRUE(Zelt5::ContainerToTsValue(names, &colours, nullptr, out, log_.log(), parameters));
  ASSERT_EQ(ods::DS_LONG, out.u._d());
  EXPECT_EQ(2, out.u.longSeq()[0]);
  EXPECT_EQ(1, out.u.longSeq()[1]);
  // A single name gives a single DT_ENUM value.
  ToValueContainerDa one;
  one = StringBase(u"red");
  parameters.enumOnNonEnumAttribute = false;
  ASSERT_TRUE(Zelt5::ContainerToTsValue(one, &colours, nullptr, out, log_.log(), parameters));
  EXPECT_EQ(ods::DT_ENUM, out.u._d());
  EXPECT_EQ(1, out.u.enumVal());
  // An unknown name: the host's exception passes through.
  one = StringBase(u"green");
  // The cErrCodeDa thrown by GetItemValue for an unknown name reaches the caller unchanged.
  EXPECT_THROW(Zelt5::ContainerToTsValue(one, &colours, nullptr, out, log_.log(), parameters), DataCache::cErrCodeDa);
}

// Host values written as ODS values read back equal.
TEST_F(Values, EveryHostTypeRoundTrips) {
  Zelt5::PluginParameters parameters;
  // Unicode support is switched on so that the non-ASCII strings keep their characters.
  parameters.serverSupportsUnicode = true;
  // Nine containers: one for each host numeric type, times, a string sequence and a single string.
  // Each is written with ContainerToTsValue and read back with TsValueToContainer.
  std::vector<ToValueContainerDa> inputs(9);
  const uint8_t bytes[3] = {0, 7, 255};
  inputs[0].Assign(3, bytes);
  const int16_t shorts[2] = {-32768, 32767};
  inputs[1].Assign(2, shorts);
  const int32_t longs[2] = {INT32_MIN, 5};
  inputs[2].Assign(2, longs);
  // Covers the extremes and a value above 32 bits, which needs both the high and the low part.
  const int64_t longLongs[3] = {INT64_MIN, -1, 0x123456789};
  inputs[3].Assign(3, longLongs);
  const float floats[2] = {1.25f, -0.0f};
  inputs[4].Assign(2, floats);
  const double doubles[1] = {3.5};
  inputs[5].Assign(1, doubles);
  // The short "2020" must also survive the trip, as its expanded form.
  const Zelt5::Timestamp times[2] = {Zelt5::Timestamp("19991231235959999999999"), Zelt5::Timestamp("2020")};
  inputs[6].Assign(2, times);
  const StringBase strings[2] = {u"\u00E4\u00F6\u00FC \u20AC", u""};
  inputs[7].Assign(2, strings);
  inputs[8] = StringBase(u"single");
  for (const ToValueContainerDa &in : inputs) {
    SCOPED_TRACE(in.Type());
    ods::TS_Value value;
    ASSERT_TRUE(Zelt5::ContainerToTsValue(in, nullptr, nullptr, value, log_.log(), parameters));
    ToValueContainerDa back;
    bool valid = false;
    ASSERT_TRUE(Zelt5::TsValueToContainer(value, 0, Zelt5::kAllValues, back, valid, log_.log()));
    EXPECT_TRUE(valid);
    // Compares the original container with the one read back.
    EXPECT_TRUE(back == in);
  }
}

}  // namespace
