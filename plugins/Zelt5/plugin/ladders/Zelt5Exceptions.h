// plugins/Zelt5/plugin/ladders/Zelt5Exceptions.h - the catch ladders of the ODS plug-in.
//
// Every failure inside the plug-in travels as an exception: the plug-in's
// own DataCache::cErrCodeDa and DataCache::ToIntMsgDa, the server's
// AoException and the ORB's CORBA exceptions. Each ladder below is the catch
// part of one kind of site. Call it from inside `catch (...)`: it rethrows
// the exception in flight, handles it by its clauses (one log line each) and
// then throws the translated form, writes a status, or returns so the caller
// goes on. An exception no clause takes leaves the ladder unchanged.
//
//   try {
//     structure = session->getApplicationStructureValue();
//   } catch (...) {
//     Zelt5::TranslateServerFailure(log, __FILE__, __LINE__, DataCache::eInterfaceDataErrorDa);
//   }
#pragma once

#include <cstdint>

#include "plugins/Zelt5/plugin/sdk/StatusDa.h"
#include "qor/log/Log.h"

namespace Zelt5 {

using qor::util::file::log::ILog;

// The host code of an ODS error code: 1 → 181, 40 → 81, 55 → 156, 57 → 180,
// any other the default.
DataCache::cErrCodeDa MapAoErrorCode(int32_t errorCode, DataCache::cErrCodeDa defaultCode);

// The translation of a server refusal: logs prefix + "NAME (code): reason"
// and throws a ToIntMsgDa of the mapped code with "NAME: reason".
[[noreturn]] void ThrowTranslatedAo(ILog &log, const char *file, unsigned line, const char16_t *prefix,
                                    int32_t errorCode, const char *reason, DataCache::cErrCodeDa defaultCode);

// Translating server-call guard: server refusals are translated, ORB
// failures become the default code (or the fixed status); the plug-in's own
// exceptions pass on unlogged.
[[noreturn]] void TranslateServerFailure(ILog &log, const char *file, unsigned line,
                                         DataCache::cErrCodeDa defaultCode);
[[noreturn]] void TranslateServerFailure(ILog &log, const char *file, unsigned line,
                                         const DataCache::ToIntMsgDa &fixedStatus);

// Swallowing server-call guard: logs the server or ORB failure and returns,
// so the operation goes on. With codes it also takes the plug-in's own two
// kinds; without, they pass on.
void SwallowServerFailure(ILog &log, const char *file, unsigned line, bool withCodes);

// Driver ladder: the failure goes into the status object (code only for a
// bare code, the whole object for a status object, 39 for anything else).
// Driver operations without a status argument pass a temporary one.
void DriverFailure(ILog &log, const char *file, unsigned line, const char16_t *label, DataCache::ToIntMsgDa &status);
// The same lines, then thrown to the host: the code, a copy of the status
// object, or 25 for anything else (the attribute query interface).
[[noreturn]] void DriverFailureThrown(ILog &log, const char *file, unsigned line, const char16_t *label);
// Creating the driver object: the driver ladder's clauses without any line,
// 65 for anything else.
void CreateDriverFailure(DataCache::ToIntMsgDa &status);

// Context ladder (List, Set, Get and Remove of the context objects): logs
// and throws the host form; anything unknown becomes 25.
[[noreturn]] void ContextFailure(ILog &log, const char *file, unsigned line, const char16_t *label);

// Bulk pre-load ladder: as the driver ladder's lines, then thrown; 25 for
// anything else.
[[noreturn]] void PreLoadFailure(ILog &log, const char *file, unsigned line, const char16_t *label);

// Name-service ladder: logs "!!CorbaLib: Exception: <type> (<name>)!" for the
// naming-context and CORBA exceptions and returns; the caller rethrows or
// goes on with an empty result.
void NameServiceFailure(ILog &log, const char *file, unsigned line);

// Item guard of model building: the caught code's "(" + status trace
// opening of the Error line; the caller appends the item's description.
// Anything but a bare code passes on. The fixed texts that follow begin with
// "): " (the item texts differ in their blanks after it).
qor::util::file::log::ILogOut ItemFailure(ILog &log, const char *file, unsigned line);

}  // namespace Zelt5
