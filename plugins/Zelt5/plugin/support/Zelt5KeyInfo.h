// plugins/Zelt5/plugin/support/Zelt5KeyInfo.h - the persistent key text of an instance.
//
// The host stores references to instances as key texts: the entity name,
// a blank, the id's high word and its low word, both as signed decimal
// numbers ("Meas 1 -1" for the id (1, 4294967295)). The same text keys the
// data object's table of plug-in instances.
//
// Reading goes from the right: the text's last two numbers (or its last
// number, then the whole 64-bit id) are the id and everything before them,
// trimmed, is the entity name, so names with blanks read back. A text that
// does not end in a number is read as a key always was: a name without
// blanks, then one or two numbers, anything after them ignored.
//
//   qor::kelp::StringBase text;
//   Zelt5::KeyInfo::Format(Zelt5::KeyInfo(0, 17, u"Meas"), text);   // "Meas 0 17"
//   Zelt5::KeyInfo key = Zelt5::KeyInfo::Parse(u"My Meas 0 17");      // name "My Meas"
#pragma once

#include <cstdint>

#include "qor/kelp/StringBase.h"

namespace Zelt5 {

class KeyInfo {
 public:
  // Longest entity name Format writes, and longest text Parse reads (code units).
  static constexpr uint32_t kMaxNameLength = 1000;
  static constexpr uint32_t kMaxTextLength = 1024;

  KeyInfo() = default;
  KeyInfo(int32_t high, uint32_t low, const qor::kelp::StringBase &name) : high_(high), low_(low), name_(name) {}
  // The halves in the other order, low word first.
  static KeyInfo FromLowHigh(uint32_t low, int32_t high, const qor::kelp::StringBase &name) {
    return KeyInfo(high, low, name);
  }

  int32_t High() const { return high_; }
  uint32_t Low() const { return low_; }
  uint64_t Id() const { return uint64_t(uint32_t(high_)) << 32 | low_; }
  const qor::kelp::StringBase &Name() const { return name_; }

  // A name longer than kMaxNameLength throws DataCache::cErrCodeDa 16.
  static void Format(const KeyInfo &key, qor::kelp::StringBase &text);
  // A text longer than kMaxTextLength throws DataCache::cErrCodeDa 16; a
  // text that is no key throws DataCache::ToIntMsgDa 16 naming it.
  static KeyInfo Parse(const qor::kelp::StringBase &text);

  friend bool operator==(const KeyInfo &a, const KeyInfo &b) {
    return a.high_ == b.high_ && a.low_ == b.low_ && a.name_.Compare(b.name_) == 0;
  }

 private:
  int32_t high_ = 0;
  uint32_t low_ = 0;
  qor::kelp::StringBase name_;
};

}  // namespace Zelt5
