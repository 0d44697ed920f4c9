// vantrix/container/TDArrayDims.h - the dimension words of an array descriptor.
//
// One signed 32-bit word per dimension, outermost first:
//   -1 (0xFFFFFFFF)          variable: the size lives only in the data;
//   0 .. 0x7FFFFFFF          bounded: at most this many elements;
//   0x80000000 .. 0xFFFFFFFE fixed: exactly the low 31 bits.
// A fixed size of 0x7FFFFFFF cannot be expressed.
#pragma once

#include <cstdint>
#include <vector>

#include "fundo/FundoTypes.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

namespace TDDim {
constexpr int32_t kVariable = -1;
// BoundedOrFixed's answer for a list whose element count could reach 2^31.
constexpr int32_t kTooLarge = static_cast<int32_t>(0x80000000u);
// The flattened record carries the count in 16 signed bits.
constexpr int32_t kMaxSavedDims = 0x7FFF;

constexpr bool IsVariable(int32_t word) { return word == kVariable; }
constexpr bool IsFixed(int32_t word) { return word < kVariable; }
constexpr bool IsBounded(int32_t word) { return word >= 0; }
// The size a bounded or fixed word carries; a variable word gives 0x7FFFFFFF.
constexpr int32_t SizeOf(int32_t word) { return word & 0x7FFFFFFF; }
constexpr int32_t Fixed(int32_t size) { return static_cast<int32_t>(0x80000000u | static_cast<uint32_t>(size)); }
}  // namespace TDDim

// A descriptor's dimension list. A null list (its allocation failed) behaves
// as an empty one for queries; every edit of it answers 42.
using TDDimList = std::vector<int32_t>;

// The size class of the whole list, as one dimension word: -1 when any
// dimension is variable; kTooLarge (0x80000000) when the conservative
// bit-length test finds the product could reach 2^31, or for a null list;
// 0 when some size is 0; else the product, with the top bit set only when
// every dimension is fixed. No dimensions answer 0x80000001 (one element).
int32_t DimsBoundedOrFixed(TDDimList const *dims);

// 3 when every word is variable, 1 when every word is fixed, 2 when every
// word is bounded (also for no words), 0 when fixed and bounded words mix,
// -1 when variable and other words mix or the list is null.
int32_t DimsIsWellFormed(TDDimList const *dims);

// The sort order of two words: their sign as signed 32-bit values. (A
// wrapping difference would make the order cyclic.)
int32_t CompareDimWords(int32_t a, int32_t b);
// The difference of the dimension counts, then word by word.
int32_t CompareDimLists(TDDimList const *a, TDDimList const *b);

// The list's share of a descriptor's hash: the sum over i = 1..n of the
// word i-1 rotated left by i bits, wrapping at 32 bits.
uint32_t DimsHash(TDDimList const *dims);

// Edits. All answer 42 for a null list and 0 on success; the words stored
// are not checked.
// Inserts before `position` when 0 <= position < count, else appends.
FUNDO_NODISCARD MgErr DimsAdd(TDDimList *dims, int32_t size, int32_t position);
// 1 when index >= count.
FUNDO_NODISCARD MgErr DimsRemove(TDDimList *dims, uint32_t index);
FUNDO_NODISCARD MgErr DimsRemoveAll(TDDimList *dims);
// 1 when index >= count.
FUNDO_NODISCARD MgErr DimsSetSize(TDDimList *dims, uint32_t index, int32_t size);
// Drops words from the end or appends variable words.
FUNDO_NODISCARD MgErr DimsSetCount(TDDimList *dims, uint32_t count);
// The word; 0 for a null list or an index out of range.
int32_t DimsGetSize(TDDimList const *dims, uint32_t index);

VANTRIX_API_END
