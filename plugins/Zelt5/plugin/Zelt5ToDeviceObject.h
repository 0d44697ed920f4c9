// plugins/Zelt5/plugin/Zelt5ToDeviceObject.h - what one driver reaches the
// server through: the parameters, the connection and, in later steps, the
// model cache and the data object.
#pragma once

#include <cstdint>

#include "plugins/Zelt5/plugin/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/sdk/HostAllocator.h"

namespace qor::util::file::log {
class ILog;
}
namespace DataCache {
class IModelDa;
}

namespace Zelt5 {

class IConnect;

// Counts and times of the driver's operations.
struct PluginBench {
  static constexpr int kOperations = 29;
  bool enabled = false;
  double seconds[kOperations] = {};
  uint32_t counts[kOperations] = {};
  struct Pair {
    double seconds = 0;
    uint32_t count = 0;
  };
  Pair preLoad[5];
  Pair context[4];
};

class ToDeviceObject {
 public:
  explicit ToDeviceObject(qor::util::file::log::ILog &log) : log_(&log) {}
  ~ToDeviceObject();
  ToDeviceObject(const ToDeviceObject &) = delete;
  ToDeviceObject &operator=(const ToDeviceObject &) = delete;

  PluginParameters &GetParameters() { return parameters_; }
  const PluginParameters &GetParameters() const { return parameters_; }
  DcPluginLib::ToDefaultValues &GetDefaults() { return defaults_; }
  PluginBench &GetBench() { return bench_; }
  // Throws DataCache::cErrCodeDa 60 when there is none.
  IConnect &GetConnection();
  // The model cache and the data object come with the model loads of a
  // later step: until then there is no model, and both answer 60.
  [[noreturn]] void GetDataWrapper();
  void CreateConnection();
  [[noreturn]] void LoadModel(DataCache::IModelDa *model);

 private:
  DcPluginLib::ToDefaultValues defaults_;
  IConnect *connection_ = nullptr;
  PluginParameters parameters_;
  qor::util::file::log::ILog *log_;
  PluginBench bench_;
};

}  // namespace Zelt5
