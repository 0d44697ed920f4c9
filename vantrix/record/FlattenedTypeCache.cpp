// The flattened-type cache.
#include "vantrix/record/FlattenedTypeCache.h"

#include <atomic>
#include <cstring>
#include <new>

#include "fundo/Endianizer.h"
#include "fundo/debug/DebugStream.h"
#include "fundo/threads/ThMutex.h"
#include "vantrix/descriptor/TDTypeFactory.h"
#include "vantrix/descriptor/VXCMutate.h"
#include "vantrix/record/TDDataStream.h"

namespace {

// Ids passed with the serious debug reports issued below.
constexpr uint32_t kIdUnexpected = 0x46544301u;
constexpr uint32_t kIdNotInOtherList = 0x46544302u;
constexpr uint32_t kIdDidNotMatch = 0x46544303u;
// The chain count of both hash tables, the one by key and the one by descriptor address.
constexpr uint32_t kBuckets = 1511;
// The key's leading length word and first type word.
constexpr uint32_t kKeyHead = 6;
// What an identity appends: every address bit above the 16 kept in place.
constexpr uint32_t kHighBytes = sizeof(uintptr_t) - 2;

// One cached descriptor, linked into two chains at once: by key bucket for look-up and by address
// bucket for duplicate checks. Every removal must unlink it from both.
struct Entry {
  TDImpPtr td;
  // The first context found in the descriptor; it matters only when anyContext is false.
  VXContext const *context;
  bool anyContext;  // the descriptor holds no context, so it fits every reader
  // The body bytes the record took when it was stored; a hit skips exactly this many.
  uint32_t count;
  Entry *nextByKey;
  Entry *nextByTD;
  // Compared byte for byte; it holds the length and type word head and then the rewritten body.
  std::vector<uint8_t> key;
};

// Only this flag is atomic; the look-up, insert, emptying and collection also return early until
// gInitialised is set.
std::atomic<bool> gEnabled{false};
bool gInitialised = false;
// It stays null if creating the mutex fails.
ThMutex gLock = nullptr;
Entry *gByKey[kBuckets] = {};
Entry *gByTD[kBuckets] = {};
int32_t gCount = 0;

// Adds each byte and then rotates left by its 1-based position mod 32, with no turn at positions
// 32, 64 and so on. For the key {1,2}: h becomes rotl(1,1)=2, then rotl(2+2,2)=16, which gives
// bucket 16.
uint32_t KeyBucket(std::vector<uint8_t> const &key) {
  uint32_t h = 0;
  for (size_t i = 1; i <= key.size(); ++i) {
    uint32_t v = h + key[i - 1];
    uint32_t r = static_cast<uint32_t>(i % 32);
    h = r ? (v << r) | (v >> (32 - r)) : v;
  }
  int32_t s = static_cast<int32_t>(h);
  // h is read as signed, so a value with the top bit set is negated first; the remainder is
  // therefore always below 1511.
  uint32_t magnitude = s < 0 ? 0u - h : h;
  return magnitude % kBuckets;
}

// Buckets by descriptor address with the two low bits dropped.
uint32_t TDBucket(TDImp const *imp) {
  return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(imp) >> 2) % kBuckets);
}

// Stores the first context-holding descriptor's context and stops the walk; the stop is how
// FirstContext learns that one exists.
TDTraverseValue NoteContext(TDImpPtr const &td, void *data) {
  if (td && td->HoldsContext()) {
    *static_cast<VXContext const **>(data) = td->GetContext();
    return kTraverseStop;
  }
  return kTraverseContinue;
}

// A filter that admits every part, so the walk reaches the whole descriptor.
bool Always(TDImpPtr const &, void *) { return true; }

// The first context held anywhere in the descriptor; false when none is.
bool FirstContext(TDImp const *td, VXContext const **context) {
  VXContext const *found = nullptr;
  bool any = td->TraverseTD(NoteContext, &found, Always, nullptr) == kTraverseStop;
  *context = found;
  return any;
}

// Walks a chain through the given link member, so one helper serves both tables; it does nothing
// if the entry is not on the chain.
void Unlink(Entry **head, Entry *entry, Entry *Entry::*next) {
  for (Entry **p = head; *p; p = &((*p)->*next)) {
    if (*p == entry) {
      *p = entry->*next;
      return;
    }
  }
}

// A typedef part at the start of the record: its bytes, the second size
// field (zeroed: it only repeats what the first says) and the real type
// word.
bool SkipTypedefPart(FlatDataCacheHelper *cursor, std::vector<uint8_t> *key, uint16_t *word) {
  uint32_t names = 0;
  if (!cursor->Skip(4) || !cursor->ReadU32(&names)) return false;
  for (uint32_t i = 0; i < names; ++i) {
    if (cursor->Left() < 1) return false;
    uint8_t length = (*key)[cursor->Position()];
    if (!cursor->Skip(1 + int64_t{length})) return false;
  }
  int32_t value = 0, width = 0;
  // Read without advancing, so the cursor still sits on the field while its 2 or 4 bytes are
  // blanked and then skipped.
  if (!cursor->ReadVariableSizeField(false, &value, &width, false)) return false;
  std::memset(key->data() + cursor->Position(), 0, static_cast<size_t>(width));
  return cursor->Skip(width) && cursor->ReadU16(word);
}

}  // namespace

// ---- the cursor ----

VXDataReader &FlatDataCacheHelper::Stream() {
  // The reader is built lazily and rebuilt by ReadFrom whenever the cursor moves back or the key
  // moves.
  if (!stream_) ReadFrom(start_);
  return *stream_;
}

void FlatDataCacheHelper::ReadFrom(uint32_t position) {
  start_ = position;
  // The old reader goes first because it reads from the buffer that is replaced on the next line.
  stream_.reset();
  // The buffer points into the key's storage, so any growth of the key leaves it stale until
  // ReadFrom runs again.
  bytes_.emplace(key_->data() + position, end_ - position);
  // The parts' words read alike in every version.
  stream_.emplace(&*bytes_, CurrentAppVersion(), nullptr, BigEndianizer(), kReaderOptionsNone);
}

bool FlatDataCacheHelper::Skip(int64_t n) {
  // Failure is sticky: once set, every later read fails too, so callers can check Failed once at
  // the end.
  if (failed_ || n < 0 || n > int64_t{Left()}) {
    failed_ = true;
    return false;
  }
  Stream().Skip(static_cast<uint32_t>(n));
  return true;
}

bool FlatDataCacheHelper::ReadU16(uint16_t *out) {
  if (failed_ || Left() < 2) {
    failed_ = true;
    return false;
  }
  *out = Stream().ReadU16();
  return true;
}

bool FlatDataCacheHelper::ReadU32(uint32_t *out) {
  if (failed_ || Left() < 4) {
    failed_ = true;
    return false;
  }
  *out = Stream().ReadU32();
  return true;
}

bool FlatDataCacheHelper::ReadVariableSizeField(bool zeroRest, int32_t *value, int32_t *width, bool advance) {
  uint32_t at = Position();
  // The field's first word says whether a second follows.
  if (failed_ || Left() < 2 || (((*key_)[at] & 0x80) != 0 && Left() < 4)) {
    failed_ = true;
    return false;
  }
  *value = Stream().ReadVariableSizeField();
  *width = static_cast<int32_t>(Position() - at);
  // With zeroRest, the low word of a 4-byte field is blanked so that it never takes part in a key
  // comparison.
  if (*width == 4 && zeroRest) std::memset(key_->data() + at + 2, 0, 2);
  // Without advance, the reader is rebuilt at the field's start, which rewinds it.
  if (!advance) ReadFrom(at);
  return true;
}

// Rewrites a descriptor index in the key into the address of the descriptor loaded at that index,
// so equal keys refer to the same descriptors and not just the same table positions. It returns
// the number of bytes appended. An index outside the load table marks the cursor failed.
int32_t FlatDataCacheHelper::ReplaceIndex() {
  int32_t index = 0, width = 0;
  if (!ReadVariableSizeField(true, &index, &width, false)) return 0;
  TDDataReader *reader = reader_;
  TDImp const *imp = nullptr;
  if (reader && index >= 0 && index < reader->LoadTable().GetNumTypes())
    imp = reader->LoadTable().GetType(static_cast<uint32_t>(index)).GetImpRaw();
  if (!imp) {
    failed_ = true;
    return 0;
  }
  uintptr_t address = reinterpret_cast<uintptr_t>(imp);
  uint32_t at = Position();
  uint8_t *p = key_->data() + at;
  // For address 0x00007f0012345678 the field gets 56 78, and the bytes 34 12 00 7f 00 00 are
  // appended to the key's end.
  p[0] = static_cast<uint8_t>(address >> 8);
  p[1] = static_cast<uint8_t>(address);
  for (uint32_t i = 0; i < kHighBytes; ++i) key_->push_back(static_cast<uint8_t>(address >> (16 + 8 * i)));
  // The appended bytes may have moved the key: read on from its new place.
  ReadFrom(at + static_cast<uint32_t>(width));
  return static_cast<int32_t>(kHighBytes);
}

// ---- the switch and the life of the cache ----

void TDEnableFlatTypeCache(bool on) { gEnabled.store(on, std::memory_order_relaxed); }
bool TDFlatTypeCacheEnabled() { return gEnabled.load(std::memory_order_relaxed); }

// Repeated calls do nothing once the cache is set up.
void InitFlatTypeCache() {
  if (gInitialised) return;
  std::memset(gByKey, 0, sizeof gByKey);
  std::memset(gByTD, 0, sizeof gByTD);
  gCount = 0;
  if (ThMutexCreate(&gLock, "FlatCacheMutex") != mgNoErr) gLock = nullptr;
  gInitialised = true;
}

void DestroyFlatTypeCache() {
  if (!gInitialised) return;
  if (gLock) ThMutexDestroy(gLock);
  gLock = nullptr;
  gInitialised = false;
}

// Unlinks every entry under the lock into one list and clears the address table, then deletes the
// entries.
void EmptyingTypeDictionaries() {
  if (!gInitialised) return;
  Entry *all = nullptr;
  {
    ThMutexGuard guard(&gLock);
    for (Entry *&head : gByKey) {
      while (Entry *e = head) {
        head = e->nextByKey;
        e->nextByKey = all;
        all = e;
      }
    }
    std::memset(gByTD, 0, sizeof gByTD);
    gCount = 0;
  }
  // Released outside the lock: a descriptor's last reference may go here.
  while (Entry *e = all) {
    all = e->nextByKey;
    delete e;
  }
}

// ---- look-up and insert ----

TDImpPtr FlatTypeCacheLookup(TDDataReader *reader, int32_t size, int32_t sizeWidth, uint16_t firstWord,
                             FlatTypeCacheKey *key) {
  // Cleared first so that an early return leaves a key that FlatTypeCacheInsert ignores.
  key->prepared = false;
  // Only records of this run's own form are cached; the cache is used
  // only while it exists, so no thread walks its tables unlocked.
  if (!gInitialised || !TDFlatTypeCacheEnabled() || size < 4) return TDImpPtr();
  if (reader->GetVersion() != CurrentAppVersion() || reader->GetEndianizer() != BigEndianizer()) return TDImpPtr();
  InputBuf *input = reader->GetBuffer();
  // The body length, without the size field and the 2-byte type word. For the saved record 0008
  // 00f2 00000007 this is 8 - 2 - 2 = 4.
  int32_t n = size - sizeWidth - 2;
  if (!input || n < 0 || static_cast<uint32_t>(n) > input->Remaining()) return TDImpPtr();
  uint32_t count = static_cast<uint32_t>(n);

  std::vector<uint8_t> &bytes = key->bytes;
  // The 6 head bytes stay zero until the body has been rewritten, because rewriting can append
  // bytes and change the length.
  bytes.assign(kKeyHead + count, 0);
  if (count > 0) {
    int32_t err = 0;
    uint32_t got = 0;
    // The bytes are only looked at here: a miss leaves them in place for the normal parse that
    // starts at key.start.
    void const *peek = input->GetBytes(count, &err, &got, 1);
    if (!peek || err != 0) return TDImpPtr();
    std::memcpy(bytes.data() + kKeyHead, peek, count);
  }
  FlatDataCacheHelper cursor(&bytes, kKeyHead, kKeyHead + count, reader);
  uint16_t word = firstWord;
  if ((word & TDTypeWord::kCodeMask) == TDCode::kTypedefPart && !SkipTypedefPart(&cursor, &bytes, &word))
    return TDImpPtr();
  uint16_t code = word & TDTypeWord::kCodeMask;
  TDTypeFactory *factory = GetTypeFactory(code);
  if (!factory) return TDImpPtr();
  // The record kind's handler walks its body through the cursor and replaces each descriptor index
  // with an address.
  TDImpPtr handler = factory->CreateUnflattenHandler(static_cast<int16_t>(code));
  if (!handler) return TDImpPtr();
  handler->ConvertTDIndicesToTDImpPtrs(&cursor);
  if (cursor.Failed()) return TDImpPtr();

  // The length counts the appended address bytes too, so keys with different rewrites differ
  // already in their head.
  uint32_t length = static_cast<uint32_t>(bytes.size());
  std::memcpy(bytes.data(), &length, 4);
  std::memcpy(bytes.data() + 4, &firstWord, 2);
  key->bucket = KeyBucket(bytes);
  key->start = input->GetOffset();
  key->count = count;

  VXContext const *context = reader->GetContext();
  TDImpPtr found;
  uint32_t stored = 0;
  {
    ThMutexGuard guard(&gLock);
    for (Entry *e = gByKey[key->bucket]; e; e = e->nextByKey) {
      // A match needs identical bytes, and either a descriptor that holds no context or the
      // reader's own context.
      if (e->key == bytes && (e->anyContext || e->context == context)) {
        found = e->td;
        stored = e->count;
        break;
      }
    }
  }
  if (!found) {
    // Only a miss that reached this point may be stored by FlatTypeCacheInsert after the full
    // parse.
    key->prepared = true;
    return TDImpPtr();
  }
  if (stored != count) {
    // Never consume another record's length: read this one normally.
    FUNDO_DEBUG_REPORT_PARTS(kDebugSerious, kIdUnexpected, "Unexpected: ", stored, ", ", count,
                             ", tc: ", int32_t{firstWord}, ", ", size);
    return TDImpPtr();
  }
  // A hit consumes the body just as the normal parse would have done.
  reader->Skip(count);
  if (reader->GetError() != 0) return TDImpPtr();
  return found;
}

void FlatTypeCacheInsert(TDDataReader *reader, FlatTypeCacheKey const &key, TDImpPtr const &td) {
  if (!key.prepared || !td || !gInitialised || !TDFlatTypeCacheEnabled()) return;
  InputBuf *input = reader->GetBuffer();
  // A record whose parts took other than the bytes its size announced is
  // not kept: a hit would consume the announced bytes.
  if (!input || input->GetOffset() - key.start != key.count) return;
  VXContext const *context = nullptr;
  bool holds = FirstContext(td.get(), &context);
  // If allocation fails, the descriptor is simply not cached.
  auto *entry = new (std::nothrow) Entry{td, context, !holds, key.count, nullptr, nullptr, key.bytes};
  if (!entry) return;
  uint32_t byTD = TDBucket(td.get());
  {
    ThMutexGuard guard(&gLock);
    bool present = false;
    // A descriptor already cached under any key is not added again; the unused entry is freed
    // after the lock is released.
    for (Entry *e = gByTD[byTD]; e && !present; e = e->nextByTD) present = e->td.get() == td.get();
    if (!present) {
      entry->nextByKey = gByKey[key.bucket];
      gByKey[key.bucket] = entry;
      entry->nextByTD = gByTD[byTD];
      gByTD[byTD] = entry;
      ++gCount;
      entry = nullptr;
    }
  }
  // This does nothing when the entry was linked in, because entry was set to null.
  delete entry;
}

// ---- collection ----

namespace FlattenedTypeCache {

// Removes every entry whose descriptor is held by nothing except the cache and the dictionary, and
// reports how many entries it visited and removed.
FlatTypeCacheCounts GarbageCollect() {
  FlatTypeCacheCounts counts;
  if (!gInitialised) return counts;
  Entry *dropped = nullptr;
  {
    ThMutexGuard guard(&gLock);
    for (Entry *&head : gByKey) {
      for (Entry **p = &head; *p;) {
        Entry *e = *p;
        ++counts.visited;
        // The cache's reference and the type dictionary's: nothing else
        // uses the descriptor.
        if (e->td->RefCount() != 2) {
          p = &e->nextByKey;
          continue;
        }
        Entry **byTD = &gByTD[TDBucket(e->td.get())];
        Entry *match = nullptr;
        for (Entry *o = *byTD; o; o = o->nextByTD) {
          if (o->td.get() == e->td.get()) {
            match = o;
            break;
          }
        }
        // An entry missing from the address chain, or a different entry found there, is reported
        // and kept rather than unlinked from only one table.
        if (!match) {
          FUNDO_DEBUG_REPORT(kDebugSerious, kIdNotInOtherList,
                             "FlattenedTypeCache::GarbageCollect: entry not found in other list");
          p = &e->nextByKey;
          continue;
        }
        if (match != e) {
          FUNDO_DEBUG_REPORT(kDebugSerious, kIdDidNotMatch,
                             "FlattenedTypeCache::GarbageCollect: entries did not match?");
          p = &e->nextByKey;
          continue;
        }
        *p = e->nextByKey;
        Unlink(byTD, e, &Entry::nextByTD);
        e->nextByKey = dropped;
        dropped = e;
        --gCount;
        ++counts.removed;
      }
    }
  }
  while (Entry *e = dropped) {
    dropped = e->nextByKey;
    delete e;
  }
  return counts;
}

// Read under the lock because insert and collection change the count while they hold it.
int32_t NumEntries() {
  if (!gInitialised) return 0;
  ThMutexGuard guard(&gLock);
  return gCount;
}

}  // namespace FlattenedTypeCache
