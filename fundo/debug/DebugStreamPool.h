// fundo/debug/DebugStreamPool.h - how a message reaches the buffer pool of
// the "DebugStream_Service".
//
// The service sits above the stream, in the threads room: its clash recorder
// takes a ThMutex, and the lock reports its own faults through the stream. So
// the stream never calls up into the service; the service hands it these
// entries when it starts and takes them back when it stops.
#pragma once

#include <cstdint>

struct DebugStreamSlot;

namespace fundo_internal {

struct DebugStreamPool {
  // The first free slot, claimed; NULL when every slot is busy.
  DebugStreamSlot *(*claim)();
  // Called by the checkout that found every slot busy, right from its own
  // frame: counts the failure and records the call chain.
  void (*clash)();
  // The failed checkouts the service has counted since it was made.
  int32_t (*failed)();
};

// NULL withdraws the pool: messages then build in a buffer of their own.
void SetDebugStreamPool(DebugStreamPool const *pool);

}  // namespace fundo_internal
