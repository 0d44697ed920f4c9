// testing/support/DebugCapture.h - records every diagnostic and every line of
// debugger output while it lives.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "oslayer/debugout.h"

struct CapturedMessage {
  int level;  // -1: raw text written to the debugger output
  uint32_t id;
  std::string file;
  int line;
  std::string text;
};

class DebugCapture {
 public:
  DebugCapture() { oslayer::dbg::addObserver(&DebugCapture::Observe, this); }
  ~DebugCapture() { oslayer::dbg::removeObserver(&DebugCapture::Observe, this); }
  DebugCapture(const DebugCapture &) = delete;
  DebugCapture &operator=(const DebugCapture &) = delete;

  std::vector<CapturedMessage> Messages() const {
    std::lock_guard<std::mutex> guard(lock_);
    return messages_;
  }
  // Texts of the diagnostics of one level (-1: the raw output lines).
  std::vector<std::string> Texts(int level) const {
    std::vector<std::string> out;
    for (auto const &m : Messages())
      if (m.level == level) out.push_back(m.text);
    return out;
  }
  // Whether a diagnostic of that level holds the text.
  bool Contains(int level, const std::string &text) const {
    for (auto const &m : Messages())
      if (m.level == level && m.text.find(text) != std::string::npos) return true;
    return false;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    messages_.clear();
  }

 private:
  static void Observe(void *context, const oslayer::dbg::Message &m) {
    auto *self = static_cast<DebugCapture *>(context);
    std::lock_guard<std::mutex> guard(self->lock_);
    self->messages_.push_back(
        {m.level, m.id, m.file ? m.file : "", m.line, m.text ? m.text : ""});
  }

  mutable std::mutex lock_;
  std::vector<CapturedMessage> messages_;
};
