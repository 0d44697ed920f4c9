// plugins/Zelt5/plugin/ladders/Zelt5Exceptions.cpp - the ladders' clauses.
#include "plugins/Zelt5/plugin/ladders/Zelt5Exceptions.h"

#include <string>

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"
#include "plugins/Zelt5/plugin/support/Zelt5Trace.h"
#include "plugins/Zelt5/plugin/support/Zelt5Util.h"

namespace ods = org::asam::ods;

namespace Zelt5 {
namespace {

using DataCache::cErrCodeDa;
using DataCache::ToIntMsgDa;
using qor::util::file::log::ILogOut;

// _name() may give null; the empty fallback keeps every log line streamable.
const char *Name(const CORBA::Exception &e) {
  const char *name = e._name();
  return name ? name : "";
}

}  // namespace

// The case labels are ODS codes by their table position: 1 AO_ACCESS_DENIED, 40 AO_NO_MEMORY, 55
// AO_QUERY_INVALID and 57 AO_QUERY_TIMEOUT_EXCEEDED. Every other code, 0 included, keeps the
// caller's default.
cErrCodeDa MapAoErrorCode(int32_t errorCode, cErrCodeDa defaultCode) {
  switch (errorCode) {
    case 1:
      return cErrCodeDa(181);
    case 40:
      return DataCache::eMemoryAllocError;
    case 55:
      return DataCache::eFilterSyntaxErrorDa;
    case 57:
      return cErrCodeDa(180);
    default:
      return defaultCode;
  }
}

void ThrowTranslatedAo(ILog &log, const char *file, unsigned line, const char16_t *prefix, int32_t errorCode,
                       const char *reason, cErrCodeDa defaultCode) {
  // A server may echo the session text in its reason: its secrets stay masked.
  const qor::kelp::StringBase decoded = FromUtf8(reason);
  // A null or undecodable reason becomes empty text, so the message ends in "NAME: " and nothing
  // follows.
  const std::u16string masked = MaskParameterSecrets(decoded.CStr() ? std::u16string(decoded.CStr()) : u"");
  qor::kelp::StringBase text(masked.c_str());
  // The code is streamed as a plain int so that the log shows it as a decimal number in
  // parentheses.
  int code = errorCode;
  log.Error(file, line) << prefix << ErrorCodeText(errorCode) << u" (" << code << u"): " << text;
  // The thrown message holds the name and the masked reason but not the number, so the number
  // appears only in the log line.
  throw ToIntMsgDa(MapAoErrorCode(errorCode, defaultCode),
                   qor::kelp::StringBase(ErrorCodeText(errorCode)) + u": " + text);
}

namespace {

// Clauses 2 to 4 of the server-call guard: the line, nothing else.
void LogCorba(ILog &log, const char *file, unsigned line, const char16_t *prefix) {
  // `throw;` rethrows the exception in flight, so this must run inside a catch. SystemException
  // and UserException come before their common base, because the base clause would otherwise take
  // both.
  try {
    throw;
  } catch (const CORBA::SystemException &e) {
    log.Error(file, line) << prefix << u"CORBA::SystemException (" << Name(e) << u")";
  } catch (const CORBA::UserException &e) {
    log.Error(file, line) << prefix << u"CORBA::UserException (" << Name(e) << u")";
  } catch (const CORBA::Exception &e) {
    log.Error(file, line) << prefix << u"CORBA::Exception (" << Name(e) << u")";
  }
}

}  // namespace

// AoException is caught ahead of the CORBA clause because it is itself a CORBA user exception.
// Swapped, server refusals would lose their translated code and reason. The plug-in's own codes
// and statuses, and anything foreign, match no clause and leave unchanged.
void TranslateServerFailure(ILog &log, const char *file, unsigned line, cErrCodeDa defaultCode) {
  try {
    throw;
  } catch (const ods::AoException &e) {
    ThrowTranslatedAo(log, file, line, u"Exception: ", int32_t(e.errCode), e.reason.in(), defaultCode);
  } catch (const CORBA::Exception &) {
    LogCorba(log, file, line, u"Exception: ");
    // The ORB failure leaves as a bare code, with no text and no status object.
    throw defaultCode;
  }
}

void TranslateServerFailure(ILog &log, const char *file, unsigned line, const ToIntMsgDa &fixedStatus) {
  try {
    throw;
  } catch (const ods::AoException &e) {
    // Only the fixed status's code serves as the default, never its text.
    ThrowTranslatedAo(log, file, line, u"Exception: ", int32_t(e.errCode), e.reason.in(), fixedStatus.GetCode());
  } catch (const CORBA::Exception &) {
    LogCorba(log, file, line, u"Exception: ");
    // Unlike the AO path, the whole fixed status is thrown here, text included.
    throw ToIntMsgDa(fixedStatus);
  }
}

// Nothing is rethrown once a clause has taken the exception, so the caller goes on after the
// catch. Foreign exceptions such as std::bad_alloc always pass.
void SwallowServerFailure(ILog &log, const char *file, unsigned line, bool withCodes) {
  try {
    throw;
  } catch (const ods::AoException &e) {
    int code = int32_t(e.errCode);
    const qor::kelp::StringBase reason = FromUtf8(e.reason.in());
    log.Error(file, line) << u"Exception: " << ErrorCodeText(code) << u" (" << code << u"): "
                          << MaskParameterSecrets(reason.CStr() ? std::u16string(reason.CStr()) : u"");
  } catch (const CORBA::Exception &) {
    LogCorba(log, file, line, u"Exception: ");
  } catch (const cErrCodeDa code) {
    // Without codes the plug-in's own exceptions leave unlogged, as in the translating guards.
    if (!withCodes) throw;
    TraceStatus(log.Error(file, line) << u"Exception: ", code);
  } catch (const ToIntMsgDa &status) {
    if (!withCodes) throw;
    TraceStatus(log.Error(file, line) << u"Exception: ", status);
  }
}

namespace {

// The three clauses of the driver ladder's lines; answers the caught code
// or status object, or 39 (then `other` is set).
void DriverLines(ILog &log, const char *file, unsigned line, const char16_t *label, ToIntMsgDa &caught,
                 bool &codeOnly, bool &other) {
  // The flags are reset first so that a caller never sees values from an earlier call.
  codeOnly = other = false;
  try {
    throw;
  } catch (const cErrCodeDa code) {
    // Only the bare-code line ends in " catched!"; the status-object line has no suffix.
    TraceStatus(log.Error(file, line) << u"Exception in " << label << u": ", code) << u" catched!";
    // Only the code is set, so callers that copy just the code keep their own message.
    caught.SetCode(code);
    codeOnly = true;
  } catch (const ToIntMsgDa &status) {
    TraceStatus(log.Error(file, line) << u"Exception in " << label << u": ", status);
    caught = status;
  } catch (...) {
    log.Error(file, line) << u"Exception in " << label << u": Unexpected exception occured!";
    other = true;
  }
}

}  // namespace

void DriverFailure(ILog &log, const char *file, unsigned line, const char16_t *label, ToIntMsgDa &status) {
  ToIntMsgDa caught;
  bool codeOnly = false, other = false;
  DriverLines(log, file, line, label, caught, codeOnly, other);
  // The three outcomes are exclusive. Foreign exceptions give 39, a bare code replaces only the
  // status code (its message stays), and a status object replaces the whole status.
  if (other) {
    status.SetCode(DataCache::eNoInterfaceDa);
  } else if (codeOnly) {
    status.SetCode(caught.GetCode());
  } else {
    status = caught;
  }
}

void DriverFailureThrown(ILog &log, const char *file, unsigned line, const char16_t *label) {
  ToIntMsgDa caught;
  bool codeOnly = false, other = false;
  DriverLines(log, file, line, label, caught, codeOnly, other);
  // The thrown variant answers foreign exceptions with 25, not the 39 that DriverFailure writes.
  if (other) throw DataCache::eWrongInterfaceDa;
  // GetCode() gives a cErrCodeDa, so the host receives a bare code again and not a status object.
  if (codeOnly) throw caught.GetCode();
  throw caught;
}

// The bulk pre-load ladder is the thrown driver ladder under another name.
void PreLoadFailure(ILog &log, const char *file, unsigned line, const char16_t *label) {
  DriverFailureThrown(log, file, line, label);
}

// No log is taken here, so this ladder writes no line at all; anything foreign becomes 65.
void CreateDriverFailure(ToIntMsgDa &status) {
  try {
    throw;
  } catch (const cErrCodeDa code) {
    status.SetCode(code);
  } catch (const ToIntMsgDa &caught) {
    status = caught;
  } catch (...) {
    status.SetCode(DataCache::eInterfaceDataErrorDa);
  }
}

// A refusal from the server is translated with 65 as its default. The three CORBA clauses only log
// and then fall through to the final throw. Own codes and statuses are logged and passed to the
// host again, and anything else becomes 25.
void ContextFailure(ILog &log, const char *file, unsigned line, const char16_t *label) {
  try {
    throw;
  } catch (const ods::AoException &e) {
    const std::u16string prefix = std::u16string(u"Exception in ") + label + u": ";
    ThrowTranslatedAo(log, file, line, prefix.c_str(), int32_t(e.errCode), e.reason.in(),
                      DataCache::eInterfaceDataErrorDa);
  } catch (const CORBA::SystemException &e) {
    log.Error(file, line) << u"Exception in " << label << u": CORBA::SystemException (" << Name(e) << u")";
  } catch (const CORBA::UserException &e) {
    log.Error(file, line) << u"Exception in " << label << u": CORBA::UserException (" << Name(e) << u")";
  } catch (const CORBA::Exception &e) {
    log.Error(file, line) << u"Exception in " << label << u": CORBA::Exception (" << Name(e) << u")";
  } catch (const cErrCodeDa code) {
    TraceStatus(log.Error(file, line) << u"Exception in " << label << u": DataCache::cErrCodeDa (", code) << u")";
    throw code;
  } catch (const ToIntMsgDa &status) {
    TraceStatus(log.Error(file, line) << u"Exception in " << label << u": DataCache::ToIntMsgDa (", status) << u")";
    throw ToIntMsgDa(status);
  } catch (...) {
    log.Error(file, line) << u"Unhandled exception in " << label << u" occured!";
    throw DataCache::eWrongInterfaceDa;
  }
  // Only the CORBA clauses reach this line; every other clause has already thrown.
  throw DataCache::eInterfaceDataErrorDa;  // the three CORBA clauses
}

void NameServiceFailure(ILog &log, const char *file, unsigned line) {
  // Every clause writes the same line shape and differs only in the type text.
  auto write = [&](const char16_t *type, const CORBA::Exception &e) {
    log.Error(file, line) << u"!!CorbaLib: Exception: " << type << u" (" << Name(e) << u")!";
  };
  try {
    throw;
  } catch (const CosNaming::NamingContext::NotFound &e) {
    write(u"CosNaming::NamingContext::NotFound", e);
  } catch (const CosNaming::NamingContext::CannotProceed &e) {
    write(u"CosNaming::NamingContext::CannotProceed", e);
  } catch (const CosNaming::NamingContext::InvalidName &e) {
    write(u"CosNaming::NamingContext::InvalidName", e);
  } catch (const CosNaming::NamingContext::AlreadyBound &e) {
    write(u"CosNaming::NamingContext::AlreadyBound", e);
  } catch (const CosNaming::NamingContext::NotEmpty &e) {
    write(u"CosNaming::NamingContext::NotEmpty", e);
  } catch (const CORBA::SystemException &e) {
    write(u"CORBA::SystemException", e);
  } catch (const CORBA::UserException &e) {
    write(u"CORBA::UserException", e);
  } catch (const CORBA::Exception &e) {
    write(u"CORBA::Exception", e);
  }
}

// Only a bare code is taken, and the Error line is returned still open for the caller to finish. A
// status object or a foreign exception passes on.
ILogOut ItemFailure(ILog &log, const char *file, unsigned line) {
  try {
    throw;
  } catch (const cErrCodeDa code) {
    // The "(" opens the bracket that the caller's text closes with "): ".
    ILogOut out = log.Error(file, line) << u"(";
    TraceStatus(out, code);
    return out;
  }
}

}  // namespace Zelt5
