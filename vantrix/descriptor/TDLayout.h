// vantrix/descriptor/TDLayout.h - how data of a descriptor is laid out in memory: the
// base alignment rule and the aggregate rule clusters, blocks and arrays share.
//
// The aggregate rule: elements lie one after another, each at the next
// offset rounded up to min(its own alignment, the maximum alignment); the
// aggregate is padded at its end to its own alignment. A maximum alignment
// below 2 means packed: offsets are never rounded.
#pragma once

#include <cstdint>
#include <vector>

#include "vantrix/descriptor/TargetPlatform.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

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
