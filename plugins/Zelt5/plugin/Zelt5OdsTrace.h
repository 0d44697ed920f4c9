// plugins/Zelt5/plugin/Zelt5OdsTrace.h - trace forms of ASAM ODS values in
// log lines: server exceptions, element ids, enumeration values and
// single values. JSON-like, never quote-escaped: server text is appended as
// it came.
//
//   Zelt5::TraceAoException(*out.Line(), e);
//   // "AoException":{"errorCode":42,"name":IDL:org/asam/ods/AoException:1.0,"reason":not there}
//
// The generated stubs are not included here; enumeration values are passed
// as their numbers.
#pragma once

#include <cstdint>

#include "log/Log.h"

namespace org::asam::ods {
class AoException;
struct ElemId;
class TS_Union;
}  // namespace org::asam::ods

namespace Zelt5 {

using qor::util::file::log::ILogLine;

// "\"ElemId\":{\"aid\":<aid>,\"iid\":<iid>}", both unsigned 64-bit.
ILogLine &TraceElemId(ILogLine &line, const org::asam::ods::ElemId &id);
// "\"AoException\":{\"errorCode\":<code>,\"name\":<type name>,\"reason\":<reason>}"
ILogLine &TraceAoException(ILogLine &line, const org::asam::ods::AoException &e);
// "\"DT_STRING\"" ... for 0 to 31, else the bare number.
ILogLine &TraceDataType(ILogLine &line, int32_t type);
// "\"FATHER\"" ... for 0 to 7, else "{\"Relationship\":<n>}".
ILogLine &TraceRelationship(ILogLine &line, int32_t relationship);
// "\"FATHER_CHILD\"", "\"INFO\"", "\"INHERITANCE\"", else the bare number.
ILogLine &TraceRelationType(ILogLine &line, int32_t type);
// "\"NONE\"" ... "\"DISTINCT\"" for 0 to 8, else "{\"AggrFunc\":<n>}".
ILogLine &TraceAggrFunc(ILogLine &line, int32_t function);
// "\"EQ\"" ... "\"CI_NOTLIKE\"" for 0 to 21, else the bare number.
ILogLine &TraceSelOpcode(ILogLine &line, int32_t opcode);
// "\"AND\"" ... "\"CLOSE\"" for 0 to 4, else the bare number.
ILogLine &TraceSelOperator(ILogLine &line, int32_t op);
// "NULL", or the UTF-8 text in double quotes.
ILogLine &TraceOptionalString(ILogLine &line, const char *text);
// "\"TS_Union\":{\"_d\":<DataType form>,<value>}"
ILogLine &TraceTsUnion(ILogLine &line, const org::asam::ods::TS_Union &value);

}  // namespace Zelt5
