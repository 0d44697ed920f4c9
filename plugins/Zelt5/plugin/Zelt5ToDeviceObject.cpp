/*
 * Holds what one driver reaches the server through. CreateConnection builds the connection from
 * the stored parameters and log, GetConnection hands it out or throws eInterfaceNoConnectionDa,
 * and the destructor releases it. GetDataWrapper and LoadModel throw that same code
 * unconditionally.
 */
#include "plugins/Zelt5/plugin/Zelt5ToDeviceObject.h"

#include "log/Log.h"
#include "plugins/Zelt5/plugin/Zelt5IConnectImp.h"
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"

namespace Zelt5 {

constexpr const char *kSource = "Zelt5ToDeviceObject";

ToDeviceObject::~ToDeviceObject() {
  log_->Info(kSource, __LINE__, 2u) << u" ToDeviceObject::~ToDeviceObject: delete data wrapper";
  log_->Info(kSource, __LINE__, 2u) << u" ToDeviceObject::~ToDeviceObject: delete model cache";
  log_->Info(kSource, __LINE__, 2u) << u" ToDeviceObject::~ToDeviceObject: free connection";
  // The connection is released through its own Release, because the interface's destructor is
  // protected and cannot be called from here.
  if (connection_) connection_->Release();
  connection_ = nullptr;
  log_->Info(kSource, __LINE__, 2u) << u" ToDeviceObject::~ToDeviceObject: leave";
}

IConnect &ToDeviceObject::GetConnection() {
  if (!connection_) throw DataCache::eInterfaceNoConnectionDa;
  return *connection_;
}

void ToDeviceObject::GetDataWrapper() { throw DataCache::eInterfaceNoConnectionDa; }

void ToDeviceObject::CreateConnection() {
  // The new connection is built before the old one is released, so if building throws, the
  // existing connection stays in place and usable.
  IConnect *made = Zelt5::CreateConnection(parameters_, *log_);
  if (connection_) connection_->Release();
  connection_ = made;
}

void ToDeviceObject::LoadModel(DataCache::IModelDa *) {
  // No model cache yet: without it a model cannot be loaded.
  throw DataCache::eInterfaceNoConnectionDa;
}

}  // namespace Zelt5
