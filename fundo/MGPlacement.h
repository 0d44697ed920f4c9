// fundo/MGPlacement.h - process-wide singletons made in static storage.
//
// A singleton made with MGPlacementMake registers a deletor; the memory
// manager's stop runs every deletor, which destroys the object and clears its
// owner's pointer, so the getter makes it again when the runtime starts a
// second time. The list is kept here, below every room, so that a facility
// of the lowest room may keep its singletons the same way.
#pragma once

#include <atomic>
#include <new>

#include "fundo/Export.h"

FUNDO_API_BEGIN

class MGPlacementDeletor {
 public:
  virtual ~MGPlacementDeletor() = default;
  MGPlacementDeletor *next = nullptr;
};

// Destroys a singleton constructed in static storage (without freeing the
// storage) and clears the owner's pointer to it.
template <class T>
class MGPlacementDelete : public MGPlacementDeletor {
 public:
  MGPlacementDelete(T *object, T **owner) : object_(object), owner_(owner) {}
  ~MGPlacementDelete() override {
    object_->~T();
    if (owner_ && *owner_ == object_) *owner_ = nullptr;
  }

 private:
  T *object_;
  T **owner_;
};

void MGPlacementNewRegisterDeletor(MGPlacementDeletor *deletor);
// Detaches the list and runs every deletor, newest first.
void MGPlacementRunDeletors();

// Constructs T in `storage` (suitably aligned static storage), stores it in
// *owner and registers its deletor. The pointer is published only once the
// object is made, so an owner may also be read without a lock (an acquire
// load) while another thread makes it under one.
template <class T>
T *MGPlacementMake(void *storage, T **owner) {
  T *object = new (storage) T();
  std::atomic_ref<T *>(*owner).store(object, std::memory_order_release);
  MGPlacementNewRegisterDeletor(new MGPlacementDelete<T>(object, owner));
  return object;
}

FUNDO_API_END
