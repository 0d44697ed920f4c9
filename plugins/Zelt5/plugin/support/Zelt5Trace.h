// plugins/Zelt5/plugin/support/Zelt5Trace.h - trace forms of host objects and statuses in log lines.
//
// Each writer appends one fixed form to a log line and answers the line, so
// writers and plain text chain. Host text is appended unchanged (no quoting
// or escaping). The ILogOut forms do nothing when the holder holds no line.
//
//   Zelt5::TraceAttributeOrNull(log.Info("Zelt5Data", 210, 2u) << u"Get ", attribute) << u" done";
//   // "... Get Attr(AoTest.name[B:'name']) done"
#pragma once

#include <cstdint>
#include <string>

#include "plugins/Zelt5/plugin/sdk/ModelDa.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"
#include "plugins/Zelt5/plugin/support/Zelt5Util.h"
#include "qor/log/Log.h"

namespace Zelt5 {

using qor::util::file::log::ILogLine;
using qor::util::file::log::ILogOut;

// The name of a host status code; "eUnknownDa" for codes without one
// (the table of Zelt5::StatusCodeText).
const char16_t *ErrCodeDaName(DataCache::cErrCodeDa code);

// "Ent('<name>',B: '<supertype name>')"
ILogLine &TraceEntity(ILogLine &line, DataCache::IEntityDa &entity);
// "Attr(<owner>.<name>[B:'<base name>'])"
ILogLine &TraceAttribute(ILogLine &line, DataCache::IAttributeDa &attribute);
// The attribute or entity form, or "NULL".
ILogLine &TraceAttributeOrNull(ILogLine &line, DataCache::IAttributeDa *attribute);
ILogLine &TraceOrNull(ILogLine &line, DataCache::IAttributeDa *attribute);
ILogLine &TraceOrNull(ILogLine &line, DataCache::IEntityDa *entity);
// "Enum(<name>)"
ILogLine &TraceEnumeration(ILogLine &line, DataCache::IEnumerationDa &enumeration);
// "I:" + entity form (or "NULL") + "(" + id + ")"
ILogLine &TraceInstance(ILogLine &line, DataCache::IPluginInstanceDa &instance);
// "I(" + the entity name the instance forwards to + ":" + server id ("%I64i") + ")"
ILogLine &TracePluginInstance(ILogLine &line, DataCache::IPluginInstanceDa &instance, int64_t serverId);
// "Status(<code>=<name>)" and "Status(<code>=<name>, '<message>')"
ILogLine &TraceStatus(ILogLine &line, DataCache::cErrCodeDa code);
ILogLine &TraceStatus(ILogLine &line, const DataCache::ToIntMsgDa &status);

// Server forms. ODS enumerations pass as their codes; a code outside the
// named range is written as the form says (bare number or a wrapper).
// "\"DT_UNKNOWN\"" .. "\"DS_ENUM\"", any other value a bare number.
ILogLine &TraceDataType(ILogLine &line, int32_t dataType);
// "\"FATHER\"" .. "\"ALL_REL\"", any other value "{\"Relationship\":<n>}".
ILogLine &TraceRelationship(ILogLine &line, int32_t relationship);
// "\"FATHER_CHILD\"", "\"INFO\"", "\"INHERITANCE\"", any other value a bare number.
ILogLine &TraceRelationType(ILogLine &line, int32_t relationType);
// "\"NONE\"" .. "\"DISTINCT\"", any other value "{\"AggrFunc\":<n>}".
ILogLine &TraceAggrFunc(ILogLine &line, int32_t function);
// "\"EQ\"" .. "\"CI_NOTLIKE\"", any other value a bare number.
ILogLine &TraceSelOpcode(ILogLine &line, int32_t opcode);
// "\"AND\"" .. "\"CLOSE\"", any other value a bare number.
ILogLine &TraceSelOperator(ILogLine &line, int32_t op);
// "NULL" for a null text, else the UTF-8 text between double quotes.
ILogLine &TraceOptionalString(ILogLine &line, const char *utf8);
// "\"ElemId\":{\"aid\":<aid>,\"iid\":<iid>}"
ILogLine &TraceElemId(ILogLine &line, uint64_t aid, uint64_t iid);
// "\"AoException\":{\"errorCode\":<code>,\"name\":<name>,\"reason\":<reason>}",
// name and reason unquoted UTF-8; null texts write nothing.
ILogLine &TraceAoException(ILogLine &line, int32_t errorCode, const char *name, const char *reason);
// "\"AIDName\":{\"aid\":<aid>,\"aaName\":<optional string>}"
ILogLine &TraceAIDName(ILogLine &line, uint64_t aid, const char *aaName);
// A float or double value of the TS_Union form: key + ":" + "%.20g" in the
// "C" locale, or only "NaN", "-INF" or "INF".
ILogLine &TraceFloatingValue(ILogLine &line, const char16_t *key, double value);
// "%.20g" of the value in the "C" locale (no locale's decimal comma).
std::u16string FormatDouble20(double value);

// The forms of the server's structures, for any type with the members of
// the ODS IDL (ElemId, AoException, AIDName, JoinDef, the selection and
// query structures, TS_Union).
template <class ElemId>
ILogLine &TraceElemId(ILogLine &line, const ElemId &id) {
  return TraceElemId(line, LongLongValue(id.aid), LongLongValue(id.iid));
}

template <class AoException>
ILogLine &TraceAoException(ILogLine &line, const AoException &e) {
  return TraceAoException(line, int32_t(e.errCode), e._name(), e.reason.in());
}

template <class AIDName>
ILogLine &TraceAIDName(ILogLine &line, const AIDName &name) {
  return TraceAIDName(line, LongLongValue(name.aid), name.aaName.in());
}

template <class JoinDef>
ILogLine &TraceJoinDef(ILogLine &line, const JoinDef &join) {
  unsigned long long from = LongLongValue(join.fromAID), to = LongLongValue(join.toAID);
  line << u"\"JoinDef\":{\"fromAID\":" << from << u",\"toAID\":" << to << u",\"refName\":";
  return TraceOptionalString(line, join.refName.in()) << u"}";
}

namespace trace_internal {
template <class Sequence, class Writer>
ILogLine &TraceSequence(ILogLine &line, const char16_t *open, const Sequence &items, Writer write) {
  line << open;
  for (decltype(items.length()) i = 0; i < items.length(); ++i) {
    if (i) line << u",";
    write(line, items[i]);
  }
  return line << u"}";
}
}  // namespace trace_internal

template <class Sequence>
ILogLine &TraceAIDNameSequence(ILogLine &line, const Sequence &names) {
  return trace_internal::TraceSequence(line, u"\"AIDNameSequence\":{", names,
                                       [](ILogLine &l, const auto &n) { TraceAIDName(l, n); });
}

template <class Sequence>
ILogLine &TraceJoinDefSequence(ILogLine &line, const Sequence &joins) {
  return trace_internal::TraceSequence(line, u"\"JoinDefSequence\":{", joins,
                                       [](ILogLine &l, const auto &j) { TraceJoinDef(l, j); });
}

template <class Sequence>
ILogLine &TraceSelAIDNameUnitIdSequence(ILogLine &line, const Sequence &items) {
  return trace_internal::TraceSequence(line, u"\"SelAIDNameUnitIdSequence\":{", items,
                                       [](ILogLine &l, const auto &item) {
                                         unsigned long long unit = LongLongValue(item.unitId);
                                         l << u"\"SelAIDNameUnitId\":{\"attr\":{";
                                         TraceAIDName(l, item.attr) << u"},\"unitId\":" << unit << u",\"aggregate\":";
                                         TraceAggrFunc(l, int32_t(item.aggregate)) << u"}";
                                       });
}

template <class Sequence>
ILogLine &TraceSelOrderSequence(ILogLine &line, const Sequence &items) {
  return trace_internal::TraceSequence(line, u"\"SelOrderSequence\":{", items, [](ILogLine &l, const auto &item) {
    int ascending = item.ascending ? 1 : 0;
    l << u"\"SelOrder\":{\"attr\":{";
    TraceAIDName(l, item.attr) << u"},\"ascending\":" << ascending << u"}";
  });
}

// "\"TS_Union\":{\"_d\":<DataType form>,<value>}"
template <class TsUnion>
ILogLine &TraceTsUnion(ILogLine &line, const TsUnion &u) {
  const int32_t d = int32_t(u._d());
  line << u"\"TS_Union\":{\"_d\":";
  TraceDataType(line, d) << u",";
  switch (d) {
    case 1:  // DT_STRING
      line << u"\"stringVal\":\"" << u.stringVal() << u"\"";
      break;
    case 10:  // DT_DATE
      line << u"\"dateVal\":\"" << u.dateVal() << u"\"";
      break;
    case 5: {  // DT_BYTE
      unsigned value = u.byteVal();
      line << u"\"byteVal\":" << value;
      break;
    }
    case 2: {  // DT_SHORT
      int value = u.shortVal();
      line << u"\"shortVal\":" << value;
      break;
    }
    case 6: {  // DT_LONG
      int value = u.longVal();
      line << u"\"longVal\":" << value;
      break;
    }
    case 8: {  // DT_LONGLONG
      long long value = static_cast<long long>(LongLongValue(u.longlongVal()));
      line << u"\"longlongVal\":" << value;
      break;
    }
    case 3:  // DT_FLOAT
      TraceFloatingValue(line, u"floatVal", double(u.floatVal()));
      break;
    case 7:  // DT_DOUBLE
      TraceFloatingValue(line, u"doubleVal", double(u.doubleVal()));
      break;
    case 0:  // DT_UNKNOWN
      line << u"\"DT_UNKNOWN\":\"DT_UNKNOWN\"";
      break;
    default:
      line << u"\"DT_UNKNOWN\":\"no log defined\"";
      break;
  }
  return line << u"}";
}

template <class SelValueExt>
ILogLine &TraceSelValueExt(ILogLine &line, const SelValueExt &value) {
  unsigned long long unit = LongLongValue(value.attr.unitId);
  line << u"\"SelValueExt\": { \"attr\":{\"AIDNameUnitId\":{\"attr\":{";
  TraceAIDName(line, value.attr.attr) << u"},\"unit\":" << unit << u"}},\"oper\":";
  TraceSelOpcode(line, int32_t(value.oper)) << u",\"value\":{\"TS_Value\":{\"u\":{";
  short flag = value.value.flag;
  return TraceTsUnion(line, value.value.u) << u"},\"flag\":" << flag << u"}}}";
}

template <class SelItem>
ILogLine &TraceSelItem(ILogLine &line, const SelItem &item) {
  const int32_t d = int32_t(item._d());
  line << u"\"SelItem\":{\"_d\":";
  if (d == 0) {
    line << u"\"SEL_VALUE_TYPE\",\"value\": {";
    TraceSelValueExt(line, item.value()) << u"}";
  } else if (d == 1) {
    line << u"\"SEL_OPERATOR_TYPE\",\"_cxx_operator\":";
    TraceSelOperator(line, int32_t(item._cxx_operator()));
  } else {
    line << u"{\"SelType\":" << d << u"},";
  }
  return line << u"}";
}

template <class Sequence>
ILogLine &TraceSelItemSequence(ILogLine &line, const Sequence &items) {
  return trace_internal::TraceSequence(line, u"\"SelItemSequence\":{", items,
                                       [](ILogLine &l, const auto &item) { TraceSelItem(l, item); });
}

template <class QueryStructureExt>
ILogLine &TraceQueryStructureExt(ILogLine &line, const QueryStructureExt &query) {
  line << u"\"QueryStructureExt\":{\"condSeq\":{";
  TraceSelItemSequence(line, query.condSeq) << u"},\"joinSeq\":{";
  TraceJoinDefSequence(line, query.joinSeq) << u"},\"orderBy\":{";
  TraceSelOrderSequence(line, query.orderBy) << u"},\"groupBy\":{";
  TraceAIDNameSequence(line, query.groupBy) << u"},\"anuseq\":{";
  return TraceSelAIDNameUnitIdSequence(line, query.anuSeq) << u"}}";
}

// The same on a line holder.
ILogOut &TraceAttributeOrNull(ILogOut &out, DataCache::IAttributeDa *attribute);
ILogOut &TraceAttributeOrNull(ILogOut &&out, DataCache::IAttributeDa *attribute);
ILogOut &TraceOrNull(ILogOut &out, DataCache::IEntityDa *entity);
ILogOut &TraceStatus(ILogOut &out, DataCache::cErrCodeDa code);
ILogOut &TraceStatus(ILogOut &out, const DataCache::ToIntMsgDa &status);

}  // namespace Zelt5
