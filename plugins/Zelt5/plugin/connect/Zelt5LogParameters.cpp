#include "plugins/Zelt5/plugin/connect/Zelt5LogParameters.h"

#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "qor/log/Log.h"

namespace Zelt5 {

void ApplyLogParameters(PluginParameters &record, qor::util::file::log::ILogAdmin &log) {
  const unsigned mask = DebugLevelToInfoMask(record.logLevel);
  const auto applied = static_cast<unsigned>(record.appliedInfoMask);
  // A tracing controller owns the mask while its session runs; once it has
  // ended (and cleared the mask) the configured mask is put back.
  const bool controllerActive = (log.GetOutputs() & qor::util::file::log::kOutputAdditionalByController) != 0;
  if (mask != applied || (!controllerActive && applied != 0 && log.GetInfoMask() != mask)) {
    log.SetInfoMask(mask);
    record.appliedInfoMask = static_cast<int32_t>(mask);
  }
  if (!record.logFile.empty()) log.SetFileName(record.logFile.c_str());
  if (record.outBitMask != 0) log.SetOutputs(static_cast<unsigned>(record.outBitMask));
}

}  // namespace Zelt5
