// vantrix/descriptor/TDLayout.cpp - the base alignment rule and the aggregate rule.
#include "vantrix/descriptor/TDLayout.h"

int32_t AlignOffset(int32_t offset, int32_t alignment, int32_t maxAlignment) {
  if (maxAlignment <= 1) return offset;
  int32_t m = alignment <= 0 ? 1 : (alignment > maxAlignment ? maxAlignment : alignment);
  // Alignments are powers of two in practice; a plain multiple keeps odd
  // ones (a 10-byte extended float) sound as well.
  int64_t rounded = (int64_t{offset} + m - 1) / m * m;
  return static_cast<int32_t>(rounded);
}

AggregateLayout LayOutAggregate(std::vector<AggregateElement> const &elements, int32_t maxAlignment,
                                int32_t aggregateMode) {
  AggregateLayout layout;
  layout.offsets.reserve(elements.size());
  int64_t end = 0;
  int32_t alignment = 1;
  for (auto const &e : elements) {
    int32_t at = AlignOffset(static_cast<int32_t>(end), e.alignment, maxAlignment);
    layout.offsets.push_back(at);
    end = int64_t{at} + (e.size > 0 ? e.size : 0);
    if (e.alignment > alignment) alignment = e.alignment;
  }
  if (maxAlignment < 2) {
    alignment = maxAlignment;
  } else if (aggregateMode == 1 || alignment > maxAlignment) {
    alignment = maxAlignment;
  }
  layout.alignment = alignment;
  layout.size = AlignOffset(static_cast<int32_t>(end), alignment, maxAlignment);
  return layout;
}
