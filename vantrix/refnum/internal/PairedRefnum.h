// vantrix/refnum/internal/PairedRefnum.h - a container refnum and the OMId
// made for it, in one allocation: a new writable refnum with its new OMId,
// or the shared copy a check-in stores with its shared OMId.
//
// Nearly every writable refnum is made, checked in and dropped with the
// OMId it was made with, and a shared copy stored by a miss is mostly
// collected together with the OMId made for it, so the two go together:
// one allocation instead of two, and one free. Either part may still
// outlive the other (a handle taken by GetOMId, an imp whose OMId was
// replaced, a shared OMId that other refnums share or that a dictionary
// keeps longer, an OMId copy that an equal stored one beat), so the block
// counts its live parts and the last part to go frees it. When the refnum
// goes holding the only reference to its own OMId, both go on this thread
// one after the other and the count is not touched at all.
//
// Each part is a final class of its own whose deleting destructor releases
// its part of the block instead of freeing its address; everything else is
// the kind's own class.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#include "fundo/memory/TrackedMalloc.h"
#include "vantrix/refnum/TDOMId.h"
#include "vantrix/refnum/TDRefnum.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VANTRIX_PAIR_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define VANTRIX_PAIR_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define VANTRIX_PAIR_POISON(p, n) ((void)(p), (void)(n))
#define VANTRIX_PAIR_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace vantrix_internal {

struct PairHeader {
  // Parts not yet gone: 2, then 1.
  std::atomic<int32_t> parts{2};
  // Set by the refnum as it goes when its OMId goes inside its destructor
  // on the same thread: the OMId then leaves the block to the refnum.
  std::atomic<bool> together{false};
  size_t bytes = 0;
};

constexpr size_t RoundUp16(size_t n) { return (n + 15) & ~size_t{15}; }
constexpr size_t kPairHeaderRoom = RoundUp16(sizeof(PairHeader));

inline void FreePairBlock(PairHeader *header) {
  size_t bytes = header->bytes;
  VANTRIX_PAIR_UNPOISON(header, bytes);
  header->~PairHeader();
  TrackedFree(header);
}

// A part that has been destroyed: the block goes with the last part. A
// part kept for the other one is poisoned first, so that a stale pointer to
// it is still caught and no poisoning can follow the block's free.
inline void ReleasePairPart(PairHeader *header, void *part, size_t partBytes) {
  if (header->parts.load(std::memory_order_acquire) == 1) {
    FreePairBlock(header);
    return;
  }
  VANTRIX_PAIR_POISON(part, partBytes);
  if (header->parts.fetch_sub(1, std::memory_order_acq_rel) == 1) FreePairBlock(header);
}

template <class OMId>
class PairedOMId final : public OMId {
 public:
  using OMId::OMId;
  static void operator delete(void *p) noexcept {
    auto *header = reinterpret_cast<PairHeader *>(static_cast<char *>(p) - kPairHeaderRoom);
    if (header->together.load(std::memory_order_relaxed)) {
      // The refnum that holds the block is being destroyed on this thread.
      VANTRIX_PAIR_POISON(p, sizeof(PairedOMId));
      return;
    }
    ReleasePairPart(header, p, sizeof(PairedOMId));
  }
};

template <class Imp, class OMId>
class PairedRefnum final : public Imp {
 public:
  static constexpr size_t kOMIdRoom = RoundUp16(sizeof(PairedOMId<OMId>));
  static constexpr size_t kBytes = kPairHeaderRoom + kOMIdRoom + sizeof(PairedRefnum<Imp, OMId>);

  using Imp::Imp;
  ~PairedRefnum() override {
    // Only this imp holds its own OMId, and nobody can take a new reference
    // from a holder that is going: the OMId is destroyed inside the base
    // destructor, on this thread.
    TDOMIdImp const *omid = this->GetOMIdRaw();
    if (omid == OMIdSlot() && omid->RefCount() == 1) Header()->together.store(true, std::memory_order_relaxed);
  }
  static void operator delete(void *p) noexcept {
    auto *header = reinterpret_cast<PairHeader *>(static_cast<char *>(p) - kOMIdRoom - kPairHeaderRoom);
    if (header->together.load(std::memory_order_relaxed)) {
      FreePairBlock(header);
      return;
    }
    ReleasePairPart(header, p, sizeof(PairedRefnum));
  }

 private:
  PairHeader *Header() const {
    return reinterpret_cast<PairHeader *>(reinterpret_cast<char *>(const_cast<PairedRefnum *>(this)) - kOMIdRoom -
                                          kPairHeaderRoom);
  }
  TDOMIdImp const *OMIdSlot() const {
    return reinterpret_cast<TDOMIdImp const *>(reinterpret_cast<char const *>(this) - kOMIdRoom);
  }
};

// A block for a refnum of class Imp and its OMId, both parts still to be
// built: the OMId goes at OMIdRoom, the refnum at RefnumRoom. Null when
// memory runs out.
template <class Imp, class OMId>
char *NewPairBlock() {
  using Refnum = PairedRefnum<Imp, OMId>;
  void *block = TrackedMalloc(Refnum::kBytes);
  if (!block) return nullptr;
  auto *header = ::new (block) PairHeader;
  header->bytes = Refnum::kBytes;
  return static_cast<char *>(block);
}

template <class Imp, class OMId>
void *OMIdRoom(char *block) {
  return block + kPairHeaderRoom;
}

template <class Imp, class OMId>
void *RefnumRoom(char *block) {
  return block + kPairHeaderRoom + PairedRefnum<Imp, OMId>::kOMIdRoom;
}

// A new writable imp of class Imp whose OMId is a new OMId class made from
// omidArgs; null when memory runs out. Imp takes (TDOMIdImpPtr &&, name,
// typedef); the new OMId is handed over with its only reference.
template <class Imp, class OMId, class... OMIdArgs>
TDImpPtr NewPairedRefnum(TDNameImpPtr const &name, OMIdArgs &&...omidArgs) {
  char *block = NewPairBlock<Imp, OMId>();
  if (!block) return TDImpPtr();
  TDOMIdImpPtr omid(::new (OMIdRoom<Imp, OMId>(block)) PairedOMId<OMId>(std::forward<OMIdArgs>(omidArgs)...));
  return TDImpPtr(::new (RefnumRoom<Imp, OMId>(block)) PairedRefnum<Imp, OMId>(std::move(omid), name, TDTypedefImpPtr()));
}

}  // namespace vantrix_internal
