// vantrix/container/TDArrayDims.cpp - classifying, ordering and editing dimension words.
#include "vantrix/container/TDArrayDims.h"

#include <new>

#include "vantrix/data/TDDataManager.h"
#include "vantrix/descriptor/TDAttribute.h"

// The answer comes from three cases. For {Fixed(3), Fixed(4)} the mask keeps 0x80000000 and the
// product is 12, so it answers 0x8000000C. For {5, Fixed(2)} the bounded 5 clears the mask, so it
// answers 10.
int32_t DimsBoundedOrFixed(TDDimList const *dims) {
  if (!dims) return TDDim::kTooLarge;
  if (dims->empty()) return TDDim::Fixed(1);
  uint32_t product = 1;
  uint32_t mask = 0x80000000u;
  for (int32_t word : *dims) {
    if (TDDim::IsVariable(word)) return TDDim::kVariable;
    // Only words with the top bit set keep the mask. Variable words never reach this line because
    // they return above.
    mask &= static_cast<uint32_t>(word);
    int32_t size = TDDim::SizeOf(word);
    // This stops the loop before the multiply once the sum of the two CeilLog2 values reaches 31,
    // so the uint32_t product stays below 2^31.
    if (CeilLog2(size) + CeilLog2(static_cast<int32_t>(product)) >= 31) return TDDim::kTooLarge;
    product *= static_cast<uint32_t>(size);
  }
  // A zero size answers 0 even when every word is fixed. This keeps it apart from kTooLarge, since
  // Fixed(0) is 0x80000000.
  if (product == 0) return 0;
  return static_cast<int32_t>(product | mask);
}

namespace {

// 0 variable, 1 fixed, 2 bounded.
int Class(int32_t word) { return TDDim::IsVariable(word) ? 0 : (TDDim::IsFixed(word) ? 1 : 2); }

}  // namespace

// Each word is compared only with the first word. {Fixed, bounded, variable} finds a mismatch at
// word 1 and then answers -1 at word 2. An empty list reads its first word as 0, which is bounded,
// so it answers 2.
int32_t DimsIsWellFormed(TDDimList const *dims) {
  if (!dims) return -1;
  int32_t first = dims->empty() ? 0 : dims->front();
  bool mismatch = false;
  for (size_t i = 1; i < dims->size(); ++i) {
    int a = Class(first);
    int b = Class((*dims)[i]);
    if (a == b) continue;
    if (a == 0 || b == 0) return -1;
    mismatch = true;
  }
  if (mismatch) return 0;
  switch (Class(first)) {
    case 0: return 3;
    case 1: return 1;
    default: return 2;
  }
}

int32_t CompareDimWords(int32_t a, int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

int32_t CompareDimLists(TDDimList const *a, TDDimList const *b) {
  size_t na = a ? a->size() : 0;
  size_t nb = b ? b->size() : 0;
  // A null list counts as 0 dimensions. Lists of 2 and 3 dimensions give 0xFFFFFFFF, which is -1.
  if (na != nb) return static_cast<int32_t>(static_cast<uint32_t>(na) - static_cast<uint32_t>(nb));
  for (size_t i = 0; i < na; ++i) {
    if (int32_t c = CompareDimWords((*a)[i], (*b)[i])) return c;
  }
  return 0;
}

uint32_t DimsHash(TDDimList const *dims) {
  uint32_t h = 0;
  if (!dims) return h;
  // The rotation starts at 1, not 0. For {1, 1} the sum is 2 + 4 = 6.
  for (size_t i = 1; i <= dims->size(); ++i) h += RotateLeft(static_cast<uint32_t>((*dims)[i - 1]), static_cast<uint32_t>(i));
  return h;
}

FUNDO_NODISCARD MgErr DimsAdd(TDDimList *dims, int32_t size, int32_t position) {
  if (!dims) return mgGenericErr;
  try {
    // A negative position, or one at or past the count, appends the word.
    if (position >= 0 && static_cast<size_t>(position) < dims->size()) {
      dims->insert(dims->begin() + position, size);
    } else {
      dims->push_back(size);
    }
  } catch (std::bad_alloc const &) {
    return mFullErr;
  }
  return mgNoErr;
}

FUNDO_NODISCARD MgErr DimsRemove(TDDimList *dims, uint32_t index) {
  if (!dims) return mgGenericErr;
  if (index >= dims->size()) return mgArgErr;
  dims->erase(dims->begin() + index);
  return mgNoErr;
}

FUNDO_NODISCARD MgErr DimsRemoveAll(TDDimList *dims) {
  if (!dims) return mgGenericErr;
  dims->clear();
  return mgNoErr;
}

FUNDO_NODISCARD MgErr DimsSetSize(TDDimList *dims, uint32_t index, int32_t size) {
  if (!dims) return mgGenericErr;
  if (index >= dims->size()) return mgArgErr;
  (*dims)[index] = size;
  return mgNoErr;
}

FUNDO_NODISCARD MgErr DimsSetCount(TDDimList *dims, uint32_t count) {
  if (!dims) return mgGenericErr;
  // Shrinking cannot throw, so only the growing loop sits inside the try.
  if (dims->size() > count) dims->resize(count);
  try {
    while (dims->size() < count) dims->push_back(TDDim::kVariable);
  } catch (std::bad_alloc const &) {
    return mFullErr;
  }
  return mgNoErr;
}

int32_t DimsGetSize(TDDimList const *dims, uint32_t index) {
  if (!dims || index >= dims->size()) return 0;
  // This answers the raw word, so a fixed dimension comes back negative.
  return (*dims)[index];
}
