// plugins/Zelt5/plugin/support/Zelt5Trace.cpp - trace forms and the status-code names.
#include "plugins/Zelt5/plugin/support/Zelt5Trace.h"

#include <charconv>
#include <cmath>
#include <iterator>

#include "qor/kelp/StringBase.h"

namespace Zelt5 {
namespace {

// Each table is indexed by the enumeration code, and each entry already holds its JSON double
// quotes, so it is appended as it stands; code 2 of kRelationships writes "INFO_TO".
const char16_t *const kRelationships[] = {u"\"FATHER\"",    u"\"CHILD\"",     u"\"INFO_TO\"",
                                          u"\"INFO_FROM\"", u"\"INFO_REL\"",  u"\"SUPERTYPE\"",
                                          u"\"SUBTYPE\"",   u"\"ALL_REL\""};
const char16_t *const kRelationTypes[] = {u"\"FATHER_CHILD\"", u"\"INFO\"", u"\"INHERITANCE\""};
const char16_t *const kAggrFuncs[] = {u"\"NONE\"", u"\"COUNT\"",  u"\"DCOUNT\"", u"\"MIN\"",     u"\"MAX\"",
                                      u"\"AVG\"",  u"\"STDDEV\"", u"\"SUM\"",    u"\"DISTINCT\""};
const char16_t *const kSelOpcodes[] = {
    u"\"EQ\"",       u"\"NEQ\"",         u"\"LT\"",       u"\"GT\"",        u"\"LTE\"",        u"\"GTE\"",
    u"\"INSET\"",    u"\"NOTINSET\"",    u"\"LIKE\"",     u"\"CI_EQ\"",     u"\"CI_NEQ\"",     u"\"CI_LT\"",
    u"\"CI_GT\"",    u"\"CI_LTE\"",      u"\"CI_GTE\"",   u"\"CI_INSET\"",  u"\"CI_NOTINSET\"", u"\"CI_LIKE\"",
    u"\"IS_NULL\"",  u"\"IS_NOT_NULL\"", u"\"NOTLIKE\"",  u"\"CI_NOTLIKE\""};
const char16_t *const kSelOperators[] = {u"\"AND\"", u"\"OR\"", u"\"NOT\"", u"\"OPEN\"", u"\"CLOSE\""};

template <size_t N>
const char16_t *Named(const char16_t *const (&table)[N], int32_t value) {
  // A negative value, or one at or past the table size, has no name; with the eight relationships,
  // code 8 gets null.
  return value >= 0 && size_t(value) < N ? table[value] : nullptr;
}

// The name from the table, else the bare number.
template <size_t N>
ILogLine &NamedOrNumber(ILogLine &line, const char16_t *const (&table)[N], int32_t value) {
  // The named form is the quoted table entry; any other value is written as a plain decimal, so -1
  // shows as -1.
  if (const char16_t *name = Named(table, value)) return line << name;
  int number = value;
  return line << number;
}

// The name from the table, else "{\"<wrapper>\":<n>}".
template <size_t N>
ILogLine &NamedOrWrapped(ILogLine &line, const char16_t *const (&table)[N], const char16_t *wrapper, int32_t value) {
  if (const char16_t *name = Named(table, value)) return line << name;
  int number = value;
  // TraceAggrFunc with code 9, one past "DISTINCT", writes {"AggrFunc":9}.
  return line << u"{\"" << wrapper << u"\":" << number << u"}";
}

}  // namespace


// Delegates to StatusCodeText, so both give the same name for a code.
const char16_t *ErrCodeDaName(DataCache::cErrCodeDa code) { return StatusCodeText(code); }

ILogLine &TraceEntity(ILogLine &line, DataCache::IEntityDa &entity) {
  line << u"Ent('" << entity.Name().CStr() << u"',B: '";
  // Without a supertype nothing goes between the quotes: "Ent('Meas',B: '')".
  if (DataCache::IEntityDa *super = entity.GetSupertype()) line << super->Name().CStr();
  return line << u"')";
}

ILogLine &TraceAttribute(ILogLine &line, DataCache::IAttributeDa &attribute) {
  line << u"Attr(";
  // Without an owner entity the form starts "Attr(." followed by the attribute name.
  if (DataCache::IEntityDa *owner = attribute.GetOwnerEntity()) line << owner->Name().CStr();
  return line << u"." << attribute.Name().CStr() << u"[B:'" << attribute.GetBaseName().CStr() << u"'])";
}

ILogLine &TraceAttributeOrNull(ILogLine &line, DataCache::IAttributeDa *attribute) {
  // A null attribute writes NULL; the attribute overload of TraceOrNull lands here too.
  return attribute ? TraceAttribute(line, *attribute) : line << u"NULL";
}

ILogLine &TraceOrNull(ILogLine &line, DataCache::IAttributeDa *attribute) {
  return TraceAttributeOrNull(line, attribute);
}

ILogLine &TraceOrNull(ILogLine &line, DataCache::IEntityDa *entity) {
  return entity ? TraceEntity(line, *entity) : line << u"NULL";
}

ILogLine &TraceEnumeration(ILogLine &line, DataCache::IEnumerationDa &enumeration) {
  return line << u"Enum(" << enumeration.GetName().CStr() << u")";
}

ILogLine &TraceInstance(ILogLine &line, DataCache::IPluginInstanceDa &instance) {
  line << u"I:";
  TraceOrNull(line, instance.GetEntity());
  unsigned long long id = instance.GetId();
  return line << u"(" << id << u")";
}

ILogLine &TracePluginInstance(ILogLine &line, DataCache::IPluginInstanceDa &instance, int64_t serverId) {
  // serverId is widened to long long for the line, so the full signed 64-bit value appears.
  long long id = serverId;
  return line << u"I(" << instance.ForwardToEntity().CStr() << u":" << id << u")";
}

ILogLine &TraceStatus(ILogLine &line, DataCache::cErrCodeDa code) {
  int value = int(code);
  // The numeric code comes first, then its name, so the value shows even for a code written as
  // "eUnknownDa".
  return line << u"Status(" << value << u"=" << ErrCodeDaName(code) << u")";
}

ILogLine &TraceStatus(ILogLine &line, const DataCache::ToIntMsgDa &status) {
  int value = int(status.GetCode());
  return line << u"Status(" << value << u"=" << ErrCodeDaName(status.GetCode()) << u", '"
              << status.GetMessage().CStr() << u"')";
}

ILogLine &TraceDataType(ILogLine &line, int32_t dataType) {
  // Unlike the tables above, the name from DataTypeText gets its double quotes here; a null name
  // means an unnamed code, written as a bare number.
  if (const char16_t *name = DataTypeText(dataType)) return line << u"\"" << name << u"\"";
  int number = dataType;
  return line << number;
}

ILogLine &TraceRelationship(ILogLine &line, int32_t relationship) {
  return NamedOrWrapped(line, kRelationships, u"Relationship", relationship);
}

ILogLine &TraceRelationType(ILogLine &line, int32_t relationType) {
  return NamedOrNumber(line, kRelationTypes, relationType);
}

ILogLine &TraceAggrFunc(ILogLine &line, int32_t function) {
  return NamedOrWrapped(line, kAggrFuncs, u"AggrFunc", function);
}

ILogLine &TraceSelOpcode(ILogLine &line, int32_t opcode) { return NamedOrNumber(line, kSelOpcodes, opcode); }

ILogLine &TraceSelOperator(ILogLine &line, int32_t op) { return NamedOrNumber(line, kSelOperators, op); }

ILogLine &TraceOptionalString(ILogLine &line, const char *utf8) {
  if (!utf8) return line << u"NULL";
  return line << u"\"" << utf8 << u"\"";
}

ILogLine &TraceElemId(ILogLine &line, uint64_t aid, uint64_t iid) {
  unsigned long long a = aid, i = iid;
  return line << u"\"ElemId\":{\"aid\":" << a << u",\"iid\":" << i << u"}";
}

ILogLine &TraceAoException(ILogLine &line, int32_t errorCode, const char *name, const char *reason) {
  int code = errorCode;
  // A null name or reason becomes an empty text, so the form keeps all its keys, with nothing
  // after that colon.
  return line << u"\"AoException\":{\"errorCode\":" << code << u",\"name\":" << (name ? name : "")
              << u",\"reason\":" << (reason ? reason : "") << u"}";
}

ILogLine &TraceAIDName(ILogLine &line, uint64_t aid, const char *aaName) {
  unsigned long long a = aid;
  // aaName goes through the optional-string form, so a null name writes NULL without quotes.
  line << u"\"AIDName\":{\"aid\":" << a << u",\"aaName\":";
  return TraceOptionalString(line, aaName) << u"}";
}

// Precision 20 in general format, as %.20g: 0.1 becomes "0.10000000000000000555", the first twenty
// significant digits of its binary value, with trailing zeros dropped.
std::u16string FormatDouble20(double value) {
  char buffer[64];
  // to_chars formats as printf does in the "C" locale, whatever the process locale.
  std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 20);
  // to_chars writes no terminating NUL, so the text is taken from the buffer start up to r.ptr.
  std::u16string text(buffer, r.ptr);
  for (char16_t &c : text) {
    if (c == u',') c = u'.';
  }
  return text;
}

ILogLine &TraceFloatingValue(ILogLine &line, const char16_t *key, double value) {
  // NaN and the infinities are checked before formatting and are written without the key or
  // quotes.
  if (std::isnan(value)) return line << u"NaN";
  if (std::isinf(value)) return line << (value < 0 ? u"-INF" : u"INF");
  return line << u"\"" << key << u"\":" << FormatDouble20(value).c_str();
}

ILogOut &TraceAttributeOrNull(ILogOut &out, DataCache::IAttributeDa *attribute) {
  // Line() gives null when the holder holds no line; then nothing is written, and the holder is
  // still returned for chaining.
  if (ILogLine *line = out.Line()) TraceAttributeOrNull(*line, attribute);
  return out;
}

// Takes a temporary holder, such as the one a log call returns; inside, the named reference is an
// lvalue and so picks the overload above.
ILogOut &TraceAttributeOrNull(ILogOut &&out, DataCache::IAttributeDa *attribute) {
  return TraceAttributeOrNull(out, attribute);
}

ILogOut &TraceOrNull(ILogOut &out, DataCache::IEntityDa *entity) {
  if (ILogLine *line = out.Line()) TraceOrNull(*line, entity);
  return out;
}

ILogOut &TraceStatus(ILogOut &out, DataCache::cErrCodeDa code) {
  if (ILogLine *line = out.Line()) TraceStatus(*line, code);
  return out;
}

ILogOut &TraceStatus(ILogOut &out, const DataCache::ToIntMsgDa &status) {
  if (ILogLine *line = out.Line()) TraceStatus(*line, status);
  return out;
}

}  // namespace Zelt5
