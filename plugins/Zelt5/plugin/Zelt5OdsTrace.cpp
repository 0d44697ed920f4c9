/*
 * Renders ASAM ODS values into log lines in a JSON-like form; each function appends to the given
 * line and returns that same line, so calls can be chained. Enumeration values are looked up by
 * their number in fixed name tables, and numbers outside a table fall back either to the bare
 * number or to a small object that names the enumeration. The 64-bit ODS integers arrive as signed
 * 32-bit halves and are rebuilt before printing. Reals are printed at full precision with a
 * decimal point whatever the locale.
 */
#include "plugins/Zelt5/plugin/Zelt5OdsTrace.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "plugins/Zelt5/idl/ods.hh"

namespace ods = org::asam::ods;

namespace Zelt5 {
namespace {

// The index is range-checked before the table is read, so a caller only has to pass the table's
// true length; a value outside the table is written as a bare number. For example, 3 with
// kRelationTypes and count 3 gives 3, not a name.
ILogLine &Named(ILogLine &line, int32_t value, const char *const *names, int32_t count) {
  if (value >= 0 && value < count) return line << u"\"" << names[value] << u"\"";
  return line << value;
}

// Each half goes through uint32_t before widening, which stops a negative half from
// sign-extending: high 1 and low -1 give 0x1FFFFFFFF (8589934591), not -1.
uint64_t Unsigned(const ods::T_LONGLONG &v) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(v.high)) << 32) | static_cast<uint32_t>(v.low);
}

// Reinterprets the same 64 bits as signed, so high -1 and low -1 give -1.
int64_t Signed(const ods::T_LONGLONG &v) { return static_cast<int64_t>(Unsigned(v)); }

// "%.20g" with a decimal point whatever the locale; NaN and infinities as words.
ILogLine &Real(ILogLine &line, const char16_t *key, double value) {
  if (std::isnan(value)) return line << u"NaN";
  if (std::isinf(value)) return line << (value < 0 ? u"-INF" : u"INF");
  char buffer[48];
  // 20 significant digits cover any double. The comma pass handles C locales whose decimal
  // separator is ','.
  std::snprintf(buffer, sizeof buffer, "%.20g", value);
  for (char *p = buffer; *p; ++p)
    if (*p == ',') *p = '.';
  return line << key << buffer;
}

// Each table is indexed by the enumeration number, and its length must match the count passed to
// Named: 32 data types, 8 relationships, 3 relation types, 9 aggregate functions, 22 opcodes and 5
// operators.
const char *const kDataTypes[] = {
    "DT_UNKNOWN", "DT_STRING", "DT_SHORT", "DT_FLOAT", "DT_BOOLEAN", "DT_BYTE", "DT_LONG", "DT_DOUBLE",
    "DT_LONGLONG", "DT_ID", "DT_DATE", "DT_BYTESTR", "DT_BLOB", "DT_COMPLEX", "DT_DCOMPLEX", "DS_STRING",
    "DS_SHORT", "DS_FLOAT", "DS_BOOLEAN", "DS_BYTE", "DS_LONG", "DS_DOUBLE", "DS_LONGLONG", "DS_COMPLEX",
    "DS_DCOMPLEX", "DS_ID", "DS_DATE", "DS_BYTESTR", "DT_EXTERNALREFERENCE", "DS_EXTERNALREFERENCE", "DT_ENUM",
    "DS_ENUM"};
const char *const kRelationships[] = {"FATHER",   "CHILD",     "INFO_TO", "INFO_FROM",
                                      "INFO_REL", "SUPERTYPE", "SUBTYPE", "ALL_REL"};
const char *const kRelationTypes[] = {"FATHER_CHILD", "INFO", "INHERITANCE"};
const char *const kAggrFuncs[] = {"NONE", "COUNT", "DCOUNT", "MIN", "MAX", "AVG", "STDDEV", "SUM", "DISTINCT"};
const char *const kSelOpcodes[] = {"EQ",    "NEQ",      "LT",        "GT",          "LTE",     "GTE",
                                   "INSET", "NOTINSET", "LIKE",      "CI_EQ",       "CI_NEQ",  "CI_LT",
                                   "CI_GT", "CI_LTE",   "CI_GTE",    "CI_INSET",    "CI_NOTINSET", "CI_LIKE",
                                   "IS_NULL", "IS_NOT_NULL", "NOTLIKE", "CI_NOTLIKE"};
const char *const kSelOperators[] = {"AND", "OR", "NOT", "OPEN", "CLOSE"};

}  // namespace

ILogLine &TraceElemId(ILogLine &line, const ods::ElemId &id) {
  return line << u"\"ElemId\":{\"aid\":" << static_cast<unsigned long long>(Unsigned(id.aid)) << u",\"iid\":"
              << static_cast<unsigned long long>(Unsigned(id.iid)) << u"}";
}

ILogLine &TraceAoException(ILogLine &line, const ods::AoException &e) {
  return line << u"\"AoException\":{\"errorCode\":" << static_cast<int>(e.errCode) << u",\"name\":" << e._name()
              << u",\"reason\":" << e.reason.in() << u"}";
}

ILogLine &TraceDataType(ILogLine &line, int32_t type) { return Named(line, type, kDataTypes, 32); }

ILogLine &TraceRelationship(ILogLine &line, int32_t relationship) {
  // Unlike the bare-number fallback, an out-of-range relationship is wrapped in an object that
  // names the enumeration.
  if (relationship >= 0 && relationship < 8) return Named(line, relationship, kRelationships, 8);
  return line << u"{\"Relationship\":" << relationship << u"}";
}

ILogLine &TraceRelationType(ILogLine &line, int32_t type) { return Named(line, type, kRelationTypes, 3); }

ILogLine &TraceAggrFunc(ILogLine &line, int32_t function) {
  if (function >= 0 && function < 9) return Named(line, function, kAggrFuncs, 9);
  return line << u"{\"AggrFunc\":" << function << u"}";
}

ILogLine &TraceSelOpcode(ILogLine &line, int32_t opcode) { return Named(line, opcode, kSelOpcodes, 22); }

ILogLine &TraceSelOperator(ILogLine &line, int32_t op) { return Named(line, op, kSelOperators, 5); }

ILogLine &TraceOptionalString(ILogLine &line, const char *text) {
  if (!text) return line << u"NULL";
  return line << u"\"" << text << u"\"";
}

ILogLine &TraceTsUnion(ILogLine &line, const ods::TS_Union &value) {
  // The discriminator is written first through the data type names. Only the scalar cases below
  // print a value, and every other type, such as DT_BOOLEAN or any sequence, gets the "no log
  // defined" placeholder.
  const auto d = value._d();
  line << u"\"TS_Union\":{\"_d\":";
  TraceDataType(line, static_cast<int32_t>(d)) << u",";
  switch (d) {
    case ods::DT_STRING: line << u"\"stringVal\":\"" << value.stringVal() << u"\""; break;
    case ods::DT_DATE: line << u"\"dateVal\":\"" << value.dateVal() << u"\""; break;
    case ods::DT_BYTE: line << u"\"byteVal\":" << static_cast<unsigned>(value.byteVal()); break;
    case ods::DT_SHORT: line << u"\"shortVal\":" << static_cast<int>(value.shortVal()); break;
    case ods::DT_LONG: line << u"\"longVal\":" << static_cast<int>(value.longVal()); break;
    case ods::DT_LONGLONG: line << u"\"longlongVal\":" << static_cast<long long>(Signed(value.longlongVal())); break;
    // The float is widened to double and printed with 20 digits, so its binary value shows in
    // full: 0.1f appears as 0.10000000149011611938.
    case ods::DT_FLOAT: Real(line, u"\"floatVal\":", value.floatVal()); break;
    case ods::DT_DOUBLE: Real(line, u"\"doubleVal\":", value.doubleVal()); break;
    case ods::DT_UNKNOWN: line << u"\"DT_UNKNOWN\":\"DT_UNKNOWN\""; break;
    default: line << u"\"DT_UNKNOWN\":\"no log defined\""; break;
  }
  return line << u"}";
}

}  // namespace Zelt5
