/*
 * Drives each Zelt5 trace function for server values into a log whose lines reach an in-memory
 * sink, then compares the tail of the last captured line with the expected JSON-like text. One
 * table holds each case as a writer lambda and its expected suffix. The cases cover combined
 * 64-bit ids, exceptions, enum names, and the out-of-range fallbacks. Some functions fall back to
 * a bare number and others to a {"Name":n} object. Union branches cover INF, NaN and a branch with
 * no trace form.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/support/Zelt5Trace.h"
#include "qor/log/LogImp.h"

namespace ods = org::asam::ods;

namespace {

// Sink that records every line the log passes to its additional output, so the test can read back
// what a trace call wrote.
struct Lines : qor::util::file::log::IAdditionalOutput {
  virtual ~Lines() = default;
  void Write(const unsigned &, const int &, const char16_t *text) override { seen.emplace_back(text); }
  std::vector<std::u16string> seen;
};

// Keeps ASCII units and turns every other unit into '?', which is why the string case expects
// "Me?".
std::string OdsTraceN(const std::u16string &s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

TEST(OdsTrace, FormsOfServerValues) {
  Lines lines;
  unsigned mask = 0x1;
  qor::util::file::log::ILogImp log(nullptr, u"", mask, &lines);
  // The sink `lines` is given to the constructor and this output selection is set; the loop's
  // non-empty assertion depends on lines reaching the sink.
  log.SetOutputs(0x8);
  ods::ElemId id;
  id.aid.high = 1;
  // High 1 and low -1 read as unsigned give 1·2^32 + 4294967295 = 8589934591, the aid the ElemId
  // case expects.
  id.aid.low = -1;
  id.iid.high = 0;
  id.iid.low = 7;
  ods::AoException e(ods::AO_NOT_FOUND, ods::ERROR, 0, "not \"there\"");
  ods::TS_Union s, f, inf, l, b, unknown, d;
  s.stringVal("Me\xC3\x9F");
  f.floatVal(0.5f);
  inf.doubleVal(std::numeric_limits<double>::infinity());
  ods::T_LONGLONG big;
  big.high = -1;
  // High -1 and low 0xFFFFFFFE form the signed 64-bit value -2, the longlongVal the expected text
  // shows.
  big.low = -2;
  l.longlongVal(big);
  b.booleanVal(true);
  d.doubleVal(std::numeric_limits<double>::quiet_NaN());
  struct Case {
    std::function<void(qor::util::file::log::ILogLine &)> write;
    const char *expected;
  };
  const Case cases[] = {
      {[&](auto &x) { Zelt5::TraceElemId(x, id); }, "\"ElemId\":{\"aid\":8589934591,\"iid\":7}"},
      {[&](auto &x) { Zelt5::TraceAoException(x, e); },
       "\"AoException\":{\"errorCode\":42,\"name\":AoException,\"reason\":not \"there\"}"},
      {[&](auto &x) { Zelt5::TraceDataType(x, 31); }, "\"DS_ENUM\""},
      {[&](auto &x) { Zelt5::TraceDataType(x, 32); }, "32"},
      {[&](auto &x) { Zelt5::TraceRelationship(x, 9); }, "{\"Relationship\":9}"},
      {[&](auto &x) { Zelt5::TraceRelationType(x, 2); }, "\"INHERITANCE\""},
      {[&](auto &x) { Zelt5::TraceAggrFunc(x, 9); }, "{\"AggrFunc\":9}"},
      {[&](auto &x) { Zelt5::TraceSelOpcode(x, 22); }, "22"},
      {[&](auto &x) { Zelt5::TraceSelOperator(x, 4); }, "\"CLOSE\""},
      {[&](auto &x) { Zelt5::TraceOptionalString(x, nullptr); }, "NULL"},
      {[&](auto &x) { Zelt5::TraceOptionalString(x, ""); }, "\"\""},
      {[&](auto &x) { Zelt5::TraceTsUnion(x, s); }, "\"TS_Union\":{\"_d\":\"DT_STRING\",\"stringVal\":\"Me?\"}"},
      {[&](auto &x) { Zelt5::TraceTsUnion(x, f); }, "\"TS_Union\":{\"_d\":\"DT_FLOAT\",\"floatVal\":0.5}"},
      {[&](auto &x) { Zelt5::TraceTsUnion(x, inf); }, "\"TS_Union\":{\"_d\":\"DT_DOUBLE\",INF}"},
      {[&](auto &x) { Zelt5::TraceTsUnion(x, d); }, "\"TS_Union\":{\"_d\":\"DT_DOUBLE\",NaN}"},
      {[&](auto &x) { Zelt5::TraceTsUnion(x, l); }, "\"TS_Union\":{\"_d\":\"DT_LONGLONG\",\"longlongVal\":-2}"},
      {[&](auto &x) { Zelt5::TraceTsUnion(x, b); }, "\"TS_Union\":{\"_d\":\"DT_BOOLEAN\",\"DT_UNKNOWN\":\"no log defined\"}"},
      {[&](auto &x) { Zelt5::TraceTsUnion(x, unknown); }, "\"TS_Union\":{\"_d\":\"DT_UNKNOWN\",\"DT_UNKNOWN\":\"DT_UNKNOWN\"}"},
  };
  // Each case gets a new info line; only the end of the last received line is compared, so any
  // prefix the log adds before the traced value is ignored.
  for (const Case &c : cases) {
    c.write(*log.Info(nullptr, 0, 0u).Line());
    ASSERT_FALSE(lines.seen.empty());
    std::string text = OdsTraceN(lines.seen.back());
    EXPECT_EQ(text.substr(text.size() - std::string(c.expected).size()), c.expected) << text;
  }
}

}  // namespace
