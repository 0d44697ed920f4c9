// vantrix/record/FlattenedTypeCache.h - remembers, for each descriptor record read,
// the shared descriptor it gave, so reading the same record again skips the
// rebuild, the hash and the dictionary look-up.
//
// A record's key is its bytes after the first type word with every
// sub-descriptor index replaced by the identity of the descriptor it named
// (the low 16 bits of the address in place of the index, every higher bit
// appended after the record), so equal records over equal sub-descriptors
// meet, whatever save-table numbering their streams used. The key is built
// from outside bytes: any step that would leave the record, or any part a
// kind cannot account for, makes the look-up a miss that is never inserted,
// and the normal reader reports what is wrong.
#pragma once

#include <cstdint>
#include <vector>

#include "vantrix/descriptor/TD.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

class TDDataReader;

// The cursor a kind walks over its parts inside a key. Every operation
// checks the bytes left; a failure marks the whole key unusable.
class FlatDataCacheHelper {
 public:
  FlatDataCacheHelper(std::vector<uint8_t> *key, uint32_t position, uint32_t end, TDDataReader *reader)
      : key_(key), position_(position), end_(end), reader_(reader) {}

  bool Skip(int64_t n);
  bool ReadU16(uint16_t *out);
  bool ReadU32(uint32_t *out);
  // A 2- or 4-byte count or index at the position (4 when the first word
  // is negative). zeroRest clears the second word of a 4-byte field.
  bool ReadVariableSizeField(bool zeroRest, int32_t *value, int32_t *width, bool advance);
  // Replaces the index field at the position by the identity of the
  // load-table entry it names and moves past it. The bytes appended to the
  // key, or 0 (and the key failed) when the field or the entry is missing.
  int32_t ReplaceIndex();

  bool Failed() const { return failed_; }
  void Fail() { failed_ = true; }
  uint32_t Position() const { return position_; }
  uint32_t Left() const { return end_ - position_; }
  TDDataReader *Reader() const { return reader_; }

 private:
  std::vector<uint8_t> *key_;
  uint32_t position_;
  uint32_t end_;
  TDDataReader *reader_;
  bool failed_ = false;
};

// What a look-up prepared for the insert that follows a miss.
struct FlatTypeCacheKey {
  bool prepared = false;
  uint32_t start = 0;  // input offset after the first type word
  uint32_t count = 0;  // the record's bytes after that word
  uint32_t bucket = 0;
  std::vector<uint8_t> bytes;
};

// The switch; off at start.
void TDEnableFlatTypeCache(bool on);
[[gnu::visibility("hidden")]]
bool TDFlatTypeCacheEnabled();
// The host brackets the cache's life with these; it is used only between.
void InitFlatTypeCache();
void DestroyFlatTypeCache();
// Releases every entry.
void EmptyingTypeDictionaries();

// Called by the record reader after the size field (of `sizeWidth` bytes)
// and the first type word. A hit is the cached descriptor, its bytes
// consumed; a miss is null, with `key` prepared when the record may be
// offered afterwards.
[[gnu::visibility("hidden")]]
TDImpPtr FlatTypeCacheLookup(TDDataReader *reader, int32_t size, int32_t sizeWidth, uint16_t firstWord,
                             FlatTypeCacheKey *key);
// Offers the descriptor a prepared record gave.
[[gnu::visibility("hidden")]]
void FlatTypeCacheInsert(TDDataReader *reader, FlatTypeCacheKey const &key, TDImpPtr const &td);

struct FlatTypeCacheCounts {
  int32_t removed = 0;
  int32_t visited = 0;
};

namespace FlattenedTypeCache {
// Drops the entries whose descriptor only the cache and the type dictionary
// hold.
FlatTypeCacheCounts GarbageCollect();
int32_t NumEntries();
}  // namespace FlattenedTypeCache

VANTRIX_API_END
