// qor/kelp/Vector.h - the library's growable array.
//
// Begin, end and capacity-end pointers into a block from the library
// allocator. Appending to a full vector takes a block of 2 x capacity + 1
// elements (capacity + 1 from 2^31 on), copies the elements over and
// destroys the old ones; a capacity that would reach 0xFFFFFFFF throws
// exception::OutOfRange. Sizes are 32-bit.
//
//   qor::kelp::Vector<qor::kelp::StringBase> names;
//   names.PushBack(qor::kelp::StringBase(u"time"));
#pragma once

#include <cstdint>
#include <new>
#include <utility>

#include "qor/kelp/Memory.h"
#include "qor/kelp/SafeInteger.h"

namespace qor::kelp {

template <class T>
class Vector {
 public:
  Vector() noexcept = default;
  Vector(const Vector &other) { Append(other.begin_, other.end_); }
  Vector &operator=(const Vector &other) {
    if (this != &other) {
      Vector copy(other);
      Swap(copy);
    }
    return *this;
  }
  ~Vector() {
    Clear();
    FreeMemory(begin_);
  }

  uint32_t Size() const noexcept { return static_cast<uint32_t>(end_ - begin_); }
  uint32_t Capacity() const noexcept { return static_cast<uint32_t>(capEnd_ - begin_); }
  bool IsEmpty() const noexcept { return end_ == begin_; }
  T *Begin() noexcept { return begin_; }
  const T *Begin() const noexcept { return begin_; }
  T *End() noexcept { return end_; }
  const T *End() const noexcept { return end_; }
  T *begin() noexcept { return begin_; }
  const T *begin() const noexcept { return begin_; }
  T *end() noexcept { return end_; }
  const T *end() const noexcept { return end_; }
  // Unchecked; i < Size() is the caller's duty.
  T &operator[](uint32_t i) noexcept { return begin_[i]; }
  const T &operator[](uint32_t i) const noexcept { return begin_[i]; }
  T &Back() noexcept { return end_[-1]; }

  void Swap(Vector &other) noexcept {
    std::swap(begin_, other.begin_);
    std::swap(end_, other.end_);
    std::swap(capEnd_, other.capEnd_);
  }

  // Appends a copy of value (which may be an element of this vector).
  void PushBack(const T &value) {
    if (end_ == capEnd_) {
      Reallocate(NextCapacity(), &value);
      return;
    }
    new (end_) T(value);
    ++end_;
  }

  // Makes the size n: destroys the tail or appends copies of fill.
  void Resize(uint32_t n, const T &fill = T()) {
    uint32_t size = Size();
    if (n < size) {
      DestroyTail(begin_ + n);
      return;
    }
    if (n == size) return;
    T value(fill);  // fill may live in the block that is about to move
    if (n > Capacity()) Reallocate(n, nullptr);
    while (end_ < begin_ + n) {
      new (end_) T(value);
      ++end_;
    }
  }

  void Reserve(uint32_t n) {
    if (n > Capacity()) Reallocate(n, nullptr);
  }

  void PopBack() noexcept { DestroyTail(end_ - 1); }

  // Destroys the elements; the capacity stays.
  void Clear() noexcept { DestroyTail(begin_); }

 private:
  uint32_t NextCapacity() const {
    uint64_t capacity = Capacity();
    uint64_t next = capacity < 0x80000000ull ? 2 * capacity + 1 : capacity + 1;
    if (next >= 0xFFFFFFFFull) detail::ThrowSafeAdd();
    return static_cast<uint32_t>(next);
  }

  // Moves the elements into a block of `capacity` elements, appending a
  // copy of *extra when given, then releases the old block.
  void Reallocate(uint32_t capacity, const T *extra) {
    uint32_t bytes = SafeMultiply(capacity, static_cast<uint32_t>(sizeof(T)));
    T *block = static_cast<T *>(AllocateMemory(bytes));
    T *out = block;
    try {
      for (T *p = begin_; p != end_; ++p, ++out) new (out) T(*p);
      if (extra) {
        new (out) T(*extra);
        ++out;
      }
    } catch (...) {
      for (T *p = block; p != out; ++p) p->~T();
      FreeMemory(block);
      throw;
    }
    Clear();
    FreeMemory(begin_);
    begin_ = block;
    end_ = out;
    capEnd_ = block + capacity;
  }

  void DestroyTail(T *from) noexcept {
    for (T *p = from; p != end_; ++p) p->~T();
    end_ = from;
  }

  void Append(const T *first, const T *last) {
    for (const T *p = first; p != last; ++p) PushBack(*p);
  }

  T *begin_ = nullptr;
  T *end_ = nullptr;
  T *capEnd_ = nullptr;
};

}  // namespace qor::kelp
