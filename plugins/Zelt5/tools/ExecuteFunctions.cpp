/*
 * Runs one utility mode chosen by the "/mode" option and turns any exception that escapes it into
 * an error log entry and a negative status. The exported C entry point logs the command line with
 * its credentials masked, parses it into a MainArg and hands it to Zelt5utils::ExecuteFunctions.
 * That function runs the chosen mode inside GuardMode, so the mode's own result comes back
 * unchanged when nothing is thrown.
 */
#include <string>

#include <omniORB4/CORBA.h>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/support/Zelt5Trace.h"
#include "plugins/Zelt5/tools/Zelt5utils.h"
#include "plugins/Zelt5/tools/internal/Modes.h"
#include "qor/args/MainArg.h"
#include "qor/log/Log.h"

namespace Zelt5utils {

namespace {
// Source name for every log entry GuardMode writes.
constexpr const char *kSource = "ExecuteFunctions";
}

// The order of the handlers matters. AoException and CORBA::SystemException both derive from
// CORBA::Exception, so they must come before it. Otherwise they would be reported as -1004. Each
// kind of failure has its own code from -1002 to -1006, and anything unknown gives -1006.
int GuardMode(ILog &log, const std::function<int()> &mode) {
  try {
    return mode();
  } catch (const org::asam::ods::AoException &e) {
    qor::util::file::log::ILogOut out = log.Error(kSource, 50);
    // The AoException details are traced only when the error log hands out a line to write into.
    if (out.Line()) Zelt5::TraceAoException(*out.Line(), e);
    return -1002;
  } catch (const CORBA::SystemException &e) {
    log.Error(kSource, 54) << u"\"CORBA::SystemException\":{\"minor\":" << static_cast<int>(e.minor())
                           << u",\"complete\":" << static_cast<int>(e.completed()) << u"}";
    return -1003;
  } catch (const CORBA::Exception &e) {
    log.Error(kSource, 58) << u"\"CORBA::Exception\":{\"name\":" << e._name() << u",\"_rep_id\":" << e._rep_id()
                           << u"}";
    return -1004;
  } catch (const omniORB::fatalException &e) {
    log.Error(kSource, 62) << u"\"omniORB::fatalException\":{\"file\":" << e.file() << u",\"line\":"
                           << static_cast<int>(e.line()) << u",\"errmsg\":" << e.errmsg() << u"}";
    return -1005;
  } catch (...) {
    log.Error(kSource, 66) << u"failed with unhandled exception";
    return -1006;
  }
}

int ExecuteFunctions(ILog &log, const MainArg &args, Session *session) {
  // The lambda captures by reference and runs inside GuardMode, so an exception thrown by any mode
  // ends as a status code.
  return GuardMode(log, [&]() -> int {
    const char16_t *mode = args.GetValue(u"/mode");
    // Without "/mode" the binfile mode runs, the same as "/mode binfile".
    if (mode == nullptr) return mode_binfile(log, args, session);
    const std::u16string name(mode);
    if (name == u"binfile") return mode_binfile(log, args, session);
    if (name == u"valuematrix") return mode_valuematrix(log, args, session);
    if (name == u"binfileattach") return mode_binfileattach(log, args, session);
    if (name == u"getinstancesex") return mode_getinstancesex(log, args, session);
    // An unknown mode name returns -383 without writing a log entry.
    return -383;
  });
}

}  // namespace Zelt5utils

extern "C" int ExecuteFunctions(qor::util::file::log::ILog &log, const char16_t *commandLine,
                                org::asam::ods::_objref_AoSession *session) {
  // The line is for people reading the log: the credentials stay out of it.
  const std::u16string shown = Zelt5::MaskCommandLineSecrets(commandLine);
  // Only the masked copy reaches the log, at level 1; the unmasked line is what gets parsed.
  log.Info("ExecuteFunctions", 78, 1u) << u"Execute utils '" << shown.c_str() << u"'";
  qor::util::str::MainArg args(u"odsplugtools.dll", u"", commandLine);
  return Zelt5utils::ExecuteFunctions(log, args, session);
}
