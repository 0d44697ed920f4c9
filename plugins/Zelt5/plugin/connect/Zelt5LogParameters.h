// plugins/Zelt5/plugin/connect/Zelt5LogParameters.h - the log settings of the
// parameter string, applied to the driver's log at once.
#pragma once

namespace qor::util::file::log {
class ILogAdmin;
}

namespace Zelt5 {

struct PluginParameters;

// Info mask of logLevel, log file (when given) and outputs (when not 0).
// Once a mask was applied, it is set again when the log's own mask differs
// from it outside an event-tracing session, so the configured level comes
// back after a session cleared the mask. A first string with level 0 leaves
// the mask the log was made with.
void ApplyLogParameters(PluginParameters &record, qor::util::file::log::ILogAdmin &log);

}  // namespace Zelt5
