// plugins/Zelt5/plugin/data/Zelt5ContextZelt5utilsImp.h - the utilities context.
//
// The context of kind 301 with its one variable "UTILS": setting it runs the
// function runner (libodsplugtools.so, loaded once from the plug-in's own
// folder and bound by name) on the plug-in's session with the value as the
// command line; getting it gives the runner's last status as text.
#pragma once

#include <cstdint>

#include "plugins/Zelt5/plugin/data/Zelt5ContextFrame.h"
#include "qor/kelp/StringBase.h"
#include "qor/log/Log.h"

namespace org::asam::ods {
class _objref_AoSession;
}

namespace Zelt5 {

class ToDeviceObject;

class ContextZelt5utilsImp final : public ContextBase {
 public:
  // Both borrowed from the driver, which outlives the context.
  ContextZelt5utilsImp(qor::util::file::log::ILogAdmin &log, ToDeviceObject &device) : log_(&log), device_(&device) {}

  void List(DataCache::ToValueContainerDa &names) override;
  void Set(int32_t count, DataCache::ToNamedValueDa **entries) override;
  void Get(int32_t count, DataCache::ToNamedValueDa **entries) override;
  void Remove(const qor::kelp::StringBase &name) override;

  // Binds the runner when needed (throws DataCache::ToIntMsgDa 65 when it
  // cannot be loaded or bound; the next call tries again) and runs it.
  static int32_t ExecuteUtils(qor::util::file::log::ILog &log, const char16_t *commandLine,
                              org::asam::ods::_objref_AoSession *session);

 private:
  template <class Body>
  void Frame(ContextOperation op, const char16_t *text, Body &&body);

  qor::util::file::log::ILogAdmin *log_;
  ToDeviceObject *device_;
  qor::kelp::StringBase result_;
};

}  // namespace Zelt5
