// oslayer/debugout.cpp - the debugger output channel and its observers.
#include "oslayer/debugout.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace oslayer::dbg {
namespace {

struct State {
  std::mutex channelLock;  // one message at a time on the channel
  // Guards the list and is held while observers run, so once removeObserver
  // returns no other thread is still inside that observer. Recursive: an
  // observer may write output or (un)register observers itself.
  std::recursive_mutex observerLock;
  std::vector<std::pair<Observer, void *>> observers;
};

State &state() {
  static State s;
  return s;
}

// Writes all of text to fd; callers may _exit right after, so nothing is buffered.
void writeAll(int fd, const char *text, size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, text, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text += n;
    len -= static_cast<size_t>(n);
  }
}

void writeChannel(const char *text) {
  // Read on every call: a test or a parent process may point it elsewhere at any time.
  const char *target = std::getenv("OSLAYER_DEBUG_OUTPUT");
  if (!target || !*target) return;
  // A debugger shows every message on a line of its own, whether or not the
  // text ends with a line feed; the channel does the same.
  std::string line(text);
  if (line.empty() || line.back() != '\n') line += '\n';
  if (std::strcmp(target, "stderr") == 0) {
    std::fflush(stderr);
    writeAll(STDERR_FILENO, line.data(), line.size());
  } else if (std::strcmp(target, "stdout") == 0) {
    std::fflush(stdout);
    writeAll(STDOUT_FILENO, line.data(), line.size());
  } else {
    int fd = ::open(target, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    writeAll(fd, line.data(), line.size());
    ::close(fd);
  }
}

void notify(const Message &message) {
  State &s = state();
  std::lock_guard<std::recursive_mutex> guard(s.observerLock);
  const auto copy = s.observers;  // an observer may change the list while we walk it
  for (const auto &entry : copy) {
    // Skip an entry that an earlier observer of this message removed.
    if (std::find(s.observers.begin(), s.observers.end(), entry) == s.observers.end()) continue;
    entry.first(entry.second, message);
  }
}

}  // namespace

void output(const char *text) {
  if (!text) return;
  {
    std::lock_guard<std::mutex> guard(state().channelLock);
    writeChannel(text);
  }
  notify(Message{-1, 0, nullptr, 0, text});
}

void report(const Message &message) { notify(message); }

void addObserver(Observer observer, void *context) {
  if (!observer) return;
  std::lock_guard<std::recursive_mutex> guard(state().observerLock);
  state().observers.emplace_back(observer, context);
}

void removeObserver(Observer observer, void *context) {
  std::lock_guard<std::recursive_mutex> guard(state().observerLock);
  auto &list = state().observers;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->first == observer && it->second == context) {
      list.erase(it);
      return;
    }
  }
}

bool debuggerPresent() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("TracerPid:", 0) == 0) return std::atol(line.c_str() + 10) != 0;
  }
  return false;
}

void debugBreak() {
  if (debuggerPresent()) std::raise(SIGTRAP);
}

}  // namespace oslayer::dbg
