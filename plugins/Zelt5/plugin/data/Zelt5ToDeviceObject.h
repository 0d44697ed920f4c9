// plugins/Zelt5/plugin/data/Zelt5ToDeviceObject.h - what one driver reaches the
// server through: the parameters, the connection and, in later steps, the
// model cache and the data object.
#pragma once

#include <cstdint>

#include "plugins/Zelt5/plugin/core/Zelt5Parameters.h"
#include "plugins/Zelt5/plugin/sdk/HostAllocator.h"
#include "qor/kelp/StringBase.h"

namespace qor::util::file::log {
class ILog;
}
namespace DataCache {
class IModelDa;
}

namespace Zelt5 {

class IConnect;
class InstanceQueries;
class ModelCache;
class ToWorkarounds;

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
  // The data object lists and reads instances through the queries, which
  // outlive the device.
  ToDeviceObject(qor::util::file::log::ILog &log, const InstanceQueries &queries) : log_(&log), queries_(&queries) {}
  ~ToDeviceObject();
  ToDeviceObject(const ToDeviceObject &) = delete;
  ToDeviceObject &operator=(const ToDeviceObject &) = delete;

  PluginParameters &GetParameters() { return parameters_; }
  const PluginParameters &GetParameters() const { return parameters_; }
  DcPluginLib::ToDefaultValues &GetDefaults() { return defaults_; }
  PluginBench &GetBench() { return bench_; }
  // Throws DataCache::cErrCodeDa 60 when there is none.
  IConnect &GetConnection();
  // Made on first use; throws 60 before a model load. A new model load
  // deletes it with the model cache it works on.
  ToWorkarounds &GetDataWrapper();
  // Throws DataCache::cErrCodeDa 60 while there is none (before a model load).
  ModelCache &GetModelCache();
  void CreateConnection();
  // A new model cache on the connection (60 without one), then the model
  // load into the host's model.
  void LoadModel(DataCache::IModelDa *model);
  // The first string of a server context variable; empty without a model
  // cache, for any failure or a value that holds no string.
  qor::kelp::StringBase GetServerContextString(const char *name);

 private:
  DcPluginLib::ToDefaultValues defaults_;
  IConnect *connection_ = nullptr;
  ModelCache *modelCache_ = nullptr;
  ToWorkarounds *data_ = nullptr;
  PluginParameters parameters_;
  qor::util::file::log::ILog *log_;
  const InstanceQueries *queries_;
  PluginBench bench_;
};

}  // namespace Zelt5
