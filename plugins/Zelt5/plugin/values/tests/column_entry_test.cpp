// One host buffer as the one entry of an element-access column.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/support/Zelt5Util.h"
#include "plugins/Zelt5/plugin/tests/ladder_log.h"
#include "plugins/Zelt5/plugin/tests/test_host.h"
#include "plugins/Zelt5/plugin/values/Zelt5ColumnEntry.h"

namespace {

namespace ods = org::asam::ods;
using DataCache::ToValueContainerDa;
using qor::kelp::StringBase;

// Fixture shared by the tests below: every test gets a fresh captured log and default plug-in
// parameters, and SetUp binds the test allocator before any buffer is built or filled.
class ColumnEntry : public ::testing::Test {
 protected:
  void SetUp() override { zelt5_test::BindTestAllocator(); }
  zelt5_test::CapturedLog log_;
  Zelt5::PluginParameters parameters_;
};

// Enumeration with exactly two names, "low" as 3 and "high" as 9, so the "names" case turns the
// strings high, low into the enum values [9,3]; item names come back empty and AddItem ignores
// what it is given.
class Levels : public DataCache::IEnumerationDa {
 public:
  virtual ~Levels() = default;
  StringBase GetName() override { return StringBase(u"levels"); }
  StringBase GetItemName(int32_t) override { return StringBase(); }
  void AddItem(const StringBase &, const int32_t &) override {}
  int32_t GetItemValue(const StringBase &name) override {
    if (name.Compare(u"low") == 0) return 3;
    if (name.Compare(u"high") == 0) return 9;
    // Any other name throws instead of yielding a value, so a lookup never falls back to a default
    // item.
    throw DataCache::cErrCodeDa(34u);
  }
};

// Builds the server description of an attribute where only the data type and the length vary
// between cases; a length of 0 is the default, and for dates it is clipped into 14..23.
ods::ApplAttr Description(ods::DataType type, int32_t length = 0) {
  ods::ApplAttr a;
  a.aaName = "a";
  a.baName = "";
  a.dType = type;
  a.length = length;
  a.isObligatory = false;
  a.isUnique = false;
  a.unitId.high = a.unitId.low = 0;
  return a;
}

std::string Number(double v) {
  if (std::isnan(v)) return "NaN";
  std::ostringstream out;
  out << v;
  return out.str();
}

// Renders a sequence as "[a,b]" with no spaces and an empty one as "[]", so a DS_ entry shows as a
// list of lists such as "[[1,2]]".
template <class Seq, class Show>
std::string List(const Seq &seq, Show show) {
  std::string out = "[";
  for (CORBA::ULong i = 0; i < seq.length(); ++i) out += (i ? "," : "") + show(seq[i]);
  return out + "]";
}

// The entry as "<member> <values> flag <f>", the member named by its data type.
std::string Entry(const ods::TS_ValueSeq &column) {
  const ods::TS_UnionSeq &u = column.u;
  auto num = [](auto v) { return Number(double(v)); };
  auto text = [](const char *s) { return "'" + std::string(s) + "'"; };
  auto pair = [](const auto &c) { return "(" + Number(c.r) + "," + Number(c.i) + ")"; };
  // Rebuilds the 64-bit value from its two words, taking the low word as unsigned: high 3 and low
  // 5 give (3<<32)+5 = 12884901893.
  auto ll = [](const ods::T_LONGLONG &v) {
    return std::to_string(int64_t((uint64_t(uint32_t(v.high)) << 32) | uint32_t(v.low)));
  };
  // An external reference prints as description|mimeType|location, so an empty one prints "||".
  auto ref = [](const ods::T_ExternalReference &r) {
    return std::string(r.description.in()) + "|" + r.mimeType.in() + "|" + r.location.in();
  };
  std::string values;
  // The union discriminator picks the member: DT_ members print as one flat list and DS_ members
  // as a list of lists, and any other type prints "?" so the comparison fails visibly.
  switch (u._d()) {
    case ods::DT_BYTE: values = List(u.byteVal(), num); break;
    case ods::DT_SHORT: values = List(u.shortVal(), num); break;
    case ods::DT_BOOLEAN: values = List(u.booleanVal(), num); break;
    case ods::DT_LONG: values = List(u.longVal(), num); break;
    case ods::DT_ENUM: values = List(u.enumVal(), num); break;
    case ods::DT_LONGLONG: values = List(u.longlongVal(), ll); break;
    case ods::DT_FLOAT: values = List(u.floatVal(), num); break;
    case ods::DT_DOUBLE: values = List(u.doubleVal(), num); break;
    case ods::DT_COMPLEX: values = List(u.complexVal(), pair); break;
    case ods::DT_DCOMPLEX: values = List(u.dcomplexVal(), pair); break;
    case ods::DT_STRING: values = List(u.stringVal(), [&](const auto &s) { return text(s); }); break;
    case ods::DT_DATE: values = List(u.dateVal(), [&](const auto &s) { return text(s); }); break;
    case ods::DT_EXTERNALREFERENCE: values = List(u.extRefVal(), ref); break;
    case ods::DS_BYTE: values = List(u.byteSeq(), [&](const auto &s) { return List(s, num); }); break;
    case ods::DS_SHORT: values = List(u.shortSeq(), [&](const auto &s) { return List(s, num); }); break;
    case ods::DS_BOOLEAN: values = List(u.booleanSeq(), [&](const auto &s) { return List(s, num); }); break;
    case ods::DS_LONG: values = List(u.longSeq(), [&](const auto &s) { return List(s, num); }); break;
    case ods::DS_ENUM: values = List(u.enumSeq(), [&](const auto &s) { return List(s, num); }); break;
    case ods::DS_LONGLONG: values = List(u.longlongSeq(), [&](const auto &s) { return List(s, ll); }); break;
    case ods::DS_FLOAT: values = List(u.floatSeq(), [&](const auto &s) { return List(s, num); }); break;
    case ods::DS_DOUBLE: values = List(u.doubleSeq(), [&](const auto &s) { return List(s, num); }); break;
    case ods::DS_COMPLEX: values = List(u.complexSeq(), [&](const auto &s) { return List(s, pair); }); break;
    case ods::DS_DCOMPLEX: values = List(u.dcomplexSeq(), [&](const auto &s) { return List(s, pair); }); break;
    case ods::DS_STRING: values = List(u.stringSeq(), [&](const auto &s) { return List(s, text); }); break;
    case ods::DS_DATE: values = List(u.dateSeq(), [&](const auto &s) { return List(s, text); }); break;
    case ods::DS_EXTERNALREFERENCE: values = List(u.extRefSeq(), [&](const auto &s) { return List(s, ref); }); break;
    default: values = "?"; break;
  }
  std::string flags = List(column.flag, [](CORBA::Short f) { return std::to_string(f); });
  // The type name comes back as UTF-16 and is narrowed unit by unit into a std::string, which
  // keeps the expected texts plain char literals.
  const char16_t *name = Zelt5::DataTypeText(int32_t(u._d()));
  return std::string(name, name + std::char_traits<char16_t>::length(name)) + " " + values + " flag " + flags;
}

// An empty vector leaves the buffer default-constructed, with no type; the last refusal case
// relies on that state.
template <class T>
ToValueContainerDa Buffer(std::vector<T> values) {
  ToValueContainerDa c;
  if (!values.empty()) c.Assign(int(values.size()), values.data());
  return c;
}

ToValueContainerDa Strings(std::vector<const char16_t *> texts) {
  std::vector<StringBase> v(texts.begin(), texts.end());
  return Buffer(v);
}

// BeginFill reserves room for one value and EndFill(0) then keeps none, which gives a typed buffer
// with a count of zero; if BeginFill fails, the buffer stays default.
ToValueContainerDa Empty(DataCache::cValTypDa type) {
  // An empty buffer of a type: a fill of nothing.
  ToValueContainerDa c;
  if (c.BeginFill(type, 1)) c.EndFill(0);
  return c;
}

// A present value gives flag 15 and an empty buffer gives the type's default with flag 0. "single"
// picks the first value (7 of {7,8}), but an attribute type wins over it in both directions. Pairs
// make complexes and triples make references: the "complex" case takes 3 floats and drops the
// third, while 1 float gives NaN with flag 0.
TEST_F(ColumnEntry, EveryBufferTypeGivesOneEntryAndEmptyBuffersTheirDefaults) {
  Levels levels;
  const ods::ApplAttr none = Description(ods::DT_UNKNOWN);
  const ods::ApplAttr boolean = Description(ods::DT_BOOLEAN), booleans = Description(ods::DS_BOOLEAN);
  const ods::ApplAttr complex = Description(ods::DT_COMPLEX), complexes = Description(ods::DS_COMPLEX);
  const ods::ApplAttr dcomplex = Description(ods::DT_DCOMPLEX), dcomplexes = Description(ods::DS_DCOMPLEX);
  const ods::ApplAttr extRef = Description(ods::DT_EXTERNALREFERENCE), extRefs = Description(ods::DS_EXTERNALREFERENCE);
  const ods::ApplAttr shortDate = Description(ods::DT_DATE, 14), longDate = Description(ods::DT_DATE, 40),
                      tinyDate = Description(ods::DT_DATE, 4), midDate = Description(ods::DT_DATE, 17);
  // A 23-digit timestamp: 14 digits of date and time and 9 of fraction, so a 14-length attribute
  // keeps "20200102030405" and a 17-length one keeps three fraction digits.
  const Zelt5::Timestamp t("20200102030405123456789");
  // Each case gives the buffer, the single flag, an optional enumeration and an optional attribute
  // description, and the exact text Entry must produce for the written column.
  struct Case {
    const char *what;
    bool single;
    DataCache::IEnumerationDa *enumeration;
    const ods::ApplAttr *description;
    ToValueContainerDa values;
    const char *expected;
  };
  const std::vector<Case> cases = {
      {"bytes", false, nullptr, nullptr, Buffer<uint8_t>({1, 2}), "DS_BYTE [[1,2]] flag [15]"},
      {"no bytes", false, nullptr, nullptr, Empty(DataCache::eU8Da), "DS_BYTE [[]] flag [0]"},
      {"one byte", true, nullptr, nullptr, Buffer<uint8_t>({7, 8}), "DT_BYTE [7] flag [15]"},
      {"no byte", true, nullptr, nullptr, Empty(DataCache::eU8Da), "DT_BYTE [0] flag [0]"},
      {"boolean", false, nullptr, &boolean, Buffer<int16_t>({0}), "DT_BOOLEAN [0] flag [15]"},
      {"boolean single", true, nullptr, &boolean, Buffer<int16_t>({5}), "DT_BOOLEAN [1] flag [15]"},
      {"no boolean", true, nullptr, &boolean, Empty(DataCache::eI16Da), "DT_BOOLEAN [0] flag [0]"},
      {"booleans", true, nullptr, &booleans, Buffer<int16_t>({0, 3}), "DS_BOOLEAN [[0,1]] flag [15]"},
      {"shorts", false, nullptr, nullptr, Buffer<int16_t>({4, -4}), "DS_SHORT [[4,-4]] flag [15]"},
      {"one short", true, nullptr, &none, Buffer<int16_t>({4}), "DT_SHORT [4] flag [15]"},
      {"longs", false, nullptr, nullptr, Buffer<int32_t>({7, 8}), "DS_LONG [[7,8]] flag [15]"},
      {"no longs", false, nullptr, nullptr, Empty(DataCache::eI32Da), "DS_LONG [[]] flag [0]"},
      {"one long", true, nullptr, nullptr, Buffer<int32_t>({7, 8}), "DT_LONG [7] flag [15]"},
      {"no long", true, nullptr, nullptr, Empty(DataCache::eI32Da), "DT_LONG [0] flag [0]"},
      {"long longs", false, nullptr, nullptr, Buffer<int64_t>({int64_t(1) << 40, -1}),
       "DS_LONGLONG [[1099511627776,-1]] flag [15]"},
      {"one long long", true, nullptr, nullptr, Buffer<int64_t>({(int64_t(3) << 32) + 5}),
       "DT_LONGLONG [12884901893] flag [15]"},
      {"no long long", true, nullptr, nullptr, Empty(DataCache::eI64Da), "DT_LONGLONG [0] flag [0]"},
      {"complex", false, nullptr, &complex, Buffer<float>({1, 2, 3}), "DT_COMPLEX [(1,2)] flag [15]"},
      {"half a complex", false, nullptr, &complex, Buffer<float>({1}), "DT_COMPLEX [(NaN,NaN)] flag [0]"},
      {"complexes", false, nullptr, &complexes, Buffer<float>({1, 2, 3, 4, 5}),
       "DS_COMPLEX [[(1,2),(3,4)]] flag [15]"},
      {"floats", false, nullptr, nullptr, Buffer<float>({1.5f}), "DS_FLOAT [[1.5]] flag [15]"},
      {"one float", true, nullptr, nullptr, Buffer<float>({1.5f}), "DT_FLOAT [1.5] flag [15]"},
      {"no float", true, nullptr, nullptr, Empty(DataCache::eF32Da), "DT_FLOAT [NaN] flag [0]"},
      {"dcomplex", false, nullptr, &dcomplex, Buffer<double>({1, 2}), "DT_DCOMPLEX [(1,2)] flag [15]"},
      {"no dcomplex", false, nullptr, &dcomplex, Empty(DataCache::eF64Da), "DT_DCOMPLEX [(NaN,NaN)] flag [0]"},
      {"dcomplexes", false, nullptr, &dcomplexes, Buffer<double>({1, 2, 3, 4}),
       "DS_DCOMPLEX [[(1,2),(3,4)]] flag [15]"},
      {"doubles", false, nullptr, nullptr, Buffer<double>({2.5, -1}), "DS_DOUBLE [[2.5,-1]] flag [15]"},
      {"one double", true, nullptr, nullptr, Buffer<double>({2.5}), "DT_DOUBLE [2.5] flag [15]"},
      {"no double", true, nullptr, nullptr, Empty(DataCache::eF64Da), "DT_DOUBLE [NaN] flag [0]"},
      // Dates as long as the attribute's: none 23, 24 and more 23, below 8 14, else the length.
      {"date", true, nullptr, nullptr, Buffer<Zelt5::Timestamp>({t}), "DT_DATE ['20200102030405123456789'] flag [15]"},
      {"short date", true, nullptr, &shortDate, Buffer<Zelt5::Timestamp>({t}), "DT_DATE ['20200102030405'] flag [15]"},
      {"long date", true, nullptr, &longDate, Buffer<Zelt5::Timestamp>({t}),
       "DT_DATE ['20200102030405123456789'] flag [15]"},
      {"tiny date", true, nullptr, &tinyDate, Buffer<Zelt5::Timestamp>({t}), "DT_DATE ['20200102030405'] flag [15]"},
      {"mid date", true, nullptr, &midDate, Buffer<Zelt5::Timestamp>({t}), "DT_DATE ['20200102030405123'] flag [15]"},
      {"no date", true, nullptr, &midDate, Empty(DataCache::eTimeDa), "DT_DATE ['19040101000000'] flag [0]"},
      {"dates", false, nullptr, &shortDate, Buffer<Zelt5::Timestamp>({t, t}),
       "DS_DATE [['20200102030405','20200102030405']] flag [15]"},
      {"reference", false, nullptr, &extRef, Strings({u"d", u"m", u"l", u"x"}), "DT_EXTERNALREFERENCE [d|m|l] flag [15]"},
      {"half a reference", false, nullptr, &extRef, Strings({u"d", u"m"}), "DT_EXTERNALREFERENCE [||] flag [0]"},
      {"references", false, nullptr, &extRefs, Strings({u"a", u"b", u"c", u"d", u"e"}),
       "DS_EXTERNALREFERENCE [[a|b|c]] flag [15]"},
      {"strings", false, nullptr, nullptr, Strings({u"x", u"y"}), "DS_STRING [['x','y']] flag [15]"},
      {"names", false, &levels, nullptr, Strings({u"high", u"low"}), "DS_ENUM [[9,3]] flag [15]"},
      {"one string", true, nullptr, nullptr, Strings({u"x", u"y"}), "DT_STRING ['x'] flag [15]"},
      {"no string", true, nullptr, nullptr, Empty(DataCache::eStringDa), "DT_STRING [''] flag [0]"},
      {"one name", true, &levels, nullptr, Strings({u"low"}), "DT_ENUM [3] flag [15]"},
      {"no name", true, &levels, nullptr, Empty(DataCache::eStringDa), "DT_ENUM [0] flag [0]"},
  };
  // Each case writes into a fresh column, so the one entry and its single flag compared come only
  // from that case's buffer.
  for (const Case &c : cases) {
    ods::TS_ValueSeq out;
    Zelt5::AssignContainer(log_.log(), parameters_, c.single, c.enumeration, c.description, c.values, out);
    EXPECT_EQ(Entry(out), c.expected) << c.what;
  }
}

// Blob and byte-string attributes refuse with eNotImplementedDa. Buffers whose type matches no
// column member (plug-in instance pointers, unsigned 64-bit, an untyped default buffer) refuse
// with eWrongAttributeTypeDa. Both are thrown as ToIntMsgDa, never left as a half-written column.
TEST_F(ColumnEntry, ByteStringsBlobsAndOtherBuffersAreRefused) {
  const ods::ApplAttr blob = Description(ods::DT_BLOB), bytes = Description(ods::DT_BYTESTR),
                      byteSeqs = Description(ods::DS_BYTESTR);
  // One null plug-in instance pointer is enough to give a buffer of that type.
  std::vector<DataCache::IPluginInstanceDa *> ids = {nullptr};
  struct Case {
    bool single;
    const ods::ApplAttr *description;
    ToValueContainerDa values;
    DataCache::cErrCodeDa code;
    const char16_t *text;
  };
  const std::vector<Case> cases = {
      {true, &blob, Strings({u"x"}), DataCache::eNotImplementedDa, u"Writing DT_BLOB not implemented"},
      {true, &bytes, Strings({u"x"}), DataCache::eNotImplementedDa, u"Writing DT_BYTESTR not implemented"},
      {false, &byteSeqs, Strings({u"x"}), DataCache::eNotImplementedDa, u"Writing DS_BYTESTR not implemented"},
      {true, nullptr, Buffer(ids), DataCache::eWrongAttributeTypeDa, u"Unknown data type 9 in AssignContainer"},
      {false, nullptr, Buffer<uint64_t>({1}), DataCache::eWrongAttributeTypeDa,
       u"Unknown data type 11 in AssignContainer"},
      {true, nullptr, ToValueContainerDa(), DataCache::eWrongAttributeTypeDa, u"Unknown data type 0 in AssignContainer"},
  };
  for (const Case &c : cases) {
    // The char16_t text is narrowed only to name the failing case in the trace.
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    ods::TS_ValueSeq out;
    try {
      Zelt5::AssignContainer(log_.log(), parameters_, c.single, nullptr, c.description, c.values, out);
      // Reached only when AssignContainer returns instead of throwing.
      ADD_FAILURE() << "not refused";
    } catch (const DataCache::ToIntMsgDa &status) {
      EXPECT_EQ(status.GetCode(), c.code);
      const std::u16string message(status.GetMessage().CStr());
      // rfind from position 0 succeeds only at 0, so this checks that the message starts with the
      // "Zelt5Util(" prefix.
      EXPECT_EQ(message.rfind(u"Zelt5Util(", 0), 0u);
      // The message must end with the case's text; whatever lies between the prefix and that text
      // is not checked.
      EXPECT_EQ(message.substr(message.size() - std::char_traits<char16_t>::length(c.text)), c.text);
    }
  }
}

// With a host attribute passed in, the two-value buffer still yields one DT_LONG entry holding the
// first value. Entry and exit are logged with a fixed indent, and the second overload, taking a
// bool, writes every value as a DS_ sequence.
TEST_F(ColumnEntry, TheHostAttributeDecidesSingleValuesAndItIsLogged) {
  zelt5_test::FakeEntity entity(u"Channel");
  zelt5_test::FakeAttribute attribute(&entity, u"Rank", u"", 3);
  ods::TS_ValueSeq out;
  Zelt5::SetSingleEntryToColumn(log_.log(), parameters_, &attribute, nullptr, Buffer<int32_t>({4, 5}), out);
  EXPECT_EQ(Entry(out), "DT_LONG [4] flag [15]");
  std::u16string text;
  // Joining the captured lines with newlines lets each expected line be found anywhere in the log.
  for (const auto &l : log_.lines) text += l + u"\n";
  EXPECT_NE(text.find(u"          SetSingleEntryToColumn: Set value to column for 'Attr("), std::u16string::npos);
  EXPECT_NE(text.find(u"          SetSingleEntryToColumn: leave"), std::u16string::npos);
  // The bulk writer's form: never single, no enumeration.
  Zelt5::SetSingleEntryToColumn(log_.log(), parameters_, false, nullptr, nullptr, Buffer<int32_t>({4}), out);
  EXPECT_EQ(Entry(out), "DS_LONG [[4]] flag [15]");
}

}  // namespace
