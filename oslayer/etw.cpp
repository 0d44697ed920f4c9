// oslayer/etw.cpp - event tracing over an in-process controller and a line file.
#include "oslayer/etw.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "oslayer/codepage.h"

namespace oslayer::etw {
namespace {

// One per registerProvider call. Several registrations may share an identity, and each one gets
// the control callbacks.
struct Registration {
  Handle handle;
  ProviderId id;
  EnableCallback callback;
  void *context;
};

// What a controller asked of one provider identity; kept for identities
// that have not registered yet, the way a trace session outlives them.
struct Session {
  ProviderId id;
  bool enabled;
  uint8_t level;
  uint64_t keyword;
};

struct State {
  // Held while callbacks run, so unregisterProvider() returns only when no
  // callback of the registration is still inside its owner. Recursive: a
  // callback may write events or register further providers.
  std::recursive_mutex callbackLock;
  // Not recursive and never held while callbacks run, so a callback can call isEnabled or
  // writeString.
  std::mutex lock;  // registrations, sessions, handle counter
  std::vector<Registration> registrations;
  std::vector<Session> sessions;
  // Starts at 1 so that handle 0 is never given out; unregisterProvider treats 0 as nothing.
  Handle next = 1;
  std::mutex fileLock;
};

// Never destroyed: providers unregister from destructors that run at exit,
// after this file's statics would be gone.
State &state() {
  static State *s = new State;
  return *s;
}

// Linear search. The pointer stays valid only until sessions grows.
Session *findSession(State &s, const ProviderId &id) {
  for (Session &session : s.sessions) {
    if (session.id == id) return &session;
  }
  return nullptr;
}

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

// Appends lines such as "level=4 keyword=0x0000000000000010 text". The head fits in 64 bytes
// because the level has at most three digits and the keyword sixteen hex digits.
void appendEvent(uint8_t level, uint64_t keyword, const char16_t *text) {
  const char *target = std::getenv("OSLAYER_ETW_OUTPUT");
  if (!target || !*target) return;
  char head[64];
  std::snprintf(head, sizeof head, "level=%u keyword=0x%016" PRIX64 " ", unsigned(level), keyword);
  std::string line(head);
  int32_t units = 0;
  while (text[units]) ++units;
  if (units > 0) {
    // Measures first, then converts into the grown string. The string is cut back to what was
    // written, so a failed conversion leaves the text empty.
    int32_t bytes = codepage::fromWide(codepage::kUtf8, text, units, nullptr, 0);
    if (bytes > 0) {
      size_t at = line.size();
      line.resize(at + size_t(bytes));
      int32_t written = codepage::fromWide(codepage::kUtf8, text, units, line.data() + at, bytes);
      line.resize(at + size_t(written > 0 ? written : 0));
    }
  }
  line += '\n';
  // The file is reopened for each event, so a changed OSLAYER_ETW_OUTPUT applies at once. fileLock
  // keeps lines from different threads from interleaving.
  std::lock_guard<std::mutex> guard(state().fileLock);
  int fd = ::open(target, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  writeAll(fd, line.data(), line.size());
  ::close(fd);
}

// Calls the callbacks of every registration of id; the caller holds callbackLock.
void notify(const ProviderId &id, uint32_t code, uint8_t level, uint64_t keyword) {
  State &s = state();
  // Matches are copied under s.lock and called after releasing it, since a callback may take
  // s.lock again.
  std::vector<Registration> targets;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    for (const Registration &r : s.registrations) {
      if (r.id == id) targets.push_back(r);
    }
  }
  for (const Registration &r : targets) {
    if (r.callback) r.callback(code, level, keyword, r.context);
  }
}

}  // namespace

// Compares every byte of the two records.
bool operator==(const ProviderId &a, const ProviderId &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string formatId(const ProviderId &id) {
  // Holds the 38 characters of the braced form plus the NUL.
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", unsigned(id.data1),
                unsigned(id.data2), unsigned(id.data3), id.data4[0], id.data4[1], id.data4[2], id.data4[3],
                id.data4[4], id.data4[5], id.data4[6], id.data4[7]);
  return text;
}

// Accepts "level,keyword" with a decimal level of 0 to 255 and a decimal or 0x-prefixed hex
// keyword, with no signs or spaces. "4,0x10" gives level 4 and keyword 16; on failure neither
// output is written.
bool parseControl(const char *text, uint8_t &level, uint64_t &keyword) {
  if (!text) return false;
  const char *comma = std::strchr(text, ',');
  if (!comma || comma == text) return false;
  unsigned parsedLevel = 0;
  for (const char *p = text; p < comma; ++p) {
    if (*p < '0' || *p > '9') return false;
    parsedLevel = parsedLevel * 10 + unsigned(*p - '0');
    if (parsedLevel > 255) return false;
  }
  const char *digits = comma + 1;
  int base = 10;
  // Reading digits[1] is safe because digits[0] is '0', not the NUL.
  if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits += 2;
  }
  if (!*digits) return false;
  uint64_t parsedKeyword = 0;
  for (const char *p = digits; *p; ++p) {
    unsigned digit;
    if (*p >= '0' && *p <= '9') {
      digit = unsigned(*p - '0');
    } else if (base == 16 && *p >= 'a' && *p <= 'f') {
      digit = unsigned(*p - 'a' + 10);
    } else if (base == 16 && *p >= 'A' && *p <= 'F') {
      digit = unsigned(*p - 'A' + 10);
    } else {
      return false;
    }
    // Tests before multiplying that parsedKeyword * base + digit stays within UINT64_MAX.
    if (parsedKeyword > (UINT64_MAX - digit) / unsigned(base)) return false;
    parsedKeyword = parsedKeyword * unsigned(base) + digit;
  }
  level = uint8_t(parsedLevel);
  keyword = parsedKeyword;
  return true;
}

// Holding callbackLock from the start keeps an enable or disable on another thread from running
// between adding the registration and its first callback. A valid OSLAYER_ETW enables every
// identity registering while it is set, replacing any earlier session values.
Handle registerProvider(const ProviderId &id, EnableCallback callback, void *context) {
  State &s = state();
  std::lock_guard<std::recursive_mutex> callbacks(s.callbackLock);
  uint8_t level = 0;
  uint64_t keyword = 0;
  bool fromEnvironment = parseControl(std::getenv("OSLAYER_ETW"), level, keyword);
  Handle handle;
  bool enabled = false;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    handle = s.next++;
    s.registrations.push_back(Registration{handle, id, callback, context});
    Session *session = findSession(s, id);
    if (fromEnvironment) {
      if (!session) {
        s.sessions.push_back(Session{id, false, 0, 0});
        // push_back may move the vector's elements, so session is taken again from the back.
        session = &s.sessions.back();
      }
      *session = Session{id, true, level, keyword};
    }
    if (session && session->enabled) {
      enabled = true;
      level = session->level;
      keyword = session->keyword;
    }
  }
  // The initial enable callback runs after s.lock is released but still under callbackLock.
  if (enabled && callback) callback(kControlEnable, level, keyword, context);
  return handle;
}

void unregisterProvider(Handle handle) {
  if (handle == 0) return;
  State &s = state();
  std::lock_guard<std::recursive_mutex> callbacks(s.callbackLock);
  // callbackLock is taken before lock, the same order as everywhere else, so the two cannot
  // deadlock.
  std::lock_guard<std::mutex> guard(s.lock);
  for (auto it = s.registrations.begin(); it != s.registrations.end(); ++it) {
    if (it->handle == handle) {
      s.registrations.erase(it);
      return;
    }
  }
}

bool isEnabled(Handle handle, uint8_t level, uint64_t keyword) {
  State &s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  for (const Registration &r : s.registrations) {
    if (r.handle != handle) continue;
    const Session *session = findSession(s, r.id);
    if (!session || !session->enabled) return false;
    // A session level of 0 accepts every level; otherwise the event level must not exceed it. With
    // session level 4, level 5 is refused.
    if (session->level != 0 && level > session->level) return false;
    // A keyword of 0 on either side matches. Otherwise one shared bit is enough: 0x10 against 0x18
    // matches.
    return keyword == 0 || session->keyword == 0 || (keyword & session->keyword) != 0;
  }
  return false;
}

bool writeString(Handle handle, uint8_t level, uint64_t keyword, const char16_t *text) {
  // true means the event passed the filter; appendEvent may still write nothing when
  // OSLAYER_ETW_OUTPUT is unset.
  if (!text || !isEnabled(handle, level, keyword)) return false;
  appendEvent(level, keyword, text);
  return true;
}

// The session is kept even when no registration exists yet, so a later registerProvider of that
// identity starts enabled.
void enable(const ProviderId &id, uint8_t level, uint64_t matchAnyKeyword) {
  State &s = state();
  std::lock_guard<std::recursive_mutex> callbacks(s.callbackLock);
  {
    std::lock_guard<std::mutex> guard(s.lock);
    Session *session = findSession(s, id);
    if (!session) {
      s.sessions.push_back(Session{id, false, 0, 0});
      session = &s.sessions.back();
    }
    *session = Session{id, true, level, matchAnyKeyword};
  }
  notify(id, kControlEnable, level, matchAnyKeyword);
}

void disable(const ProviderId &id) {
  State &s = state();
  std::lock_guard<std::recursive_mutex> callbacks(s.callbackLock);
  {
    std::lock_guard<std::mutex> guard(s.lock);
    Session *session = findSession(s, id);
    // Disabling an identity that never had a session does nothing and calls no callback.
    if (!session) return;
    *session = Session{id, false, 0, 0};
  }
  notify(id, kControlDisable, 0, 0);
}

}  // namespace oslayer::etw
