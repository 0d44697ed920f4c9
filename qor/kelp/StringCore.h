// qor/kelp/StringCore.h - the storage, editing and search shared by every string class.
//
// A string is three pointers into one NUL-terminated buffer from the library
// allocator: begin, end (the terminator) and capacity end. Lengths and
// positions are 32-bit; npos means "to the end" as a count and "not found"
// as a result. Three capacity rules decide when the buffer moves:
//   - construction allocates exactly length + 1 units;
//   - the fit rule (assignment, shrinking) keeps the buffer while
//     n <= capacity <= 2n, else reallocates to exactly n + 1 units;
//   - the growth rule (appending) tries twice the required length and falls
//     back to the exact length.
// A source that lies in the string's own buffer (self-append, assigning or
// replacing from a pointer into the string) is always read before the
// buffer moves or is overwritten.
#pragma once

#include <cstdint>

namespace qor::kelp {

inline constexpr uint32_t npos = 0xFFFFFFFFu;

namespace detail {

template <class C>
class StringCore {
 public:
  using Unit = C;
  // 1 applies the fit rule after units were removed; any other value keeps the buffer.
  using ShrinkMode = uint32_t;
  static constexpr ShrinkMode kShrinkToFit = 1;
  static constexpr ShrinkMode kKeepBuffer = 0;
  // Tag for an empty string with room for n units.
  struct WithCapacity {
    uint32_t n;
  };

  uint32_t Length() const noexcept { return static_cast<uint32_t>(end_ - begin_); }
  uint32_t Size() const noexcept { return Length(); }
  uint32_t Capacity() const noexcept { return static_cast<uint32_t>(capEnd_ - begin_); }
  bool IsEmpty() const noexcept { return end_ == begin_; }
  const C *CStr() const noexcept { return begin_; }
  C *Begin() noexcept { return begin_; }
  const C *Begin() const noexcept { return begin_; }
  C *End() noexcept { return end_; }
  const C *End() const noexcept { return end_; }
  // Pointer to unit i; i <= Length() is the caller's duty.
  C *operator[](uint32_t i) noexcept { return begin_ + i; }
  const C *operator[](uint32_t i) const noexcept { return begin_ + i; }

  void Swap(StringCore &other) noexcept;
  bool HasEmbeddedNul() const noexcept;

  // Editing.
  void Erase(uint32_t pos, uint32_t count = npos, ShrinkMode mode = kShrinkToFit);
  C *Erase(C *first, C *last, ShrinkMode mode = kShrinkToFit);
  void Resize(uint32_t n, C fill, ShrinkMode mode = kShrinkToFit);
  void Reserve(uint32_t n);
  void Replace(uint32_t pos, uint32_t count, const StringCore &source, uint32_t sourcePos = 0,
               uint32_t sourceCount = npos);
  void Replace(uint32_t pos, uint32_t count, const C *source, uint32_t sourceCount);
  void Insert(uint32_t pos, const StringCore &source) { Replace(pos, 0, source); }
  void Insert(uint32_t pos, const C *source, uint32_t count) { Replace(pos, 0, source, count); }
  uint32_t CopyTo(C *destination, uint32_t count, uint32_t pos = 0) const;

  // Exact search; npos when nothing qualifies.
  uint32_t Find(const StringCore &sub, uint32_t pos = 0) const noexcept;
  uint32_t Find(C ch, uint32_t pos = 0) const noexcept;
  uint32_t RFind(const StringCore &sub, uint32_t pos = npos) const noexcept;
  uint32_t RFind(C ch, uint32_t pos = npos) const noexcept;
  uint32_t FindFirstOf(const StringCore &set, uint32_t pos = 0) const noexcept;
  uint32_t FindFirstNotOf(const StringCore &set, uint32_t pos = 0) const noexcept;
  uint32_t FindLastOf(const StringCore &set, uint32_t pos = npos) const noexcept;
  uint32_t FindLastOf(C ch, uint32_t pos = npos) const noexcept;
  uint32_t FindLastNotOf(const StringCore &set, uint32_t pos = npos) const noexcept;
  uint32_t FindLastNotOf(C ch, uint32_t pos = npos) const noexcept;

  // Exact comparison by unsigned unit, then by length; only the sign counts.
  int32_t Compare(const StringCore &other) const;
  // Exact comparison with a C string, up to the first NUL; -1, 0 or 1.
  int32_t Compare(const C *s) const noexcept;

 protected:
  StringCore();
  explicit StringCore(WithCapacity capacity);
  StringCore(const C *s, uint32_t n);
  StringCore(const C *first, const C *last);
  StringCore(uint32_t count, C ch);
  StringCore(const StringCore &other);
  StringCore(const StringCore &other, uint32_t pos, uint32_t count);
  ~StringCore();
  StringCore &operator=(const StringCore &other);

  // Takes over a buffer of capacity + 1 units holding `length` units; the
  // old buffer is freed.
  void Adopt(C *buffer, uint32_t length, uint32_t capacity) noexcept;
  void AssignUnits(const C *s, uint32_t n);
  void AppendUnits(const C *s, uint32_t n);
  void AppendFill(uint32_t count, C ch);
  // Growth rule: makes room for `added` more units behind the end.
  void Grow(uint32_t added);
  // Fit rule for a new length n; the caller sets the end afterwards.
  void Fit(uint32_t n);
  // Units [pos, pos + n) clipped like a substring; throws for pos > Length().
  uint32_t ClipCount(uint32_t pos, uint32_t count, uint32_t line) const;
  // Length of SubStr(pos, count): unlike ClipCount, a count other than npos
  // whose end does not fit in 32 bits is an overflow, not "up to the end".
  uint32_t SubStrCount(uint32_t pos, uint32_t count) const;
  void SetLength(uint32_t n) noexcept {
    end_ = begin_ + n;
    *end_ = 0;
  }
  // Byte size of a buffer for n units plus the terminator, checked.
  static uint32_t BufferBytes(uint32_t n);
  static C *AllocateUnits(uint32_t n);

  C *begin_;
  C *end_;
  C *capEnd_;

 private:
  void ReplaceUnits(uint32_t pos, uint32_t removed, const C *source, uint32_t inserted);
  void ShrinkToFit(uint32_t n) noexcept;
  bool Aliases(const C *p) const noexcept;
};

// The case-insensitive comparison across embedded NULs: the text between
// NULs goes to `compare` (answering <0, 0, >0), NUL runs compare exactly.
template <class C>
using SegmentCompareFn = int (*)(const C *a, int32_t countA, const C *b, int32_t countB);
template <class C>
int32_t SegmentCompare(const C *a, const C *aEnd, const C *b, const C *bEnd, SegmentCompareFn<C> compare);

[[noreturn]] void ThrowStringOffset(uint32_t line);

extern template class StringCore<char>;
extern template class StringCore<char16_t>;

}  // namespace detail
}  // namespace qor::kelp
