// The flattened-type cache: records read again come from the cache (the
// sanity procedure, which runs only when a record is built, sees them
// once), only this run's big-endian records are cached, keys never confuse
// two sub-descriptors, malformed records are never cached, and collection
// lets unused descriptors go.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "fundo/Endianizer.h"
#include "vantrix/container/TDAlignmentMarker.h"
#include "vantrix/container/TDArray.h"
#include "vantrix/container/TDBlock.h"
#include "vantrix/container/TDCluster.h"
#include "vantrix/descriptor/QualifiedName.h"
#include "vantrix/descriptor/TDTypeFactory.h"
#include "vantrix/descriptor/TypeManager.h"
#include "vantrix/numeric/TDNumeric.h"
#include "vantrix/numeric/TDOther.h"
#include "vantrix/record/FlattenedTypeCache.h"
#include "vantrix/record/TDDataStream.h"
#include "vantrix/tests/HostHarness.h"
#include "vantrix/tests/StreamBytes.h"

namespace {

using vantrix_test::Bytes;
using vantrix_test::FromHex;
using vantrix_test::kHostVersion;

// Counts descriptors the sanity procedure sees, which happens only when a record is really built,
// so a cache hit leaves the count alone. It is a plain int because these tests read on one thread.
int32_t gBuilt = 0;
int32_t CountBuilt(TDR const &) {
  ++gBuilt;
  return 0;
}

// Each test starts with a fresh cache switched on and the counter installed. TearDown switches the
// cache off, empties the dictionaries and destroys the cache, so no entry carries over.
class FlatTypeCache : public ::testing::Test {
 protected:
  void SetUp() override {
    InitFlatTypeCache();
    TDEnableFlatTypeCache(true);
    SetTDSanityCheckProc(CountBuilt);
    gBuilt = 0;
  }
  void TearDown() override {
    SetTDSanityCheckProc(nullptr);
    TDEnableFlatTypeCache(false);
    EmptyingTypeDictionaries();
    DestroyFlatTypeCache();
  }
};

// Flattens each type for saving into one buffer at the given version and byte order.
Bytes Records(std::vector<TDR> const &types, uint32_t version, Endianizer const *endianizer) {
  HandleOutputBuf buf;
  {
    TDDataWriter w(&buf, version, endianizer, kVXDataWriterOptionsNone);
    for (TDR const &td : types) {
      uint32_t index = 0;
      // EXPECT rather than ASSERT, because gtest's ASSERT needs a function that returns void.
      EXPECT_EQ(FlattenTDForSaving(td, &w, &index), 0);
    }
  }
  return vantrix_test::TakeBytes(buf);
}

// What a reading produced: the descriptors, the offset where it stopped, and the reader's error.
struct Read {
  std::vector<TDR> types;
  uint32_t end = 0;
  int32_t error = 0;
};

// Reads records until the input is used up, an error is set, or a null descriptor comes back; the
// end offset lets two readings be compared.
Read ReadRecords(Bytes const &bytes, uint32_t version, Endianizer const *endianizer) {
  MemInputBuf in(bytes.data(), static_cast<uint32_t>(bytes.size()));
  TDDataReader r(&in, version, endianizer, kReaderOptionsNone);
  Read out;
  while (in.Remaining() > 0 && r.GetError() == 0) {
    TDR const &td = r.ConstructEltTD();
    if (td.IsNull()) break;
    out.types.push_back(td);
  }
  out.end = in.GetOffset();
  out.error = r.GetError();
  return out;
}

// Seven types: three basic ones, a cluster of those three kinds, an array, a named Boolean, and a
// Boolean linked as typedef 7 of a library path; the basic types are saved first so the cluster
// can refer to them.
std::vector<TDR> SampleTypes() {
  TDWCluster cluster(reinterpret_cast<unsigned char const *>("point"));
  cluster << GetiL() << GetfD() << GetBoolTD();
  TDRArray array(2, GetfD(), nullptr);
  QualifiedName library;
  EXPECT_EQ(library.Insert("cached.ctl", 0), mgNoErr);
  TDWBoolean typedefd(reinterpret_cast<unsigned char const *>("typed"));
  EXPECT_EQ(typedefd.SetTypedef(TDWTypedef(library, 7)), mgNoErr);
  TDRBoolean named(reinterpret_cast<unsigned char const *>("flag"));
  return {GetiL(), GetfD(), GetBoolTD(), cluster.CheckIn(), array, named, typedefd.CheckIn()};
}

TEST_F(FlatTypeCache, SecondReadingComesFromTheCache) {
  std::vector<TDR> types = SampleTypes();
  Bytes bytes = Records(types, kHostVersion, BigEndianizer());
  Read first = ReadRecords(bytes, kHostVersion, BigEndianizer());
  ASSERT_EQ(first.types, types);
  // The first reading builds each of the seven records once and caches one entry for each.
  EXPECT_EQ(gBuilt, static_cast<int32_t>(types.size()));
  EXPECT_EQ(FlattenedTypeCache::NumEntries(), static_cast<int32_t>(types.size()));

  gBuilt = 0;
  Read second = ReadRecords(bytes, kHostVersion, BigEndianizer());
  EXPECT_EQ(second.types, types);
  EXPECT_EQ(second.end, bytes.size());
  // The second reading builds nothing, adds no entry, and still reaches the end of the bytes.
  EXPECT_EQ(gBuilt, 0);
  EXPECT_EQ(FlattenedTypeCache::NumEntries(), static_cast<int32_t>(types.size()));
}

// Three cases where nothing may be cached: the switch off, little-endian records, and a stream
// older than the host version. Both readings must then build every record and the cache stays
// empty.
TEST_F(FlatTypeCache, OnlyThisRunsBigEndianRecordsWithTheSwitchOn) {
  struct Case {
    char const *name;
    uint32_t version;
    Endianizer const *endianizer;
    bool on;
  } const cases[] = {
      {"switch off", kHostVersion, BigEndianizer(), false},
      {"little-endian", kHostVersion, LittleEndianizer(), true},
      {"older stream", 0x08500000u, BigEndianizer(), true},
  };
  std::vector<TDR> types = SampleTypes();
  for (Case const &c : cases) {
    SCOPED_TRACE(c.name);
    TDEnableFlatTypeCache(c.on);
    Bytes bytes = Records(types, c.version, c.endianizer);
    for (int round = 0; round < 2; ++round) {
      gBuilt = 0;
      Read read = ReadRecords(bytes, c.version, c.endianizer);
      EXPECT_EQ(read.types.size(), types.size());
      EXPECT_EQ(gBuilt, static_cast<int32_t>(types.size()));
    }
    EXPECT_EQ(FlattenedTypeCache::NumEntries(), 0);
  }
}

// A kind whose factory gives no shared handler is read normally every time.
TEST_F(FlatTypeCache, KindWithoutAHandlerIsNeverCached) {
  // An alignment marker around Float64 saves two records: Float64, then the marker.
  TDR marker = TDWAlignmentMarker(GetfD()).CheckIn();
  Bytes bytes = Records({marker}, kHostVersion, BigEndianizer());
  Read first = ReadRecords(bytes, kHostVersion, BigEndianizer());
  EXPECT_EQ(gBuilt, 2);  // Float64, then the marker
  gBuilt = 0;
  Read second = ReadRecords(bytes, kHostVersion, BigEndianizer());
  EXPECT_EQ(second.types, first.types);
  EXPECT_EQ(second.types.back(), marker);
  // On the second reading Float64 comes from the cache and only the marker is built again, so one
  // build and one entry.
  EXPECT_EQ(gBuilt, 1);
  EXPECT_EQ(FlattenedTypeCache::NumEntries(), 1);
}

// Reading leaves no trace in the cache and the stream where the reader
// leaves it, for records a kind cannot account for.
TEST_F(FlatTypeCache, MalformedRecordsAreNeverCached) {
  // Each case is read twice. Both readings must stop at the same offset within the bytes with the
  // same descriptors, and the cache must hold the expected number of entries. Where that number is
  // 1, it is the well-formed four-byte Boolean record that comes before the malformed one.
  struct Case {
    char const *name;
    char const *hex;
    int32_t entries;
  } const cases[] = {
      // Size announces 2 more bytes than the Boolean's parts take.
      {"size beyond the parts", "0006 0021 ABCD", 0},
      // A cluster counting 3 elements with room for one index.
      {"element count past the record", "0004 0021  0008 0050 0003 0000", 1},
      // An index outside the load table.
      {"index outside the load table", "0004 0021  0008 0050 0001 0005", 1},
      // 32,767 dimension words claimed in a record of none.
      {"dimension count past the record", "0004 0021  0008 0040 7FFF 0000", 1},
      // A typedef naming more strings than the record holds.
      {"typedef past the record", "000E 00F1 0000 0000 0000 0009 0004 0021", 0},
  };
  for (Case const &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = FromHex(c.hex);
    Read first = ReadRecords(bytes, kHostVersion, BigEndianizer());
    Read second = ReadRecords(bytes, kHostVersion, BigEndianizer());
    EXPECT_LE(first.end, bytes.size());
    EXPECT_EQ(second.end, first.end);
    EXPECT_EQ(second.types, first.types);
    EXPECT_EQ(FlattenedTypeCache::NumEntries(), c.entries);
    // Emptying between cases lets each start with no entries.
    EmptyingTypeDictionaries();
  }
}

// Two sub-descriptors whose addresses share their low 16 bits still give
// two keys: every higher address bit is part of the key.
TEST_F(FlatTypeCache, SubDescriptorsSharingLow16BitsGiveDifferentKeys) {
  // Up to 20000 Int32 implementations are created and kept alive in held, so their addresses stay
  // distinct, until two share their low 16 bits. With 65536 possible values a match is not
  // certain, hence the skip.
  std::vector<TDW> held;
  std::unordered_map<uint16_t, size_t> byLow;
  size_t a = 0, b = 0;
  bool found = false;
  for (size_t i = 0; i < 20000 && !found; ++i) {
    held.push_back(TDW(NewBasicNumericImp(TDCode::kInt32), 1));
    auto low = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(held.back().GetImpRaw()));
    auto [it, fresh] = byLow.emplace(low, i);
    if (!fresh) {
      a = it->second;
      b = i;
      found = true;
    }
  }
  if (!found) GTEST_SKIP() << "no two descriptors with equal low address bits";
  Bytes record = FromHex("0000");  // index 0 of the load table
  // The load table holds just this element, so the cursor replaces index 0 with its address: the
  // two index bytes take the low 16 address bits, and the remaining sizeof(uintptr_t) - 2 bytes
  // are appended.
  auto keyFor = [&record](TDW const &element) {
    MemInputBuf in(record.data(), static_cast<uint32_t>(record.size()));
    TDDataReader r(&in, kHostVersion, BigEndianizer(), kReaderOptionsNone);
    r.AppendTDToLoadTable(element.GetImp());
    std::vector<uint8_t> key(record.begin(), record.end());
    FlatDataCacheHelper cursor(&key, 0, static_cast<uint32_t>(key.size()), &r);
    EXPECT_GT(cursor.ReplaceIndex(), 0);
    EXPECT_FALSE(cursor.Failed());
    return key;
  };
  std::vector<uint8_t> keyA = keyFor(held[a]);
  std::vector<uint8_t> keyB = keyFor(held[b]);
  // On a 64-bit build that is 2 + 6 = 8 bytes.
  EXPECT_EQ(keyA.size(), 2 + sizeof(uintptr_t) - 2);
  // The first two bytes are equal by construction; the keys still differ because the higher
  // address bits are appended.
  EXPECT_TRUE(std::equal(keyA.begin(), keyA.begin() + 2, keyB.begin()));
  EXPECT_NE(keyA, keyB);
}

TEST_F(FlatTypeCache, CollectionLetsUnusedDescriptorsGo) {
  // The shared descriptors reading needs, made before the count is taken.
  GetiL();
  // Making the handlers here creates their shared descriptors before the count, and the collection
  // that follows settles the baseline.
  GetTypeFactory(TDCode::kArray)->CreateUnflattenHandler(TDCode::kArray);
  GetTypeFactory(TDCode::kCluster)->CreateUnflattenHandler(TDCode::kCluster);
  GarbageCollectDictionaries();
  int32_t before = GTDDictionary().NumEntries();
  int32_t cachedBefore = FlattenedTypeCache::NumEntries();
  {
    TDWCluster cluster(reinterpret_cast<unsigned char const *>("collected-cache-probe"));
    cluster << TDRArray(3, GetiL(), reinterpret_cast<unsigned char const *>("collected-cache-array"));
    TDR shared = cluster.CheckIn();
    Bytes bytes = Records({shared}, kHostVersion, BigEndianizer());
    Read read = ReadRecords(bytes, kHostVersion, BigEndianizer());
    // Flattening the cluster also saves its array and Int32 first, so three records are read.
    ASSERT_EQ(read.types.size(), 3u);  // Int32, the array, the cluster
    EXPECT_EQ(read.types.back(), shared);
    EXPECT_GT(FlattenedTypeCache::NumEntries(), cachedBefore);
  }
  // The cache lets a descriptor go once only the dictionary holds it
  // besides: the array's entry goes one collection after the cluster's.
  GarbageCollectDictionaries();
  // Two entries remain, the array's and the Int32's, after the first collection.
  EXPECT_EQ(FlattenedTypeCache::NumEntries(), cachedBefore + 2);
  GarbageCollectDictionaries();
  EXPECT_EQ(FlattenedTypeCache::NumEntries(), cachedBefore + 1);  // the shared Int32 stays
  EXPECT_EQ(GTDDictionary().NumEntries(), before);
}

// Each kind's walk over its parts in a key: indices become identities,
// counts of 0 or less skip nothing, and a walk that would leave the record
// fails the key.
TEST_F(FlatTypeCache, KindsReplaceTheirIndicesInsideTheRecordOnly) {
  // A cluster writer with no elements, used only as a cluster handler.
  TDWCluster clusterW(nullptr);
  struct Case {
    char const *name;
    TDImpPtr handler;
    char const *parts;
    bool fails;
    int32_t replaced;
  } const cases[] = {
      {"array", TDRArray(1, GetVoidTD(), nullptr).GetImp(), "0002 FFFFFFFF 00000003 0000", false, 1},
      {"array, negative dimension count", TDRArray(1, GetVoidTD(), nullptr).GetImp(), "FFFF 0000", false, 1},
      {"array, dimensions past the record", TDRArray(1, GetVoidTD(), nullptr).GetImp(), "0002 FFFFFFFF", true, 0},
      {"cluster, two elements", clusterW.CheckIn().GetImp(), "0002 0000 8000 0000", false, 2},
      {"cluster, none", clusterW.CheckIn().GetImp(), "0000", false, 0},
      {"cluster, count cut", clusterW.CheckIn().GetImp(), "80", true, 0},
      {"repeated block", TDImpPtr(new TDRepeatedBlockImp(3, GetiL().GetImp())), "00000003 0000", false, 1},
      {"repeated block, cut count", TDImpPtr(new TDRepeatedBlockImp(3, GetiL().GetImp())), "0000", true, 0},
      {"Boolean", GetBoolTD().GetImp(), "ABCD", false, 0},
  };
  for (Case const &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes parts = FromHex(c.parts);
    MemInputBuf in(parts.data(), static_cast<uint32_t>(parts.size()));
    TDDataReader r(&in, kHostVersion, BigEndianizer(), kReaderOptionsNone);
    r.AppendTDToLoadTable(GetiL().GetImp());
    std::vector<uint8_t> key(parts.begin(), parts.end());
    FlatDataCacheHelper cursor(&key, 0, static_cast<uint32_t>(key.size()), &r);
    // The empty-cluster and Int32 array handlers stand for their kinds. A 16-bit count of FFFF is
    // negative and skips nothing. Dimensions of 8 bytes in a record with 4 left fail. The
    // cluster's 8000 0000 is index 0 in long form. A single byte 80 cannot hold the count.
    int32_t appended = c.handler->ConvertTDIndicesToTDImpPtrs(&cursor);
    EXPECT_EQ(cursor.Failed(), c.fails);
    if (c.fails) continue;
    // Each replaced index appends sizeof(uintptr_t) - 2 bytes, and the key grows by exactly that.
    EXPECT_EQ(appended, c.replaced * static_cast<int32_t>(sizeof(uintptr_t) - 2));
    EXPECT_EQ(key.size(), parts.size() + static_cast<size_t>(appended));
  }
}

// The cursor reads the parts with the stream's reader; the answers and the
// key it leaves are those of the byte-by-byte parse it replaced, kept here
// as the reference, over every step a kind takes and every way a step can
// run past the record.
class ReferenceCursor {
 public:
  // Reads and rewrites the key in place between position_ and end_, using the reader only for its
  // load table.
  ReferenceCursor(std::vector<uint8_t> *key, uint32_t end, TDDataReader *reader)
      : key_(key), end_(end), reader_(reader) {}
  uint32_t Left() const { return end_ - position_; }
  // A negative count or one past the end fails. A failure is sticky: every later call also fails.
  bool Skip(int64_t n) {
    if (failed_ || n < 0 || n > int64_t{Left()}) return Fail();
    position_ += static_cast<uint32_t>(n);
    return true;
  }
  // Always big-endian, whatever byte order the reader was built with.
  bool ReadU16(uint16_t *out) {
    if (failed_ || Left() < 2) return Fail();
    uint8_t const *p = key_->data() + position_;
    *out = static_cast<uint16_t>((p[0] << 8) | p[1]);
    position_ += 2;
    return true;
  }
  // If the first half is there but the second is not, as with 0001 00, the position has already
  // moved 2 bytes when it fails.
  bool ReadU32(uint32_t *out) {
    uint16_t high = 0, low = 0;
    if (!ReadU16(&high) || !ReadU16(&low)) return false;
    *out = (uint32_t{high} << 16) | low;
    return true;
  }
  // For 8001 0002, bit 15 is set, so the value is (0x0001 << 16) | 0x0002 = 65538 with width 4.
  // zeroRest clears the second word in the key, and without advance the position returns to the
  // field's start; a failure after the first word leaves the position moved.
  bool ReadVariableSizeField(bool zeroRest, int32_t *value, int32_t *width, bool advance) {
    uint32_t at = position_;
    uint16_t first = 0;
    if (!ReadU16(&first)) return false;
    if ((first & 0x8000) == 0) {
      *value = first;
      *width = 2;
    } else {
      uint16_t second = 0;
      if (!ReadU16(&second)) return false;
      *value = static_cast<int32_t>((uint32_t{first & 0x7FFFu} << 16) | second);
      *width = 4;
      if (zeroRest) std::memset(key_->data() + at + 2, 0, 2);
    }
    if (!advance) position_ = at;
    return true;
  }
  // The index is read without advancing, and a long one has its second word zeroed. It is looked
  // up 0-based in the load table. The first two bytes at the position then take address bits 8–15
  // and 0–7, the position moves past the field's width, and the higher address bytes are appended
  // low-first. The answer is the number of bytes appended.
  int32_t ReplaceIndex() {
    int32_t index = 0, width = 0;
    if (!ReadVariableSizeField(true, &index, &width, false)) return 0;
    TDImp const *imp = nullptr;
    if (index >= 0 && index < reader_->LoadTable().GetNumTypes())
      imp = reader_->LoadTable().GetType(static_cast<uint32_t>(index)).GetImpRaw();
    // An index with no descriptor fails and answers 0.
    if (!imp) return Fail(), 0;
    uintptr_t address = reinterpret_cast<uintptr_t>(imp);
    uint8_t *p = key_->data() + position_;
    p[0] = static_cast<uint8_t>(address >> 8);
    p[1] = static_cast<uint8_t>(address);
    position_ += static_cast<uint32_t>(width);
    for (size_t i = 0; i < sizeof(uintptr_t) - 2; ++i) key_->push_back(static_cast<uint8_t>(address >> (16 + 8 * i)));
    return static_cast<int32_t>(sizeof(uintptr_t) - 2);
  }
  bool Failed() const { return failed_; }

 private:
  bool Fail() {
    failed_ = true;
    return false;
  }
  std::vector<uint8_t> *key_;
  uint32_t position_ = 0;
  uint32_t end_;
  TDDataReader *reader_;
  bool failed_ = false;
};

// Both cursors run the same steps over identical copies. After each step their answers, failure
// flags, the remaining length (only while the reference has not failed) and the whole keys must
// match.
TEST_F(FlatTypeCache, CursorAnswersAsTheByteParseItReplaced) {
  // Steps: s<n> skip, w a 16-bit word, l a 32-bit word, v/V a variable-size
  // field (V zeroes the rest), with + to advance, r replace an index.
  struct Case {
    char const *name;
    char const *parts;
    char const *steps;
  } const cases[] = {
      {"array parts", "0002 FFFFFFFF 00000003 0000", "w s8 r"},
      {"two indices, short and long", "0002 0000 8000 0001", "v+ r r"},
      {"a long field read twice", "8001 0002 0000", "V v+ w"},
      {"a long field left in place", "8000 0000", "V V+"},
      {"a long field cut", "8000", "v"},
      {"a word cut", "00", "w"},
      {"a long word cut after its first half", "0001 00", "l"},
      {"a skip past the end", "0000 0000", "s6 w"},
      {"an index past the load table", "0005", "r w"},
      {"words after a failure", "0001", "l w"},
      {"typedef-like walk", "0000000C 00000002 03414243 014A 0010 0011", "s4 l s4 s2 V+ w w"},
  };
  for (Case const &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes parts = FromHex(c.parts);
    MemInputBuf in(parts.data(), static_cast<uint32_t>(parts.size()));
    TDDataReader r(&in, kHostVersion, BigEndianizer(), kReaderOptionsNone);
    r.AppendTDToLoadTable(GetiL().GetImp());
    r.AppendTDToLoadTable(GetBoolTD().GetImp());
    std::vector<uint8_t> key(parts.begin(), parts.end()), reference = key;
    auto end = static_cast<uint32_t>(key.size());
    FlatDataCacheHelper cursor(&key, 0, end, &r);
    ReferenceCursor old(&reference, end, &r);
    std::string steps = c.steps;
    for (size_t i = 0; i < steps.size(); ++i) {
      char step = steps[i];
      // A '+' right after a field step means advance; '+', digits and spaces then fall through to
      // the continue branch.
      bool advance = i + 1 < steps.size() && steps[i + 1] == '+';
      SCOPED_TRACE(std::string("step ") + step + " at " + std::to_string(i));
      if (step == 's') {
        // stoll reads the digits after 's' and stops at the following space.
        int64_t n = std::stoll(steps.substr(i + 1));
        EXPECT_EQ(cursor.Skip(n), old.Skip(n));
      } else if (step == 'w') {
        uint16_t a = 0, b = 0;
        EXPECT_EQ(cursor.ReadU16(&a), old.ReadU16(&b));
        EXPECT_EQ(a, b);
      } else if (step == 'l') {
        uint32_t a = 0, b = 0;
        // The reference leaves b untouched on failure, so values are compared only when it
        // succeeded.
        bool ok = old.ReadU32(&b);
        EXPECT_EQ(cursor.ReadU32(&a), ok);
        if (ok) {
          EXPECT_EQ(a, b);
        }
      } else if (step == 'v' || step == 'V') {
        int32_t av = 0, aw = 0, bv = 0, bw = 0;
        EXPECT_EQ(cursor.ReadVariableSizeField(step == 'V', &av, &aw, advance),
                  old.ReadVariableSizeField(step == 'V', &bv, &bw, advance));
        EXPECT_EQ(av, bv);
        EXPECT_EQ(aw, bw);
      } else if (step == 'r') {
        EXPECT_EQ(cursor.ReplaceIndex(), old.ReplaceIndex());
      } else {
        continue;
      }
      EXPECT_EQ(cursor.Failed(), old.Failed());
      if (!old.Failed()) {
        EXPECT_EQ(cursor.Left(), old.Left());
      }
      EXPECT_EQ(key, reference);
    }
  }
}

}  // namespace
