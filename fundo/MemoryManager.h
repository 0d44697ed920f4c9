// fundo/MemoryManager.h - memory handles, pointers and placement deletors.
//
// A handle points to a master pointer, which points to the data; a 32-bit
// size word precedes the data. Code keeps the handle, so the data may move on
// resize. Process-wide singletons made in static storage register a placement
// deletor and are destroyed when the memory manager stops; the deletor also
// clears the owner's pointer, so the singleton's getter makes it again when the
// runtime is started a second time.
#pragma once

#include <cstdint>
#include <new>

#include "fundo/FundoTypes.h"

#include "fundo/Export.h"

FUNDO_API_BEGIN

using UPtr = uint8_t *;
using UHandle = uint8_t **;

// A counted string: signed 32-bit count, then the characters.
struct LStr {
  int32_t cnt;
  uint8_t str[1];
};
using LStrPtr = LStr *;
using LStrHandle = LStr **;

constexpr MgErr mgBadHandleErr = 3;

UHandle DSNewHandle(uint32_t size);
UHandle DSNewHClr(uint32_t size);
// NULL is accepted (0); a pointer that is not a live handle answers 3.
MgErr DSDisposeHandle(UHandle handle);
uint32_t DSGetHandleSize(UHandle handle);
MgErr DSSetHandleSize(UHandle handle, uint32_t size);
// Resizes *handle, or stores a new handle there when it is NULL.
MgErr DSSetHandleSizeOrNewHandle(UHandle *handle, uint32_t size);

UPtr DSNewPtr(uint32_t size);
UPtr DSNewPClr(uint32_t size);
// NULL answers 1.
MgErr DSDisposePtr(UPtr pointer);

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
// *owner and registers its deletor.
template <class T>
T *MGPlacementMake(void *storage, T **owner) {
  T *object = new (storage) T();
  *owner = object;
  MGPlacementNewRegisterDeletor(new MGPlacementDelete<T>(object, owner));
  return object;
}

FUNDO_API_END
