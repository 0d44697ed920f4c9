// The settings store's crash injector (testing/crashpoint) for tests: a
// program run with it preloaded dies at a chosen sync or waits before chosen
// statements, and writes what the store did (opens, whole-file checks,
// roll-backs of crashed writers' journals) to a trace.
#pragma once

#include <string>
#include <vector>

#include "testing/support/TestSupport.h"

namespace suite_testing {

// One line of the trace: the process, what happened ("open", "check",
// "rollback", "crash", "pause") and its text.
struct StoreTraceEvent {
  int pid = 0;
  std::string what;
  std::string text;
};

std::vector<StoreTraceEvent> readStoreTrace(const std::string &path);

// The roll-backs in `trace` that no later whole-file check of the same
// process follows.
std::vector<StoreTraceEvent> uncheckedRollBacks(const std::vector<StoreTraceEvent> &trace);

// `env` with the injector preloaded and `settings` ("CRASH_AT_SYNC=4", ...)
// added.
std::vector<std::string> withCrashPoint(std::vector<std::string> env, const std::vector<std::string> &settings);

struct ProgramRun {
  std::string program;            // full path
  std::vector<std::string> args;  // args[0] is the program's name for itself
  std::vector<std::string> env;   // exactly these entries
};

// A writer that crashes while another waits for its write turn. `held` runs
// under the injector (tracing to `trace`) and waits before its first
// "BEGIN IMMEDIATE", when it has opened the store and read from it; then
// `crasher` runs and dies at its 4th sync, with its new pages in the store
// file and its journal hot; then `held` goes on and meets that journal.
struct CrashWhileHeld {
  bool heldWaited = false;      // `held` reached its write turn and waited there
  int crasherExit = 0;          // -1: a signal ended it
  bool hotJournalLeft = false;  // the store's journal was there after the crash
  int heldPid = -1;
  ChildResult held;             // its standard output and error in `out`
  std::vector<StoreTraceEvent> trace;
};
CrashWhileHeld crashWhileHeld(const std::string &storeFile, const std::string &trace, ProgramRun held,
                              ProgramRun crasher);

}  // namespace suite_testing
