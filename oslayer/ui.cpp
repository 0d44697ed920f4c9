// oslayer/ui.cpp - console view and scripted journal of boxes and windows.
#include "oslayer/ui.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>

#include "oslayer/codepage.h"

namespace oslayer::ui {
namespace {

// All functions share this one state under lock. loaded marks the one-time reading of the
// environment.
struct State {
  std::mutex lock;
  bool loaded = false;
  std::string scriptPath;
  std::string journalPath;
  std::deque<int> answers;
  long cancelAfter = -1;  // window texts after which a cancel is requested
  // Counts windowText calls since the script was last loaded. cancelRequested compares this count
  // with cancelAfter.
  long textsShown = 0;
};

State &state() {
  static State s;
  return s;
}

// A name's place in the table plus one is its answer, matching kIdOk..kIdNo. The digits 1 to 7 are
// accepted too. Anything else, such as "8", gives 0, and the loader drops it.
int answerFromName(const std::string &word) {
  static const char *const kNames[] = {"IDOK", "IDCANCEL", "IDABORT", "IDRETRY",
                                       "IDIGNORE", "IDYES", "IDNO"};
  for (int i = 0; i < 7; ++i) {
    if (word == kNames[i]) return i + 1;
  }
  char *end = nullptr;
  long n = std::strtol(word.c_str(), &end, 10);
  if (!word.empty() && end && *end == '\0' && n >= 1 && n <= 7) return static_cast<int>(n);
  return 0;
}

std::string trim(const std::string &s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// The caller holds the lock. The answers and counters are reset even when the path is empty, so an
// empty path turns the script off. A file that cannot be opened yields no lines.
void loadScriptLocked(State &s) {
  s.answers.clear();
  s.cancelAfter = -1;
  s.textsShown = 0;
  if (s.scriptPath.empty()) return;
  std::ifstream in(s.scriptPath);
  std::string line;
  const std::string cancel = "cancel after text ";
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line.compare(0, cancel.size(), cancel) == 0) {
      // "cancel after text 3" gives 3. If no number follows, strtol gives 0, so a cancel is
      // requested at once. A later such line replaces an earlier one.
      s.cancelAfter = std::strtol(line.c_str() + cancel.size(), nullptr, 10);
      continue;
    }
    int a = answerFromName(line);
    if (a != 0) s.answers.push_back(a);
  }
}

// Reads the environment only on the first call, and only in builds with SUITE_TEST_SEAMS. Every
// public function takes s.lock before calling this.
State &ready() {
  State &s = state();
  if (!s.loaded) {
    s.loaded = true;
#ifdef SUITE_TEST_SEAMS
    if (const char *p = std::getenv("OSLAYER_UI_SCRIPT")) s.scriptPath = p;
    if (const char *p = std::getenv("OSLAYER_UI_JOURNAL")) s.journalPath = p;
#endif
    loadScriptLocked(s);
  }
  return s;
}

// Escaping the backslash, the quote, CR and LF keeps each journal entry on one line and lets it be
// read back.
std::string quoted(const std::string &text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  out += '"';
  return out;
}

void journalLocked(State &s, const std::string &line) {
  if (s.journalPath.empty()) return;
  // The file is opened for appending and closed for each line, so every line is on disk before the
  // call returns.
  if (FILE *f = std::fopen(s.journalPath.c_str(), "ab")) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fputc('\n', f);
    std::fclose(f);
  }
}

// Naming either path turns off console output. With only a script named, nothing is printed and
// nothing is written to a journal.
bool scripted(const State &s) { return !s.scriptPath.empty() || !s.journalPath.empty(); }

std::string narrow(const std::u16string &text) {
  if (text.empty()) return {};
  // The first call measures the UTF-8 size and the second converts. A size or result that is not
  // positive gives an empty string.
  int32_t n = codepage::fromWide(codepage::kUtf8, text.data(), static_cast<int32_t>(text.size()),
                                 nullptr, 0);
  std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    const int32_t written = codepage::fromWide(codepage::kUtf8, text.data(),
                                               static_cast<int32_t>(text.size()), out.data(), n);
    out.resize(static_cast<size_t>(written > 0 ? written : 0));
  }
  return out;
}

}  // namespace

// kYesNo|kDefaultButton2 gives buttons {Yes, No, 0}, index 1, so kIdNo. kOk|kDefaultButton3 finds
// buttons[2] empty and falls back to kIdOk. An unknown button set keeps {kIdOk, 0, 0}.
int defaultAnswer(uint32_t flags) {
  int buttons[3] = {kIdOk, 0, 0};
  switch (flags & 0xF) {
    case kOkCancel: buttons[0] = kIdOk; buttons[1] = kIdCancel; break;
    case kAbortRetryIgnore: buttons[0] = kIdAbort; buttons[1] = kIdRetry; buttons[2] = kIdIgnore; break;
    case kYesNoCancel: buttons[0] = kIdYes; buttons[1] = kIdNo; buttons[2] = kIdCancel; break;
    case kYesNo: buttons[0] = kIdYes; buttons[1] = kIdNo; break;
    case kRetryCancel: buttons[0] = kIdRetry; buttons[1] = kIdCancel; break;
    default: break;
  }
  int index = (flags & 0xF00) == kDefaultButton2 ? 1 : (flags & 0xF00) == kDefaultButton3 ? 2 : 0;
  return buttons[index] != 0 ? buttons[index] : buttons[0];
}

const char *answerName(int answer) {
  static const char *const kNames[] = {"IDOK", "IDCANCEL", "IDABORT", "IDRETRY",
                                       "IDIGNORE", "IDYES", "IDNO"};
  return answer >= 1 && answer <= 7 ? kNames[answer - 1] : "";
}

int messageBox(const std::string &text, const std::string &caption, uint32_t flags) {
  State &s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  ready();
  const std::string shownCaption = caption.empty() ? "Error" : caption;
  int answer = defaultAnswer(flags);
  // Each box takes the next scripted answer in order, whether or not it is one of the box's
  // buttons.
  if (!s.answers.empty()) {
    answer = s.answers.front();
    s.answers.pop_front();
  }
  if (scripted(s)) {
    char tail[64];
    // The fixed text, eight hex digits and the longest answer name fit in 64 bytes.
    std::snprintf(tail, sizeof tail, " flags=0x%08x answer=%s", flags, answerName(answer));
    journalLocked(s, "messagebox caption=" + quoted(shownCaption) + " text=" + quoted(text) + tail);
  } else {
    std::fprintf(stderr, "%s: %s\n", shownCaption.c_str(), text.c_str());
  }
  return answer;
}

int messageBox(const std::u16string &text, const std::u16string &caption, uint32_t flags) {
  return messageBox(narrow(text), narrow(caption), flags);
}

void windowTitle(int window, const std::string &title) {
  State &s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  ready();
  if (scripted(s)) {
    journalLocked(s, "window " + std::to_string(window) + " title=" + quoted(title));
  } else {
    std::fprintf(stderr, "== %s ==\n", title.c_str());
  }
}

void windowText(int window, int control, const std::string &text) {
  State &s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  ready();
  ++s.textsShown;
  if (scripted(s)) {
    journalLocked(s, "window " + std::to_string(window) + " text " + std::to_string(control) + "=" +
                         quoted(text));
  } else {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
}

void windowProgress(int window, uint32_t position, uint32_t range) {
  State &s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  ready();
  if (scripted(s)) {
    journalLocked(s, "window " + std::to_string(window) + " progress " + std::to_string(position) +
                         "/" + std::to_string(range));
    return;
  }
  constexpr uint32_t kWidth = 40;
  // The position is capped at range, and the 64-bit product cannot overflow: 3/10 fills 3 * 40 /
  // 10 = 12 cells. A range of 0 gives an empty bar, and since any position is at least 0, the line
  // ends at once.
  uint32_t filled = range == 0 ? 0 : static_cast<uint32_t>(
      static_cast<uint64_t>(position > range ? range : position) * kWidth / range);
  std::string bar(filled, '#');
  bar.append(kWidth - filled, ' ');
  std::fprintf(stderr, "\r[%s] %u/%u", bar.c_str(), position, range);
  // The bar redraws in place with '\r' until the position reaches range, and then the line is
  // ended.
  if (position >= range) std::fputc('\n', stderr);
}

void windowClose(int window) {
  State &s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  ready();
  if (scripted(s)) journalLocked(s, "window " + std::to_string(window) + " close");
}

bool cancelRequested() {
  State &s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  ready();
  // A cancelAfter of -1 means no cancel. A value of 0 gives true before any text is shown.
  return s.cancelAfter >= 0 && s.textsShown >= s.cancelAfter;
}

void setScript(const std::string &path) {
  State &s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  // ready() runs first so that a later first call cannot replace this path with the environment's.
  // Reloading also resets the answers and the count of texts shown.
  ready();
  s.scriptPath = path;
  loadScriptLocked(s);
}

void setJournal(const std::string &path) {
  State &s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  ready();
  // Nothing needs reloading, because the journal is opened anew for each line.
  s.journalPath = path;
}

}  // namespace oslayer::ui
