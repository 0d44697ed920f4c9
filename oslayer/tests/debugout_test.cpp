/*
 * Tests the debug output channel, which handles raw text given to output and structured messages
 * given to report. Raw text goes to the file or standard stream named by OSLAYER_DEBUG_OUTPUT only
 * while the variable is set, and reports are not written there. Observers register as a function
 * and context pair and receive both raw text and reports. Further tests cover concurrency: lines
 * from many threads stay whole, an observer may change the list and write output from inside a
 * callback without deadlock, and a removed observer is not called once removeObserver has
 * returned.
 */
#include "oslayer/debugout.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/support/TestSupport.h"

namespace dbg = oslayer::dbg;
using suite_testing::readFile;
using suite_testing::TempDir;

namespace {

// Collects what one observer received; the mutex is needed because several threads may call record
// at once.
struct Seen {
  std::mutex lock;
  std::vector<std::string> texts;
  std::vector<int> levels;
  std::vector<uint32_t> ids;
};

void record(void *context, const dbg::Message &m) {
  auto *seen = static_cast<Seen *>(context);
  std::lock_guard<std::mutex> guard(seen->lock);
  // A null text is kept as "(null)" so it can still be compared.
  seen->texts.push_back(m.text ? m.text : "(null)");
  seen->levels.push_back(m.level);
  seen->ids.push_back(m.id);
}

class OsDebugOutput : public ::testing::Test {
 protected:
  void TearDown() override { ::unsetenv("OSLAYER_DEBUG_OUTPUT"); }
  TempDir dir_;
};

TEST_F(OsDebugOutput, AppendsToTheNamedFileOnlyWhileSet) {
  const std::string path = dir_.file("debug.log");
  suite_testing::writeFile(path, "earlier\n");
  ::setenv("OSLAYER_DEBUG_OUTPUT", path.c_str(), 1);
  // A missing final newline is added, as the expected file shows. The null text and the report add
  // nothing to the file.
  dbg::output("new/delete leak checking may not be enabled\n");
  dbg::output("Unable to create SkipDLLs registry entry.");
  dbg::output(nullptr);
  dbg::report(dbg::Message{3, 7, "a.src", 7, "observers only"});
  ::unsetenv("OSLAYER_DEBUG_OUTPUT");
  dbg::output("nowhere\n");
  EXPECT_EQ(
      "earlier\n"
      "new/delete leak checking may not be enabled\n"
      "Unable to create SkipDLLs registry entry.\n",
      readFile(path));
}

TEST_F(OsDebugOutput, StandardStreamsGetTheTextBeforeAnAbruptExit) {
  for (const char *channel : {"stdout", "stderr"}) {
    const std::string path = dir_.file(std::string(channel) + ".txt");
    // The child flushes stdio before it writes; text still buffered here
    // (our own output, when it goes to a file) would land in its file too.
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      FILE *f = std::fopen(path.c_str(), "w");
      if (!f) _exit(3);
      ::dup2(fileno(f), std::string(channel) == "stdout" ? 1 : 2);
      ::setenv("OSLAYER_DEBUG_OUTPUT", channel, 1);
      dbg::output("line one\n");
      dbg::output("line two\n");
      _exit(0);  // no stdio flush at exit: the text must already be out
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ("line one\nline two\n", readFile(path)) << channel;
  }
}

TEST_F(OsDebugOutput, ObserversSeeRawTextAndReportsUntilRemoved) {
  Seen first, second;
  dbg::addObserver(record, &first);
  dbg::addObserver(record, &second);
  dbg::output("raw");
  dbg::report(dbg::Message{3, 0x1234, "a.src", 7, "x"});
  dbg::report(dbg::Message{0, 1, "b.src", 1, "quiet"});
  dbg::removeObserver(record, &first);
  dbg::output("later");
  dbg::removeObserver(record, &second);
  dbg::output("unseen");

  EXPECT_EQ((std::vector<std::string>{"raw", "x", "quiet"}), first.texts);
  // Raw output arrives with level -1 and id 0, while reports keep their own level and id. Only the
  // second observer was still registered for "later".
  EXPECT_EQ((std::vector<int>{-1, 3, 0}), first.levels);
  EXPECT_EQ((std::vector<uint32_t>{0, 0x1234, 1}), first.ids);
  EXPECT_EQ((std::vector<std::string>{"raw", "x", "quiet", "later"}), second.texts);
}

TEST_F(OsDebugOutput, MessagesFromManyThreadsStayWhole) {
  const std::string path = dir_.file("threads.log");
  ::setenv("OSLAYER_DEBUG_OUTPUT", path.c_str(), 1);
  Seen seen;
  dbg::addObserver(record, &seen);
  constexpr int kThreads = 4, kEach = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        // Each line ends with 64 copies of a letter unique to its thread, so two messages mixed
        // into one line would fail the tail check.
        std::string line = "thread " + std::to_string(t) + " message " + std::to_string(i) +
                           std::string(64, static_cast<char>('a' + t)) + "\n";
        dbg::output(line.c_str());
      }
    });
  }
  for (auto &th : threads) th.join();
  dbg::removeObserver(record, &seen);

  std::istringstream in(readFile(path));
  std::set<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    const char fill = line.empty() ? '?' : line.back();
    EXPECT_EQ(std::string(64, fill), line.substr(line.size() - 64)) << line;
    lines.insert(line);
  }
  // The set holds only distinct whole lines, so a lost or merged message leaves fewer than 400;
  // the observer must also have received all 400.
  EXPECT_EQ(static_cast<size_t>(kThreads * kEach), lines.size());
  EXPECT_EQ(static_cast<size_t>(kThreads * kEach), seen.texts.size());
}

// An observer that unregisters another one and writes output itself, from inside a message.
struct Meddler {
  Seen *victim;
  int calls = 0;
};

void meddle(void *context, const dbg::Message &m) {
  auto *self = static_cast<Meddler *>(context);
  // Only the first call meddles; the nested output reaches meddle again, which brings calls to 2.
  if (++self->calls == 1) {
    dbg::removeObserver(record, self->victim);
    dbg::output("from inside");  // re-entrant output must not deadlock
  }
}

TEST_F(OsDebugOutput, ObserversMayChangeTheListWhileAMessageIsShown) {
  Seen victim;
  Meddler meddler{&victim};
  dbg::addObserver(meddle, &meddler);
  // It is registered after the meddler, which removes it during "first" before it is reached.
  dbg::addObserver(record, &victim);
  dbg::output("first");
  dbg::removeObserver(meddle, &meddler);
  EXPECT_TRUE(victim.texts.empty()) << victim.texts.front();  // removed before its turn
  EXPECT_EQ(2, meddler.calls);  // "first" and the nested "from inside"
}

// Context of an observer that notes whether it was still running once its
// removal had returned.
struct Watched {
  std::atomic<int> calls{0};
  std::atomic<bool> removed{false};
  // Shared by every Watched, so one counter totals all late calls.
  std::atomic<int> *lateCalls;
};

void watch(void *context, const dbg::Message &) {
  auto *w = static_cast<Watched *>(context);
  // The flag is checked both before and after the yield, so a call still running when removal
  // returns is caught on either side.
  if (w->removed.load()) ++*w->lateCalls;
  w->calls.fetch_add(1);
  std::this_thread::yield();  // widen the window a removal could slip into
  if (w->removed.load()) ++*w->lateCalls;
}

TEST_F(OsDebugOutput, ARemovedObserverIsNeverCalledAfterRemoveReturns) {
  std::atomic<bool> stop{false};
  std::atomic<int> lateCalls{0};
  // Keeps output busy, so callbacks are in flight while observers are added and removed.
  std::thread writer([&] {
    while (!stop.load()) dbg::output("busy");
  });
  std::vector<std::unique_ptr<Watched>> watched;
  for (int i = 0; i < 50; ++i) {
    // unique_ptr keeps each context's address fixed while the vector grows, so callbacks always
    // see a live object.
    watched.push_back(std::make_unique<Watched>());
    Watched *w = watched.back().get();
    w->lateCalls = &lateCalls;
    dbg::addObserver(watch, w);
    while (w->calls.load() == 0) std::this_thread::yield();  // the writer is reaching it
    dbg::removeObserver(watch, w);
    // Set only after removeObserver has returned, so any call that sees it is late.
    w->removed = true;
  }
  stop = true;
  writer.join();
  EXPECT_EQ(0, lateCalls.load());
}

TEST(OsDebuggerPresence, NoTracerMeansNoBreak) {
  // The tests run without a debugger attached; a break would kill the process with SIGTRAP.
  ASSERT_FALSE(dbg::debuggerPresent());
  dbg::debugBreak();
}

}  // namespace
