// The instance a mode works on, resolved from "/instkey" through the
// session's application structure.
#pragma once

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/tools/internal/Modes.h"

namespace Zelt5utils {

// 0 with the instance in `result`, or -20, -382, -21, -22 with an Error
// line. Server exceptions pass through.
int GetInstanceElement(ILog &log, const MainArg &args, Session *session,
                       org::asam::ods::InstanceElement_var &result);

}  // namespace Zelt5utils
