// plugins/Zelt5/plugin/data/Zelt5ContextInfoImp.h - the plug-in information context.
//
// The context of kind 300: its ten variables ("DEBUGLEVEL", "ERRORCOUNT",
// "WARNINGCOUNT", "SESSIONIOR", "TOOLFOLDER", "CACHEMEASUREMENT",
// "ODS_LOGFILE", "AID", "SERVERVERSION", "ATTRUNITIDS") are computed from
// the live driver on every Get; Set changes the debug level, the
// cache-measurement mode and the log file; Remove always fails with 73.
// None of them carries a credential.
#pragma once

#include <cstdint>

#include "plugins/Zelt5/plugin/data/Zelt5ContextFrame.h"
#include "qor/kelp/StringBase.h"
#include "qor/log/Log.h"

namespace Zelt5 {

// 3 when bit 2 of the mask is set, else 2 for bit 1, else bit 0; higher
// bits are not looked at.
int32_t InfoMaskToDebugLevel(qor::util::file::log::ILogAdmin &log);
int32_t InfoMaskToDebugLevel(unsigned mask);
// A level written as text, read as an unsigned decimal number: leading
// white space skipped, an optional sign, reading stops at the first
// non-digit, no digits give 0, a negative number wraps and an overflow
// gives the largest value.
uint32_t DebugLevelFromText(const qor::kelp::StringBase &text);
// "no", "metaonly", "byquery", "byvaluematrix", "bydatatypequery" for 0 to
// 4; empty for any other mode.
const char16_t *CacheMeasurementModeText(int32_t mode);
struct PluginParameters;
// The name of the parameters' cache-measurement mode, by the table above.
qor::kelp::StringBase CacheMeasurementModeName(const PluginParameters &parameters);

class ToDeviceObject;

class ContextInfoImp final : public ContextBase {
 public:
  // Both borrowed from the driver, which outlives the context.
  ContextInfoImp(qor::util::file::log::ILogAdmin &log, ToDeviceObject &device) : log_(&log), device_(&device) {}

  void List(DataCache::ToValueContainerDa &names) override;
  void Set(int32_t count, DataCache::ToNamedValueDa **entries) override;
  void Get(int32_t count, DataCache::ToNamedValueDa **entries) override;
  void Remove(const qor::kelp::StringBase &name) override;

 private:
  template <class Body>
  void Frame(ContextOperation op, const char16_t *text, Body &&body);

  qor::util::file::log::ILogAdmin *log_;
  ToDeviceObject *device_;
};

}  // namespace Zelt5
