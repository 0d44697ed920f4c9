// oslayer/releases.h - a trace of process-wide releases at unload.
//
// Objects that live for the whole process (a module binding, the ORB, an
// event provider) note their release here, so a test can see which ran and
// in which order without a debugger at process exit. With test seams, each
// note is appended as one line to the file OSLAYER_RELEASES names; otherwise,
// or when it is unset, a note does nothing. Notes never fail and never throw.
#pragma once

#include "oslayer/Export.h"

OSLAYER_API_BEGIN

namespace oslayer::releases {

void note(const char *what) noexcept;

}  // namespace oslayer::releases

OSLAYER_API_END
