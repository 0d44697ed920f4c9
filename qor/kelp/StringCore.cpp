// qor/kelp/StringCore.cpp - buffer rules, editing and search of the string classes.
#include "qor/kelp/StringCore.h"

#include <algorithm>
#include <cstring>

#include "qor/kelp/Exception.h"
#include "qor/kelp/Memory.h"
#include "qor/kelp/NumericCast.h"
#include "qor/kelp/SafeInteger.h"

namespace qor::kelp::detail {
namespace {

// Source name passed with each throw below, together with the number given as the line.
constexpr const char *kStringCoreFile = "qor\\kelp\\StringBase";

// memmove tolerates overlap, which Erase and ReplaceUnits rely on when they slide the tail.
// Skipping n == 0 keeps a null source from ever reaching memmove.
template <class C>
void MoveUnits(C *to, const C *from, size_t n) noexcept {
  if (n) std::memmove(to, from, n * sizeof(C));
}

// Linear scan; an empty set (n == 0) never matches.
template <class C>
bool InSet(C ch, const C *set, uint32_t n) noexcept {
  for (uint32_t i = 0; i < n; ++i) {
    if (set[i] == ch) return true;
  }
  return false;
}

}  // namespace

// Declared noreturn in the header: callers go on as if a bad position can never get past this
// call.
void ThrowStringOffset(uint32_t line) {
  Throw<exception::OutOfRange2>(kStringCoreFile, line, AnsiString("String offset out of range"));
}

// Bytes for n units plus the terminator, with each step checked by SafeInteger. Example: n = 3
// char16_t units gives (3 + 1) * 2 = 8 bytes, while n = 0x7FFFFFFF overflows when doubled.
template <class C>
uint32_t StringCore<C>::BufferBytes(uint32_t n) {
  SafeInteger<uint32_t> size(n);
  size.Add(1);
  if constexpr (sizeof(C) == 2) size.Double();
  return size;
}

// The terminator unit is allocated but not written; each caller writes it.
template <class C>
C *StringCore<C>::AllocateUnits(uint32_t n) {
  return static_cast<C *>(AllocateMemory(BufferBytes(n)));
}

// Even an empty string owns a one-unit buffer, so CStr() never returns null and the capacity is 0.
template <class C>
StringCore<C>::StringCore() : begin_(AllocateUnits(0)), end_(begin_), capEnd_(begin_) {
  *begin_ = 0;
}

// Capacity n with length 0; the caller fills the units and sets the length.
template <class C>
StringCore<C>::StringCore(WithCapacity capacity)
    : begin_(AllocateUnits(capacity.n)), end_(begin_), capEnd_(begin_ + capacity.n) {
  *begin_ = 0;
}

// The initializer runs before the body, so the body repeats the null test to zero n after the
// allocation has already used 0. Capacity equals length, per the construction rule.
template <class C>
StringCore<C>::StringCore(const C *s, uint32_t n) : begin_(AllocateUnits(s ? n : 0)) {
  if (!s) n = 0;
  MoveUnits(begin_, s, n);
  end_ = capEnd_ = begin_ + n;
  *end_ = 0;
}

// A null first gives an empty string whatever last is. A span longer than 32 bits is rejected by
// NumericCast.
template <class C>
StringCore<C>::StringCore(const C *first, const C *last)
    : StringCore(first, first ? NumericCast<uint32_t>(static_cast<uint64_t>(last - first)) : 0u) {}

template <class C>
StringCore<C>::StringCore(uint32_t count, C ch) : begin_(AllocateUnits(count)) {
  std::fill(begin_, begin_ + count, ch);
  end_ = capEnd_ = begin_ + count;
  *end_ = 0;
}

// The copy gets a capacity equal to the source length, not the source's capacity.
template <class C>
StringCore<C>::StringCore(const StringCore &other) : StringCore(other.begin_, other.Length()) {}

// ClipCount throws for a pos past the end and clips count, so count npos means up to the end.
template <class C>
StringCore<C>::StringCore(const StringCore &other, uint32_t pos, uint32_t count)
    : StringCore(other.begin_ + pos, other.ClipCount(pos, count, 699)) {}

template <class C>
StringCore<C>::~StringCore() {
  FreeMemory(begin_);
  begin_ = nullptr;
}

// Self-assignment is skipped. The target buffer follows the fit rule, not the source's capacity.
template <class C>
StringCore<C> &StringCore<C>::operator=(const StringCore &other) {
  if (this != &other) AssignUnits(other.begin_, other.Length());
  return *this;
}

// Example with length 5: pos 5 gives 0; pos 2 with count 10 gives 3; pos 6 throws with the
// caller's line number.
template <class C>
uint32_t StringCore<C>::ClipCount(uint32_t pos, uint32_t count, uint32_t line) const {
  uint32_t length = Length();
  if (pos > length) ThrowStringOffset(line);
  return std::min(count, length - pos);
}

// Example with length 10: pos 4 with count 3 gives 3; count 20 would end at 24, past the end, and
// gives 6; count 0xFFFFFFF0 overflows pos + count in SafeAdd instead of meaning "to the end".
template <class C>
uint32_t StringCore<C>::SubStrCount(uint32_t pos, uint32_t count) const {
  uint32_t length = Length();
  if (pos > length) ThrowStringOffset(699);
  uint32_t n = length - pos;
  if (count != npos) {
    uint32_t end = SafeAdd(pos, count);
    if (end <= length) n = count;
  }
  return n;
}

// The range includes capEnd_ itself, so a pointer at the terminator or into spare capacity counts
// as aliasing. The addresses are compared as integers.
template <class C>
bool StringCore<C>::Aliases(const C *p) const noexcept {
  auto at = reinterpret_cast<uintptr_t>(p);
  return at >= reinterpret_cast<uintptr_t>(begin_) && at <= reinterpret_cast<uintptr_t>(capEnd_);
}

// length <= capacity is the caller's duty, since the terminator is written at buffer[length].
template <class C>
void StringCore<C>::Adopt(C *buffer, uint32_t length, uint32_t capacity) noexcept {
  FreeMemory(begin_);
  begin_ = buffer;
  end_ = buffer + length;
  capEnd_ = buffer + capacity;
  *end_ = 0;
}

template <class C>
void StringCore<C>::Swap(StringCore &other) noexcept {
  std::swap(begin_, other.begin_);
  std::swap(end_, other.end_);
  std::swap(capEnd_, other.capEnd_);
}

// Example with capacity 10: n = 6 keeps the buffer (6 <= 10 <= 12), while n = 4 (10 > 8) and n =
// 12 reallocate to exactly n + 1 units. The 2ull keeps 2n from wrapping when n is above 2^31. end_
// is clipped to n but no terminator is written; callers call SetLength afterwards.
template <class C>
void StringCore<C>::Fit(uint32_t n) {
  uint32_t capacity = Capacity();
  if (n <= capacity && capacity <= 2ull * n) return;
  uint32_t bytes = BufferBytes(n);
  uint32_t length = Length();
  auto *moved = static_cast<C *>(ReallocateMemory(begin_, bytes));
  begin_ = moved;
  end_ = moved + std::min(length, n);
  capEnd_ = moved + n;
}

// The fit rule for a buffer that only gets smaller: when the smaller block
// cannot be had, the larger one simply stays (the text is already in place).
template <class C>
void StringCore<C>::ShrinkToFit(uint32_t n) noexcept {
  uint32_t capacity = Capacity();
  if (n <= capacity && capacity <= 2ull * n) return;
  uint32_t length = Length();
  // The byte size is computed in size_t, so n + 1 units cannot wrap here.
  auto *moved = static_cast<C *>(TryReallocateMemory(begin_, (size_t(n) + 1) * sizeof(C)));
  if (!moved) return;
  begin_ = moved;
  end_ = moved + std::min(length, n);
  capEnd_ = moved + n;
}

// Tries double the required length first, using non-throwing arithmetic. If that overflows or the
// allocation fails, it falls back to exactly the required length, where a failure throws. Example:
// length 10, capacity 12, added 5 leaves a spare of only 2, so required is 15, capacity 30 and
// bytes (30 + 1) * 2 = 62 for char16_t. The length is kept and no terminator is written.
template <class C>
void StringCore<C>::Grow(uint32_t added) {
  uint32_t length = Length();
  if (static_cast<uint32_t>(capEnd_ - end_) >= added) return;
  uint32_t required = SafeAdd(length, added);
  bool overflow = false;
  uint32_t capacity = required;
  DoubleNoThrow(capacity, overflow);
  uint32_t bytes = capacity;
  AddNoThrow(bytes, 1u, overflow);
  if constexpr (sizeof(C) == 2) DoubleNoThrow(bytes, overflow);
  C *moved = overflow ? nullptr : static_cast<C *>(TryReallocateMemory(begin_, bytes));
  if (!moved) {
    capacity = required;
    moved = static_cast<C *>(ReallocateMemory(begin_, BufferBytes(required)));
  }
  begin_ = moved;
  end_ = moved + length;
  capEnd_ = moved + capacity;
}

template <class C>
void StringCore<C>::AssignUnits(const C *s, uint32_t n) {
  // A source equal to begin_ leaves the string as it is.
  if (s == begin_) return;
  if (!s) n = 0;
  if (s && Aliases(s)) {
    // The text is already in the buffer: bring it to the front before the
    // buffer may move. Units past the end are not part of the string.
    n = std::min<uint32_t>(n, static_cast<uint32_t>(end_ - std::min<const C *>(s, end_)));
    // The first SetLength makes ShrinkToFit see length n. ShrinkToFit may move the buffer and
    // writes no terminator, so the second SetLength writes it in the final buffer. Example: in
    // "hello world" with capacity 11, assigning 5 units from offset 6 gives "world"; since 11 >
    // 10, the buffer shrinks to 6 units.
    MoveUnits(begin_, s, n);
    SetLength(n);
    ShrinkToFit(n);
    SetLength(n);
    return;
  }
  // Fit may reallocate before the copy, which is why only sources outside the buffer reach this
  // path.
  Fit(n);
  MoveUnits(begin_, s, n);
  SetLength(n);
}

template <class C>
void StringCore<C>::AppendUnits(const C *s, uint32_t n) {
  if (!s || n == 0) return;
  // An offset is kept instead of the pointer because Grow may move the buffer.
  bool alias = Aliases(s);
  size_t offset = alias ? static_cast<size_t>(s - begin_) : 0;
  Grow(n);
  if (alias) s = begin_ + offset;
  // A self-append of the whole text copies [0, n) to [n, 2n), and the two ranges do not overlap.
  MoveUnits(end_, s, n);
  SetLength(Length() + n);
}

template <class C>
void StringCore<C>::AppendFill(uint32_t count, C ch) {
  if (count == 0) return;
  Grow(count);
  std::fill(end_, end_ + count, ch);
  SetLength(Length() + count);
}

// The tail is moved together with its terminator, hence the + 1. Example: length 8, pos 2, count 3
// moves units 5 to 7 and the NUL to index 2, giving length 5. end_ is set first so ShrinkToFit
// sees the new length; SetLength then rewrites the end and terminator in a buffer that may have
// moved.
template <class C>
void StringCore<C>::Erase(uint32_t pos, uint32_t count, ShrinkMode mode) {
  uint32_t n = ClipCount(pos, count, 1355);
  uint32_t length = Length();
  MoveUnits(begin_ + pos, begin_ + pos + n, size_t(length - pos - n) + 1);
  uint32_t newLength = length - n;
  end_ = begin_ + newLength;
  if (mode == kShrinkToFit) ShrinkToFit(newLength);
  SetLength(newLength);
}

template <class C>
C *StringCore<C>::Erase(C *first, C *last, ShrinkMode mode) {
  uint32_t pos = NumericCast<uint32_t>(static_cast<uint64_t>(first - begin_));
  Erase(pos, NumericCast<uint32_t>(static_cast<uint64_t>(last - first)), mode);
  // The result is rebuilt from begin_ because shrinking may have moved the buffer.
  return begin_ + pos;
}

template <class C>
void StringCore<C>::Resize(uint32_t n, C fill, ShrinkMode mode) {
  uint32_t length = Length();
  if (n < length) {
    // A count of length is clipped to the rest of the text, so everything from n on is erased.
    Erase(n, length, mode);
  } else if (n > length) {
    AppendFill(n - length, fill);
  }
}

template <class C>
void StringCore<C>::Reserve(uint32_t n) {
  // Only grows: here Fit reallocates to exactly n units, and SetLength rewrites the terminator at
  // the unchanged length in the new buffer.
  if (n <= Capacity()) return;
  uint32_t length = Length();
  Fit(n);
  SetLength(length);
}

template <class C>
void StringCore<C>::Replace(uint32_t pos, uint32_t count, const StringCore &source, uint32_t sourcePos,
                            uint32_t sourceCount) {
  uint32_t length = Length();
  uint32_t sourceLength = source.Length();
  // Both positions are checked before either count is clipped, so count and sourceCount may be
  // npos.
  if (pos > length || sourcePos > sourceLength) ThrowStringOffset(1391);
  ReplaceUnits(pos, std::min(count, length - pos), source.begin_ + sourcePos,
               std::min(sourceCount, sourceLength - sourcePos));
}

template <class C>
void StringCore<C>::Replace(uint32_t pos, uint32_t count, const C *source, uint32_t sourceCount) {
  uint32_t length = Length();
  if (pos > length) ThrowStringOffset(1391);
  // A null source inserts nothing, so the call only removes units.
  ReplaceUnits(pos, std::min(count, length - pos), source, source ? sourceCount : 0);
}

template <class C>
void StringCore<C>::ReplaceUnits(uint32_t pos, uint32_t removed, const C *source, uint32_t inserted) {
  uint32_t length = Length();
  // Keeps the result below npos. Example: length 10, removed 2 and inserted 0xFFFFFFF7 would give
  // exactly 0xFFFFFFFF; the test 8 < 8 fails, so it throws.
  if (!(length - removed < 0xFFFFFFFFu - inserted)) {
    Throw<exception::BoundExceeded2>(kStringCoreFile, 1397, AnsiString("Resulting string too large"));
  }
  uint32_t newLength = length - removed + inserted;
  // A source inside this buffer would be moved or freed under our feet:
  // take a copy first.
  C *copy = nullptr;
  if (inserted && Aliases(source)) {
    copy = static_cast<C *>(AllocateMemory(size_t(inserted) * sizeof(C)));
    MoveUnits(copy, source, inserted);
    source = copy;
  }
  // The tail includes the terminator, so after the move the string is already terminated at
  // newLength.
  size_t tail = size_t(length - pos - removed) + 1;
  try {
    if (inserted > removed) {
      // Growing fits first and then shifts the tail right, while shrinking shifts left before it
      // shrinks. Either way, no unit beyond newLength is still needed when the buffer moves. Equal
      // counts move nothing.
      Fit(newLength);
      MoveUnits(begin_ + pos + inserted, begin_ + pos + removed, tail);
    } else if (inserted < removed) {
      MoveUnits(begin_ + pos + inserted, begin_ + pos + removed, tail);
      // end_ is set before ShrinkToFit so that newLength units are kept.
      end_ = begin_ + newLength;
      ShrinkToFit(newLength);
    }
  } catch (...) {
    FreeMemory(copy);
    throw;
  }
  // end_ is set again in the buffer that Fit or ShrinkToFit may have moved, and then the source
  // fills the gap.
  end_ = begin_ + newLength;
  MoveUnits(begin_ + pos, source, inserted);
  FreeMemory(copy);
}

// Writes no terminator into destination; returns the number of units copied.
template <class C>
uint32_t StringCore<C>::CopyTo(C *destination, uint32_t count, uint32_t pos) const {
  uint32_t n = ClipCount(pos, count, 1183);
  MoveUnits(destination, begin_ + pos, n);
  return n;
}

template <class C>
bool StringCore<C>::HasEmbeddedNul() const noexcept {
  for (const C *p = begin_; p < end_; ++p) {
    if (*p == 0) return true;
  }
  return false;
}

// A pos at or past the end returns npos, even for an empty sub. Each round jumps to the next match
// of the first unit, then compares the whole sub. Example: searching "abcabd" for "abd" sets last
// to index 3; index 0 fails, and the search from 1 finds 'a' at 3, which matches, so the result is
// 3.
template <class C>
uint32_t StringCore<C>::Find(const StringCore &sub, uint32_t pos) const noexcept {
  uint32_t length = Length();
  uint32_t m = sub.Length();
  if (pos >= length || m > length - pos) return npos;
  if (m == 0) return pos;
  const C *last = end_ - m;
  for (const C *p = begin_ + pos; p <= last; ++p) {
    p = std::find(p, last + 1, sub.begin_[0]);
    if (p > last) break;
    if (std::equal(sub.begin_, sub.end_, p)) return static_cast<uint32_t>(p - begin_);
  }
  return npos;
}

template <class C>
uint32_t StringCore<C>::Find(C ch, uint32_t pos) const noexcept {
  if (pos >= Length()) return npos;
  const C *p = std::find(static_cast<const C *>(begin_ + pos), static_cast<const C *>(end_), ch);
  return p == end_ ? npos : static_cast<uint32_t>(p - begin_);
}

// Starts at min(length - m, pos) so the sub still fits, and walks down to 0. Example: length 6
// with a sub of 3 and pos npos starts at 3. An empty string returns npos, even for an empty sub.
template <class C>
uint32_t StringCore<C>::RFind(const StringCore &sub, uint32_t pos) const noexcept {
  uint32_t length = Length();
  uint32_t m = sub.Length();
  if (length == 0 || m > length) return npos;
  for (uint32_t i = std::min(length - m, pos);; --i) {
    if (std::equal(sub.begin_, sub.end_, begin_ + i)) return i;
    if (i == 0) return npos;
  }
}

template <class C>
uint32_t StringCore<C>::RFind(C ch, uint32_t pos) const noexcept {
  return FindLastOf(ch, pos);
}

// A pos at or past the end returns npos, and an empty set never matches.
template <class C>
uint32_t StringCore<C>::FindFirstOf(const StringCore &set, uint32_t pos) const noexcept {
  uint32_t length = Length();
  uint32_t n = set.Length();
  for (uint32_t i = pos; i < length; ++i) {
    if (InSet(begin_[i], set.begin_, n)) return i;
  }
  return npos;
}

// With an empty set every unit qualifies, so pos itself is returned when pos < length.
template <class C>
uint32_t StringCore<C>::FindFirstNotOf(const StringCore &set, uint32_t pos) const noexcept {
  uint32_t length = Length();
  uint32_t n = set.Length();
  for (uint32_t i = pos; i < length; ++i) {
    if (!InSet(begin_[i], set.begin_, n)) return i;
  }
  return npos;
}

template <class C>
uint32_t StringCore<C>::FindLastOf(const StringCore &set, uint32_t pos) const noexcept {
  uint32_t length = Length();
  uint32_t n = set.Length();
  if (length == 0 || n == 0) return npos;
  // i starts at the last unit or at pos, whichever is lower. Testing i == 0 after the check ends
  // the walk before the unsigned index could wrap.
  for (uint32_t i = std::min(length - 1, pos);; --i) {
    if (InSet(begin_[i], set.begin_, n)) return i;
    if (i == 0) return npos;
  }
}

template <class C>
uint32_t StringCore<C>::FindLastOf(C ch, uint32_t pos) const noexcept {
  uint32_t length = Length();
  if (length == 0) return npos;
  for (uint32_t i = std::min(length - 1, pos);; --i) {
    if (begin_[i] == ch) return i;
    if (i == 0) return npos;
  }
}

template <class C>
uint32_t StringCore<C>::FindLastNotOf(const StringCore &set, uint32_t pos) const noexcept {
  uint32_t length = Length();
  uint32_t n = set.Length();
  if (length == 0) return npos;
  for (uint32_t i = std::min(length - 1, pos);; --i) {
    // With an empty set the first unit examined is returned.
    if (!InSet(begin_[i], set.begin_, n)) return i;
    if (i == 0) return npos;
  }
}

template <class C>
uint32_t StringCore<C>::FindLastNotOf(C ch, uint32_t pos) const noexcept {
  uint32_t length = Length();
  if (length == 0) return npos;
  for (uint32_t i = std::min(length - 1, pos);; --i) {
    if (begin_[i] != ch) return i;
    if (i == 0) return npos;
  }
}

// Units are compared unsigned, so for char a byte at or above 0x80 sorts after ASCII. With an
// equal head the length difference is returned; for example, "ab" against "abcd" gives -2.
// NumericCast rejects a difference outside int32.
template <class C>
int32_t StringCore<C>::Compare(const StringCore &other) const {
  using U = std::make_unsigned_t<C>;
  uint32_t la = Length();
  uint32_t lb = other.Length();
  uint32_t n = std::min(la, lb);
  for (uint32_t i = 0; i < n; ++i) {
    U a = static_cast<U>(begin_[i]);
    U b = static_cast<U>(other.begin_[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  return NumericCast<int32_t>(int64_t(la) - int64_t(lb));
}

// Stops at the first NUL of either side, so embedded NULs in this string end the comparison. A
// null s compares as empty.
template <class C>
int32_t StringCore<C>::Compare(const C *s) const noexcept {
  using U = std::make_unsigned_t<C>;
  static const C kEmpty[1] = {0};
  if (!s) s = kEmpty;
  for (const C *p = begin_;; ++p, ++s) {
    U a = static_cast<U>(*p);
    U b = static_cast<U>(*s);
    if (a != b) return a < b ? -1 : 1;
    if (a == 0) return 0;
  }
}

// Walks both texts as alternating segments. A run of non-NUL units that still has text after it on
// both sides is compared over the same count k on each side; the NUL run after it is compared unit
// by unit. Once a segment reaches either end, the whole remainders go to compare. Example: "ab"
// NUL "x" against "abc" compares "ab" with "ab", then NUL against 'c' returns a negative
// difference. Differences in a NUL run or in the remaining lengths are returned raw.
template <class C>
int32_t SegmentCompare(const C *p, const C *aEnd, const C *q, const C *bEnd, SegmentCompareFn<C> compare) {
  using S = std::make_signed_t<C>;
  for (;;) {
    if (p == aEnd || q == bEnd) break;
    const C *r = p;
    const C *s = q;
    bool rest = false;
    for (;;) {
      if (s == bEnd) {
        rest = true;
        break;
      }
      if (*r == 0 || *s == 0) break;
      ++r;
      ++s;
      if (r == aEnd) {
        rest = true;
        break;
      }
    }
    if (rest) break;
    int32_t k = NumericCast<int32_t>(int64_t(r - p));
    int c = compare(p, k, q, k);
    if (c < 0) return -1;
    if (c > 0) return 1;
    p += k;
    q += k;
    bool newSegment = false;
    while (p != aEnd) {
      if (q == bEnd) break;
      if (*p != 0 && *q != 0) {
        newSegment = true;
        break;
      }
      int32_t d;
      if constexpr (sizeof(C) == 1) {
        // For char the units compare as signed bytes, so a byte at or above 0x80 sorts before NUL;
        // char16_t units compare by their unsigned value.
        d = int32_t(static_cast<S>(*p)) - int32_t(static_cast<S>(*q));
      } else {
        d = int32_t(*p) - int32_t(*q);
      }
      if (d != 0) return d;
      ++p;
      ++q;
    }
    if (newSegment) continue;
    // A NUL run reached an end: the text with more units left sorts later, by the raw difference
    // of the remaining lengths. Equal remainders fall through to compare.
    int32_t d = NumericCast<int32_t>(int64_t(aEnd - p) - int64_t(bEnd - q));
    if (d != 0) return d;
    break;
  }
  int c = compare(p, NumericCast<int32_t>(int64_t(aEnd - p)), q, NumericCast<int32_t>(int64_t(bEnd - q)));
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Explicit instantiations for char and char16_t, matching the extern declarations in the header,
// since the member definitions exist only in this file.
template class StringCore<char>;
template class StringCore<char16_t>;
template int32_t SegmentCompare<char>(const char *, const char *, const char *, const char *,
                                      SegmentCompareFn<char>);
template int32_t SegmentCompare<char16_t>(const char16_t *, const char16_t *, const char16_t *, const char16_t *,
                                          SegmentCompareFn<char16_t>);

}  // namespace qor::kelp::detail
