// plugins/Zelt5/plugin/data/Zelt5ContextImp.h - the server context.
//
// The context of kind 100: its variables are the context variables of the
// plug-in's ODS session, listed, read, written and removed on the server at
// every call (nothing is kept). Names travel as UTF-8, values through the
// value conversions. Only names are logged, never values, so a variable
// holding a credential stays out of the log. A value the conversion cannot
// take fails the Set with 23 before anything reaches the server.
#pragma once

#include <cstdint>

#include "plugins/Zelt5/plugin/data/Zelt5ContextFrame.h"
#include "qor/kelp/StringBase.h"
#include "qor/log/Log.h"

namespace Zelt5 {

class ToDeviceObject;

class ContextImp final : public ContextBase {
 public:
  // Both borrowed from the driver, which outlives the context.
  ContextImp(qor::util::file::log::ILogAdmin &log, ToDeviceObject &device) : device_(&device), log_(&log) {}

  void List(DataCache::ToValueContainerDa &names) override;
  void Set(int32_t count, DataCache::ToNamedValueDa **entries) override;
  void Get(int32_t count, DataCache::ToNamedValueDa **entries) override;
  void Remove(const qor::kelp::StringBase &name) override;

 private:
  template <class Body>
  void Frame(ContextOperation op, const char16_t *text, Body &&body);

  ToDeviceObject *device_;
  qor::util::file::log::ILogAdmin *log_;
};

}  // namespace Zelt5
