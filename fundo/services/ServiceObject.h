// fundo/services/ServiceObject.h - the protocol every process-wide facility follows.
//
// A service is a reference-counted singleton with a name, the services it
// needs, and start/stop. The first Start runs DoStart and keeps its result;
// the Stop that brings the count back to 0 runs DoStop and destroys the object,
// and the class's getter makes a fresh one on its next call.
#pragma once

#include <atomic>

#include "fundo/FundoTypes.h"

#include "fundo/Export.h"

FUNDO_API_BEGIN

class IServiceObject;

class IServiceDependencyList {
 public:
  virtual void Add(IServiceObject *service) = 0;
  virtual ~IServiceDependencyList() = default;
};

class IServiceObject {
 public:
  FUNDO_NODISCARD virtual MgErr Start() = 0;
  FUNDO_NODISCARD virtual MgErr Stop() = 0;
  virtual char const *Name() = 0;
  virtual void ListDependencies(IServiceDependencyList *list) = 0;
  virtual ~IServiceObject() = default;
};

// A service class derives from this with itself as the parameter and supplies
// Name, ListDependencies, DoStart and DoStop; its getter is one line:
//   IServiceObject *FooService() { return FooServiceObject::Instance(); }
template <class Service>
class RefcountedServiceObject_T : public IServiceObject {
 public:
  FUNDO_NODISCARD MgErr Start() override {
    if (refCount_.fetch_add(1) == 0) startResult_ = DoStart();
    return startResult_;
  }

  // The Stop that releases the last reference runs DoStop and destroys the
  // object; the next Instance() makes a fresh one, so a stopped runtime can
  // start again in the same process.
  FUNDO_NODISCARD MgErr Stop() override {
    if (!ReleaseLastReference()) return mgNoErr;
    MgErr err = DoStop();
    auto *self = static_cast<Service *>(this);
    Service *expected = self;
    s_instance.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    delete self;
    return err;
  }

  FUNDO_NODISCARD virtual MgErr DoStart() = 0;
  FUNDO_NODISCARD virtual MgErr DoStop() = 0;

  // The live object, made on first use. Two threads calling it first at once
  // both get the same object: the loser of the race deletes its own.
  static Service *Instance() {
    Service *current = s_instance.load(std::memory_order_acquire);
    if (current) return current;
    auto *fresh = new Service();
    if (s_instance.compare_exchange_strong(current, fresh, std::memory_order_acq_rel)) return fresh;
    delete fresh;
    return current;
  }

  // The live object, or NULL when none has been made since the last stop.
  static Service *Current() { return s_instance.load(std::memory_order_acquire); }

 protected:
  // For a service's own Stop: true when this call released the last reference.
  bool ReleaseLastReference() { return refCount_.fetch_sub(1) == 1; }
  int32_t RefCount() const { return refCount_.load(); }

 private:
  static inline std::atomic<Service *> s_instance{nullptr};
  std::atomic<int32_t> refCount_{0};
  MgErr startResult_ = mgGenericErr;
};

FUNDO_API_END
