/*
 * Tests a registry-style key and value store kept in an SQLite file. It covers hive keys, sub-keys
 * created and opened by backslash paths with names compared ignoring case, typed byte values,
 * rights checked per handle, enumeration with size reporting, deletion, transactions, damaged
 * files, processes taking turns and fault seams. RegistryFixture gives each case its own store
 * file. reg::resetStore drops the process's open store so the next call reopens the file; cases
 * use it to read back from disk and before fork. Every call returns 0 or an Error code and answers
 * through out-parameters.
 */
#include "oslayer/registry.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "testing/support/CrashPoint.h"
#include "testing/support/RegistryFixture.h"

namespace reg = oslayer::reg;
using suite_testing::readFile;
using suite_testing::RegistryFixture;
using suite_testing::writeFile;

namespace {

using Bytes = std::vector<uint8_t>;

// Copies every character, including NULs inside a std::string built with an explicit length.
Bytes bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

// An open key that closes itself.
class OpenKey {
 public:
  OpenKey() = default;
  // Closes only a handle that was filled in, and expects 0, so a failed open that left the slot
  // null is not closed.
  ~OpenKey() {
    if (key_) {
      EXPECT_EQ(0u, reg::closeKey(key_));  // a second close would answer 6
    }
  }
  // The slot that createKey or openKey fills; tests check it is still null after a failed call.
  reg::Key *out() { return &key_; }
  reg::Key get() const { return key_; }

 private:
  reg::Key key_ = nullptr;
};

// The predefined LocalMachine key: it needs no close, and closing it answers 0 and leaves it
// usable.
reg::Key hklm() { return reg::hiveKey(reg::Hive::LocalMachine); }

// Every path is taken below HKLM; the disposition is only reported when asked for.
uint32_t create(const char *path, uint32_t access, OpenKey *key, uint32_t *disposition = nullptr) {
  return reg::createKey(hklm(), path, 0, access, key->out(), disposition);
}

uint32_t set(reg::Key key, const char *name, uint32_t type, const Bytes &data) {
  return reg::setValue(key, name, type, data.data(), static_cast<uint32_t>(data.size()));
}

// Reads a value completely: asks the size first, then reads into exactly that.
uint32_t get(reg::Key key, const char *name, uint32_t *type, Bytes *data) {
  // A null buffer with size 0 asks only for the size the value needs.
  uint32_t size = 0;
  uint32_t rc = reg::queryValue(key, name, type, nullptr, &size);
  if (rc) return rc;
  // Filled with 0xEE so any byte the second call fails to write differs from the stored data.
  data->assign(size, 0xEE);
  rc = reg::queryValue(key, name, type, data->data(), &size);
  // Trims to the size the second call reports, which the comparisons then see.
  data->resize(size);
  return rc;
}

// Every case gets a fresh store file (see RegistryFixture).
class OsRegistry : public RegistryFixture {};

// ------------------------------------------------------------ round trips

struct TypedValue {
  const char *label;
  uint32_t type;
  Bytes data;
};

void PrintTo(const TypedValue &v, std::ostream *os) { *os << v.label; }

// Each TypedValue is written, read back from the file after resetStore, and enumerated.
class OsRegistryRoundTrip : public RegistryFixture, public ::testing::WithParamInterface<TypedValue> {};

TEST_P(OsRegistryRoundTrip, StoresExactBytesAndTypeAndEnumeratesThem) {
  const TypedValue &v = GetParam();
  {
    OpenKey key;
    // The braces close the key before resetStore, so the store holds no open handle of the key
    // when it is dropped.
    ASSERT_EQ(0u, create("SOFTWARE\\RoundTrip", reg::Access::kAllAccess, &key));
    ASSERT_EQ(0u, set(key.get(), "v", v.type, v.data));
  }
  reg::resetStore();  // read back from the file, not from anything cached
  OpenKey key;
  // Opened in lower case, so the round trip also crosses the case-insensitive name lookup.
  ASSERT_EQ(0u, reg::openKey(hklm(), "software\\roundtrip", reg::Access::kRead, key.out()));
  uint32_t type = 999;
  Bytes data;
  ASSERT_EQ(0u, get(key.get(), "v", &type, &data));
  EXPECT_EQ(v.type, type);
  EXPECT_EQ(v.data, data);

  // Eight bytes hold "v" and its NUL with room to spare.
  char name[8];
  uint32_t nameLen = sizeof name, enumType = 999;
  // Four spare 0xEE bytes: dataLen must come back as the value's own size, not the buffer's.
  Bytes enumData(v.data.size() + 4, 0xEE);
  uint32_t dataLen = static_cast<uint32_t>(enumData.size());
  ASSERT_EQ(0u, reg::enumValue(key.get(), 0, name, &nameLen, &enumType, enumData.data(), &dataLen));
  EXPECT_STREQ("v", name);
  EXPECT_EQ(1u, nameLen);
  EXPECT_EQ(v.type, enumType);
  ASSERT_EQ(v.data.size(), dataLen);
  EXPECT_EQ(v.data, Bytes(enumData.begin(), enumData.begin() + dataLen));
}

// Text values keep exactly the bytes given, with or without a trailing NUL. Type 5 is not one of
// the named types and is still stored as given. EmptyBinary checks a zero-length value.
INSTANTIATE_TEST_SUITE_P(
    EveryType, OsRegistryRoundTrip,
    ::testing::Values(
        TypedValue{"SzWithNul", reg::Type::kSz, bytes(std::string("text\0", 5))},
        TypedValue{"SzWithoutNul", reg::Type::kSz, bytes("text")},
        TypedValue{"ExpandSz", reg::Type::kExpandSz, bytes(std::string("%HOME%\\x\0", 9))},
        TypedValue{"MultiSz", reg::Type::kMultiSz, bytes(std::string("a\0bc\0\0", 6))},
        TypedValue{"Dword", reg::Type::kDword, Bytes{0x78, 0x56, 0x34, 0x12}},
        TypedValue{"Qword", reg::Type::kQword, Bytes{1, 2, 3, 4, 5, 6, 7, 0x80}},
        TypedValue{"BinaryWithZeros", reg::Type::kBinary, Bytes{0, 0xff, 0, 0x10}},
        TypedValue{"EmptyBinary", reg::Type::kBinary, Bytes{}},
        TypedValue{"None", reg::Type::kNone, Bytes{9}},
        TypedValue{"UnlistedTypeNumber", 5u, Bytes{1, 2}}),
    [](const auto &param) { return std::string(param.param.label); });

// ------------------------------------------------------------------ names

TEST_F(OsRegistry, NamesCompareIgnoringCaseAndKeepTheirFirstSpelling) {
  OpenKey first, again;
  uint32_t disposition = 0;
  ASSERT_EQ(0u, create("Software\\Vendor", reg::Access::kAllAccess, &first, &disposition));
  EXPECT_EQ(reg::Disposition::kCreatedNewKey, disposition);
  // The same path in another case opens the key made above instead of creating a second one.
  ASSERT_EQ(0u, create("SOFTWARE\\VENDOR", reg::Access::kAllAccess, &again, &disposition));
  EXPECT_EQ(reg::Disposition::kOpenedExistingKey, disposition);

  ASSERT_EQ(0u, set(first.get(), "FileCount", reg::Type::kDword, Bytes{1, 0, 0, 0}));
  // FILECOUNT replaces FileCount's data, so one value remains. It keeps its first spelling and
  // holds the later bytes {2,0,0,0}.
  ASSERT_EQ(0u, set(again.get(), "FILECOUNT", reg::Type::kDword, Bytes{2, 0, 0, 0}));
  uint32_t values = 0;
  ASSERT_EQ(0u, reg::queryInfoKey(first.get(), nullptr, nullptr, &values, nullptr, nullptr));
  EXPECT_EQ(1u, values);
  char name[32];
  uint32_t nameLen = sizeof name;
  ASSERT_EQ(0u, reg::enumValue(first.get(), 0, name, &nameLen, nullptr, nullptr, nullptr));
  EXPECT_STREQ("FileCount", name);
  Bytes data;
  ASSERT_EQ(0u, get(first.get(), "filecount", nullptr, &data));
  EXPECT_EQ((Bytes{2, 0, 0, 0}), data);

  OpenKey software;
  ASSERT_EQ(0u, reg::openKey(hklm(), "software", reg::Access::kRead, software.out()));
  nameLen = sizeof name;
  // The sub-key also keeps the spelling of its first create, "Vendor", not "VENDOR".
  ASSERT_EQ(0u, reg::enumKey(software.get(), 0, name, &nameLen));
  EXPECT_STREQ("Vendor", name);
}

TEST_F(OsRegistry, KeyPathsAndHandlesAreChecked) {
  OpenKey key;
  // 256 characters in one part are refused along with the empty and leading parts below.
  const std::string tooLong(256, 'k');
  struct Case {
    const char *subKey;
    uint32_t expected;
  } cases[] = {
      {"a\\\\b", reg::Error::kInvalidParameter},  // empty part
      {"\\a", reg::Error::kInvalidParameter},
      {tooLong.c_str(), reg::Error::kInvalidParameter},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(c.expected, create(c.subKey, reg::Access::kAllAccess, &key)) << c.subKey;
  }
  EXPECT_EQ(reg::Error::kInvalidHandle, reg::createKey(nullptr, "x", 0, reg::Access::kAllAccess, key.out(), nullptr));
  EXPECT_EQ(reg::Error::kInvalidHandle, reg::queryValue(nullptr, "x", nullptr, nullptr, nullptr));
  EXPECT_EQ(reg::Error::kInvalidHandle, reg::closeKey(nullptr));
  // Closing a predefined key is accepted without invalidating it; later calls still use hklm().
  EXPECT_EQ(0u, reg::closeKey(hklm()));  // predefined keys stay usable
  EXPECT_EQ(reg::Error::kFileNotFound, reg::openKey(hklm(), "no\\such", reg::Access::kRead, key.out()));
  // A failed open leaves the output slot null.
  EXPECT_EQ(nullptr, key.get());

  // A trailing separator names the same key; "" opens the parent again.
  ASSERT_EQ(0u, create("SOFTWARE\\Trail\\", reg::Access::kAllAccess, &key));
  OpenKey same, hive;
  uint32_t disposition = 0;
  // Without the trailing separator, the path names the key the previous create made.
  ASSERT_EQ(0u, create("SOFTWARE\\Trail", reg::Access::kAllAccess, &same, &disposition));
  EXPECT_EQ(reg::Disposition::kOpenedExistingKey, disposition);
  ASSERT_EQ(0u, reg::openKey(hklm(), "", reg::Access::kRead, hive.out()));
  uint32_t subKeys = 0;
  ASSERT_EQ(0u, reg::queryInfoKey(hive.get(), &subKeys, nullptr, nullptr, nullptr, nullptr));
  // The fresh store has only SOFTWARE under the hive, so the count is 1.
  EXPECT_EQ(1u, subKeys);
}

// A handle that was closed, and one the store never handed out, are refused by every call with
// kInvalidHandle.
TEST_F(OsRegistry, ClosedAndUnknownHandlesAnswerInvalidHandle) {
  reg::Key closed = nullptr;
  ASSERT_EQ(0u, reg::createKey(hklm(), "SOFTWARE\\Closed", 0, reg::Access::kAllAccess, &closed, nullptr));
  ASSERT_EQ(0u, reg::closeKey(closed));
  int notAKey = 0;
  // The address of a local int, never issued by the store.
  const reg::Key unknown = reinterpret_cast<reg::Key>(&notAKey);
  char name[16];
  uint8_t data[16];
  for (reg::Key stale : {closed, unknown}) {
    SCOPED_TRACE(stale == closed ? "closed" : "unknown");
    uint32_t nameLen = sizeof name, dataLen = sizeof data, count = 0;
    // Preset to a valid key so the check below shows createKey clears the output on failure.
    reg::Key out = hklm();
    EXPECT_EQ(reg::Error::kInvalidHandle, reg::closeKey(stale));
    EXPECT_EQ(reg::Error::kInvalidHandle, reg::createKey(stale, "x", 0, reg::Access::kAllAccess, &out, nullptr));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(reg::Error::kInvalidHandle, reg::openKey(stale, "", reg::Access::kRead, &out));
    EXPECT_EQ(reg::Error::kInvalidHandle, reg::queryInfoKey(stale, &count, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(reg::Error::kInvalidHandle, reg::enumValue(stale, 0, name, &nameLen, nullptr, data, &dataLen));
    EXPECT_EQ(reg::Error::kInvalidHandle, reg::enumKey(stale, 0, name, &nameLen));
    EXPECT_EQ(reg::Error::kInvalidHandle, reg::queryValue(stale, "v", nullptr, data, &dataLen));
    EXPECT_EQ(reg::Error::kInvalidHandle, set(stale, "v", reg::Type::kSz, bytes("x")));
    EXPECT_EQ(reg::Error::kInvalidHandle, reg::deleteValue(stale, "v"));
    EXPECT_EQ(reg::Error::kInvalidHandle, reg::deleteKey(stale, "x"));
  }
  // Nothing was written through the stale handles.
  OpenKey key;
  // None of the refused calls created a sub-key or value under SOFTWARE\Closed.
  ASSERT_EQ(0u, reg::openKey(hklm(), "SOFTWARE\\Closed", reg::Access::kRead, key.out()));
  uint32_t subKeys = 9, values = 9;
  ASSERT_EQ(0u, reg::queryInfoKey(key.get(), &subKeys, nullptr, &values, nullptr, nullptr));
  EXPECT_EQ(0u, subKeys);
  EXPECT_EQ(0u, values);
}

TEST_F(OsRegistry, DataLongerThanSqliteTakesIsRefusedUnread) {
  OpenKey key;
  ASSERT_EQ(0u, create("SOFTWARE\\Long", reg::Access::kAllAccess, &key));
  // Only one byte exists behind the pointer: the call must refuse the length
  // before anything reads the data (AddressSanitizer would see the read).
  const uint8_t one = 1;
  // Both lengths are at or above 0x80000000, more than an SQLite blob can hold.
  for (uint32_t len : {0x80000000u, 0xFFFFFFFFu}) {
    EXPECT_EQ(reg::Error::kInvalidParameter, reg::setValue(key.get(), "big", reg::Type::kBinary, &one, len)) << len;
  }
  // The refused set stored nothing under "big".
  EXPECT_EQ(reg::Error::kFileNotFound, reg::queryValue(key.get(), "big", nullptr, nullptr, nullptr));
}

// ----------------------------------------------------------- access rights

TEST_F(OsRegistry, EachCallNeedsTheRightItsKeyWasOpenedWith) {
  {
    OpenKey setup;
    ASSERT_EQ(0u, create("SOFTWARE\\Rights\\Child", reg::Access::kAllAccess, &setup));
    ASSERT_EQ(0u, set(setup.get(), "v", reg::Type::kSz, bytes("x")));
  }
  enum Op { kSet, kDeleteValue, kQuery, kInfo, kEnumValue, kEnumKey, kCreateSub };
  const char *opNames[] = {"setValue", "deleteValue", "queryValue", "queryInfoKey",
                           "enumValue", "enumKey", "createKey"};
  // Each operation is chosen so that passing the rights check gives a known answer: queries and
  // deletes of "nothing" give kFileNotFound, and enumeration at index 5 gives kNoMoreItems. A
  // table entry of denied therefore means the rights check stopped the call.
  auto run = [](reg::Key key, Op op) -> uint32_t {
    char name[64];
    uint32_t len = sizeof name;
    OpenKey sub;
    switch (op) {
      case kSet: return set(key, "w", reg::Type::kSz, bytes("y"));
      case kDeleteValue: return reg::deleteValue(key, "nothing");
      case kQuery: return reg::queryValue(key, "nothing", nullptr, nullptr, nullptr);
      case kInfo: return reg::queryInfoKey(key, nullptr, nullptr, nullptr, nullptr, nullptr);
      case kEnumValue: return reg::enumValue(key, 5, name, &len, nullptr, nullptr, nullptr);
      case kEnumKey: return reg::enumKey(key, 5, name, &len);
      // "Child" already exists, so with the right to create sub-keys this call just opens it.
      case kCreateSub: return reg::createKey(key, "Child", 0, reg::Access::kRead, sub.out(), nullptr);
    }
    // Not reached: the switch covers every Op.
    return 0;
  };
  const uint32_t denied = reg::Error::kAccessDenied, missing = reg::Error::kFileNotFound,
                 noMore = reg::Error::kNoMoreItems;
  // For example, "query only" allows queryInfoKey and enumValue but not enumKey, while "read"
  // allows enumKey too. kWow64_64Key adds no rights to kAllAccess.
  struct Case {
    const char *label;
    uint32_t access;
    uint32_t expected[7];  // by Op
  } cases[] = {
      {"query only", reg::Access::kQueryValue, {denied, denied, missing, 0, noMore, denied, denied}},
      {"set only", reg::Access::kSetValue, {0, missing, denied, denied, denied, denied, denied}},
      {"create sub-key only", reg::Access::kCreateSubKey, {denied, denied, denied, denied, denied, denied, 0}},
      {"query and set", reg::Access::kQueryValue | reg::Access::kSetValue,
       {0, missing, missing, 0, noMore, denied, denied}},
      {"read", reg::Access::kRead, {denied, denied, missing, 0, noMore, noMore, denied}},
      {"write", reg::Access::kWrite, {0, missing, denied, denied, denied, denied, 0}},
      {"all, 64-bit view", reg::Access::kAllAccess | reg::Access::kWow64_64Key,
       {0, missing, missing, 0, noMore, noMore, 0}},
  };
  for (const auto &c : cases) {
    OpenKey key;
    // Every row opens the same key with only that row's rights; the answers then depend on the
    // handle, not the key.
    ASSERT_EQ(0u, reg::openKey(hklm(), "SOFTWARE\\Rights", c.access, key.out()));
    for (int op = kSet; op <= kCreateSub; ++op) {
      EXPECT_EQ(c.expected[op], run(key.get(), static_cast<Op>(op))) << c.label << ", " << opNames[op];
    }
  }
  // The predefined hive keys allow everything.
  EXPECT_EQ(0u, run(hklm(), kSet));
  EXPECT_EQ(0u, run(hklm(), kInfo));
}

// ------------------------------------------------------------ enumeration

TEST_F(OsRegistry, EnumerationOrderCountsAndLongestLengths) {
  OpenKey key;
  ASSERT_EQ(0u, create("SOFTWARE\\Enum", reg::Access::kAllAccess, &key));
  ASSERT_EQ(0u, set(key.get(), "Zeta", reg::Type::kSz, bytes("1")));
  ASSERT_EQ(0u, set(key.get(), "alpha", reg::Type::kBinary, Bytes(40, 7)));
  ASSERT_EQ(0u, set(key.get(), "Mid", reg::Type::kDword, Bytes{1, 0, 0, 0}));
  ASSERT_EQ(0u, set(key.get(), "ALPHA", reg::Type::kSz, bytes("rewritten")));  // keeps its place
  // The unnamed default value counts as one of the values.
  ASSERT_EQ(0u, set(key.get(), "", reg::Type::kSz, bytes("default")));
  for (const char *sub : {"b", "A", "C", "_u"}) {
    OpenKey child;
    ASSERT_EQ(0u, reg::createKey(key.get(), sub, 0, reg::Access::kRead, child.out(), nullptr));
  }

  uint32_t subKeys = 0, maxSub = 0, values = 0, maxName = 0, maxData = 0;
  ASSERT_EQ(0u, reg::queryInfoKey(key.get(), &subKeys, &maxSub, &values, &maxName, &maxData));
  // The values are Zeta, alpha, Mid and the default, so the count is 4; ALPHA replaced alpha
  // rather than adding one.
  EXPECT_EQ(4u, subKeys);
  // The longest name lengths exclude the NUL: "_u" gives 2 and "alpha" gives 5.
  EXPECT_EQ(2u, maxSub);
  EXPECT_EQ(4u, values);
  EXPECT_EQ(5u, maxName);
  EXPECT_EQ(9u, maxData);  // "rewritten": the 40-byte value was replaced

  std::vector<std::string> names;
  for (uint32_t i = 0;; ++i) {
    char name[16];
    uint32_t len = sizeof name;
    uint32_t rc = reg::enumValue(key.get(), i, name, &len, nullptr, nullptr, nullptr);
    if (rc == reg::Error::kNoMoreItems) break;
    ASSERT_EQ(0u, rc);
    // The length returned is the name without its NUL.
    ASSERT_EQ(std::strlen(name), len);
    names.push_back(name);
  }
  // Values come back in the order they were first set; the overwrite by ALPHA kept alpha's
  // position and spelling.
  EXPECT_EQ((std::vector<std::string>{"Zeta", "alpha", "Mid", ""}), names);

  names.clear();
  for (uint32_t i = 0;; ++i) {
    char name[16];
    uint32_t len = sizeof name;
    uint32_t rc = reg::enumKey(key.get(), i, name, &len);
    if (rc == reg::Error::kNoMoreItems) break;
    ASSERT_EQ(0u, rc);
    names.push_back(name);
  }
  // Name order ignoring case, letters folded to upper case ('_' sorts after 'C').
  EXPECT_EQ((std::vector<std::string>{"A", "b", "C", "_u"}), names);
}

TEST_F(OsRegistry, SmallBuffersGiveMoreDataWithSizesThatWorkOnRetry) {
  OpenKey key;
  ASSERT_EQ(0u, create("SOFTWARE\\Sizes", reg::Access::kAllAccess, &key));
  ASSERT_EQ(0u, set(key.get(), "LongValueName", reg::Type::kBinary, Bytes(100, 0xab)));
  OpenKey child;
  ASSERT_EQ(0u, reg::createKey(key.get(), "SubKeyName", 0, reg::Access::kRead, child.out(), nullptr));

  struct Case {
    uint32_t nameSize, dataSize;
  } cases[] = {{4, 200}, {200, 4}, {2, 2}, {13, 100}};
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << "name " << c.nameSize << ", data " << c.dataSize);
    std::vector<char> name(c.nameSize);
    Bytes data(c.dataSize);
    uint32_t nameLen = c.nameSize, dataLen = c.dataSize, type = 0;
    ASSERT_EQ(reg::Error::kMoreData,
              reg::enumValue(key.get(), 0, name.data(), &nameLen, &type, data.data(), &dataLen));
    // The data size alone may have been the problem: the name size is then its own length.
    if (c.nameSize < 14) {
      // 14 is "LongValueName" (13) plus its NUL, the size the retry needs.
      EXPECT_EQ(14u, nameLen);
    }
    if (c.dataSize < 100) {
      EXPECT_EQ(100u, dataLen);
    }
    // Grows each buffer to the larger of the size reported and the size tried, so the retry fits
    // both.
    name.assign(std::max(nameLen, c.nameSize), 'X');
    data.assign(std::max(dataLen, c.dataSize), 0);
    nameLen = static_cast<uint32_t>(name.size());
    dataLen = static_cast<uint32_t>(data.size());
    ASSERT_EQ(0u, reg::enumValue(key.get(), 0, name.data(), &nameLen, &type, data.data(), &dataLen));
    EXPECT_STREQ("LongValueName", name.data());
    // On success the name length excludes the NUL, unlike the 14 asked for before.
    EXPECT_EQ(13u, nameLen);
    EXPECT_EQ(100u, dataLen);
    EXPECT_EQ(Bytes(100, 0xab), Bytes(data.begin(), data.begin() + 100));
  }

  uint32_t size = 10;
  Bytes small(10);
  EXPECT_EQ(reg::Error::kMoreData, reg::queryValue(key.get(), "LongValueName", nullptr, small.data(), &size));
  // A too-small buffer reports the full 100 bytes needed.
  EXPECT_EQ(100u, size);

  char keyName[4];
  uint32_t keyLen = sizeof keyName;
  ASSERT_EQ(reg::Error::kMoreData, reg::enumKey(key.get(), 0, keyName, &keyLen));
  // "SubKeyName" is 10 characters; 11 includes the NUL, and a buffer of exactly 11 then succeeds.
  EXPECT_EQ(11u, keyLen);
  std::vector<char> retry(keyLen);
  ASSERT_EQ(0u, reg::enumKey(key.get(), 0, retry.data(), &keyLen));
  EXPECT_STREQ("SubKeyName", retry.data());
}

// A text value written without its NUL, read into "longest + 1" bytes that
// hold garbage, must still read back as a terminated C string.
TEST_F(OsRegistry, DataReadBackIsTerminatedPastItsLength) {
  OpenKey key;
  ASSERT_EQ(0u, create("SOFTWARE\\Nul", reg::Access::kAllAccess, &key));
  // 17 characters, stored without a NUL.
  const std::string text = "fundo_SH_19_0.dll";
  ASSERT_EQ(0u, set(key.get(), "File0", reg::Type::kSz, bytes(text)));
  // The longer "Other" makes the longest data 18, so the buffer below is 19 bytes while File0's
  // data is 17.
  ASSERT_EQ(0u, set(key.get(), "Other", reg::Type::kSz, bytes(text + "x")));

  uint32_t maxData = 0;
  ASSERT_EQ(0u, reg::queryInfoKey(key.get(), nullptr, nullptr, nullptr, nullptr, &maxData));
  ASSERT_EQ(text.size() + 1, maxData);
  std::vector<char> buf(maxData + 1, 'X');
  char name[8];
  uint32_t nameLen = sizeof name, dataLen = maxData + 1;
  ASSERT_EQ(0u, reg::enumValue(key.get(), 0, name, &nameLen, nullptr,
                               reinterpret_cast<uint8_t *>(buf.data()), &dataLen));
  // The length reported is the stored 17, not counting the NUL the call adds past it.
  EXPECT_EQ(text.size(), dataLen);
  // Look for the NUL inside the buffer first, so a missing one fails here instead of overreading.
  ASSERT_NE(buf.end(), std::find(buf.begin(), buf.end(), '\0'));
  EXPECT_STREQ(text.c_str(), buf.data());

  std::fill(buf.begin(), buf.end(), 'X');
  dataLen = maxData + 1;
  ASSERT_EQ(0u, reg::queryValue(key.get(), "file0", nullptr, reinterpret_cast<uint8_t *>(buf.data()), &dataLen));
  ASSERT_NE(buf.end(), std::find(buf.begin(), buf.end(), '\0'));
  EXPECT_STREQ(text.c_str(), buf.data());

  // A buffer of exactly the data's size gets nothing written past it.
  std::fill(buf.begin(), buf.end(), 'X');
  // A buffer of exactly 17 bytes leaves no room for a NUL, so buf[17] must stay 'X'.
  dataLen = static_cast<uint32_t>(text.size());
  ASSERT_EQ(0u, reg::queryValue(key.get(), "File0", nullptr, reinterpret_cast<uint8_t *>(buf.data()), &dataLen));
  EXPECT_EQ('X', buf[text.size()]);
}

// ---------------------------------------------------- deleting and persistence

TEST_F(OsRegistry, DeletingKeysAndValues) {
  OpenKey parent, child, other;
  ASSERT_EQ(0u, create("SOFTWARE\\Del", reg::Access::kAllAccess, &parent));
  ASSERT_EQ(0u, create("SOFTWARE\\Del\\Child", reg::Access::kAllAccess, &child));
  ASSERT_EQ(0u, set(child.get(), "v", reg::Type::kSz, bytes("x")));

  EXPECT_EQ(reg::Error::kAccessDenied, reg::deleteKey(hklm(), "SOFTWARE\\Del"));  // has a sub-key
  EXPECT_EQ(reg::Error::kFileNotFound, reg::deleteKey(hklm(), "SOFTWARE\\Del\\Nope"));
  EXPECT_EQ(reg::Error::kFileNotFound, reg::deleteValue(child.get(), "nope"));
  // "V" deletes "v", since value names ignore case.
  EXPECT_EQ(0u, reg::deleteValue(child.get(), "V"));
  EXPECT_EQ(reg::Error::kFileNotFound, reg::queryValue(child.get(), "v", nullptr, nullptr, nullptr));
  // Restores the value so the child key is deleted with a value in it; only sub-keys block
  // deleteKey.
  ASSERT_EQ(0u, set(child.get(), "v", reg::Type::kSz, bytes("x")));

  EXPECT_EQ(0u, reg::deleteKey(parent.get(), "child"));
  // An open handle of a deleted key answers that, even once a new key of that name exists.
  ASSERT_EQ(0u, create("SOFTWARE\\Del\\Child", reg::Access::kAllAccess, &other));
  EXPECT_EQ(reg::Error::kKeyDeleted, reg::queryValue(child.get(), "v", nullptr, nullptr, nullptr));
  // The new key of the same path starts empty.
  EXPECT_EQ(reg::Error::kFileNotFound, reg::queryValue(other.get(), "v", nullptr, nullptr, nullptr));
  EXPECT_EQ(reg::Error::kAccessDenied, reg::deleteKey(hklm(), ""));  // never a hive
}

// Uses the CurrentUser hive, then shows the value lives only in that hive's tree.
TEST_F(OsRegistry, CommittedValuesSurviveReopeningTheStore) {
  {
    OpenKey key;
    ASSERT_EQ(0u, reg::createKey(reg::hiveKey(reg::Hive::CurrentUser), "Software\\Persist", 0,
                                 reg::Access::kAllAccess, key.out(), nullptr));
    ASSERT_EQ(0u, set(key.get(), "n", reg::Type::kDword, Bytes{7, 0, 0, 0}));
  }
  reg::resetStore();
  OpenKey key;
  ASSERT_EQ(0u, reg::openKey(reg::hiveKey(reg::Hive::CurrentUser), "Software\\Persist",
                             reg::Access::kRead, key.out()));
  Bytes data;
  ASSERT_EQ(0u, get(key.get(), "n", nullptr, &data));
  EXPECT_EQ((Bytes{7, 0, 0, 0}), data);
  // Hives are separate trees.
  OpenKey elsewhere;
  EXPECT_EQ(reg::Error::kFileNotFound,
            reg::openKey(hklm(), "Software\\Persist", reg::Access::kRead, elsewhere.out()));
  EXPECT_EQ(reg::Error::kFileNotFound, reg::openKey(reg::hiveKey(reg::Hive::Users), "Software\\Persist",
                                                    reg::Access::kRead, elsewhere.out()));
}

// The child creates a key, sets a value and kills itself with SIGKILL before any close, destructor
// or exit handler runs. The parent still finds both, so each call must have committed before
// returning.
TEST_F(OsRegistry, AWriterKilledRightAfterItsCallsLosesNothing) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    reg::Key key = nullptr;
    uint32_t rc = reg::createKey(hklm(), "SOFTWARE\\Crash\\Deep", 0, reg::Access::kAllAccess, &key, nullptr);
    const uint8_t data[] = {1, 2, 3};
    if (!rc) rc = reg::setValue(key, "v", reg::Type::kBinary, data, sizeof data);
    // On an error the child exits normally with the code's low 7 bits, so the WIFSIGNALED check
    // below fails and reports it.
    if (rc) _exit(static_cast<int>(rc & 0x7f));
    ::kill(::getpid(), SIGKILL);  // no close, no exit handlers
    // Not reached after SIGKILL.
    _exit(99);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
  OpenKey key;
  ASSERT_EQ(0u, reg::openKey(hklm(), "SOFTWARE\\Crash\\Deep", reg::Access::kRead, key.out()));
  Bytes data;
  ASSERT_EQ(0u, get(key.get(), "v", nullptr, &data));
  EXPECT_EQ((Bytes{1, 2, 3}), data);
}

// With OSLAYER_REGISTRY unset, the store is $XDG_DATA_HOME/suite/registry.db. resetStore makes the
// store read the changed variable.
TEST_F(OsRegistry, DefaultStoreLivesUnderTheDataHome) {
  suite_testing::TempDir home;
  const char *saved = std::getenv("XDG_DATA_HOME");
  const std::string savedValue = saved ? saved : "";
  ::unsetenv("OSLAYER_REGISTRY");
  ::setenv("XDG_DATA_HOME", home.path().c_str(), 1);
  reg::resetStore();
  const std::string expected = home.path() + "/suite/registry.db";
  EXPECT_EQ(expected, reg::storePath());
  {
    OpenKey key;
    ASSERT_EQ(0u, create("SOFTWARE\\Default", reg::Access::kAllAccess, &key));
  }
  struct stat st {};
  // The file exists after the first create, so the folders under the data home are made as needed.
  EXPECT_EQ(0, ::stat(expected.c_str(), &st));
  // Drops the store on the temporary home before the variable is restored, so no later case uses
  // it.
  reg::resetStore();
  if (saved) {
    ::setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
  } else {
    ::unsetenv("XDG_DATA_HOME");
  }
}

// Four threads each create their own sub-key and set 50 values through the shared store. Failures
// are counted in an atomic and checked after join.
TEST_F(OsRegistry, ThreadsShareTheStore) {
  constexpr int kThreads = 4, kValues = 50;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      OpenKey key;
      const std::string path = "SOFTWARE\\Threads\\T" + std::to_string(t);
      if (create(path.c_str(), reg::Access::kAllAccess, &key)) ++failures;
      for (uint32_t i = 0; i < kValues; ++i) {
        Bytes data{static_cast<uint8_t>(t), static_cast<uint8_t>(i)};
        if (set(key.get(), ("v" + std::to_string(i)).c_str(), reg::Type::kBinary, data)) ++failures;
      }
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(0, failures.load());
  OpenKey parent;
  ASSERT_EQ(0u, reg::openKey(hklm(), "SOFTWARE\\Threads", reg::Access::kRead, parent.out()));
  uint32_t subKeys = 0;
  ASSERT_EQ(0u, reg::queryInfoKey(parent.get(), &subKeys, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(static_cast<uint32_t>(kThreads), subKeys);
  for (int t = 0; t < kThreads; ++t) {
    OpenKey key;
    ASSERT_EQ(0u, reg::openKey(parent.get(), ("T" + std::to_string(t)).c_str(), reg::Access::kRead, key.out()));
    uint32_t values = 0;
    ASSERT_EQ(0u, reg::queryInfoKey(key.get(), nullptr, nullptr, &values, nullptr, nullptr));
    EXPECT_EQ(static_cast<uint32_t>(kValues), values);
    Bytes data;
    ASSERT_EQ(0u, get(key.get(), "v49", nullptr, &data));
    // v49 is each thread's last value and holds the thread number and 49.
    EXPECT_EQ((Bytes{static_cast<uint8_t>(t), 49}), data);
  }
}

// What a StoreTransaction holds is kept only when it and every transaction
// around it commit; the calls inside are the ordinary ones (createKey makes
// its keys inside it), and another thread's call waits until it ends.
TEST_F(OsRegistry, AStoreTransactionKeepsItsWritesOnlyOnCommit) {
  struct Case {
    const char *label;
    bool innerCommits;  // a second transaction made inside the first
    bool outerCommits;
    bool kept;
  };
  // A write made inside nested transactions is kept only if both commit. An inner one that ends
  // without commit discards it even when the outer one commits.
  const Case cases[] = {
      {"both commit", true, true, true},
      {"outer ends without commit", true, false, false},
      {"inner ends without commit", false, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    // The label, spaces and all, becomes the last part of the key name, so each case gets its own
    // key.
    const std::string path = std::string("SOFTWARE\\Tx\\") + c.label;
    {
      reg::StoreTransaction outer;
      ASSERT_EQ(0u, outer.error());
      {
        reg::StoreTransaction inner;
        ASSERT_EQ(0u, inner.error());
        OpenKey key;
        ASSERT_EQ(0u, create(path.c_str(), reg::Access::kAllAccess, &key));
        ASSERT_EQ(0u, set(key.get(), "v", reg::Type::kDword, Bytes{1, 0, 0, 0}));
        if (c.innerCommits) {
          EXPECT_EQ(0u, inner.commit());
        }
      }
      if (c.outerCommits) {
        EXPECT_EQ(0u, outer.commit());
      }
    }
    OpenKey key;
    EXPECT_EQ(c.kept ? 0u : reg::Error::kFileNotFound, reg::openKey(hklm(), path.c_str(), reg::Access::kRead, key.out()));
  }

  // While one thread holds a transaction, another thread's createKey waits. The 200 ms sleep gives
  // it time to run into the wait, and it completes only after commit.
  std::atomic<bool> written{false};
  std::thread writer;
  {
    reg::StoreTransaction held;
    ASSERT_EQ(0u, held.error());
    writer = std::thread([&written] {
      OpenKey key;
      if (create("SOFTWARE\\Tx\\Other", reg::Access::kAllAccess, &key) == 0) written = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(written.load());
    EXPECT_EQ(0u, held.commit());
  }
  writer.join();
  EXPECT_TRUE(written.load());
}

// ------------------------------------------------------------ damaged store

struct Damage {
  // Names the case in test output through PrintTo.
  const char *label;
  // Makes the damage at the store path the fixture hands in.
  void (*make)(const std::string &path);
};

void PrintTo(const Damage &d, std::ostream *os) { *os << d.label; }

// 5000 repeatable non-store bytes written as the whole file.
void garbage(const std::string &path) {
  std::string junk;
  for (int i = 0; i < 5000; ++i) junk += static_cast<char>((i * 37 + 11) & 0xff);
  writeFile(path, junk);
}

// A real store cut in half.
void truncated(const std::string &path) {
  {
    // 300 values of 200 bytes spread the store over many pages, so cutting it in half lands inside
    // real data.
    OpenKey key;
    ASSERT_EQ(0u, create("SOFTWARE\\Big", reg::Access::kAllAccess, &key));
    for (int i = 0; i < 300; ++i) {
      ASSERT_EQ(0u, set(key.get(), ("value" + std::to_string(i)).c_str(), reg::Type::kBinary, Bytes(200, 1)));
    }
  }
  // Closes the store so the file read next is complete before it is cut.
  reg::resetStore();
  const std::string whole = readFile(path);
  writeFile(path, whole.substr(0, whole.size() / 2));
}

// A sound SQLite file that is not a store of ours: someone else's data.
void foreignDatabase(const std::string &path) {
  const std::string cmd = "sqlite3 '" + path + "' 'CREATE TABLE t(x); INSERT INTO t VALUES(1);' 2>/dev/null";
  // Falls back to the 16-byte SQLite magic padded to the 100-byte header with 0x01 bytes, a file
  // no store can use.
  if (std::system(cmd.c_str()) != 0) {
    // No sqlite3 shell: a header-only fake is damaged all the same.
    writeFile(path, std::string("SQLite format 3\0", 16) + std::string(84, '\x01'));
  }
}

// A folder where the store file should be.
void folder(const std::string &path) { ::mkdir(path.c_str(), 0755); }

class OsRegistryDamaged : public RegistryFixture, public ::testing::WithParamInterface<Damage> {};

// For each kind of damage, every call answers kBadDatabase or kRegistryIoFailed, and the file is
// byte for byte what it was before the calls.
TEST_P(OsRegistryDamaged, EveryCallFailsAndTheFileIsLeftAlone) {
  GetParam().make(storeFile());
  reg::resetStore();
  // Taken after resetStore so the comparison starts from the file as damaged, before any call
  // opened it.
  const std::string before = readFile(storeFile());

  auto isStoreError = [](uint32_t rc) {
    return rc == reg::Error::kBadDatabase || rc == reg::Error::kRegistryIoFailed;
  };
  OpenKey key;
  char name[16];
  uint32_t len = sizeof name;
  Bytes data{1};
  for (int round = 0; round < 2; ++round) {  // a second call must not succeed by recreating
    EXPECT_PRED1(isStoreError, create("SOFTWARE\\New", reg::Access::kAllAccess, &key));
    EXPECT_PRED1(isStoreError, reg::openKey(hklm(), "SOFTWARE", reg::Access::kRead, key.out()));
    EXPECT_PRED1(isStoreError, set(hklm(), "v", reg::Type::kBinary, data));
    EXPECT_PRED1(isStoreError, reg::queryValue(hklm(), "v", nullptr, nullptr, nullptr));
    EXPECT_PRED1(isStoreError, reg::enumKey(hklm(), 0, name, &len));
    EXPECT_PRED1(isStoreError, reg::queryInfoKey(hklm(), nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_PRED1(isStoreError, reg::deleteKey(hklm(), "SOFTWARE"));
  }
  // The failed create and open left no handle.
  EXPECT_EQ(nullptr, key.get());
  // Closes the store so nothing still open could write to the file before it is compared.
  reg::resetStore();
  EXPECT_EQ(before, readFile(storeFile()));
}

INSTANTIATE_TEST_SUITE_P(Kinds, OsRegistryDamaged,
                         ::testing::Values(Damage{"Garbage", garbage}, Damage{"Truncated", truncated},
                                           Damage{"ForeignDatabase", foreignDatabase},
                                           Damage{"Folder", folder}),
                         [](const auto &param) { return std::string(param.param.label); });

// ------------------------------------------------ damage found when it shows

// The whole file is checked when there is reason to doubt it, not on every
// open: a store whose damage lies where no call reads works until a call
// meets the damage, after a crashed writer, or when asked.
class OsRegistryHiddenDamage : public RegistryFixture {
 protected:
  // "Small" first, then enough values under "Big" that the file's last page
  // is a leaf no lookup of "Small" reads; that page is then zeroed.
  void SetUp() override {
    // The fixture's own setup runs first, giving this case a fresh store file.
    RegistryFixture::SetUp();
    {
      OpenKey small, big;
      ASSERT_EQ(0u, create("SOFTWARE\\Small", reg::Access::kAllAccess, &small));
      ASSERT_EQ(0u, set(small.get(), "v", reg::Type::kSz, bytes("kept")));
      ASSERT_EQ(0u, create("SOFTWARE\\Big", reg::Access::kAllAccess, &big));
      // One transaction for the 300 sets, so they are written in a single commit.
      reg::StoreTransaction t;
      ASSERT_EQ(0u, t.error());
      for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(0u, set(big.get(), ("value" + std::to_string(i)).c_str(), reg::Type::kBinary, Bytes(200, 1)));
      }
      ASSERT_EQ(0u, t.commit());
    }
    reg::resetStore();
    std::string file = readFile(storeFile());
    // The store's file must be whole 4096-byte pages for the last page to be zeroed exactly.
    ASSERT_EQ(0u, file.size() % kPage);
    std::fill(file.end() - kPage, file.end(), '\0');
    writeFile(storeFile(), file);
    // Kept so the tests can prove later calls and roll-backs left the damaged file as it is.
    damaged_ = file;
  }

  uint32_t querySmall() {
    OpenKey small;
    if (uint32_t rc = reg::openKey(hklm(), "SOFTWARE\\Small", reg::Access::kRead, small.out())) return rc;
    Bytes data;
    uint32_t type = 0;
    if (uint32_t rc = get(small.get(), "v", &type, &data)) return rc;
    // kRegistryCorrupt here only marks wrong data, an answer the store itself gives no case below.
    return data == bytes("kept") ? 0u : reg::Error::kRegistryCorrupt;
  }

  // Every value of Big read in turn: the first answer that is not success.
  uint32_t readBig() {
    OpenKey big;
    if (uint32_t rc = reg::openKey(hklm(), "SOFTWARE\\Big", reg::Access::kRead, big.out())) return rc;
    // Reads all 300 values so one of them lands on the zeroed page.
    for (int i = 0; i < 300; ++i) {
      Bytes data;
      uint32_t type = 0;
      if (uint32_t rc = get(big.get(), ("value" + std::to_string(i)).c_str(), &type, &data)) return rc;
    }
    return 0;
  }

  static constexpr size_t kPage = 4096;
  std::string damaged_;
};

// Reading Small works until checkStore scans the file. From then on the same read fails, even
// after resetStore, while the file is unchanged.
TEST_F(OsRegistryHiddenDamage, CallsAwayFromTheDamageWorkUntilACheck) {
  EXPECT_EQ(0u, querySmall());
  EXPECT_EQ(reg::Error::kBadDatabase, reg::checkStore());
  // Once found, every call fails, the one that worked before too.
  EXPECT_EQ(reg::Error::kBadDatabase, querySmall());
  reg::resetStore();
  EXPECT_EQ(reg::Error::kBadDatabase, querySmall());
  EXPECT_EQ(damaged_, readFile(storeFile()));
}

// Damage met by an ordinary read makes every later call fail too, writes included, and nothing is
// written to the file.
TEST_F(OsRegistryHiddenDamage, ACallMeetingTheDamageFailsEveryLaterCall) {
  EXPECT_EQ(0u, querySmall());
  EXPECT_EQ(reg::Error::kBadDatabase, readBig());
  EXPECT_EQ(reg::Error::kBadDatabase, querySmall());
  OpenKey key;
  EXPECT_EQ(reg::Error::kBadDatabase, create("SOFTWARE\\New", reg::Access::kAllAccess, &key));
  reg::resetStore();
  EXPECT_EQ(reg::Error::kBadDatabase, querySmall());
  EXPECT_EQ(damaged_, readFile(storeFile()));
}

TEST_F(OsRegistryHiddenDamage, ACrashedWriterMakesTheNextOpenCheckTheWholeFile) {
  EXPECT_EQ(0u, querySmall());
  reg::resetStore();  // no connection crosses the fork
  // A writer that dies inside a transaction too big for its page cache: its
  // journal is on disk and some of its pages are already in the file.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The raw connection's cache holds only 2 pages, so 64 blobs of 3000 bytes spill pages into
    // the file before any commit. _exit without COMMIT or close leaves the journal behind.
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open_v2(storeFile().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              sqlite3_exec(db,
                           "PRAGMA cache_size=2; BEGIN; CREATE TABLE spill(x);"
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<64)"
                           " INSERT INTO spill SELECT zeroblob(3000) FROM n;",
                           nullptr, nullptr, nullptr) == SQLITE_OK;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  struct stat journal {};
  // A non-empty journal is what makes the next open roll back.
  ASSERT_EQ(0, ::stat((storeFile() + "-journal").c_str(), &journal));
  ASSERT_GT(journal.st_size, 0);

  // The next open rolls the journal back, checks the whole file and finds the zeroed page.
  EXPECT_EQ(reg::Error::kBadDatabase, querySmall());
  // The roll-back itself kept the file as it was before the writer began.
  EXPECT_EQ(damaged_, readFile(storeFile()));
}

// A call on a store this process opened before another writer crashed meets
// the crashed writer's journal in whichever statement first takes a turn of
// the locks. The whole file is checked there, so the call that made the
// roll-back fails on the damage instead of answering from, or writing into,
// a store nobody checked; so does every later call.
struct CallAfterACrash {
  const char *label;
  uint32_t (*call)(reg::Key small);  // `small`: SOFTWARE\Small, opened with every right before the crash
};

void PrintTo(const CallAfterACrash &c, std::ostream *os) { *os << c.label; }

class OsRegistryCallAfterACrash : public OsRegistryHiddenDamage,
                                  public ::testing::WithParamInterface<CallAfterACrash> {};

// Small is opened with every right before the crash, so the call under test uses a store this
// process already had open.
TEST_P(OsRegistryCallAfterACrash, FailsOnTheDamageTheCheckAfterTheRollBackFinds) {
  OpenKey small;
  ASSERT_EQ(0u, reg::openKey(hklm(), "SOFTWARE\\Small", reg::Access::kAllAccess, small.out()));
  // The crasher is a program of its own: no SQLite connection crosses a fork.
  const std::string regtool = suite_testing::builtProgram("regtool");
  const std::vector<std::string> env =
      suite_testing::withCrashPoint(suite_testing::environment(), {"CRASH_AT_SYNC=4"});
  const suite_testing::ChildResult crasher =
      suite_testing::runProgram(regtool, {regtool, "set", "HKLM\\SOFTWARE\\New", "v", "REG_SZ", "lost"}, &env);
  // The test takes an exit code of -1 as the crasher not exiting on its own.
  ASSERT_EQ(-1, crasher.exitCode) << "the crasher was to die at its 4th sync: " << crasher.err;
  struct stat journal {};
  ASSERT_EQ(0, ::stat((storeFile() + "-journal").c_str(), &journal));
  ASSERT_GT(journal.st_size, 0);

  // The first call after the crash rolls back, checks the file and fails on the damage.
  EXPECT_EQ(reg::Error::kBadDatabase, GetParam().call(small.get()));
  EXPECT_EQ(reg::Error::kBadDatabase, querySmall());
  // The roll-back put the file back as it was before the crasher began, and
  // nothing was written after it.
  EXPECT_TRUE(readFile(storeFile()) == damaged_) << "the store file changed";
}

// Reads, writes, deletes, a fresh open and a transaction each meet the journal first in their own
// way, and every one must fail on the damage.
INSTANTIATE_TEST_SUITE_P(
    Calls, OsRegistryCallAfterACrash,
    ::testing::Values(
        CallAfterACrash{"QueryValue",
                        [](reg::Key k) { return reg::queryValue(k, "v", nullptr, nullptr, nullptr); }},
        CallAfterACrash{"EnumValue",
                        [](reg::Key k) {
                          char name[8];
                          uint32_t len = sizeof name;
                          return reg::enumValue(k, 0, name, &len, nullptr, nullptr, nullptr);
                        }},
        CallAfterACrash{"OpenKey",
                        [](reg::Key) {
                          OpenKey again;
                          return reg::openKey(hklm(), "SOFTWARE\\Small", reg::Access::kRead, again.out());
                        }},
        CallAfterACrash{"SetValue", [](reg::Key k) { return set(k, "w", reg::Type::kSz, bytes("new")); }},
        CallAfterACrash{"DeleteValue", [](reg::Key k) { return reg::deleteValue(k, "v"); }},
        CallAfterACrash{"DeleteKey", [](reg::Key) { return reg::deleteKey(hklm(), "SOFTWARE\\Small"); }},
        CallAfterACrash{"StoreTransaction",
                        [](reg::Key) {
                          reg::StoreTransaction held;
                          return held.error();
                        }}),
    [](const auto &param) { return std::string(param.param.label); });

// A sound store passes the check before and after a write, and checking does not block later
// writes.
TEST_F(OsRegistry, ASoundStorePassesTheCheck) {
  EXPECT_EQ(0u, reg::checkStore());
  OpenKey key;
  ASSERT_EQ(0u, create("SOFTWARE\\Checked", reg::Access::kAllAccess, &key));
  EXPECT_EQ(0u, reg::checkStore());
  EXPECT_EQ(0u, set(key.get(), "v", reg::Type::kSz, bytes("x")));
}

// ------------------------------------------------------------- short ways

// Only builds with test seams can force the general way.
#if defined(SUITE_TEST_SEAMS) && SUITE_TEST_SEAMS

// What a script of calls answers and leaves in the file when the store takes
// its short ways (one read for an open, reads alone to create a key that
// exists) and when it takes the general way only: both must be the same to
// the byte.
struct ScriptStep {
  // Each kind drives one path through runScript; the failing sets record which check stops them.
  enum Kind {
    kCreate,
    kSet,
    kSetInTransaction,
    kSetWithoutRight,  // through a handle opened for reading
    kSetWithoutData,   // a length without data
    kSetOnDeletedKey,  // the key deleted while its handle is open
    kDeleteValue,
    kReopen,
  } kind;
  const char *path;  // below HKLM
  const char *name;
  uint32_t type;
  const char *data;
};

// The script mixes creates with new and existing parts, overwrites that change size and type,
// reopens, transactions, deletes, every hive, and failing sets. Its answers and file bytes are
// compared between the short and general ways.
const ScriptStep kScript[] = {
    {ScriptStep::kCreate, "HKLM\\SOFTWARE\\A\\B", nullptr, 0, nullptr},     // every part new
    {ScriptStep::kCreate, "HKLM\\SOFTWARE\\A\\B", nullptr, 0, nullptr},     // every part there
    {ScriptStep::kCreate, "HKLM\\software\\a\\C\\D", nullptr, 0, nullptr},  // some there, other case
    {ScriptStep::kSet, "HKLM\\SOFTWARE\\A\\B", "v", reg::Type::kSz, "one"},
    {ScriptStep::kSet, "HKLM\\SOFTWARE\\A\\B", "w", reg::Type::kDword, "\x01\x02\x03\x04"},
    {ScriptStep::kSet, "HKLM\\SOFTWARE\\A\\B", "V", reg::Type::kBinary, "a longer value than before"},
    {ScriptStep::kSet, "HKLM\\SOFTWARE\\A\\B", "v", reg::Type::kSz, ""},
    {ScriptStep::kSet, "HKLM\\SOFTWARE\\A\\B", "", reg::Type::kSz, "default"},
    {ScriptStep::kReopen, nullptr, nullptr, 0, nullptr},
    {ScriptStep::kSet, "HKLM\\SOFTWARE\\A\\B", "x", reg::Type::kSz, "after reopening"},
    {ScriptStep::kSet, "HKLM\\SOFTWARE\\A\\B", "W", reg::Type::kSz, "w again"},
    {ScriptStep::kSetInTransaction, "HKLM\\SOFTWARE\\A\\C\\D", "n", reg::Type::kSz, "new inside"},
    {ScriptStep::kSetInTransaction, "HKLM\\SOFTWARE\\A\\B", "x", reg::Type::kSz, "changed inside"},
    {ScriptStep::kDeleteValue, "HKLM\\SOFTWARE\\A\\B", "w", 0, nullptr},
    {ScriptStep::kSet, "HKLM\\SOFTWARE\\A\\B", "w", reg::Type::kSz, "made anew"},
    {ScriptStep::kSet, "HKLM\\SOFTWARE\\Missing", "v", reg::Type::kSz, "nowhere"},
    {ScriptStep::kCreate, "HKLM\\SOFTWARE\\A\\C\\D\\E", nullptr, 0, nullptr},
    // Every hive, each reached through the row the open found for it.
    {ScriptStep::kCreate, "HKCU\\SOFTWARE\\U", nullptr, 0, nullptr},
    {ScriptStep::kCreate, "HKCR\\.ext", nullptr, 0, nullptr},
    {ScriptStep::kSet, "HKCR\\.ext", "", reg::Type::kSz, "class"},
    {ScriptStep::kCreate, "HKU\\S-1\\X", nullptr, 0, nullptr},
    {ScriptStep::kReopen, nullptr, nullptr, 0, nullptr},
    {ScriptStep::kCreate, "HKLM\\SOFTWARE\\A\\C\\D\\E", nullptr, 0, nullptr},
    {ScriptStep::kSet, "HKCU\\SOFTWARE\\U", "u", reg::Type::kSz, "user"},
    {ScriptStep::kSet, "HKCR\\.ext", "", reg::Type::kSz, "class again"},
    {ScriptStep::kSet, "HKU\\S-1\\X", "x", reg::Type::kSz, "users"},
    {ScriptStep::kSet, "HKU\\SOFTWARE\\U", "u", reg::Type::kSz, "not in this hive"},
    // Sets that fail, each with the answer of the check that stops it.
    {ScriptStep::kSetWithoutRight, "HKLM\\SOFTWARE\\A\\B", "v", reg::Type::kSz, "read only"},
    {ScriptStep::kSetWithoutData, "HKLM\\SOFTWARE\\A\\B", "v", reg::Type::kSz, "no data"},
    {ScriptStep::kSetOnDeletedKey, "HKLM\\SOFTWARE\\A\\C\\D\\E", "v", reg::Type::kSz, "gone"},
    {ScriptStep::kSet, "HKLM\\SOFTWARE\\A\\B", "after", reg::Type::kSz, "the failed sets"},
};

// Runs kScript on the store file `file`; returns each step's answers.
std::vector<std::string> runScript(const std::string &file) {
  ::setenv("OSLAYER_REGISTRY", file.c_str(), 1);
  // Makes the store reopen at the file just named in OSLAYER_REGISTRY.
  reg::resetStore();
  std::vector<std::string> answers;
  for (const ScriptStep &step : kScript) {
    // Each answer begins with the step's kind number and path, so a difference names its step.
    std::string answer = std::to_string(step.kind) + " " + (step.path ? step.path : "") + ": ";
    if (step.kind == ScriptStep::kReopen) {
      // A reopen is checked with checkStore, whose answer goes into the record.
      reg::resetStore();
      answer += std::to_string(reg::checkStore());
      answers.push_back(answer);
      continue;
    }
    reg::Hive hive = reg::Hive::LocalMachine;
    std::string subKey;
    EXPECT_TRUE(reg::parseKeyPath(step.path, &hive, &subKey)) << step.path;
    OpenKey key;
    uint32_t disposition = 0;
    // Only kSetWithoutRight opens for reading; every other step opens with all rights.
    const uint32_t access = step.kind == ScriptStep::kSetWithoutRight ? reg::Access::kRead : reg::Access::kAllAccess;
    uint32_t rc = step.kind == ScriptStep::kCreate
                      ? reg::createKey(reg::hiveKey(hive), subKey.c_str(), 0, reg::Access::kAllAccess, key.out(),
                                       &disposition)
                      : reg::openKey(reg::hiveKey(hive), subKey.c_str(), access, key.out());
    // Opens leave the disposition at 0; creates report whether they made the key.
    answer += std::to_string(rc) + "/" + std::to_string(disposition);
    if (!rc && (step.kind == ScriptStep::kSet || step.kind == ScriptStep::kSetWithoutRight)) {
      answer += " " + std::to_string(set(key.get(), step.name, step.type, bytes(step.data)));
    } else if (!rc && step.kind == ScriptStep::kSetInTransaction) {
      reg::StoreTransaction t;
      answer += " " + std::to_string(t.error());
      answer += " " + std::to_string(set(key.get(), step.name, step.type, bytes(step.data)));
      answer += " " + std::to_string(t.commit());
    } else if (!rc && step.kind == ScriptStep::kSetWithoutData) {
      // A length of 3 with no data behind it.
      answer += " " + std::to_string(reg::setValue(key.get(), step.name, step.type, nullptr, 3));
    } else if (!rc && step.kind == ScriptStep::kSetOnDeletedKey) {
      // Deletes the key through its hive while the step's handle is still open, then sets through
      // that handle.
      answer += " " + std::to_string(reg::deleteKey(reg::hiveKey(hive), subKey.c_str()));
      answer += " " + std::to_string(set(key.get(), step.name, step.type, bytes(step.data)));
    } else if (!rc && step.kind == ScriptStep::kDeleteValue) {
      answer += " " + std::to_string(reg::deleteValue(key.get(), step.name));
    }
    answers.push_back(answer);
  }
  // Closes the store so the file's bytes are final before they are compared.
  reg::resetStore();
  return answers;
}

// Runs the same script on two files, once with the short ways and once forced onto the general
// way. Every answer and every byte of the files must match.
TEST_F(OsRegistry, ShortWaysAnswerAndStoreWhatTheGeneralWayDoes) {
  const std::string shortFile = dir_.file("short.db"), generalFile = dir_.file("general.db");
  const std::vector<std::string> shortAnswers = runScript(shortFile);
  reg::forceGeneralWay(true);
  const std::vector<std::string> generalAnswers = runScript(generalFile);
  reg::forceGeneralWay(false);
  EXPECT_EQ(generalAnswers, shortAnswers);
  const std::string shortBytes = readFile(shortFile), generalBytes = readFile(generalFile);
  ASSERT_EQ(generalBytes.size(), shortBytes.size());
  for (size_t i = 0; i < shortBytes.size(); ++i) {
    // The page number assumes 4096-byte pages, as the damage cases do.
    ASSERT_EQ(generalBytes[i], shortBytes[i]) << "first difference at byte " << i << " (page " << i / 4096 << ")";
  }
}
#endif

// --------------------------------------------------------- processes' turns

int64_t monotonicMicros() {
  // A steady clock, so the wait measured below is not disturbed by changes to the wall clock.
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A pipe from a test's child process to the test, for small records.
struct Channel {
  Channel() { EXPECT_EQ(0, ::pipe(fd)); }
  // After fork, parent and child each hold a copy and close both ends in their own process.
  ~Channel() {
    ::close(fd[0]);
    ::close(fd[1]);
  }
  template <typename T>
  void send(const T &v) {
    // Sends the raw bytes of v, so T must be a small trivially copyable type.
    EXPECT_EQ(static_cast<ssize_t>(sizeof v), ::write(fd[1], &v, sizeof v));
  }
  template <typename T>
  bool receive(T *v) {
    // Blocks until the child writes; false on end of file or a short read.
    return ::read(fd[0], v, sizeof *v) == static_cast<ssize_t>(sizeof *v);
  }
  int fd[2] = {-1, -1};
};

class OsRegistryTurns : public RegistryFixture {
 protected:
  // Stores v=first, then drops the store so no connection crosses the forks the cases make.
  void SetUp() override {
    RegistryFixture::SetUp();
    OpenKey key;
    ASSERT_EQ(0u, create("SOFTWARE\\Turns", reg::Access::kAllAccess, &key));
    ASSERT_EQ(0u, set(key.get(), "v", reg::Type::kSz, bytes("first")));
    reg::resetStore();  // no connection crosses a fork
  }
  static std::string valueOf(const char *name) {
    OpenKey key;
    // Marker texts stand in for a missing key or value, so comparisons fail with a readable
    // answer.
    if (reg::openKey(hklm(), "SOFTWARE\\Turns", reg::Access::kRead, key.out())) return "(no key)";
    Bytes data;
    if (get(key.get(), name, nullptr, &data)) return "(none)";
    return std::string(data.begin(), data.end());
  }
  static uint32_t setTurnsValue(const char *name, const std::string &text) {
    OpenKey key;
    if (uint32_t rc = reg::openKey(hklm(), "SOFTWARE\\Turns", reg::Access::kAllAccess, key.out())) return rc;
    return set(key.get(), name, reg::Type::kSz, bytes(text));
  }
  static int waitChild(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    // The exit status of a normal exit, or 128 plus the signal number when a signal ended the
    // child.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

// Eight processes each make 15 sets, resetting the store before each one so every set opens the
// file as a starting program does. They also all overwrite "shared" to contend for the same row.
TEST_F(OsRegistryTurns, SetsOfManyProcessesAtOnceAllLand) {
  constexpr int kProcesses = 8, kSets = 15;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0; i < kSets; ++i) {
        reg::resetStore();  // each set as a program start makes it
        const std::string name = "p" + std::to_string(p) + "_" + std::to_string(i);
        if (setTurnsValue(name.c_str(), name + " data") || setTurnsValue("shared", name)) _exit(1);
      }
      reg::resetStore();
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) EXPECT_EQ(0, waitChild(pid));
  for (int p = 0; p < kProcesses; ++p) {
    for (int i = 0; i < kSets; ++i) {
      const std::string name = "p" + std::to_string(p) + "_" + std::to_string(i);
      EXPECT_EQ(name + " data", valueOf(name.c_str()));
    }
  }
  // Many writers in turn leave a store that passes the full check.
  EXPECT_EQ(0u, reg::checkStore());
}

// A reader that finds another process committing waits for it instead of
// failing, and reads what was there once the commit is over.
TEST_F(OsRegistryTurns, AReaderHeldUpByAnotherProcessCommittingReadsWhenItIsOver) {
  Channel go;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(storeFile().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
      _exit(2);
    }
    // Signals only once the lock is held, so the parent's read starts while the file is locked.
    go.send('g');
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) _exit(3);
    sqlite3_close_v2(db);
    _exit(0);
  }
  char g = 0;
  ASSERT_TRUE(go.receive(&g));
  const int64_t asked = monotonicMicros();
  EXPECT_EQ("first", valueOf("v"));
  EXPECT_GE(monotonicMicros() - asked, 300000) << "read while the writer held the file";
  EXPECT_EQ(0, waitChild(pid));
}

// SQLite's locks go with the process that holds them: a writer killed inside
// its transaction leaves nothing of it, and the next writer has its turn at once.
TEST_F(OsRegistryTurns, AWriterKilledDuringItsTurnHoldsUpNoOne) {
  Channel go;
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    reg::StoreTransaction t;
    if (t.error() || setTurnsValue("v", "lost") || setTurnsValue("w", "lost")) _exit(1);
    go.send('g');
    ::kill(::getpid(), SIGKILL);  // no rollback, no close, no exit handlers
    _exit(2);
  }
  char g = 0;
  ASSERT_TRUE(go.receive(&g));
  // waitChild reports death by signal as 128 plus the signal number.
  EXPECT_EQ(128 + SIGKILL, waitChild(pid));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(0u, setTurnsValue("v", "next"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ("next", valueOf("v"));
  EXPECT_EQ("(none)", valueOf("w"));
  EXPECT_EQ(0u, reg::checkStore());
}

// ------------------------------------------------------------- fault seam

#if defined(SUITE_TEST_SEAMS) && SUITE_TEST_SEAMS
TEST_F(OsRegistry, FaultsFromTheEnvironmentMatchOperationAndKeyText) {
  ::setenv("OSLAYER_REGISTRY_FAULT", "createKey@SmartHeap\\Apps=5;queryValue@Other=1016", 1);
  OpenKey key;
  // Entries are op@text=code separated by ';'. The text matches anywhere in the key's path,
  // ignoring case, as the lower-case retry below shows.
  EXPECT_EQ(5u, create("SOFTWARE\\MicroQuill\\SmartHeap\\Apps", reg::Access::kCreateSubKey, &key));
  EXPECT_EQ(nullptr, key.get());
  EXPECT_EQ(5u, create("software\\microquill\\smartheap\\APPS", reg::Access::kCreateSubKey, &key));
  // The parent path lacks the entry's last part, so this create is not faulted.
  ASSERT_EQ(0u, create("SOFTWARE\\MicroQuill\\SmartHeap", reg::Access::kAllAccess, &key));
  // The queryValue entry's text is not in this key's path, so the real answer comes back.
  EXPECT_EQ(reg::Error::kFileNotFound, reg::queryValue(key.get(), "x", nullptr, nullptr, nullptr));
  OpenKey other;
  ASSERT_EQ(0u, create("SOFTWARE\\Other", reg::Access::kAllAccess, &other));
  EXPECT_EQ(1016u, reg::queryValue(other.get(), "x", nullptr, nullptr, nullptr));

  // A changed variable is seen by the next call; one without a key text hits every key.
  ::setenv("OSLAYER_REGISTRY_FAULT", "setValue=87", 1);
  // The changed variable applies at the next call; an entry without key text hits every key.
  EXPECT_EQ(87u, set(key.get(), "v", reg::Type::kSz, bytes("x")));
  // The earlier queryValue entry is gone with the old value of the variable.
  EXPECT_EQ(reg::Error::kFileNotFound, reg::queryValue(other.get(), "x", nullptr, nullptr, nullptr));
  ::unsetenv("OSLAYER_REGISTRY_FAULT");
  EXPECT_EQ(0u, set(key.get(), "v", reg::Type::kSz, bytes("x")));
  // Malformed entries are ignored, well-formed ones beside them still apply.
  ::setenv("OSLAYER_REGISTRY_FAULT", "junk;deleteValue=;enumKey@=x;deleteValue@microquill=1015", 1);
  // Entries without '=', with an empty code, or with a non-numeric code are skipped; the valid
  // last one still applies.
  EXPECT_EQ(1015u, reg::deleteValue(key.get(), "v"));
}
#else
// Without test seams the variable is never read, so both calls succeed.
TEST_F(OsRegistry, BuildsWithoutTestSeamsIgnoreTheFaultVariable) {
  ::setenv("OSLAYER_REGISTRY_FAULT", "createKey=5;setValue=87", 1);
  OpenKey key;
  EXPECT_EQ(0u, create("SOFTWARE\\NoSeams", reg::Access::kAllAccess, &key));
  EXPECT_EQ(0u, set(key.get(), "v", reg::Type::kSz, bytes("x")));
}
#endif

// setFault takes an operation, a code and an optional key text matched ignoring case. "seam" hits
// SOFTWARE\Seam but not SOFTWARE, and a fault without text hits every key until clearFaults.
TEST_F(OsRegistry, FaultsSetInProcessUntilCleared) {
  OpenKey key;
  ASSERT_EQ(0u, create("SOFTWARE\\Seam", reg::Access::kAllAccess, &key));
  reg::setFault("openKey", 2, "seam");
  reg::setFault("enumValue", 1009);
  OpenKey opened;
  EXPECT_EQ(2u, reg::openKey(hklm(), "SOFTWARE\\Seam", reg::Access::kRead, opened.out()));
  EXPECT_EQ(0u, reg::openKey(hklm(), "SOFTWARE", reg::Access::kRead, opened.out()));
  char name[8];
  uint32_t len = sizeof name;
  EXPECT_EQ(1009u, reg::enumValue(key.get(), 0, name, &len, nullptr, nullptr, nullptr));
  reg::clearFaults();
  len = sizeof name;
  // The key has no values, so once cleared the real answer is kNoMoreItems.
  EXPECT_EQ(reg::Error::kNoMoreItems, reg::enumValue(key.get(), 0, name, &len, nullptr, nullptr, nullptr));
}

// -------------------------------------------------------------- key texts

TEST(OsRegistryText, ParseKeyPath) {
  // Hive names are accepted abbreviated or in full and in any case, and a trailing separator is
  // dropped. Forward slashes stay inside the sub-key. An unknown hive, a hive name run into more
  // letters, empty text, or a path without a hive all fail.
  struct Case {
    const char *text;
    bool ok;
    reg::Hive hive;
    const char *subKey;
  } cases[] = {
      {"HKLM\\SOFTWARE\\x", true, reg::Hive::LocalMachine, "SOFTWARE\\x"},
      {"hkey_local_machine\\a", true, reg::Hive::LocalMachine, "a"},
      {"HKCU\\Software", true, reg::Hive::CurrentUser, "Software"},
      {"HKEY_CURRENT_USER", true, reg::Hive::CurrentUser, ""},
      {"HKCR\\.txt", true, reg::Hive::ClassesRoot, ".txt"},
      {"HKEY_CLASSES_ROOT\\", true, reg::Hive::ClassesRoot, ""},
      {"hku\\S-1-5", true, reg::Hive::Users, "S-1-5"},
      {"HKEY_USERS\\a\\b\\", true, reg::Hive::Users, "a\\b"},
      {"HKLM\\C:/Apps/tool.exe", true, reg::Hive::LocalMachine, "C:/Apps/tool.exe"},
      {"HKXX\\a", false, reg::Hive::LocalMachine, ""},
      {"HKLMX", false, reg::Hive::LocalMachine, ""},
      {"", false, reg::Hive::LocalMachine, ""},
      {"SOFTWARE\\x", false, reg::Hive::LocalMachine, ""},
  };
  for (const auto &c : cases) {
    reg::Hive hive = reg::Hive::Users;
    std::string sub = "unchanged";
    ASSERT_EQ(c.ok, reg::parseKeyPath(c.text, &hive, &sub)) << c.text;
    // Outputs are only checked on success; failures may leave them in any state.
    if (!c.ok) continue;
    EXPECT_EQ(c.hive, hive) << c.text;
    EXPECT_EQ(c.subKey, sub) << c.text;
  }
}

// %NAME% is replaced by the variable's value, looked up ignoring case, and an empty value removes
// it. An unset name is left as written and scanning resumes after it. A lone '%', " % " and "%%"
// pass through unchanged.
TEST(OsRegistryText, ExpandEnvironmentStrings) {
  ::setenv("OSL_TEST_A", "alpha", 1);
  ::setenv("OSL_TEST_EMPTY", "", 1);
  ::unsetenv("OSL_TEST_MISSING");
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"%OSL_TEST_A%\\bin", "alpha\\bin"},
      {"x%OSL_TEST_A%y%OSL_TEST_A%", "xalphayalpha"},
      {"%osl_test_a%", "alpha"},  // names ignore case
      {"%OSL_TEST_EMPTY%|", "|"},
      {"%OSL_TEST_MISSING%", "%OSL_TEST_MISSING%"},
      {"%OSL_TEST_MISSING%%OSL_TEST_A%", "%OSL_TEST_MISSING%alpha"},
      {"100%", "100%"},
      {"a % b", "a % b"},
      {"%%", "%%"},
      {"", ""},
      {"no percent", "no percent"},
  };
  for (const auto &c : cases) EXPECT_EQ(c.out, reg::expandEnvironmentStrings(c.in)) << c.in;
}

}  // namespace
