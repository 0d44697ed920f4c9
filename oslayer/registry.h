// oslayer/registry.h - the hierarchical settings store of the suite.
//
// Keys and typed values kept in one SQLite file (path from OSLAYER_REGISTRY,
// else $XDG_DATA_HOME/suite/registry.db, else ~/.local/share/suite/registry.db).
// Hives HKLM, HKCU, HKCR, HKU. Key and value names compare ignoring ASCII case
// and keep the case they were created with. Key paths use '\' between parts.
// Every call answers a Win32-style error number (0 = success); see Error below.
// Writes are transactions: a crash loses no committed value. Data read back is
// NUL-terminated past its length whenever the caller's buffer has room.
//
// Every call checks its key handle against the handles handed out and not yet
// closed: a closed or unknown handle answers kInvalidHandle and is never
// followed.
//
// Fault injection for tests: setFault() makes every call of `op` (createKey,
// openKey, queryInfoKey, enumValue, enumKey, queryValue, setValue,
// deleteValue, deleteKey) whose full key path contains a key text (ignoring
// case; none means every key) fail with a given code. Builds with
// SUITE_TEST_SEAMS also read OSLAYER_REGISTRY_FAULT="op[@keytext]=code;..."
// on every call, so tests can make child programs fail the same way; other
// builds ignore the variable.
#pragma once

#include <cstdint>
#include <string>

#include "oslayer/Export.h"

OSLAYER_API_BEGIN

namespace oslayer::reg {

struct KeyRecord;
using Key = KeyRecord *;

enum class Hive { LocalMachine, CurrentUser, ClassesRoot, Users };

// The predefined, never-closed key of a hive.
Key hiveKey(Hive h);

namespace Error {
constexpr uint32_t kSuccess = 0;
constexpr uint32_t kFileNotFound = 2;      // no such key or value
constexpr uint32_t kAccessDenied = 5;      // key not opened for this access
constexpr uint32_t kInvalidHandle = 6;
constexpr uint32_t kInvalidParameter = 87;
constexpr uint32_t kDiskFull = 112;        // no room left on the disk for a write (file::Error's number too)
constexpr uint32_t kMoreData = 234;        // caller's buffer too small; lengths say how much
constexpr uint32_t kNoMoreItems = 259;     // enumeration index past the end
constexpr uint32_t kBadDatabase = 1009;    // the store file is damaged or not a store
constexpr uint32_t kRegistryCorrupt = 1015;
constexpr uint32_t kRegistryIoFailed = 1016;
constexpr uint32_t kKeyDeleted = 1018;
}  // namespace Error

// Value types, numbered as the settings files of the suite expect.
namespace Type {
constexpr uint32_t kNone = 0;
constexpr uint32_t kSz = 1;
constexpr uint32_t kExpandSz = 2;
constexpr uint32_t kBinary = 3;
constexpr uint32_t kDword = 4;
constexpr uint32_t kMultiSz = 7;
constexpr uint32_t kQword = 11;
}  // namespace Type

// Access rights a key is opened with; each call checks the right it needs.
namespace Access {
constexpr uint32_t kQueryValue = 0x0001;
constexpr uint32_t kSetValue = 0x0002;
constexpr uint32_t kCreateSubKey = 0x0004;
constexpr uint32_t kEnumerateSubKeys = 0x0008;
constexpr uint32_t kDelete = 0x10000;
constexpr uint32_t kRead = 0x20019;   // query + enumerate + notify + read control
constexpr uint32_t kWrite = 0x20006;  // set + create subkey + read control
constexpr uint32_t kAllAccess = 0xF003F;
constexpr uint32_t kWow64_64Key = 0x0100;  // accepted and ignored: one tree for both views
constexpr uint32_t kWow64_32Key = 0x0200;
}  // namespace Access

namespace Disposition {
constexpr uint32_t kCreatedNewKey = 1;
constexpr uint32_t kOpenedExistingKey = 2;
}  // namespace Disposition

// Creates every missing key on the path (needs kCreateSubKey on `parent` unless
// parent is a hive key) and opens the last with `access`. subKey may be "" (opens
// parent again). disposition may be null.
[[nodiscard]] uint32_t createKey(Key parent, const char *subKey, uint32_t options, uint32_t access,
                                 Key *out, uint32_t *disposition);
// Opens an existing key; kFileNotFound when any part is missing.
[[nodiscard]] uint32_t openKey(Key parent, const char *subKey, uint32_t access, Key *out);
// Closing a hive key is a no-op answering 0; null, a closed or an unknown
// handle answers kInvalidHandle.
[[nodiscard]] uint32_t closeKey(Key key);

// Counts and longest lengths (names in characters without NUL, data in bytes).
// Any out pointer may be null. Needs kQueryValue.
[[nodiscard]] uint32_t queryInfoKey(Key key, uint32_t *subKeys, uint32_t *maxSubKeyLen, uint32_t *values,
                                    uint32_t *maxValueNameLen, uint32_t *maxValueLen);

// Values enumerate in creation order. nameLen: in = buffer size in characters
// including the NUL; out = characters written without the NUL. data/dataLen may
// be null; dataLen in = buffer bytes, out = value bytes. A name or data buffer
// too small gives kMoreData with the needed lengths stored (nameLen then counts
// the NUL too, so the caller can retry with exactly those sizes). Needs kQueryValue.
[[nodiscard]] uint32_t enumValue(Key key, uint32_t index, char *name, uint32_t *nameLen, uint32_t *type,
                                 uint8_t *data, uint32_t *dataLen);
// Sub-keys enumerate in name order (ignoring case); nameLen as for enumValue.
// Needs kEnumerateSubKeys.
[[nodiscard]] uint32_t enumKey(Key key, uint32_t index, char *name, uint32_t *nameLen);

// name null or "" is the key's default value. type, data and dataLen may be null
// (data null just asks the type and size). Needs kQueryValue.
[[nodiscard]] uint32_t queryValue(Key key, const char *name, uint32_t *type, uint8_t *data, uint32_t *dataLen);
// Stores the bytes exactly as given (no NUL added); more than INT32_MAX bytes
// are refused with kInvalidParameter. Needs kSetValue.
[[nodiscard]] uint32_t setValue(Key key, const char *name, uint32_t type, const uint8_t *data, uint32_t len);
[[nodiscard]] uint32_t deleteValue(Key key, const char *name);
// Deletes a key that has no sub-keys (kAccessDenied when it has some).
[[nodiscard]] uint32_t deleteKey(Key parent, const char *subKey);

// Makes what this thread does in the store while the object lives one step:
// a write transaction that other processes and this process's other threads
// wait for, so a read and the writes that depend on it cannot interleave with
// another writer's. The calls inside are the ordinary ones; nothing they wrote
// is kept unless commit() succeeds. Made and ended on one thread; one made
// inside another becomes part of it (its commit keeps its writes only if the
// outer one commits).
class OSLAYER_API StoreTransaction {
 public:
  StoreTransaction();
  ~StoreTransaction();
  StoreTransaction(const StoreTransaction &) = delete;
  StoreTransaction &operator=(const StoreTransaction &) = delete;

  // 0 while the transaction holds; otherwise the store's error (then nothing
  // is held, and calls made anyway are each their own step).
  [[nodiscard]] uint32_t error() const { return error_; }
  // Keeps the writes; the store's error when they could not be kept (they
  // are rolled back then).
  [[nodiscard]] uint32_t commit();

  struct Impl;

 private:
  Impl *impl_ = nullptr;
  uint32_t error_ = 0;
};

// "HKLM\SOFTWARE\x" (also HKEY_LOCAL_MACHINE\..., HKCU, HKCR, HKU) -> hive and
// the rest of the path. False for an unknown hive.
[[nodiscard]] bool parseKeyPath(const std::string &text, Hive *hive, std::string *subKey);
// %NAME% replaced from the environment; unknown names stay as they are.
std::string expandEnvironmentStrings(const std::string &text);

// Checks the whole store file (SQLite's integrity check), opening it first
// when needed: 0 when it is a sound store, kBadDatabase when it is damaged or
// not a store, kRegistryIoFailed when it cannot be read. The store checks
// itself after a crashed writer and once a call met damage; this is for
// asking at any other time.
[[nodiscard]] uint32_t checkStore();

// Test seams.
void setFault(const char *op, uint32_t error, const char *keyContains = nullptr);
void clearFaults();
// Closes the store so the next call opens OSLAYER_REGISTRY afresh.
void resetStore();
// The file the store lives in (what the next open would use).
std::string storePath();

#if defined(SUITE_TEST_SEAMS) && SUITE_TEST_SEAMS
// Sends every call the general way (true) instead of the short ways that
// must answer and store the same, so tests can hold the two against each
// other; false lets the short ways serve again. A program started with
// OSLAYER_REGISTRY_GENERAL=1 begins forced.
void forceGeneralWay(bool forced);
#endif

}  // namespace oslayer::reg

OSLAYER_API_END
