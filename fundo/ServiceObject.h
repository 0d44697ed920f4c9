// fundo/ServiceObject.h - the protocol every process-wide facility follows.
//
// A service is a reference-counted singleton with a name, the services it
// needs, and start/stop. The first Start runs DoStart and keeps its result;
// the Stop that brings the count back to 0 runs DoStop and destroys the object,
// and the class's getter makes a fresh one on its next call.
#pragma once

#include <atomic>

#include "FundoTypes.h"

class IServiceObject;

class IServiceDependencyList {
 public:
  virtual void Add(IServiceObject *service) = 0;
  virtual ~IServiceDependencyList() = default;
};

class IServiceObject {
 public:
  virtual MgErr Start() = 0;
  virtual MgErr Stop() = 0;
  virtual char const *Name() = 0;
  virtual void ListDependencies(IServiceDependencyList *list) = 0;
  virtual ~IServiceObject() = default;
};

template <class Service>
class RefcountedServiceObject_T : public IServiceObject {
 public:
  MgErr Start() override {
    if (refCount_.fetch_add(1) == 0) startResult_ = DoStart();
    return startResult_;
  }

  virtual MgErr DoStart() = 0;
  virtual MgErr DoStop() = 0;

 protected:
  // For a service's Stop: true when this call released the last reference.
  // The caller then runs DoStop, deletes the object and clears its singleton.
  bool ReleaseLastReference() { return refCount_.fetch_sub(1) == 1; }
  int32_t RefCount() const { return refCount_.load(); }

 private:
  std::atomic<int32_t> refCount_{0};
  MgErr startResult_ = mgGenericErr;
};

// Defines the singleton getter `<Getter>()` and the Stop of a service class
// whose pointer is `s_instance` (a static member of the class).
#define FUNDO_SERVICE_STOP_AND_GETTER(Class, Getter)  \
  MgErr Class::Stop() {                               \
    if (!ReleaseLastReference()) return mgNoErr;      \
    MgErr err = DoStop();                             \
    if (s_instance == this) s_instance = nullptr;     \
    delete this;                                      \
    return err;                                       \
  }                                                   \
  IServiceObject *Getter() {                          \
    if (!Class::s_instance) Class::s_instance = new Class(); \
    return Class::s_instance;                         \
  }
