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
#include <optional>
#include <vector>

#include "fundo/streams/BinDataStream.h"
#include "vantrix/descriptor/TD.h"
#include "vantrix/descriptor/VXDataReader.h"

#include "vantrix/Export.h"

VANTRIX_API_BEGIN

class TDDataReader;

// The cursor a kind walks over its parts inside a key. It reads the parts
// with the data stream's own reader over the key's bytes, so a part reads
// here as it does from the stream; every operation checks the bytes left,
// and a failure marks the whole key unusable.
class FlatDataCacheHelper {
 public:
  FlatDataCacheHelper(std::vector<uint8_t> *key, uint32_t position, uint32_t end, TDDataReader *reader)
      : key_(key), start_(position), end_(end), reader_(reader) {}
  FlatDataCacheHelper(const FlatDataCacheHelper &) = delete;
  FlatDataCacheHelper &operator=(const FlatDataCacheHelper &) = delete;

  bool Skip(int64_t n);
  bool ReadU16(uint16_t *out);
  bool ReadU32(uint32_t *out);
  bool ReadVariableSizeField(bool zeroRest, int32_t *value, int32_t *width, bool advance);
  int32_t ReplaceIndex();
  bool Failed() const { return failed_; }
  void Fail() { failed_ = true; }
  uint32_t Position() const { return start_ + (bytes_ ? bytes_->GetOffset() : 0); }
  uint32_t Left() const { return end_ - Position(); }
  TDDataReader *Reader() const { return reader_; }

 private:
  // The stream over the key's bytes from `position` to the end of the
  // parts, made on the first read; made again when the key's bytes move or
  // the cursor steps back.
  [[gnu::visibility("hidden")]] VXDataReader &Stream();
  [[gnu::visibility("hidden")]] void ReadFrom(uint32_t position);

  std::vector<uint8_t> *key_;
  uint32_t start_;
  uint32_t end_;
  TDDataReader *reader_;
  std::optional<MemInputBuf> bytes_;
  std::optional<VXDataReader> stream_;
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
