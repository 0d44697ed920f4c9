/*
 * Runs programs under the preloaded crash injector and reads back the trace it writes.
 * readStoreTrace parses that trace into events, which uncheckedRollBacks and the pause poll in
 * crashWhileHeld read. withCrashPoint builds an environment that preloads the injector with chosen
 * settings. crashWhileHeld ties these together: it starts a held writer, waits until the trace
 * shows its pause, runs a crasher, notes any hot journal, then releases the held writer and
 * collects its output and the full trace.
 */
#include "testing/support/CrashPoint.h"

#include <sys/stat.h>

#include <chrono>
#include <sstream>
#include <thread>

namespace suite_testing {

// Each line reads "pid what text". A line without a readable pid and word is skipped, and the rest
// of the line, with leading spaces dropped, becomes the text, possibly empty. For example, "412
// rollback a.db" gives pid 412, what "rollback" and text "a.db".
std::vector<StoreTraceEvent> readStoreTrace(const std::string &path) {
  std::vector<StoreTraceEvent> events;
  std::istringstream in(readFile(path));
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    StoreTraceEvent e;
    if (!(fields >> e.pid >> e.what)) continue;
    std::getline(fields >> std::ws, e.text);
    events.push_back(e);
  }
  return events;
}

// For each rollback, this scans only forward for a "check" by the same pid. A check before the
// rollback, or one from another pid, does not count.
std::vector<StoreTraceEvent> uncheckedRollBacks(const std::vector<StoreTraceEvent> &trace) {
  std::vector<StoreTraceEvent> unchecked;
  for (size_t i = 0; i < trace.size(); ++i) {
    if (trace[i].what != "rollback") continue;
    bool checked = false;
    for (size_t j = i + 1; j < trace.size() && !checked; ++j) {
      checked = trace[j].pid == trace[i].pid && trace[j].what == "check";
    }
    if (!checked) unchecked.push_back(trace[i]);
  }
  return unchecked;
}

std::vector<std::string> withCrashPoint(std::vector<std::string> env, const std::vector<std::string> &settings) {
  // The injector is preloaded ahead of AddressSanitizer's run time, which
  // otherwise refuses to start when it is not the first library.
  const std::string asanOptions = "ASAN_OPTIONS=";
  bool asanSet = false;
  for (std::string &entry : env) {
    // Only entries that begin with "ASAN_OPTIONS=" are changed. A non-empty value gets ":" before
    // the added option, while an empty one does not, so "ASAN_OPTIONS=" becomes
    // "ASAN_OPTIONS=verify_asan_link_order=0".
    if (entry.rfind(asanOptions, 0) != 0) continue;
    entry += (entry.size() > asanOptions.size() ? ":" : "") + std::string("verify_asan_link_order=0");
    asanSet = true;
  }
  if (!asanSet) env.push_back(asanOptions + "verify_asan_link_order=0");
  env.push_back("LD_PRELOAD=" + builtProgram("crashpoint.so"));
  env.insert(env.end(), settings.begin(), settings.end());
  return env;
}

namespace {

// Rereads the whole trace file on each call.
bool paused(const std::string &trace, int pid) {
  for (const StoreTraceEvent &e : readStoreTrace(trace)) {
    if (e.pid == pid && e.what == "pause") return true;
  }
  return false;
}

}  // namespace

CrashWhileHeld crashWhileHeld(const std::string &storeFile, const std::string &trace, ProgramRun held,
                              ProgramRun crasher) {
  CrashWhileHeld run;
  TempDir dir;
  const std::string go = dir.file("go"), output = dir.file("held.out");
  // The held program pauses before "BEGIN IMMEDIATE" until the file `go` exists.
  held.env = withCrashPoint(held.env, {"SQLTRACE_LOG=" + trace, "PAUSE_EXEC=BEGIN IMMEDIATE", "PAUSE_UNTIL=" + go});
  run.heldPid = startProgram(held.program, held.args, output, &held.env);
  // If the start fails, the result has a negative heldPid and heldWaited false, and nothing else
  // is run.
  if (run.heldPid < 0) return run;

  // The held writer waits until `go` exists (a minute at most), so it goes on
  // and is waited for whatever happens here.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int exitCode = 0;
  bool running = true;
  // Polls every 10 ms and stops on the first of three cases: held has paused, held has exited
  // (running turns false and exitCode holds its code), or 60 s have passed. heldWaited is true
  // only when the pause was seen.
  while (!(run.heldWaited = paused(trace, run.heldPid)) && (running = programRunning(run.heldPid, &exitCode)) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (run.heldWaited) {
    crasher.env = withCrashPoint(crasher.env, {"SQLTRACE_LOG=" + trace, "CRASH_AT_SYNC=4"});
    run.crasherExit = runProgram(crasher.program, crasher.args, &crasher.env).exitCode;
    struct stat journal {};
    // The journal counts as hot only if "<store>-journal" exists and is non-empty.
    run.hotJournalLeft = ::stat((storeFile + "-journal").c_str(), &journal) == 0 && journal.st_size > 0;
  }
  // Creating `go` releases the held program. It is written even if no pause was seen, so a late
  // pause does not wait out its minute.
  writeFile(go, "");
  // If held already exited during polling, its code was collected then, so it is not waited for
  // again.
  run.held.exitCode = running ? waitProgram(run.heldPid) : exitCode;
  run.held.out = readFile(output);
  // The trace is read after held has finished, so it includes what held did once it went on.
  run.trace = readStoreTrace(trace);
  return run;
}

}  // namespace suite_testing
