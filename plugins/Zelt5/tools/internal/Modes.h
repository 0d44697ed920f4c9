// The function runner's modes and the guard every mode runs under.
#pragma once

#include <cstdint>
#include <functional>

namespace org::asam::ods {
class _objref_AoSession;
}
namespace qor::util::str {
class MainArg;
}
namespace qor::util::file::log {
class ILog;
}

namespace Zelt5utils {

using qor::util::file::log::ILog;
using qor::util::str::MainArg;
using Session = org::asam::ods::_objref_AoSession;

int mode_binfile(ILog &log, const MainArg &args, Session *session);
int mode_valuematrix(ILog &log, const MainArg &args, Session *session);
int mode_binfileattach(ILog &log, const MainArg &args, Session *session);
int mode_getinstancesex(ILog &log, const MainArg &args, Session *session);

// Runs `mode`; an exception that leaves it becomes one Error line and
// -1002 (server), -1003 (ORB system), -1004 (other ORB), -1005 (ORB fatal)
// or -1006 (anything else).
int GuardMode(ILog &log, const std::function<int()> &mode);

}  // namespace Zelt5utils
