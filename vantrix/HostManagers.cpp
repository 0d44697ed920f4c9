// The host's reference and object managers.
#include "vantrix/HostManagers.h"

#include <atomic>

namespace {
// Atomic so that a manager installed on one thread is read as a whole pointer on another; store
// and load use the default sequentially consistent order.
std::atomic<IReferenceManagerForVantrix *> gReferenceManager{nullptr};
std::atomic<IObjectManagerForVantrix *> gObjectManager{nullptr};
}  // namespace

void SetReferenceManager(IReferenceManagerForVantrix *manager) { gReferenceManager.store(manager); }
void SetObjectManager(IObjectManagerForVantrix *manager) { gObjectManager.store(manager); }
IReferenceManagerForVantrix *GetReferenceManagerForVantrix() { return gReferenceManager.load(); }
IObjectManagerForVantrix *GetObjectManagerForVantrix() { return gObjectManager.load(); }
