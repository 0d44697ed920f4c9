// vantrix/descriptor/TDRefCounted.h - the base of every shared object of the type
// library, and the smart pointers that hold them.
//
// A non-null pointer owns exactly one reference; the object goes when the
// last pointer lets go. Counts change only by atomic add, so handles to one
// shared object may be copied and dropped on several threads at once; one
// pointer object itself belongs to one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

class TDRefCountedObj {
 public:
  TDRefCountedObj() = default;
  TDRefCountedObj(const TDRefCountedObj &) = delete;
  TDRefCountedObj &operator=(const TDRefCountedObj &) = delete;
  virtual ~TDRefCountedObj();  // 0

  int32_t RefCount() const { return refCount_.load(std::memory_order_relaxed); }

 private:
  friend class TDRefCountedPtr;
  std::atomic<int32_t> refCount_{0};
};

// Adds a hash computed on first use. The cache is two atomics: the value is
// stored before the valid word (release), and read after it (acquire), so
// threads that compare shared objects see either a stale flag or the value.
class TDRefCountedHashedObj : public TDRefCountedObj {
 public:
  virtual int32_t GetHashValue() const;      // 1
  virtual int32_t ComputeHashValue() const = 0;  // 2

  bool HashIsValid() const { return hashValid_.load(std::memory_order_acquire) != kHashInvalid; }
  // Every setter that changes what the hash covers calls this.
  void InvalidateHash() const { hashValid_.store(kHashInvalid, std::memory_order_release); }

  // The type dictionary notes beside the valid flag that it holds the
  // object, only while the hash is valid. Whatever stores or drops the hash
  // forgets the note, so a note may be lost but never stands for an object
  // the dictionary does not hold.
  [[gnu::visibility("hidden")]] bool NotedAsStored() const {
    return hashValid_.load(std::memory_order_acquire) == kHashValidAndStored;
  }
  [[gnu::visibility("hidden")]] void NoteStored(bool stored) const {
    int32_t from = stored ? kHashValid : kHashValidAndStored;
    hashValid_.compare_exchange_strong(from, stored ? kHashValidAndStored : kHashValid, std::memory_order_acq_rel);
  }
  // As NoteStored(true), for a new object that no other thread can reach
  // yet: nothing can change the word between the test and the store.
  [[gnu::visibility("hidden")]] void NoteStoredNew() const {
    if (hashValid_.load(std::memory_order_relaxed) == kHashValid)
      hashValid_.store(kHashValidAndStored, std::memory_order_relaxed);
  }

 protected:
  int32_t CachedHash() const { return hash_.load(std::memory_order_relaxed); }
  void StoreHash(int32_t hash) const {
    hash_.store(hash, std::memory_order_relaxed);
    hashValid_.store(kHashValid, std::memory_order_release);
  }

 private:
  static constexpr int32_t kHashInvalid = 0;
  static constexpr int32_t kHashValid = 1;
  static constexpr int32_t kHashValidAndStored = 3;
  mutable std::atomic<int32_t> hash_{0};
  mutable std::atomic<int32_t> hashValid_{0};
};

class TDRefCountedPtr {
 public:
  // A copy counts here rather than calling assign, and only a pointer that
  // holds something calls Free: every descriptor copied and dropped passes
  // through them, most pointers that go are null (absent names,
  // handed-over objects), and a call into the library costs more than the
  // step itself. They count exactly as assign, move and Free do.
  TDRefCountedPtr() = default;
  explicit TDRefCountedPtr(TDRefCountedObj *object) {
    if (object) assign(object);
  }
  // What another pointer holds has a count of at least 1.
  TDRefCountedPtr(TDRefCountedPtr const &other) : object_(other.object_) {
    if (object_) object_->refCount_.fetch_add(1, std::memory_order_relaxed);
  }
  TDRefCountedPtr(TDRefCountedPtr &&other) noexcept : object_(other.object_) { other.object_ = nullptr; }
  TDRefCountedPtr &operator=(TDRefCountedPtr const &other) {
    assign(other.object_);
    return *this;
  }
  // As move.
  TDRefCountedPtr &operator=(TDRefCountedPtr &&other) noexcept {
    if (&other == this) return *this;
    if (object_) Free();
    object_ = other.object_;
    other.object_ = nullptr;
    return *this;
  }
  ~TDRefCountedPtr() {
    if (object_) Free();
  }

  // Holds `object` (one more reference); the old object is released first.
  // Assigning the object already held changes nothing.
  void assign(TDRefCountedObj *object);
  // Takes other's reference without touching a count; other becomes null.
  void move(TDRefCountedPtr &&other) noexcept;

  TDRefCountedObj *GetRaw() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  bool operator==(TDRefCountedPtr const &other) const { return object_ == other.object_; }

  // Whether this is the only pointer to an object that no other thread can
  // reach yet (a copy just made): its next reference can then be counted
  // without an interlocked step.
  [[gnu::visibility("hidden")]] bool HoldsNewObjectAlone() const {
    return object_ && object_->refCount_.load(std::memory_order_relaxed) == 1;
  }

 protected:
  void Free() noexcept;
  // Makes `this` (null) a second pointer to what `first` holds alone, as
  // HoldsNewObjectAlone answers: the count goes from 1 to 2 by a plain
  // store.
  [[gnu::visibility("hidden")]] void CountSecondOfNew(TDRefCountedPtr const &first) {
    object_ = first.object_;
    object_->refCount_.store(2, std::memory_order_relaxed);
  }

 private:
  TDRefCountedObj *object_ = nullptr;
};

// The typed face of a pointer: no fields of its own.
template <class T>
class TDTypedRefCountedPtr : public TDRefCountedPtr {
 public:
  TDTypedRefCountedPtr() = default;
  explicit TDTypedRefCountedPtr(T *object) : TDRefCountedPtr(object) {}
  T *get() const { return static_cast<T *>(GetRaw()); }
  T *operator->() const { return get(); }
  T &operator*() const { return *get(); }
  void assign(T *object) { TDRefCountedPtr::assign(object); }
  // A second pointer to the new object this one holds alone
  // (HoldsNewObjectAlone).
  [[gnu::visibility("hidden")]] TDTypedRefCountedPtr SecondOfNew() const {
    TDTypedRefCountedPtr second;
    second.CountSecondOfNew(*this);
    return second;
  }
};

VANTRIX_API_END
