/*
 * Holds one driver's connection, model cache and data object, where the data object is built on
 * the model cache and the model cache on the connection. Calls must come in order:
 * CreateConnection, then LoadModel, then GetDataWrapper; each getter throws
 * eInterfaceNoConnectionDa while its piece is missing. LoadModel discards the data object and
 * cache of any earlier model, builds a new cache and loads into it. After a successful load it
 * reads the server's SERVER_CHARSET context to decide whether Unicode is on.
 */
#include "plugins/Zelt5/plugin/data/Zelt5ToDeviceObject.h"

#include <new>

#include "plugins/Zelt5/idl/ods.hh"
#include "plugins/Zelt5/plugin/connect/Zelt5IConnectImp.h"
#include "plugins/Zelt5/plugin/data/Zelt5DeviceData.h"
#include "plugins/Zelt5/plugin/data/Zelt5Model.h"
#include "plugins/Zelt5/plugin/data/Zelt5ModelCache.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"
#include "plugins/Zelt5/plugin/values/Zelt5Values.h"
#include "qor/log/Log.h"

namespace Zelt5 {

constexpr const char *kToDeviceObjectSource = "Zelt5ToDeviceObject";

// The data object goes first, then the model cache, then the connection, so each is freed before
// whatever it was built on.
ToDeviceObject::~ToDeviceObject() {
  log_->Info(kToDeviceObjectSource, __LINE__, 2u) << u" ToDeviceObject::~ToDeviceObject: delete data wrapper";
  delete data_;
  data_ = nullptr;
  log_->Info(kToDeviceObjectSource, __LINE__, 2u) << u" ToDeviceObject::~ToDeviceObject: delete model cache";
  delete modelCache_;
  modelCache_ = nullptr;
  log_->Info(kToDeviceObjectSource, __LINE__, 2u) << u" ToDeviceObject::~ToDeviceObject: free connection";
  // The connection is handed back through Release, not deleted; a device that never connected
  // skips this.
  if (connection_) connection_->Release();
  connection_ = nullptr;
  log_->Info(kToDeviceObjectSource, __LINE__, 2u) << u" ToDeviceObject::~ToDeviceObject: leave";
}

IConnect &ToDeviceObject::GetConnection() {
  if (!connection_) throw DataCache::eInterfaceNoConnectionDa;
  return *connection_;
}

ModelCache &ToDeviceObject::GetModelCache() {
  if (!modelCache_) throw DataCache::eInterfaceNoConnectionDa;
  return *modelCache_;
}

// The cache check comes first, so no data object is ever built without a model cache. The nothrow
// new turns lack of memory into eMemoryAllocError instead of std::bad_alloc.
ToWorkarounds &ToDeviceObject::GetDataWrapper() {
  if (!modelCache_) throw DataCache::eInterfaceNoConnectionDa;
  if (!data_) {
    data_ = new (std::nothrow) ToWorkarounds(modelCache_, &parameters_, log_, *queries_);
    if (!data_) throw DataCache::eMemoryAllocError;
  }
  return *data_;
}

void ToDeviceObject::CreateConnection() {
  // The new connection is made before the old one is released, so if making it throws, the device
  // keeps its previous connection.
  IConnect *made = Zelt5::CreateConnection(parameters_, *log_);
  if (connection_) connection_->Release();
  connection_ = made;
}

void ToDeviceObject::LoadModel(DataCache::IModelDa *model) {
  // Without a connection this throws before anything is deleted, so the old model stays usable.
  IConnect &connection = GetConnection();
  // The data object's instances belong to the old model.
  delete data_;
  data_ = nullptr;
  delete modelCache_;
  modelCache_ = nullptr;
  // This is a plain new, so lack of memory leaves as std::bad_alloc with both pointers already
  // null.
  modelCache_ = new ModelCache(&connection, model, &parameters_, *log_);
  try {
    Zelt5::LoadModel(parameters_, *modelCache_, *log_);
  } catch (...) {
    // A failed load leaves no model behind.
    delete modelCache_;
    modelCache_ = nullptr;
    throw;
  }
  // This runs after the load because the context is read through the new cache's session. "utf-8"
  // in any case turns Unicode on, but a value given explicitly in the parameters is never
  // overridden.
  const qor::kelp::StringBase charset = GetServerContextString("SERVER_CHARSET");
  if (charset.Length() > 0) {
    log_->Info(kToDeviceObjectSource, __LINE__, 0u) << u"SERVER_CHARSET=" << charset;
    if (charset.CompareNoCase(u"UTF-8") == 0) {
      log_->Info(kToDeviceObjectSource, __LINE__, 0u) << u"Server accepts UNICODE characters.";
      if (!parameters_.serverSupportsUnicodeGiven) parameters_.serverSupportsUnicode = true;
    }
  }
}

// Every exception, from the session call or the conversion, ends in the empty string. So does a
// value that converts to a non-string type or to zero entries.
qor::kelp::StringBase ToDeviceObject::GetServerContextString(const char *name) {
  if (!modelCache_) return qor::kelp::StringBase();
  try {
    org::asam::ods::NameValue_var value = modelCache_->GetSession()->getContextByName(name);
    DataCache::ToValueContainerDa text;
    bool valid = false;
    if (TsValueToContainer(value->value, 0, kAllValues, text, valid, *log_) && text.Type() == DataCache::eStringDa &&
        text.Count() > 0) {
      return text.GetString(0);
    }
  } catch (...) {
  }
  return qor::kelp::StringBase();
}

}  // namespace Zelt5
