// plugins/Zelt5/tools/Zelt5utils.h - the function runner's two entry points.
//
// One call runs one mode (/mode binfile, valuematrix, binfileattach or
// getinstancesex) against a session the caller opened, and answers 0 or a
// negative status; no exception leaves it.
//
//   qor::util::str::MainArg args(u"odsfetch.exe", nullptr, u"/mode binfile /instkey \"Mea 12\" /targetpath out.bin");
//   int status = Zelt5utils::ExecuteFunctions(log, args, session);
#pragma once

#include "plugins/Zelt5/tools/Export.h"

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

ODSPLUGTOOLS_API int ExecuteFunctions(qor::util::file::log::ILog &log, const qor::util::str::MainArg &args,
                                      org::asam::ods::_objref_AoSession *session);

}  // namespace Zelt5utils

// The same, bound by name at run time: the options come as one command line.
extern "C" ODSPLUGTOOLS_API int ExecuteFunctions(qor::util::file::log::ILog &log, const char16_t *commandLine,
                                                 org::asam::ods::_objref_AoSession *session);
