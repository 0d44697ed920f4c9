// vantrix/TDLayout.h - how data of a descriptor is laid out in memory: the
// host's description of a target platform, the library's default maximum
// alignment, and the aggregate rule clusters, blocks and arrays share.
//
// The aggregate rule: elements lie one after another, each at the next
// offset rounded up to min(its own alignment, the maximum alignment); the
// aggregate is padded at its end to its own alignment. A maximum alignment
// below 2 means packed: offsets are never rounded.
#pragma once

#include <cstdint>
#include <vector>

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

// Implemented by the host for each platform it lays data out for; the
// library only asks. The order of the operations is part of the host
// interface: GetMaxAlignment is the second, the pointer size the fourth.
class ITargetPlatformAlignment {
 public:
  virtual ~ITargetPlatformAlignment() = default;
  // The largest alignment any datum gets; below 2 means packed.
  virtual int32_t GetMaxAlignment() const = 0;
  // 1: clusters and repeated blocks take the maximum alignment as their own.
  virtual int32_t GetAggregateAlignmentMode() const = 0;
  // Bytes of a pointer (and so of an array handle) on the platform.
  virtual int32_t GetPointerSize() const = 0;
};

// The default maximum alignment used when a layout query has no target; 0
// (packed) until the host sets it. Process-wide.
void SetDSAlign(int32_t alignment);
int32_t GetDSAlign();

// The target's maximum alignment, or the default one without a target.
int32_t EffectiveMaxAlignment(ITargetPlatformAlignment const *target);

// offset rounded up for a datum of `alignment` under `maxAlignment` (the
// base rule of every descriptor): unchanged when maxAlignment < 2; an
// alignment of 0 counts as 1 and one above the maximum as the maximum.
int32_t AlignOffset(int32_t offset, int32_t alignment, int32_t maxAlignment);

// One element of an aggregate as the layout sees it.
struct AggregateElement {
  int32_t size = 0;
  int32_t alignment = 0;
};

struct AggregateLayout {
  std::vector<int32_t> offsets;  // one per element
  int32_t size = 0;              // including the trailing padding
  int32_t alignment = 1;         // the aggregate's own alignment
};

// Lays elements out by the aggregate rule. `aggregateMode` is the target's
// aggregate alignment mode (0 without a target): under mode 1 the aggregate
// takes the maximum alignment. Below a maximum alignment of 2 the aggregate's
// alignment is that maximum, as a packed platform reports it.
AggregateLayout LayOutAggregate(std::vector<AggregateElement> const &elements, int32_t maxAlignment,
                                int32_t aggregateMode);

VANTRIX_API_END
