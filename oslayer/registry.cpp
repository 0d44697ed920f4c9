// oslayer/registry.cpp - the settings store kept in one SQLite file.
//
// Layout of the file:
//   meta(name, value)                 "format" = kFormat marks a store of ours
//   keys(id, parent, name)            hive roots have parent 0 and the short
//                                     hive name; ids are never reused, so a
//                                     handle to a deleted key cannot silently
//                                     reach a newer key of the same name
//   vals(id, key, name, type, data)   id gives the creation order
// Names use COLLATE NOCASE (ASCII folding) and keep the case they were made with.
//
// The store is opened lazily by the first call and shared by every thread of
// the process under one lock (recursive: a StoreTransaction holds it for its
// whole life while its thread's calls take it again). A file that exists is never recreated: when it
// is not a store of ours, or fails SQLite's integrity check, every call answers
// kBadDatabase (or kRegistryIoFailed when it cannot be opened at all) and the
// bytes on disk stay as they are; each call tries the file again, so a store
// put back in place is used at once. Only a file without any table (new, or
// zero bytes long) is given the schema: it holds nothing that could be lost.
// Commits use the rollback journal with full sync, and a busy timeout lets a
// program and regtool take turns on the same file. Each call takes as few
// turns of SQLite's locks as it can: an open reads the format and the hive
// rows in one statement, a key path is read in one turn, creating a key that
// exists only reads, and a set looks its key up inside its write turn.
//
// The journal keeps the file whole across a crash, so the integrity check of
// the whole file (which grows with the store) runs only when there is reason
// to doubt it: after SQLite rolled back a crashed writer's journal, once any
// statement has reported damage, and on checkStore(). A roll-back may happen
// in any statement that takes a turn of the locks, an open's first read or a
// write turn long after the open alike; the check follows that statement in
// the same call, before the call reads on or writes. When this process cannot
// learn of such a roll-back (SQLite was set up by someone else before the
// store's first use), every open checks, as a store must never be used unseen
// after a crash.
#include "oslayer/registry.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "oslayer/testseam.h"
#include "oslayer/text.h"

namespace oslayer::reg {

struct KeyRecord {
  bool predefined;   // one of the four hive keys: never closed, all access
  Hive hive;
  int64_t id;        // row of keys; for predefined keys looked up per store
  uint32_t access;
  std::string path;  // "HKLM\SOFTWARE\x" as the caller spelled it
};

namespace {

constexpr const char *kFormat = "suite-registry 1";
constexpr size_t kMaxKeyNameLen = 255;
constexpr size_t kMaxValueNameLen = 16383;
constexpr int kBusyTimeoutMs = 10000;

const char *const kHiveShort[4] = {"HKLM", "HKCU", "HKCR", "HKU"};
const char *const kHiveLong[4] = {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER",
                                  "HKEY_CLASSES_ROOT", "HKEY_USERS"};

KeyRecord gHives[4] = {
    {true, Hive::LocalMachine, 0, Access::kAllAccess, "HKLM"},
    {true, Hive::CurrentUser, 0, Access::kAllAccess, "HKCU"},
    {true, Hive::ClassesRoot, 0, Access::kAllAccess, "HKCR"},
    {true, Hive::Users, 0, Access::kAllAccess, "HKU"},
};

struct Fault {
  std::string op;
  std::string keyContains;  // empty: every key
  uint32_t code;
};

struct State {
  std::recursive_mutex lock;
  sqlite3 *db = nullptr;
  int64_t hiveIds[4] = {0, 0, 0, 0};
  // Every key handle handed out and not yet closed. A handle is a pointer
  // the caller may keep after closing it, so each call checks it here before
  // following it.
  std::unordered_set<const KeyRecord *> liveKeys;
  std::vector<Fault> faults;     // from setFault()
  std::string envFaultText;      // last OSLAYER_REGISTRY_FAULT seen
  std::vector<Fault> envFaults;  // parsed from it
};

State &state() {
  static State s;
  return s;
}

using Guard = std::lock_guard<std::recursive_mutex>;

// ---------------------------------------------------------------- helpers

bool containsNoCase(const std::string &hay, const std::string &needle) {
  if (needle.empty()) return true;
  if (needle.size() > hay.size()) return false;
  for (size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    if (text::equalsNoCase(hay.substr(i, needle.size()), needle)) return true;
  }
  return false;
}

// Set when the whole file must be checked before the store is used again: a
// statement reported damage, or SQLite rolled back a crashed writer's journal.
// Cleared only by a check that finds the file sound.
std::atomic<bool> gCheckPending{false};

bool isDamageCode(int rc) {
  switch (rc & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT:
      return true;
    default:
      return false;
  }
}

// Roll-backs of crashed writers' journals that SQLite made on this thread.
// The log tells of one from inside the statement that met the journal, on
// the thread running it, so a statement that sees the count move was the one.
thread_local uint64_t tRollBacks = 0;

// SQLite's log tells of roll-backs of crashed writers and of damage it met,
// on whichever connection (and thread) came across them.
void onSqliteLog(void *, int code, const char *) {
  if (code == SQLITE_NOTICE_RECOVER_ROLLBACK) ++tRollBacks;
  if (code == SQLITE_NOTICE_RECOVER_ROLLBACK || isDamageCode(code)) gCheckPending.store(true);
}

// Whether this process learns of roll-backs: the log can only be set before
// SQLite's first use in the process.
bool rollBacksObserved() {
  static const bool hooked = [] {
    if (sqlite3_config(SQLITE_CONFIG_LOG, onSqliteLog, nullptr) != SQLITE_OK) return false;
    return sqlite3_initialize() == SQLITE_OK;
  }();
  return hooked;
}

uint32_t mapSqlite(int rc) {
  if (isDamageCode(rc)) {
    gCheckPending.store(true);
    return Error::kBadDatabase;
  }
  switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
      return Error::kSuccess;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return Error::kAccessDenied;
    case SQLITE_FULL:
      return Error::kDiskFull;
    default:
      return Error::kRegistryIoFailed;
  }
}

bool succeeded(int rc) { return rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE; }

int wholeFileCheck(sqlite3 *db);

// What a statement of the store answers, given what SQLite answered and this
// thread's count of roll-backs from before the statement ran. A statement
// that takes a turn of SQLite's locks first rolls back a crashed writer's
// journal it finds there. The whole file is then checked before the call
// uses anything the statement read or writes anything more, so the call that
// met the journal answers for the check, whichever call it is; a failed
// check is the statement's answer. A statement that failed is not checked
// now: its call fails anyway, and the mark the roll-back left makes the next
// call check.
int afterTurn(sqlite3 *db, uint64_t rollBacksBefore, int rc) {
  if (tRollBacks == rollBacksBefore || !succeeded(rc)) return rc;
  const int check = wholeFileCheck(db);
  return check == SQLITE_OK ? rc : check;
}

// One prepared statement; finalised when it goes out of scope. Preparing may
// take a turn too (a connection reads the schema at its first statement).
class Stmt {
 public:
  enum Kind {
    kOrdinary,
    kWholeFileCheck,  // a roll-back it met came before it read the file: no check after it
  };
  Stmt(sqlite3 *db, const char *sql, Kind kind = kOrdinary) : db_(db), kind_(kind) {
    const uint64_t rollBacks = tRollBacks;
    rc_ = answer(rollBacks, sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr));
  }
  ~Stmt() { sqlite3_finalize(stmt_); }
  Stmt(const Stmt &) = delete;
  Stmt &operator=(const Stmt &) = delete;

  bool ok() const { return succeeded(rc_); }
  uint32_t error() const { return tooLong_ ? Error::kInvalidParameter : mapSqlite(rc_); }
  int code() const { return rc_; }

  Stmt &bind(int i, int64_t v) {
    if (ok()) rc_ = sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  Stmt &bind(int i, const std::string &v) {
    if (ok() && fits(v.size())) {
      rc_ = sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    }
    return *this;
  }
  Stmt &bindBlob(int i, const uint8_t *data, uint32_t len) {
    static const uint8_t kEmpty = 0;
    if (ok() && fits(len)) {
      rc_ = sqlite3_bind_blob(stmt_, i, data ? data : &kEmpty, static_cast<int>(len), SQLITE_TRANSIENT);
    }
    return *this;
  }
  // True for a row; false at the end or on error (see ok()).
  bool step() {
    if (!ok()) return false;
    const uint64_t rollBacks = tRollBacks;
    rc_ = answer(rollBacks, sqlite3_step(stmt_));
    return rc_ == SQLITE_ROW;
  }
  int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
  std::string text(int col) const {
    const unsigned char *p = sqlite3_column_text(stmt_, col);
    int n = sqlite3_column_bytes(stmt_, col);
    return p ? std::string(reinterpret_cast<const char *>(p), static_cast<size_t>(n)) : std::string();
  }
  bool isNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  std::vector<uint8_t> blob(int col) const {
    const uint8_t *p = static_cast<const uint8_t *>(sqlite3_column_blob(stmt_, col));
    int n = sqlite3_column_bytes(stmt_, col);
    return p ? std::vector<uint8_t>(p, p + n) : std::vector<uint8_t>();
  }

 private:
  // SQLite takes lengths as int: a longer one would turn negative, so it is
  // refused before SQLite (or anything else) reads the bytes.
  bool fits(size_t len) {
    if (len <= static_cast<size_t>(INT_MAX)) return true;
    rc_ = SQLITE_TOOBIG;
    tooLong_ = true;
    return false;
  }

  int answer(uint64_t rollBacksBefore, int rc) const {
    return kind_ == kWholeFileCheck ? rc : afterTurn(db_, rollBacksBefore, rc);
  }

  sqlite3 *db_;
  Kind kind_;
  sqlite3_stmt *stmt_ = nullptr;
  int rc_;
  bool tooLong_ = false;
};

uint32_t exec(sqlite3 *db, const char *sql) {
  const bool inTransaction = sqlite3_get_autocommit(db) == 0;
  const uint64_t rollBacks = tRollBacks;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  const int answer = afterTurn(db, rollBacks, rc);
  if (answer != rc && !inTransaction && sqlite3_get_autocommit(db) == 0) {
    // The transaction the statement began ends here, before anything is
    // written in it, so no other process waits for a store that failed its
    // check. Its failure to end leaves the connection's close to end it.
    (void)sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  return mapSqlite(answer);
}

// A write transaction: rolled back unless commit() succeeded. Inside one that
// is already open (a StoreTransaction) it is a savepoint of that one, so a
// failed call still leaves nothing half done.
class Transaction {
 public:
  explicit Transaction(sqlite3 *db) : db_(db), nested_(sqlite3_get_autocommit(db) == 0) {
    error_ = exec(db, nested_ ? "SAVEPOINT call" : "BEGIN IMMEDIATE");
  }
  ~Transaction() {
    if (error_ != Error::kSuccess || done_) return;
    // A failed rollback leaves nothing more to undo here: the store reports
    // its state to the next call.
    if (nested_) {
      (void)exec(db_, "ROLLBACK TO call");
      (void)exec(db_, "RELEASE call");
    } else {
      (void)exec(db_, "ROLLBACK");
    }
  }
  Transaction(const Transaction &) = delete;
  Transaction &operator=(const Transaction &) = delete;
  uint32_t error() const { return error_; }
  uint32_t commit() {
    uint32_t rc = exec(db_, nested_ ? "RELEASE call" : "COMMIT");
    if (rc == Error::kSuccess) done_ = true;
    return rc;
  }

 private:
  sqlite3 *db_;
  bool nested_;
  uint32_t error_;
  bool done_ = false;
};

// Reads that belong together in one turn of SQLite's shared lock instead of
// one turn each; inside a transaction they already share its turn.
class ReadTransaction {
 public:
  explicit ReadTransaction(sqlite3 *db) : db_(sqlite3_get_autocommit(db) ? db : nullptr) {
    // Without BEGIN each read simply takes its own turn, as it would anyway.
    if (db_ && exec(db_, "BEGIN") != Error::kSuccess) db_ = nullptr;
  }
  ~ReadTransaction() {
    // Ending a transaction that only read cannot lose anything; a failure
    // leaves it to the rollback.
    if (db_ && exec(db_, "COMMIT") != Error::kSuccess) (void)exec(db_, "ROLLBACK");
  }
  ReadTransaction(const ReadTransaction &) = delete;
  ReadTransaction &operator=(const ReadTransaction &) = delete;

 private:
  sqlite3 *db_;
};

// --------------------------------------------------------------- the file

std::string resolveStorePath() {
  if (const char *p = std::getenv("OSLAYER_REGISTRY"); p && *p) return p;
  if (const char *x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/suite/registry.db";
  const char *home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/share/suite/registry.db";
}

void makeParentFolders(const std::string &path) {
  for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
    ::mkdir(path.substr(0, pos).c_str(), 0755);  // an existing folder is fine
  }
}

void closeDb(State &s) {
  if (s.db) sqlite3_close_v2(s.db);
  s.db = nullptr;
}

uint32_t countTables(sqlite3 *db, int *tables) {
  Stmt list(db, "SELECT count(*) FROM sqlite_master WHERE type='table'");
  if (!list.step()) return list.error();
  *tables = static_cast<int>(list.integer(0));
  return Error::kSuccess;
}

uint32_t createSchema(sqlite3 *db) {
  uint32_t rc = exec(db,
                     "CREATE TABLE meta(name TEXT PRIMARY KEY, value TEXT);"
                     "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT,"
                     " parent INTEGER NOT NULL, name TEXT NOT NULL COLLATE NOCASE,"
                     " UNIQUE(parent, name));"
                     "CREATE TABLE vals(id INTEGER PRIMARY KEY AUTOINCREMENT,"
                     " key INTEGER NOT NULL, name TEXT NOT NULL COLLATE NOCASE,"
                     " type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, name));");
  if (rc) return rc;
  Stmt fmt(db, "INSERT INTO meta(name, value) VALUES('format', ?)");
  fmt.bind(1, std::string(kFormat)).step();
  if (!fmt.ok()) return fmt.error();
  for (const char *h : kHiveShort) {
    Stmt ins(db, "INSERT INTO keys(parent, name) VALUES(0, ?)");
    ins.bind(1, std::string(h)).step();
    if (!ins.ok()) return ins.error();
  }
  return Error::kSuccess;
}

// SQLite's integrity check of the whole file: SQLITE_OK for a sound file,
// which clears the doubt that asked for it, SQLITE_CORRUPT for a damaged
// one, else what kept the check from reading it.
int wholeFileCheck(sqlite3 *db) {
  Stmt check(db, "PRAGMA quick_check", Stmt::kWholeFileCheck);
  bool sound = false;
  while (check.step()) sound = check.text(0) == "ok";
  if (!check.ok()) return check.code();
  if (!sound) {
    gCheckPending.store(true);
    return SQLITE_CORRUPT;
  }
  gCheckPending.store(false);
  return SQLITE_OK;
}

uint32_t checkWholeFile(sqlite3 *db) { return mapSqlite(wholeFileCheck(db)); }

// Test builds can send every call the general way, so tests can hold what
// the short ways answer and store against what it does: forceGeneralWay(),
// or OSLAYER_REGISTRY_GENERAL=1 in a program's environment when it starts.
// Other builds always take the short ways.
seam::ForceSwitch gForceGeneralWay{"OSLAYER_REGISTRY_GENERAL"};

bool generalWayOnly() { return gForceGeneralWay.forced(); }

// The usual open: a store of ours, its format and hive rows read in one
// statement and one turn of the lock. False for anything else (no tables
// yet, someone else's file, a failed read), which the general way sorts out.
bool quickOpen(sqlite3 *db, int64_t hiveIds[4]) {
  ReadTransaction read(db);
  Stmt q(db,
         "SELECT (SELECT value FROM meta WHERE name='format'),"
         " (SELECT id FROM keys WHERE parent=0 AND name='HKLM'),"
         " (SELECT id FROM keys WHERE parent=0 AND name='HKCU'),"
         " (SELECT id FROM keys WHERE parent=0 AND name='HKCR'),"
         " (SELECT id FROM keys WHERE parent=0 AND name='HKU')");
  if (!q.step() || q.isNull(0) || q.text(0) != kFormat) return false;
  int64_t ids[4];
  for (int i = 0; i < 4; ++i) {
    if (q.isNull(i + 1)) return false;
    ids[i] = q.integer(i + 1);
  }
  std::copy(ids, ids + 4, hiveIds);
  return true;
}

// Checks that an opened file is a store of ours, the whole file when asked
// or when there is reason to doubt it, and makes the schema in a file that
// holds no tables at all (a new or zero-length file).
uint32_t prepareStore(sqlite3 *db, int64_t hiveIds[4], bool checkAlways) {
  // The first read rolls back a crashed writer's journal, which the log tells.
  if (!generalWayOnly() && quickOpen(db, hiveIds)) {
    return checkAlways || gCheckPending.load() ? checkWholeFile(db) : Error::kSuccess;
  }
  int tables = 0;
  if (uint32_t rc = countTables(db, &tables)) return rc;
  if (checkAlways || gCheckPending.load()) {
    if (uint32_t rc = checkWholeFile(db)) return rc;
  }
  if (tables == 0) {
    // Another process may be making the schema right now: look again under the write lock.
    Transaction t(db);
    if (t.error()) return t.error();
    if (uint32_t rc = countTables(db, &tables)) return rc;
    if (tables == 0) {
      if (uint32_t rc = createSchema(db)) return rc;
      if (uint32_t rc = t.commit()) return rc;
    }
  }
  {
    Stmt fmt(db, "SELECT value FROM meta WHERE name='format'");
    if (!fmt.step() || fmt.text(0) != kFormat) {
      // No meta table, or someone else's: not a store of ours.
      return fmt.ok() || fmt.code() == SQLITE_ERROR ? Error::kBadDatabase : fmt.error();
    }
  }
  for (int i = 0; i < 4; ++i) {
    Stmt q(db, "SELECT id FROM keys WHERE parent=0 AND name=?");
    q.bind(1, std::string(kHiveShort[i]));
    if (!q.step()) return q.ok() ? Error::kBadDatabase : q.error();
    hiveIds[i] = q.integer(0);
  }
  return Error::kSuccess;
}

uint32_t openStore(State &s, bool checkAlways = false) {
  if (s.db) {
    if (!checkAlways && !gCheckPending.load()) return Error::kSuccess;
    // Damage or a roll-back since the open: the store is used again only
    // once the whole file is found sound.
    uint32_t rc = checkWholeFile(s.db);
    if (rc) closeDb(s);
    return rc;
  }
  const bool observed = rollBacksObserved();
  const std::string path = resolveStorePath();
  struct stat st {};
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return Error::kRegistryIoFailed;
  } else if (errno == ENOENT) {
    makeParentFolders(path);
    flags |= SQLITE_OPEN_CREATE;
  } else {
    return Error::kRegistryIoFailed;
  }
  sqlite3 *db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK && !(flags & SQLITE_OPEN_CREATE)) {
    // A store we may read but not write still answers queries.
    sqlite3_close_v2(db);
    db = nullptr;
    rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
  }
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(db);
    return Error::kRegistryIoFailed;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite3_extended_result_codes(db, 0);
  uint32_t err = prepareStore(db, s.hiveIds, checkAlways || !observed);
  if (err) {
    sqlite3_close_v2(db);
    return err;
  }
  exec(db, "PRAGMA synchronous=FULL");
  s.db = db;
  return Error::kSuccess;
}

// ----------------------------------------------------------------- faults

#if defined(SUITE_TEST_SEAMS) && SUITE_TEST_SEAMS
std::vector<Fault> parseFaults(const std::string &text) {
  std::vector<Fault> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    size_t eq = item.rfind('=');
    if (eq != std::string::npos && eq > 0) {
      std::string lhs = item.substr(0, eq), code = item.substr(eq + 1);
      char *stop = nullptr;
      unsigned long n = std::strtoul(code.c_str(), &stop, 0);
      if (!code.empty() && stop && *stop == '\0') {
        size_t at = lhs.find('@');
        Fault f;
        f.op = lhs.substr(0, at);
        f.keyContains = at == std::string::npos ? std::string() : lhs.substr(at + 1);
        f.code = static_cast<uint32_t>(n);
        out.push_back(f);
      }
    }
    start = end + 1;
  }
  return out;
}
#endif

uint32_t injectedFault(State &s, const char *op, const std::string &keyPath) {
#if defined(SUITE_TEST_SEAMS) && SUITE_TEST_SEAMS
  // Only test builds let the environment make calls fail.
  const char *env = std::getenv("OSLAYER_REGISTRY_FAULT");
  std::string envText = env ? env : "";
  if (envText != s.envFaultText) {
    s.envFaultText = envText;
    s.envFaults = parseFaults(envText);
  }
#endif
  for (const auto *list : {&s.faults, &s.envFaults}) {
    for (const Fault &f : *list) {
      if (text::equalsNoCase(f.op, op) && containsNoCase(keyPath, f.keyContains)) return f.code;
    }
  }
  return Error::kSuccess;
}

// ------------------------------------------------------------ key lookups

// Splits "a\b\c" into its parts. A trailing '\' is tolerated; an empty part
// elsewhere or a part longer than a key name may be is refused.
bool splitPath(const char *subKey, std::vector<std::string> *parts) {
  parts->clear();
  std::string text = subKey ? subKey : "";
  while (!text.empty() && text.back() == '\\') text.pop_back();
  if (text.empty()) return true;
  size_t start = 0;
  while (true) {
    size_t end = text.find('\\', start);
    std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty() || part.size() > kMaxKeyNameLen) return false;
    parts->push_back(part);
    if (end == std::string::npos) return true;
    start = end + 1;
  }
}

std::string joinPath(const std::string &base, const std::vector<std::string> &parts) {
  std::string out = base;
  for (const auto &p : parts) out += "\\" + p;
  return out;
}

// The row of an open key: 0 with *error set when it is gone or the store fails.
int64_t keyRow(State &s, Key key, uint32_t *error) {
  if (key->predefined) return s.hiveIds[static_cast<int>(key->hive)];
  Stmt q(s.db, "SELECT 1 FROM keys WHERE id=?");
  q.bind(1, key->id);
  if (q.step()) return key->id;
  *error = q.ok() ? Error::kKeyDeleted : q.error();
  return 0;
}

// Child row by name: > 0 found, 0 missing (error stays 0), 0 with *error on failure.
int64_t childRow(State &s, int64_t parent, const std::string &name, uint32_t *error) {
  Stmt q(s.db, "SELECT id FROM keys WHERE parent=? AND name=?");
  q.bind(1, parent).bind(2, name);
  if (q.step()) return q.integer(0);
  if (!q.ok()) *error = q.error();
  return 0;
}

// Row of an existing key below `parent`: 0 on success, kFileNotFound when a
// part is missing, or the store's error.
uint32_t findKey(State &s, Key parent, const std::vector<std::string> &parts, int64_t *row) {
  ReadTransaction read(s.db);
  uint32_t err = Error::kSuccess;
  *row = keyRow(s, parent, &err);
  if (!*row) return err;
  for (const auto &part : parts) {
    *row = childRow(s, *row, part, &err);
    if (!*row) return err ? err : Error::kFileNotFound;
  }
  return Error::kSuccess;
}

// Common entry of the calls that name a key by path below `parent`: the
// path split into parts, its full text for the fault seam, and the store.
uint32_t enterPath(State &s, const char *op, Key parent, const char *subKey, std::vector<std::string> *parts,
                   std::string *path) {
  if (!splitPath(subKey, parts)) return Error::kInvalidParameter;
  *path = joinPath(parent->path, *parts);
  if (uint32_t f = injectedFault(s, op, *path)) return f;
  return openStore(s);
}

bool allowed(Key key, uint32_t right) { return key->predefined || (key->access & right) != 0; }

// A hive key, or a handle that was handed out and is not closed yet.
bool liveKey(const State &s, Key key) {
  for (const KeyRecord &hive : gHives) {
    if (key == &hive) return true;
  }
  return key && s.liveKeys.count(key) != 0;
}

Key newKey(State &s, Key parent, int64_t row, uint32_t access, const std::string &path) {
  Key key = new KeyRecord{false, parent->hive, row, access, path};
  s.liveKeys.insert(key);
  return key;
}

// Common entry of every call on an open key: handle, fault seam, store, row, right.
// What every call on a key checks before it reads the key: the handle, an
// injected fault, the store.
uint32_t enterStore(State &s, Key key, const char *op) {
  if (!liveKey(s, key)) return Error::kInvalidHandle;
  if (uint32_t f = injectedFault(s, op, key->path)) return f;
  return openStore(s);
}

// The key's row, and the right the call needs on the key (0: none).
uint32_t keyRowWithRight(State &s, Key key, uint32_t right, int64_t *row) {
  uint32_t err = Error::kSuccess;
  *row = keyRow(s, key, &err);
  if (!*row) return err;
  if (right && !allowed(key, right)) return Error::kAccessDenied;
  return Error::kSuccess;
}

uint32_t enter(State &s, Key key, const char *op, uint32_t right, int64_t *row) {
  if (uint32_t rc = enterStore(s, key, op)) return rc;
  return keyRowWithRight(s, key, right, row);
}

// Copies a name into a caller buffer of *len characters including the NUL.
uint32_t copyName(const std::string &name, char *buf, uint32_t *len) {
  if (name.size() + 1 > *len) {
    *len = static_cast<uint32_t>(name.size() + 1);
    return Error::kMoreData;
  }
  std::memcpy(buf, name.data(), name.size());
  buf[name.size()] = '\0';
  *len = static_cast<uint32_t>(name.size());
  return Error::kSuccess;
}

// Copies value data; a spare byte in the buffer gets a 0 after the data so
// text read back is always terminated, whether or not it was stored with one.
uint32_t copyData(const std::vector<uint8_t> &value, uint8_t *data, uint32_t *dataLen) {
  if (!dataLen) return Error::kSuccess;
  const uint32_t size = static_cast<uint32_t>(value.size());
  if (!data) {
    *dataLen = size;
    return Error::kSuccess;
  }
  if (size > *dataLen) {
    *dataLen = size;
    return Error::kMoreData;
  }
  if (size) std::memcpy(data, value.data(), size);
  if (*dataLen > size) data[size] = 0;
  *dataLen = size;
  return Error::kSuccess;
}

// Sets a value of the key at `row`. An existing value keeps its place in the
// enumeration order and its name's case. (Even then the insert advances the
// id sequence, a byte of the file that an update alone would leave as it was.)
uint32_t upsertValue(State &s, int64_t row, const std::string &valueName, uint32_t type, const uint8_t *data,
                     uint32_t len) {
  Stmt up(s.db,
          "INSERT INTO vals(key, name, type, data) VALUES(?, ?, ?, ?)"
          " ON CONFLICT(key, name) DO UPDATE SET type=excluded.type, data=excluded.data");
  up.bind(1, row).bind(2, valueName).bind(3, static_cast<int64_t>(type)).bindBlob(4, data, len).step();
  return up.ok() ? Error::kSuccess : up.error();
}

}  // namespace

// ============================================================== interface

Key hiveKey(Hive h) { return &gHives[static_cast<int>(h)]; }

uint32_t createKey(Key parent, const char *subKey, uint32_t options, uint32_t access, Key *out,
                   uint32_t *disposition) {
  if (out) *out = nullptr;
  State &s = state();
  Guard guard(s.lock);
  if (!liveKey(s, parent)) return Error::kInvalidHandle;
  if (!out) return Error::kInvalidParameter;
  std::vector<std::string> parts;
  std::string path;
  if (uint32_t rc = enterPath(s, "createKey", parent, subKey, &parts, &path)) return rc;
  uint32_t err = Error::kSuccess;
  int64_t row = 0;
  int64_t existing = 0;  // the whole path's row when every part of it exists
  {
    ReadTransaction read(s.db);
    row = keyRow(s, parent, &err);
    if (!row) return err;
    if (!parts.empty() && !allowed(parent, Access::kCreateSubKey)) return Error::kAccessDenied;
    // Most calls name a key that exists already: reads find it without
    // waiting for a turn to write.
    existing = row;
    for (const auto &part : parts) {
      existing = childRow(s, existing, part, &err);
      if (err) return err;
      if (!existing) break;
    }
  }

  bool created = false;
  if (!parts.empty() && existing && !generalWayOnly()) {
    row = existing;
  } else if (!parts.empty()) {
    // Another writer may make some of the parts meanwhile: walk again under the write lock.
    Transaction t(s.db);
    if (t.error()) return t.error();
    for (const auto &part : parts) {
      int64_t child = childRow(s, row, part, &err);
      if (err) return err;
      if (!child) {
        Stmt ins(s.db, "INSERT INTO keys(parent, name) VALUES(?, ?)");
        ins.bind(1, row).bind(2, part).step();
        if (!ins.ok()) return ins.error();
        child = sqlite3_last_insert_rowid(s.db);
        created = true;
      } else {
        created = false;
      }
      row = child;
    }
    if (uint32_t rc = t.commit()) return rc;
  }
  *out = newKey(s, parent, row, access, path);
  if (disposition) {
    *disposition = created ? Disposition::kCreatedNewKey : Disposition::kOpenedExistingKey;
  }
  return Error::kSuccess;
}

uint32_t openKey(Key parent, const char *subKey, uint32_t access, Key *out) {
  if (out) *out = nullptr;
  State &s = state();
  Guard guard(s.lock);
  if (!liveKey(s, parent)) return Error::kInvalidHandle;
  if (!out) return Error::kInvalidParameter;
  std::vector<std::string> parts;
  std::string path;
  if (uint32_t rc = enterPath(s, "openKey", parent, subKey, &parts, &path)) return rc;
  int64_t row = 0;
  if (uint32_t err = findKey(s, parent, parts, &row)) return err;
  *out = newKey(s, parent, row, access, path);
  return Error::kSuccess;
}

uint32_t closeKey(Key key) {
  State &s = state();
  Guard guard(s.lock);
  if (!liveKey(s, key)) return Error::kInvalidHandle;
  if (s.liveKeys.erase(key) != 0) delete key;  // hive keys are never closed
  return Error::kSuccess;
}

uint32_t queryInfoKey(Key key, uint32_t *subKeys, uint32_t *maxSubKeyLen, uint32_t *values,
                      uint32_t *maxValueNameLen, uint32_t *maxValueLen) {
  State &s = state();
  Guard guard(s.lock);
  int64_t row = 0;
  if (uint32_t rc = enter(s, key, "queryInfoKey", Access::kQueryValue, &row)) return rc;
  Stmt k(s.db, "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0) FROM keys WHERE parent=?");
  k.bind(1, row).step();
  if (!k.ok()) return k.error();
  Stmt v(s.db,
         "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0),"
         " coalesce(max(length(data)), 0) FROM vals WHERE key=?");
  v.bind(1, row).step();
  if (!v.ok()) return v.error();
  if (subKeys) *subKeys = static_cast<uint32_t>(k.integer(0));
  if (maxSubKeyLen) *maxSubKeyLen = static_cast<uint32_t>(k.integer(1));
  if (values) *values = static_cast<uint32_t>(v.integer(0));
  if (maxValueNameLen) *maxValueNameLen = static_cast<uint32_t>(v.integer(1));
  if (maxValueLen) *maxValueLen = static_cast<uint32_t>(v.integer(2));
  return Error::kSuccess;
}

uint32_t enumValue(Key key, uint32_t index, char *name, uint32_t *nameLen, uint32_t *type,
                   uint8_t *data, uint32_t *dataLen) {
  State &s = state();
  Guard guard(s.lock);
  int64_t row = 0;
  if (uint32_t rc = enter(s, key, "enumValue", Access::kQueryValue, &row)) return rc;
  if (!name || !nameLen || (data && !dataLen)) return Error::kInvalidParameter;
  Stmt q(s.db, "SELECT name, type, data FROM vals WHERE key=? ORDER BY id LIMIT 1 OFFSET ?");
  q.bind(1, row).bind(2, static_cast<int64_t>(index));
  if (!q.step()) return q.ok() ? Error::kNoMoreItems : q.error();
  const std::vector<uint8_t> value = q.blob(2);
  if (type) *type = static_cast<uint32_t>(q.integer(1));
  uint32_t nameRc = copyName(q.text(0), name, nameLen);
  if (nameRc) {
    // Only the size the data needs: nothing is written for a caller that must retry.
    if (dataLen) *dataLen = static_cast<uint32_t>(value.size());
    return nameRc;
  }
  return copyData(value, data, dataLen);
}

uint32_t enumKey(Key key, uint32_t index, char *name, uint32_t *nameLen) {
  State &s = state();
  Guard guard(s.lock);
  int64_t row = 0;
  if (uint32_t rc = enter(s, key, "enumKey", Access::kEnumerateSubKeys, &row)) return rc;
  if (!name || !nameLen) return Error::kInvalidParameter;
  // upper() folds ASCII only, which is the order the design's tools list keys in.
  Stmt q(s.db, "SELECT name FROM keys WHERE parent=? ORDER BY upper(name), name LIMIT 1 OFFSET ?");
  q.bind(1, row).bind(2, static_cast<int64_t>(index));
  if (!q.step()) return q.ok() ? Error::kNoMoreItems : q.error();
  return copyName(q.text(0), name, nameLen);
}

uint32_t queryValue(Key key, const char *name, uint32_t *type, uint8_t *data, uint32_t *dataLen) {
  State &s = state();
  Guard guard(s.lock);
  int64_t row = 0;
  if (uint32_t rc = enter(s, key, "queryValue", Access::kQueryValue, &row)) return rc;
  if (data && !dataLen) return Error::kInvalidParameter;
  Stmt q(s.db, "SELECT type, data FROM vals WHERE key=? AND name=?");
  q.bind(1, row).bind(2, std::string(name ? name : ""));
  if (!q.step()) return q.ok() ? Error::kFileNotFound : q.error();
  if (type) *type = static_cast<uint32_t>(q.integer(0));
  return copyData(q.blob(1), data, dataLen);
}

uint32_t setValue(Key key, const char *name, uint32_t type, const uint8_t *data, uint32_t len) {
  State &s = state();
  Guard guard(s.lock);
  const std::string valueName = name ? name : "";
  if (generalWayOnly()) {
    int64_t row = 0;
    if (uint32_t rc = enter(s, key, "setValue", Access::kSetValue, &row)) return rc;
    if ((!data && len) || valueName.size() > kMaxValueNameLen) return Error::kInvalidParameter;
    return upsertValue(s, row, valueName, type, data, len);
  }
  auto checks = [&](int64_t *row) -> uint32_t {
    if (uint32_t rc = keyRowWithRight(s, key, Access::kSetValue, row)) return rc;
    if ((!data && len) || valueName.size() > kMaxValueNameLen) return Error::kInvalidParameter;
    return Error::kSuccess;
  };
  if (uint32_t rc = enterStore(s, key, "setValue")) return rc;
  // The key is looked up inside the write turn: one turn instead of a read
  // turn and a write turn, and the key cannot go between lookup and write.
  // Without a turn the call answers as the checks would have before the write.
  Transaction t(s.db);
  int64_t row = 0;
  if (t.error()) {
    uint32_t rc = checks(&row);
    return rc ? rc : t.error();
  }
  if (uint32_t rc = checks(&row)) return rc;
  if (uint32_t rc = upsertValue(s, row, valueName, type, data, len)) return rc;
  return t.commit();
}

uint32_t deleteValue(Key key, const char *name) {
  State &s = state();
  Guard guard(s.lock);
  int64_t row = 0;
  if (uint32_t rc = enter(s, key, "deleteValue", Access::kSetValue, &row)) return rc;
  Stmt del(s.db, "DELETE FROM vals WHERE key=? AND name=?");
  del.bind(1, row).bind(2, std::string(name ? name : "")).step();
  if (!del.ok()) return del.error();
  return sqlite3_changes(s.db) ? Error::kSuccess : Error::kFileNotFound;
}

uint32_t deleteKey(Key parent, const char *subKey) {
  State &s = state();
  Guard guard(s.lock);
  if (!liveKey(s, parent)) return Error::kInvalidHandle;
  if (!subKey) return Error::kInvalidParameter;
  std::vector<std::string> parts;
  std::string path;
  if (uint32_t rc = enterPath(s, "deleteKey", parent, subKey, &parts, &path)) return rc;
  int64_t row = 0;
  if (uint32_t err = findKey(s, parent, parts, &row)) return err;
  for (int64_t hive : s.hiveIds) {
    if (row == hive) return Error::kAccessDenied;
  }
  Transaction t(s.db);
  if (t.error()) return t.error();
  {
    Stmt kids(s.db, "SELECT 1 FROM keys WHERE parent=? LIMIT 1");
    kids.bind(1, row);
    if (kids.step()) return Error::kAccessDenied;
    if (!kids.ok()) return kids.error();
  }
  Stmt dv(s.db, "DELETE FROM vals WHERE key=?");
  dv.bind(1, row).step();
  if (!dv.ok()) return dv.error();
  Stmt dk(s.db, "DELETE FROM keys WHERE id=?");
  dk.bind(1, row).step();
  if (!dk.ok()) return dk.error();
  return t.commit();
}

// The process lock is held for the transaction's whole life, so no other
// thread's call lands inside it on the shared connection.
struct StoreTransaction::Impl {
  std::unique_lock<std::recursive_mutex> hold;
  std::optional<Transaction> transaction;
};

StoreTransaction::StoreTransaction() {
  State &s = state();
  auto impl = std::make_unique<Impl>();
  impl->hold = std::unique_lock<std::recursive_mutex>(s.lock);
  if (uint32_t rc = openStore(s)) {
    error_ = rc;
    return;
  }
  impl->transaction.emplace(s.db);
  error_ = impl->transaction->error();
  if (error_ == Error::kSuccess) impl_ = impl.release();
}

StoreTransaction::~StoreTransaction() { delete impl_; }

uint32_t StoreTransaction::commit() {
  if (!impl_) return error_ ? error_ : Error::kInvalidHandle;
  uint32_t rc = impl_->transaction->commit();
  delete impl_;  // rolls back what the commit could not keep, and lets other threads in
  impl_ = nullptr;
  return rc;
}

bool parseKeyPath(const std::string &text, Hive *hive, std::string *subKey) {
  size_t sep = text.find('\\');
  const std::string head = text.substr(0, sep);
  for (int i = 0; i < 4; ++i) {
    if (text::equalsNoCase(head, kHiveShort[i]) || text::equalsNoCase(head, kHiveLong[i])) {
      if (hive) *hive = static_cast<Hive>(i);
      if (subKey) {
        std::string rest = sep == std::string::npos ? std::string() : text.substr(sep + 1);
        while (!rest.empty() && rest.back() == '\\') rest.pop_back();
        *subKey = rest;
      }
      return true;
    }
  }
  return false;
}

std::string expandEnvironmentStrings(const std::string &text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find('%', i);
    if (open == std::string::npos) break;
    size_t close = text.find('%', open + 1);
    if (close == std::string::npos) break;
    out.append(text, i, open - i);
    const std::string name = text.substr(open + 1, close - open - 1);
    const char *value = name.empty() ? nullptr : std::getenv(name.c_str());
    // Names of the design ignore case; an exact match wins, then any spelling.
    for (char **e = ::environ; !value && !name.empty() && e && *e; ++e) {
      const char *eq = std::strchr(*e, '=');
      if (eq && text::equalsNoCase(std::string(*e, static_cast<size_t>(eq - *e)), name)) value = eq + 1;
    }
    if (value) {
      out += value;
    } else {
      out.append(text, open, close - open + 1);
    }
    i = close + 1;
  }
  out.append(text, i, std::string::npos);
  return out;
}

std::string storePath() { return resolveStorePath(); }

void setFault(const char *op, uint32_t error, const char *keyContains) {
  if (!op) return;
  State &s = state();
  Guard guard(s.lock);
  s.faults.push_back(Fault{op, keyContains ? keyContains : "", error});
}

void clearFaults() {
  State &s = state();
  Guard guard(s.lock);
  s.faults.clear();
}

uint32_t checkStore() {
  State &s = state();
  Guard guard(s.lock);
  return openStore(s, true);
}

void resetStore() {
  State &s = state();
  Guard guard(s.lock);
  closeDb(s);
}

#if defined(SUITE_TEST_SEAMS) && SUITE_TEST_SEAMS
void forceGeneralWay(bool forced) { gForceGeneralWay.set(forced); }
#endif

}  // namespace oslayer::reg
