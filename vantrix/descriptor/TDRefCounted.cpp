// Reference-counted objects and pointers.
#include "vantrix/descriptor/TDRefCounted.h"

#include <utility>

TDRefCountedObj::~TDRefCountedObj() = default;

int32_t TDRefCountedHashedObj::GetHashValue() const {
  if (HashIsValid()) return CachedHash();
  int32_t hash = ComputeHashValue();
  StoreHash(hash);
  return hash;
}

void TDRefCountedPtr::assign(TDRefCountedObj *object) {
  // The equality test keeps a pointer holding the last reference from
  // destroying what it is asked to keep.
  if (object == object_) return;
  Free();
  object_ = object;
  if (!object_) return;
  // No pointer holds an object whose count is 0, so only the thread that
  // made it can be handing it to its first one: like the last reference,
  // the first needs no interlocked step.
  if (object_->refCount_.load(std::memory_order_relaxed) == 0)
    object_->refCount_.store(1, std::memory_order_relaxed);
  else
    object_->refCount_.fetch_add(1, std::memory_order_relaxed);
}

void TDRefCountedPtr::move(TDRefCountedPtr &&other) noexcept {
  if (&other == this) return;
  Free();
  object_ = other.object_;
  other.object_ = nullptr;
}

void TDRefCountedPtr::Free() noexcept {
  TDRefCountedObj *object = std::exchange(object_, nullptr);
  if (!object) return;
  // The last reference needs no interlocked step: no other holder is left
  // to add one, and the acquire load orders the release of every reference
  // dropped before it ahead of the deletion.
  if (object->refCount_.load(std::memory_order_acquire) == 1 ||
      object->refCount_.fetch_add(-1, std::memory_order_acq_rel) == 1)
    delete object;
}
