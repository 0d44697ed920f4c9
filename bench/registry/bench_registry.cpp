// The settings store as every program start and every regtool run uses it:
// open the store, set one value, close. Measured on a store of 10,000 keys
// beside the floor SQLite itself sets (open the same file, one committed
// update with the same journal and sync settings, close), and as sets per
// second of 1, 2, 4 and 8 writer processes working at once on one store.
// Run with --benchmark_enable_random_interleaving=true so the repetitions
// of ours and of the floor alternate.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "oslayer/registry.h"

namespace reg = oslayer::reg;

namespace {

constexpr int kKeys = 10000;

void Require(bool ok, char const *step) {
  if (ok) return;
  std::fprintf(stderr, "benchmark step failed: %s\n", step);
  std::abort();
}

// A store of kKeys keys with one value each, in a fresh temporary folder
// under $TMPDIR (or /tmp): one on a RAM file system leaves out the disk's
// syncs and shows the rest of the work alone.
struct Store {
  Store() {
    const char *tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_registry.XXXXXX";
    Require(mkdtemp(folder.data()) != nullptr, "temporary folder");
    dir = folder;
    path = dir + "/registry.db";
    ::setenv("OSLAYER_REGISTRY", path.c_str(), 1);
    reg::resetStore();
    reg::StoreTransaction t;
    Require(t.error() == 0, "transaction");
    reg::Key base = nullptr;
    Require(reg::createKey(reg::hiveKey(reg::Hive::LocalMachine), "SOFTWARE\\Bench", 0, reg::Access::kAllAccess,
                           &base, nullptr) == 0,
            "base key");
    for (int i = 0; i < kKeys; ++i) {
      reg::Key k = nullptr;
      std::string name = "key" + std::to_string(i);
      Require(reg::createKey(base, name.c_str(), 0, reg::Access::kAllAccess, &k, nullptr) == 0, "key");
      uint32_t v = static_cast<uint32_t>(i);
      Require(reg::setValue(k, "v", reg::Type::kDword, reinterpret_cast<uint8_t const *>(&v), 4) == 0, "value");
      (void)reg::closeKey(k);  // a key just made: closing it cannot fail
    }
    (void)reg::closeKey(base);
    Require(t.commit() == 0, "commit");
    reg::resetStore();
    // The row the floor updates: key5000's value, found once by name.
    sqlite3 *db = nullptr;
    Require(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK, "open");
    sqlite3_stmt *q = nullptr;
    Require(sqlite3_prepare_v2(db, "SELECT v.id FROM vals v JOIN keys k ON v.key=k.id WHERE k.name='key5000'", -1, &q,
                               nullptr) == SQLITE_OK &&
                sqlite3_step(q) == SQLITE_ROW,
            "value row");
    valueRow = sqlite3_column_int64(q, 0);
    sqlite3_finalize(q);
    sqlite3_close_v2(db);
  }
  ~Store() {
    reg::resetStore();
    std::string cmd = "rm -rf '" + dir + "'";
    (void)std::system(cmd.c_str());  // a left-over temporary folder harms nothing
  }
  std::string dir, path;
  int64_t valueRow = 0;
};

Store &TheStore() {
  static Store store;
  return store;
}

// Opens the store afresh and sets one value, as a program start does.
void OpenAndSetOnce(int round) {
  reg::resetStore();
  reg::Key key = nullptr;
  Require(reg::openKey(reg::hiveKey(reg::Hive::LocalMachine), "SOFTWARE\\Bench\\key5000", reg::Access::kAllAccess,
                       &key) == 0,
          "open key");
  uint32_t v = static_cast<uint32_t>(round);
  Require(reg::setValue(key, "v", reg::Type::kDword, reinterpret_cast<uint8_t const *>(&v), 4) == 0, "set");
  (void)reg::closeKey(key);  // an open key: closing it cannot fail
}

void StoreOpenAndSet(benchmark::State &state) {
  TheStore();
  int round = 0;
  for (auto _ : state) OpenAndSetOnce(++round);
  reg::resetStore();
}

// The floor: SQLite opening the same file and committing one update with the
// store's settings (rollback journal, full sync).
void SqliteOpenAndUpdate(benchmark::State &state) {
  Store &store = TheStore();
  int round = 0;
  for (auto _ : state) {
    sqlite3 *db = nullptr;
    Require(sqlite3_open_v2(store.path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK, "open");
    sqlite3_busy_timeout(db, 10000);
    Require(sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) == SQLITE_OK, "pragma");
    std::string sql = "UPDATE vals SET data=x'" + std::to_string(10000000 + (++round % 1000000)) +
                      "' WHERE id=" + std::to_string(store.valueRow);
    Require(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK, "update");
    sqlite3_close_v2(db);
  }
}

// range(0) writer processes, each opening the store and setting one value
// kSetsPerWriter times; reports the sets per second of all of them together.
constexpr int kSetsPerWriter = 10;

void ConcurrentWriters(benchmark::State &state) {
  TheStore();
  reg::resetStore();  // no connection may cross the fork
  int writers = static_cast<int>(state.range(0));
  double sets = 0, seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (int w = 0; w < writers; ++w) {
      pid_t pid = fork();
      Require(pid >= 0, "fork");
      if (pid == 0) {
        for (int i = 0; i < kSetsPerWriter; ++i) OpenAndSetOnce(w * 1000 + i);
        reg::resetStore();
        _exit(0);
      }
    }
    for (int w = 0; w < writers; ++w) {
      int status = 0;
      Require(wait(&status) > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0, "writer");
    }
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(elapsed);
    sets += writers * kSetsPerWriter;
    seconds += elapsed;
  }
  state.counters["sets_per_s"] = sets / seconds;
}

}  // namespace

BENCHMARK(StoreOpenAndSet)->Unit(benchmark::kMillisecond);
BENCHMARK(SqliteOpenAndUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(ConcurrentWriters)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
