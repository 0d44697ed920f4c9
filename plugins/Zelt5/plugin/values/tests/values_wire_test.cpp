// Values over real CORBA: the test server (a process of its own) serves
// instances with values of every type; the plug-in's conversions read them
// into host buffers and write them back.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/ladders/Zelt5Exceptions.h"
#include "plugins/Zelt5/plugin/tests/ladder_log.h"
#include "plugins/Zelt5/plugin/tests/test_host.h"
#include "plugins/Zelt5/plugin/values/Zelt5Values.h"
#include "testing/netpeers/NetPeers.h"
#include "testing/odsserver/TestKit.h"
#include "testing/odsserver/Values.h"
#include "testing/support/TestSupport.h"

#if defined(__SANITIZE_ADDRESS__)
// Defined when GCC reports AddressSanitizer; it enables the allocation probe further down.
#define ZELT5_ALLOCATION_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// This is the same switch for compilers that report sanitizers through __has_feature.
#define ZELT5_ALLOCATION_HOOKS 1
#endif
#endif
#ifdef ZELT5_ALLOCATION_HOOKS
// The sanitizer runtime's entry (its header is not always installed).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocate)(const volatile void *, size_t),
                                                         void (*onFree)(const volatile void *));
#endif

namespace {

namespace ods = org::asam::ods;
using DataCache::ToValueContainerDa;

// Encodes each unit of s as one to three UTF-8 bytes, so host strings can be compared with the
// byte escapes in kRows. For example, 0xE4 gives 0xC3 0xA4: 0xC0|(0xE4>>6) and 0x80|(0xE4&0x3F).
std::string Utf8(const qor::kelp::StringBase &s) {
  std::string out;
  for (uint32_t i = 0; i < s.Length(); ++i) {
    const char32_t c = s.CStr()[i];
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The host values as "<type>[v,...]".
std::string HostText(const ToValueContainerDa &c) {
  // The map is keyed by the numeric value of the container's type. names.at throws
  // std::out_of_range for any other number, which ends the test instead of printing a wrong name.
  static const std::map<int, const char *> names = {{1, "byte"},  {2, "short"},  {3, "long"}, {4, "longlong"},
                                                    {5, "float"}, {6, "double"}, {7, "time"}, {8, "string"}};
  if (c.Type() == DataCache::eNoTypDa) return "<none>";
  std::string out = std::string(names.at(int(c.Type()))) + "[";
  for (int i = 0; i < c.Count(); ++i) {
    if (i) out += ",";
    std::ostringstream v;
    // Seventeen significant digits print every double exactly. Default formatting still drops
    // trailing zeros, so -2.25 prints as "-2.25". Float values also pass through GetDouble.
    v.precision(17);
    switch (c.Type()) {
      // The cast makes a byte print as a number rather than a character, so 200 prints as "200".
      case DataCache::eU8Da: v << unsigned(c.GetByte(i)); break;
      case DataCache::eI16Da: v << c.GetShort(i); break;
      case DataCache::eI32Da: v << c.GetLong(i); break;
      case DataCache::eI64Da: v << c.GetLongLong(i); break;
      case DataCache::eF32Da: case DataCache::eF64Da: v << c.GetDouble(i); break;
      case DataCache::eTimeDa: {
        char text[24];
        // A time prints as 23 digits: 14 for the date and time of day, then 9 for the fraction, as
        // in the kRows times. The 24-byte buffer leaves room for the terminating NUL.
        c.GetTime(i).ToOdsString(23, text);
        v << text;
        break;
      }
      // Strings, the one remaining type in the map, are quoted one by one, as in 'a','b'.
      default: v << "'" << Utf8(c.GetString(i)) << "'"; break;
    }
    out += v.str();
  }
  return out + "]";
}

// Only the data type and length vary between rows; names are empty, flags are false and the unit
// id is zero.
ods::ApplAttr Attribute(ods::DataType type, int32_t length) {
  ods::ApplAttr a;
  a.aaName = "";
  a.baName = "";
  a.dType = type;
  a.length = length;
  a.isObligatory = false;
  a.isUnique = false;
  a.unitId.high = 0;
  a.unitId.low = 0;
  return a;
}

// All tests of the suite share one ORB. Each test starts its own server process on the every_type
// fixture, which writes "<id> <IOR>" lines to instances.txt, and the test talks to the narrowed
// proxies.
class ValuesOverTheWire : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The 262144000-byte (250 MiB) message limit lets the ten million doubles of instance 2
    // travel, at 80 MB. The null pair ends the option list.
    const char *options[][2] = {{"giopMaxMsgSize", "262144000"}, {"nativeCharCodeSet", "UTF-8"}, {nullptr, nullptr}};
    // With argc 0 and a null argv the ORB takes its settings only from the option array.
    int argc = 0;
    orb_ = CORBA::ORB_init(argc, nullptr, "omniORB4", options);
  }
  static void TearDownTestSuite() {
    orb_->destroy();
    CORBA::release(orb_);
  }
  void SetUp() override {
    zelt5_test::BindTestAllocator();
    std::vector<std::string> args{"--values", odsserver::FixtureDir() + "/every_type.values", "--instances",
                                  dir_.file("instances.txt")};
    // Extra arguments go after the fixed ones. A derived fixture's constructor sets them, and it
    // runs before SetUp.
    args.insert(args.end(), extraArgs_.begin(), extraArgs_.end());
    server_ = std::make_unique<odsserver::ServerProcess>(dir_.path(), args);
    ASSERT_TRUE(server_->Ok()) << server_->Output();
    std::istringstream lines(suite_testing::readFile(dir_.file("instances.txt")));
    // Each line holds an instance id and its IOR. The proxies are keyed by id, and exactly the two
    // instances "1" and "2" must appear.
    for (std::string iid, ior; lines >> iid >> ior;) {
      CORBA::Object_var obj = orb_->string_to_object(ior.c_str());
      instances_[iid] = ods::InstanceElement::_narrow(obj);
    }
    ASSERT_EQ(2u, instances_.size());
  }
  // Stop()'s exit status must equal exitCode_: 0 normally, or 3 when the server is told to exit.
  void TearDown() override { EXPECT_EQ(server_->Stop(), exitCode_) << server_->Output(); }
  // Returns, in recorded order, the server's call records that contain the given text.
  std::vector<std::string> Calls(const std::string &what) const {
    std::vector<std::string> out;
    for (const auto &line : server_->RecordLines()) {
      if (line.find(what) != std::string::npos) out.push_back(line);
    }
    return out;
  }

  static CORBA::ORB_ptr orb_;
  std::vector<std::string> extraArgs_;  // set by a derived fixture's constructor
  int exitCode_ = 0;                    // the server's expected exit status
  suite_testing::TempDir dir_;
  std::unique_ptr<odsserver::ServerProcess> server_;
  std::map<std::string, ods::InstanceElement_var> instances_;
  zelt5_test::CapturedLog log_;
};
// The ORB stays nil until the first SetUpTestSuite runs.
CORBA::ORB_ptr ValuesOverTheWire::orb_ = CORBA::ORB::_nil();

struct Row {
  const char *attribute;
  const char *host;      // the host values, written by hand from the fixture
  ods::DataType type;    // the attribute's data type for the way back; DT_UNKNOWN: not written back
  int32_t length;
};

// Every row names an attribute of instance 1. Booleans read as shorts, and complex values read as
// real/imaginary pairs. Each external reference becomes three strings, and enumerations become
// longs. The two DT_DATE rows differ only in the length used on the way back, 17 and 14.
const Row kRows[] = {
    {"s_string", "string['Me\xC3\x9Fwert \xE2\x82\xAC']", ods::DT_STRING, 0},
    {"s_short", "short[-7]", ods::DT_SHORT, 0},
    {"s_long", "long[-123456]", ods::DT_LONG, 0},
    {"s_byte", "byte[200]", ods::DT_BYTE, 0},
    {"s_boolean", "short[1]", ods::DT_BOOLEAN, 0},
    {"s_float", "float[1.5]", ods::DT_FLOAT, 0},
    {"s_double", "double[-2.25]", ods::DT_DOUBLE, 0},
    {"s_longlong", "longlong[-4294967298]", ods::DT_LONGLONG, 0},
    {"s_date", "time[20200229123045123000000]", ods::DT_DATE, 17},
    {"s_date14", "time[19991231235959000000000]", ods::DT_DATE, 14},
    {"s_complex", "float[1.5,-2.5]", ods::DT_UNKNOWN, 0},  // no complex writes
    {"s_dcomplex", "double[0.25,4]", ods::DT_UNKNOWN, 0},
    {"s_extref", "string['doc','text/plain','file:///x']", ods::DT_EXTERNALREFERENCE, 0},
    {"s_enum", "long[3]", ods::DT_UNKNOWN, 0},  // numbers become enumerations only through item names
    {"q_string", "string['a','\xC3\xA4','c']", ods::DS_STRING, 0},
    {"q_short", "short[1,-2,3]", ods::DS_SHORT, 0},
    {"q_long", "long[7,8]", ods::DS_LONG, 0},
    {"q_byte", "byte[0,255]", ods::DS_BYTE, 0},
    {"q_boolean", "short[1,0,1]", ods::DS_BOOLEAN, 0},
    {"q_float", "float[0.5,-1]", ods::DS_FLOAT, 0},
    {"q_double", "double[0,0.5,1,1.5,2,2.5,3,3.5,4,4.5]", ods::DS_DOUBLE, 0},
    {"q_longlong", "longlong[1,-1,9223372036854775807]", ods::DS_LONGLONG, 0},
    {"q_date", "time[20200101120000000000000,19040101000000000000000]", ods::DS_DATE, 14},
    {"q_complex", "float[1,2,3,4,5,6]", ods::DT_UNKNOWN, 0},
    {"q_extref", "string['d0','m0','l0','d1','m1','l1']", ods::DS_EXTERNALREFERENCE, 0},
    {"q_empty", "<none>", ods::DT_UNKNOWN, 0},
};

// Reads every attribute both alone (getValue) and in one batch (getValueSeq). Both forms must give
// the host text of its row. Each writable row is then converted back, written with setValueSeq and
// read again, and the server's display of the value must stay the same.
TEST_F(ValuesOverTheWire, EveryTypeReadsAsWrittenByHandAndWritesBackUnchanged) {
  Zelt5::PluginParameters parameters;
  parameters.serverSupportsUnicode = true;
  // The constructor reserves room, and length() sets how many names are sent.
  ods::NameSequence names(sizeof kRows / sizeof kRows[0]);
  names.length(sizeof kRows / sizeof kRows[0]);
  for (CORBA::ULong i = 0; i < names.length(); ++i) names[i] = kRows[i].attribute;
  ods::NameValueUnitSequence_var all = instances_["1"]->getValueSeq(names);
  // The answer must keep the order of the names, since all[i] is checked against kRows[i].
  ASSERT_EQ(names.length(), all->length());
  for (CORBA::ULong i = 0; i < names.length(); ++i) {
    const Row &row = kRows[i];
    SCOPED_TRACE(row.attribute);
    ods::NameValueUnit_var one = instances_["1"]->getValue(row.attribute);
    // Both pointers feed the same checks, so the single and batch answers are compared with the
    // same expectation.
    const ods::NameValueUnit *both[2] = {&one.in(), &all[i]};
    for (const ods::NameValueUnit *value : both) {
      ToValueContainerDa host;
      bool valid = false;
      ASSERT_TRUE(Zelt5::NameValueUnitToContainer(*value, 0, Zelt5::kAllValues, host, valid, log_.log()));
      EXPECT_TRUE(valid);
      EXPECT_EQ(row.host, HostText(host));
    }
    // DT_UNKNOWN rows are only read, never written back.
    if (row.type == ods::DT_UNKNOWN) continue;
    ToValueContainerDa host;
    bool valid = false;
    ASSERT_TRUE(Zelt5::NameValueUnitToContainer(one.in(), 0, Zelt5::kAllValues, host, valid, log_.log()));
    const ods::ApplAttr attribute = Attribute(row.type, row.length);
    ods::NameValueUnitSequence back(1);
    back.length(1);
    back[0].valName = row.attribute;
    back[0].unit = "";
    // There is no second input, so the row's type and length, carried by attribute, decide the ODS
    // value that is written.
    ASSERT_TRUE(Zelt5::ContainerToTsValue(host, nullptr, &attribute, back[0].value, log_.log(), parameters));
    instances_["1"]->setValueSeq(back);
    ods::NameValueUnit_var after = instances_["1"]->getValue(row.attribute);
    EXPECT_EQ(odsserver::ShowValue(one->value), odsserver::ShowValue(after->value));
  }
  // A window of a sequence and the flag of an invalid value.
  ods::NameValueUnit_var doubles = instances_["1"]->getValue("q_double");
  ToValueContainerDa window;
  bool valid = false;
  // Start 3 and count 4 of q_double take indices 3 to 6 of [0, 0.5, 1, ...], giving 1.5, 2, 2.5
  // and 3.
  ASSERT_TRUE(Zelt5::NameValueUnitToContainer(doubles.in(), 3, 4, window, valid, log_.log()));
  EXPECT_EQ("double[1.5,2,2.5,3]", HostText(window));
  ods::NameValueUnit_var invalid = instances_["1"]->getValue("bad_double");
  // The conversion of bad_double succeeds and still delivers its value, 9.5, but clears valid. The
  // window container is refilled, not appended to.
  ASSERT_TRUE(Zelt5::NameValueUnitToContainer(invalid.in(), 0, Zelt5::kAllValues, window, valid, log_.log()));
  EXPECT_FALSE(valid);
  EXPECT_EQ("double[9.5]", HostText(window));
}

TEST_F(ValuesOverTheWire, BlobsBecomeBase64TextAndAreDestroyedOnce) {
  struct Case {
    const char *attribute;
    std::string content;  // empty: no text at all
    std::string name;
  };
  // Both "emptyblob" and "nothing" expect an empty string, "string['']"; only the blob call
  // records below tell them apart.
  const Case cases[] = {{"doc", "abc", "x.txt"}, {"noname", "hello blob", ""}, {"emptyblob", "", ""}, {"nothing", "", ""}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.attribute);
    ods::NameValueUnit_var value = instances_["1"]->getValue(c.attribute);
    ToValueContainerDa host;
    bool valid = false;
    ASSERT_TRUE(Zelt5::NameValueUnitToContainer(value.in(), 0, Zelt5::kAllValues, host, valid, log_.log()));
    std::string expected;
    if (!c.content.empty()) {
      // coreutils base64 as the independent encoder
      suite_testing::writeFile(dir_.file("content.bin"), c.content);
      // The system base64 tool, run with -w0 so nothing is wrapped, supplies the expected
      // encoding. The name part is left out when the blob has no name.
      auto r = suite_testing::runProgram("/usr/bin/base64", {"base64", "-w0", dir_.file("content.bin")});
      ASSERT_EQ(0, r.exitCode);
      expected = "qor_base64:" + (c.name.empty() ? "" : "__qor_blobname:" + c.name) + "__qor_blobdata:" + r.out;
    }
    EXPECT_EQ("string['" + expected + "']", HostText(host));
  }
  // Blob[1] holds the 3 bytes "abc" and Blob[2] the 10 bytes "hello blob". Each is sized, read in
  // one get from offset 0, asked for its header and destroyed exactly once. The empty Blob[3] is
  // read with get(0, 0) and destroyed without getHeader. The "nothing" attribute makes no blob
  // call at all.
  const auto blobCalls = Calls("Blob[");
  EXPECT_EQ((std::vector<std::string>{"Blob[1]::getLength()", "Blob[1]::get(0, 3)", "Blob[1]::getHeader()",
                                      "Blob[1]::destroy()", "Blob[2]::getLength()", "Blob[2]::get(0, 10)",
                                      "Blob[2]::getHeader()", "Blob[2]::destroy()", "Blob[3]::getLength()",
                                      "Blob[3]::get(0, 0)", "Blob[3]::destroy()"}),
            blobCalls);
}

TEST_F(ValuesOverTheWire, GeneratedLargeSequencesArriveIntact) {
  // Instance 2's "big" holds 10,000,000 doubles, where element i is i*0.5.
  ods::NameValueUnit_var doubles = instances_["2"]->getValue("big");
  ToValueContainerDa host;
  bool valid = false;
  ASSERT_TRUE(Zelt5::NameValueUnitToContainer(doubles.in(), 0, Zelt5::kAllValues, host, valid, log_.log()));
  ASSERT_EQ(10000000, host.Count());
  const auto *values = static_cast<const double *>(host.Data());
  int wrong = 0;
  // Mismatches are counted rather than asserted one by one, so a failure gives one line instead of
  // millions. i*0.5 is exact in a double for every i used here.
  for (int i = 0; i < host.Count(); ++i) wrong += values[i] == i * 0.5 ? 0 : 1;
  EXPECT_EQ(0, wrong);
  // Written back without a copy, read back equal.
  Zelt5::PluginParameters parameters;
  ods::NameValueUnitSequence back(1);
  back.length(1);
  back[0].valName = "big";
  back[0].unit = "";
  // With neither a second input nor an attribute, the container's own double type decides the
  // outgoing value.
  ASSERT_TRUE(Zelt5::ContainerToTsValue(host, nullptr, nullptr, back[0].value, log_.log(), parameters));
  // The outgoing sequence must use the host buffer itself as its storage.
  EXPECT_EQ(static_cast<const void *>(back[0].value.u.doubleSeq().get_buffer()), host.Data());
  instances_["2"]->setValueSeq(back);
  ods::NameValueUnit_var again = instances_["2"]->getValue("big");
  ASSERT_EQ(10000000u, again->value.u.doubleSeq().length());
  // Compares all 80,000,000 bytes read back with the host buffer.
  EXPECT_EQ(0, std::memcmp(again->value.u.doubleSeq().get_buffer(), host.Data(), sizeof(double) * 10000000));

  ods::NameValueUnit_var texts = instances_["2"]->getValue("texts");
  ToValueContainerDa strings;
  ASSERT_TRUE(Zelt5::NameValueUnitToContainer(texts.in(), 0, Zelt5::kAllValues, strings, valid, log_.log()));
  ASSERT_EQ(1000000, strings.Count());
  wrong = 0;
  // Every 997th of the million strings "äö<i>" is checked. The last sample is 999991, so index
  // 999999 is checked on its own below.
  for (int i = 0; i < strings.Count(); i += 997) {
    const std::string digits = std::to_string(i);
    // The digits are ASCII, so widening them one by one to char16_t builds the expected UTF-16
    // text.
    const std::u16string expected = u"\u00E4\u00F6" + std::u16string(digits.begin(), digits.end());
    wrong += strings.GetString(i).Compare(expected.c_str()) == 0 ? 0 : 1;
  }
  EXPECT_EQ(0, wrong);
  EXPECT_EQ(0, strings.GetString(999999).Compare(u"\u00E4\u00F6999999"));
}

// The server ends its process inside a large getValueSeq (ten million
// doubles and a million strings asked for). The ORB's system exception
// reaches the caller through the server-call guard as its status; the host
// buffer that held the previous read is neither replaced nor half filled.
class ValuesServerKilled : public ValuesOverTheWire {
 protected:
  // The constructor runs before SetUp, so the server starts with an order to exit inside instance
  // 2's getValueSeq, and TearDown expects exit status 3.
  ValuesServerKilled() {
    extraArgs_ = {"--fail", "InstanceElement[2]::getValueSeq=exit"};
    exitCode_ = 3;
  }
};

TEST_F(ValuesServerKilled, LargeReadFailsWithSystemExceptionAndLeavesHostBufferAlone) {
  ToValueContainerDa host;
  bool valid = false;
  ods::NameValueUnit_var previous = instances_["1"]->getValue("q_double");
  // The host container first holds q_double. Its text and buffer address are kept to prove later
  // that the failed read did not touch them.
  ASSERT_TRUE(Zelt5::NameValueUnitToContainer(previous.in(), 0, Zelt5::kAllValues, host, valid, log_.log()));
  const std::string before = HostText(host);
  const void *buffer = host.Data();

  ods::NameSequence names(2);
  names.length(2);
  names[0] = "big";
  names[1] = "texts";
  bool filled = false;
  bool systemException = false;
  int status = 0;
  try {
    // The inner handler sees the ORB's exception and passes it to TranslateServerFailure. The
    // outer handler then receives the status as a cErrCodeDa, which must be eInterfaceDataErrorDa.
    try {
      ods::NameValueUnitSequence_var values = instances_["2"]->getValueSeq(names);
      filled = Zelt5::NameValueUnitToContainer(values[0], 0, Zelt5::kAllValues, host, valid, log_.log());
    } catch (const CORBA::SystemException &e) {
      // The call counts as broken off when the ORB reports it as not completed, whether
      // COMPLETED_NO or COMPLETED_MAYBE.
      systemException = e.completed() != CORBA::COMPLETED_YES;
      Zelt5::TranslateServerFailure(log_.log(), __FILE__, __LINE__, DataCache::eInterfaceDataErrorDa);
    }
  } catch (DataCache::cErrCodeDa code) {
    status = int(code);
  }
  EXPECT_FALSE(filled);
  EXPECT_TRUE(systemException);
  EXPECT_EQ(int(DataCache::eInterfaceDataErrorDa), status);
  ASSERT_FALSE(log_.lines.empty());
  // The last log line must name the system exception; on failure the line count is printed.
  EXPECT_NE(std::u16string::npos, log_.Last().find(u"Exception: CORBA::SystemException (")) << log_.lines.size();
  EXPECT_EQ(before, HostText(host));
  EXPECT_EQ(buffer, host.Data());
  // Exactly one exit record must show the server ended inside that call.
  EXPECT_EQ(1u, Calls("exit: inside InstanceElement[2]::getValueSeq").size());
}

// The largest single allocation made while a probe is alive. The sanitizer
// runtime reports every allocation; without one nothing is seen (Known false).
std::atomic<bool> g_probing{false};
// Both probe globals are shared, so all probes alive at one time see the same largest size.
std::atomic<size_t> g_largest{0};

class LargestAllocation {
 public:
  // The hooks are installed once per process through the function-local static. known_ reflects
  // the installer's result, and without the sanitizer it stays false.
  LargestAllocation() {
#ifdef ZELT5_ALLOCATION_HOOKS
    // The hooks stay for the process (there is no way to remove them); they
    // count only while a probe is alive.
    static const int installed = __sanitizer_install_malloc_and_free_hooks(
        [](const volatile void *, size_t size) {
          // Allocations made while no probe is alive are ignored.
          if (!g_probing.load()) return;
          size_t seen = g_largest.load();
          // Raises g_largest to size when size is larger. On a failed exchange, seen is reloaded,
          // and the loop ends once size is no longer larger than the stored value.
          while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {
          }
        },
        [](const volatile void *) {});
    known_ = installed != 0;
#endif
    // The stored maximum is reset before counting starts, so allocations from before the probe do
    // not count.
    g_largest = 0;
    g_probing = true;
  }
  // Stops counting; Largest() must be read before the probe is destroyed, as the test does.
  ~LargestAllocation() { g_probing = false; }
  bool Known() const { return known_; }
  size_t Largest() const { return g_largest.load(); }

 private:
  bool known_ = false;
};

// A server answer that announces far more elements than it holds: the ORB
// refuses it while decoding, before a buffer of the announced size exists.
class ValuesFromAnOddPeer : public ::testing::Test {
 protected:
  // The ORB options are the same as in ValuesOverTheWire: a 250 MiB message limit and UTF-8 texts.
  static void SetUpTestSuite() {
    // The plug-in's own ORB settings: the 250 MB message limit, UTF-8 texts.
    const char *options[][2] = {{"giopMaxMsgSize", "262144000"}, {"nativeCharCodeSet", "UTF-8"}, {nullptr, nullptr}};
    int argc = 0;
    orb_ = CORBA::ORB_init(argc, nullptr, "omniORB4", options);
  }
  static void TearDownTestSuite() {
    orb_->destroy();
    CORBA::release(orb_);
  }
  static CORBA::ORB_ptr orb_;
  suite_testing::TempDir dir_;
};
CORBA::ORB_ptr ValuesFromAnOddPeer::orb_ = CORBA::ORB::_nil();

// The little-endian body of a NameValueUnit answer: the name "x", then a
// value of `dataType` whose sequence announces `count` elements, then the
// few bytes given.
std::string AnnouncingBody(ods::DataType dataType, uint32_t count, const std::string &data) {
  // The string length 2 counts "x" and its NUL, and two padding bytes align the next number. Next
  // come the value's type as the union discriminator and the announced count, then the data. With
  // 8 data bytes the body is 24 bytes long.
  auto ulong = [](uint32_t v) { return std::string(reinterpret_cast<const char *>(&v), 4); };
  return ulong(2) + std::string("x\0\0\0", 4) + ulong(uint32_t(dataType)) + ulong(count) + data;
}

TEST_F(ValuesFromAnOddPeer, AnnouncedHugeSequenceEndsInMarshalWithoutLargeAllocation) {
  struct Case {
    const char *what;
    ods::DataType type;
    uint32_t count;
  };
  // A byte size that is a multiple of 4 GiB is 0 in 32 bits, the ORB's own
  // arithmetic; the sequence bounds refuse those counts before it.
  const Case cases[] = {
      {"2^28 shorts", ods::DS_SHORT, 0x10000000u},
      {"2^31 shorts", ods::DS_SHORT, 0x80000000u},
      {"2^30 longs", ods::DS_LONG, 0x40000000u},
      {"2^31-1 longs", ods::DS_LONG, 0x7FFFFFFFu},
      {"2^30 floats", ods::DS_FLOAT, 0x40000000u},
      {"2^27 doubles", ods::DS_DOUBLE, 0x08000000u},
      {"2^29 doubles", ods::DS_DOUBLE, 0x20000000u},
      {"2^29 long longs", ods::DS_LONGLONG, 0x20000000u},
      {"2^32-1 bytes", ods::DS_BYTE, 0xFFFFFFFFu},
      {"2^31 booleans", ods::DS_BOOLEAN, 0x80000000u},
  };
  // The counts test both limits. 2^28 shorts (512 MiB) pass the 32-bit size arithmetic but exceed
  // the 250 MiB message limit. 2^29 doubles, 2^30 longs or 2^31 shorts each come to 4 GiB, which
  // is 0 in 32 bits. Each case must still end in MARSHAL without a large buffer.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    suite_testing::TempDir peerDir;
    // The peer sends only eight bytes of 0x01, far fewer than any announced count needs.
    suite_testing::OddGiopPeer peer(peerDir.path(), AnnouncingBody(c.type, c.count, std::string(8, '\1')));
    CORBA::Object_var object =
        orb_->string_to_object(("corbaloc:iiop:1.2@127.0.0.1:" + std::to_string(peer.port()) + "/values").c_str());
    // The unchecked narrow sends no type query, so getValue is the only request the peer records.
    ods::InstanceElement_var element = ods::InstanceElement::_unchecked_narrow(object);
    // The probe starts after the peer and the proxy exist, so only allocations made during the
    // call are measured.
    LargestAllocation probe;
    bool marshal = false;
    try {
      ods::NameValueUnit_var value = element->getValue("x");
    } catch (const CORBA::MARSHAL &) {
      marshal = true;
    } catch (const CORBA::SystemException &e) {
      ADD_FAILURE() << "system exception " << e._name();
    }
    EXPECT_TRUE(marshal);
    if (probe.Known()) {
      // The largest allocation must stay under 1 MiB; the smallest case, 2^27 doubles, would need
      // 1 GiB.
      EXPECT_LT(probe.Largest(), size_t(1) << 20);
    }
    EXPECT_EQ("getValue\n", peer.requestLog());
  }
}

}  // namespace
