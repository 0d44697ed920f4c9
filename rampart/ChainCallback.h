// rampart/ChainCallback.h - progress and control offered to the chain's passes.
//
// The silent sequence passes none; every caller tests for its absence.
#pragma once

#include <cstdint>

#include "rampart/Text.h"

namespace rampart {

class IChainCallback {
 public:
  virtual ~IChainCallback() = default;
  virtual void SetRange(uint32_t totalSteps, uint32_t reserved) = 0;
  virtual void Unused2(uint32_t, uint32_t) {}
  // (0, step count, none) when the basic-UI sequence starts, (1, file size,
  // target) when a download starts.
  virtual void Begin(int32_t kind, uint64_t total, const char16_t *name) = 0;
  virtual void Finish(int32_t kind, uint32_t reserved) = 0;
  virtual void Unused6(uint32_t) {}
  // Shows the current action; every call is one progress step.
  virtual void SetText(TextView text) = 0;
  virtual void Step(uint64_t amount) = 0;
  virtual bool IsCancelled() = 0;
  virtual bool IsPaused() = 0;
  virtual int ReportError(int32_t reserved, uint32_t errorCode, void *object) = 0;
  virtual void Unused12(uint32_t, uint32_t, uint32_t) {}
  virtual void Unused13(uint32_t) {}
};

}  // namespace rampart
