// plugins/Zelt5/plugin/data/Zelt5ContextZelt5utilsImp.cpp - the utilities context.
#include "plugins/Zelt5/plugin/data/Zelt5ContextZelt5utilsImp.h"

#include <mutex>
#include <string>
#include <utility>

#include "oslayer/module.h"
#include "oslayer/releases.h"
#include "plugins/Zelt5/plugin/connect/Zelt5AuthToken.h"
#include "plugins/Zelt5/plugin/connect/Zelt5IConnectImp.h"
#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/data/Zelt5ToDeviceObject.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"
#include "plugins/Zelt5/plugin/support/Zelt5Text.h"

namespace Zelt5 {
namespace {

constexpr const char *kContextZelt5utilsImpSource = "Zelt5ContextZelt5utilsImp";
constexpr const char *kRunnerDesignName = "odsplugtools.dll";
constexpr const char *kEntryName = "ExecuteFunctions";

using ExecuteFunctionsFn = int (*)(qor::util::file::log::ILog &, const char16_t *, org::asam::ods::_objref_AoSession *);

// The process-wide binding of the runner. Made on the first "UTILS" run and
// released when the plug-in leaves the process: as a function-local static
// it goes in the reverse order of the plug-in's other process-wide objects
// (the ORB holder, the ETW output) and before the ORB's own final clean-up.
struct RunnerBinding {
  std::mutex lock;  // guards loading and binding only; the runner runs outside it
  void *module = nullptr;
  ExecuteFunctionsFn execute = nullptr;
  ~RunnerBinding() {
    if (module != nullptr) oslayer::module::unload(module);
    oslayer::releases::note(module != nullptr ? "runner" : "runner (never loaded)");
  }
};

RunnerBinding &Binding() {
  static RunnerBinding binding;
  return binding;
}

[[noreturn]] void Fail(qor::util::file::log::ILog &log, int line, const std::u16string &text) {
  log.Error(kContextZelt5utilsImpSource, static_cast<unsigned>(line)) << text.c_str();
  DataCache::ToIntMsgDa status;
  status.Set(__FILE__, line, DataCache::eInterfaceDataErrorDa) << text.c_str();
  throw status;
}

}  // namespace

int32_t ContextZelt5utilsImp::ExecuteUtils(qor::util::file::log::ILog &log, const char16_t *commandLine,
                                           org::asam::ods::_objref_AoSession *session) {
  RunnerBinding &binding = Binding();
  ExecuteFunctionsFn execute = nullptr;
  {
    std::lock_guard<std::mutex> guard(binding.lock);
    if (binding.module == nullptr) {
      // Only by full path from the plug-in's own folder; without the folder
      // nothing is loaded.
      const std::string folder = GetPluginDirectory(log);
      const std::string path = folder + oslayer::module::nativeFileName(kRunnerDesignName);
      if (!folder.empty()) binding.module = oslayer::module::load(path);
      if (binding.module == nullptr) Fail(log, __LINE__, u"Unable to load '" + FromUtf8Text(path) + u"'");
    }
    if (binding.execute == nullptr) {
      binding.execute = reinterpret_cast<ExecuteFunctionsFn>(oslayer::module::symbol(binding.module, kEntryName));
      if (binding.execute == nullptr) {
        Fail(log, __LINE__, u"Entry 'ExecuteFunctions' not found in odsplugtools.dll");
      }
      // The runner's interface stubs register with the ORB library, whose
      // final clean-up runs after the plug-in has gone: the runner's code
      // must still be mapped then.
      (void)oslayer::module::pinModuleOf(reinterpret_cast<const void *>(binding.execute));
    }
    execute = binding.execute;
  }
  return execute(log, commandLine, session);
}

template <class Body>
void ContextZelt5utilsImp::Frame(ContextOperation op, const char16_t *text, Body &&body) {
  PluginBench &bench = device_->GetBench();
  PluginBench::Pair &entry = bench.context[int(op)];
  RunContextCall(*log_, entry.count, bench.enabled ? &entry.seconds : nullptr, op, text, std::forward<Body>(body));
}

void ContextZelt5utilsImp::List(DataCache::ToValueContainerDa &names) {
  Frame(ContextOperation::kList, u"ContextZelt5utilsImp::List", [&] {
    qor::kelp::StringBase list[1] = {qor::kelp::StringBase(u"UTILS")};
    names.Assign(1, list);
  });
}

void ContextZelt5utilsImp::Set(int32_t count, DataCache::ToNamedValueDa **entries) {
  Frame(ContextOperation::kSet, u"ContextZelt5utilsImp::Set", [&] {
    for (int32_t i = 0; i < count; ++i) {
      DataCache::ToNamedValueDa &entry = *entries[i];
      if (entry.GetName().CompareNoCase(u"UTILS") != 0) continue;
      result_ = qor::kelp::StringBase();
      const qor::kelp::StringBase commandLine = entry.Values().GetString();
      // The log is for people: the credentials on the line stay out of it.
      const std::u16string shown = MaskCommandLineSecrets(std::u16string(commandLine.CStr(), commandLine.Length()));
      log_->Info(kContextZelt5utilsImpSource, __LINE__, 2u) << u"  Execute '" << shown.c_str() << u"'";
      org::asam::ods::_objref_AoSession *session = device_->GetConnection().GetSession();
      const int32_t status = ExecuteUtils(*log_, commandLine.CStr(), session);
      const std::string text = std::to_string(status);
      result_ = qor::kelp::StringBase(text.c_str());
    }
  });
}

void ContextZelt5utilsImp::Get(int32_t count, DataCache::ToNamedValueDa **entries) {
  Frame(ContextOperation::kGet, u"ContextZelt5utilsImp::Get", [&] {
    for (int32_t i = 0; i < count; ++i) {
      DataCache::ToNamedValueDa &entry = *entries[i];
      if (entry.GetName().CompareNoCase(u"UTILS") != 0) continue;
      entry.Values() = result_;
    }
  });
}

void ContextZelt5utilsImp::Remove(const qor::kelp::StringBase &) {
  Frame(ContextOperation::kRemove, u"ContextZelt5utilsImp::Remove",
        [] { throw DataCache::eInterfaceListDataErrorDa; });
}

}  // namespace Zelt5
