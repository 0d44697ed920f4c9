// plugins/Zelt5/plugin/support/Zelt5KeyInfo.cpp - writing and reading instance key texts.
#include "plugins/Zelt5/plugin/support/Zelt5KeyInfo.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "plugins/Zelt5/plugin/sdk/StatusDa.h"

namespace Zelt5 {
namespace {

constexpr const char *kSource = "Zelt5keyInfo";

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

struct Span {
  size_t begin, end;
};

// A decimal number with an optional sign at text[at..], as far as it goes;
// an overflow saturates. Sets `at` past it; nullopt without digits.
std::optional<int64_t> ReadNumber(const std::u16string &text, size_t &at, size_t end) {
  size_t i = at;
  bool negative = false;
  if (i < end && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  if (i >= end || !IsDigit(text[i])) return std::nullopt;
  uint64_t magnitude = 0;
  bool overflow = false;
  for (; i < end && IsDigit(text[i]); ++i) {
    const unsigned digit = unsigned(text[i] - u'0');
    if (magnitude > (UINT64_MAX - digit) / 10) overflow = true;
    if (!overflow) magnitude = magnitude * 10 + digit;
  }
  at = i;
  const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  if (overflow || magnitude > limit) magnitude = limit;
  return negative ? int64_t(0 - magnitude) : int64_t(magnitude);
}

// A whole token that is a number, or nullopt.
std::optional<int64_t> WholeNumber(const std::u16string &text, Span token) {
  size_t at = token.begin;
  auto n = ReadNumber(text, at, token.end);
  if (!n || at != token.end) return std::nullopt;
  return n;
}

KeyInfo FromNumbers(const qor::kelp::StringBase &name, int64_t first, std::optional<int64_t> second) {
  if (second) return KeyInfo(int32_t(uint32_t(uint64_t(first))), uint32_t(uint64_t(*second)), name);
  return KeyInfo(int32_t(uint32_t(uint64_t(first) >> 32)), uint32_t(uint64_t(first)), name);
}

qor::kelp::StringBase Slice(const std::u16string &text, size_t begin, size_t end) {
  qor::kelp::StringBase s;
  s.Assign(text.data() + begin, uint32_t(end - begin));
  return s;
}

// The written form read from the right: name, then one or two whole numbers.
std::optional<KeyInfo> ReadFromTheRight(const std::u16string &text, const std::vector<Span> &tokens) {
  if (tokens.size() < 2) return std::nullopt;
  const auto last = WholeNumber(text, tokens.back());
  if (!last) return std::nullopt;
  const auto before = tokens.size() >= 3 ? WholeNumber(text, tokens[tokens.size() - 2]) : std::nullopt;
  const size_t nameTokens = tokens.size() - (before ? 2 : 1);
  const qor::kelp::StringBase name = Slice(text, tokens[0].begin, tokens[nameTokens - 1].end);
  return before ? FromNumbers(name, *before, last) : FromNumbers(name, *last, std::nullopt);
}

// The reading keys always had: the first run of non-blanks (at most 1023
// code units) as the name, then one or two numbers; what follows is ignored.
std::optional<KeyInfo> ReadFromTheLeft(const std::u16string &text) {
  size_t at = 0;
  const size_t end = text.size();
  while (at < end && IsBlank(text[at])) ++at;
  const size_t nameBegin = at;
  while (at < end && !IsBlank(text[at]) && at - nameBegin < 1023) ++at;
  if (at == nameBegin) return std::nullopt;
  const qor::kelp::StringBase name = Slice(text, nameBegin, at);
  while (at < end && IsBlank(text[at])) ++at;
  const auto first = ReadNumber(text, at, end);
  if (!first) return std::nullopt;
  while (at < end && IsBlank(text[at])) ++at;
  const auto second = ReadNumber(text, at, end);
  return FromNumbers(name, *first, second);
}

}  // namespace

void KeyInfo::Format(const KeyInfo &key, qor::kelp::StringBase &text) {
  if (key.name_.Length() > kMaxNameLength) throw DataCache::eIllegalInstanceDa;
  char numbers[32];
  const int digits = std::snprintf(numbers, sizeof numbers, " %d %d", key.high_, int32_t(key.low_));
  // Put together on the stack: a query makes one key per listed instance.
  char16_t out[kMaxNameLength + sizeof numbers];
  const uint32_t n = key.name_.Length();
  if (n > 0) std::memcpy(out, key.name_.CStr(), n * sizeof(char16_t));
  for (int i = 0; i < digits; ++i) out[n + uint32_t(i)] = char16_t(numbers[i]);
  text.Assign(out, n + uint32_t(digits));
}

KeyInfo KeyInfo::Parse(const qor::kelp::StringBase &keyText) {
  if (keyText.Length() > kMaxTextLength) throw DataCache::eIllegalInstanceDa;
  const std::u16string text(keyText.CStr() ? keyText.CStr() : u"", keyText.Length());
  std::vector<Span> tokens;
  for (size_t i = 0; i < text.size();) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    const size_t begin = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    if (i > begin) tokens.push_back({begin, i});
  }
  std::optional<KeyInfo> key = ReadFromTheRight(text, tokens);
  if (!key) key = ReadFromTheLeft(text);
  if (!key) {
    DataCache::ToIntMsgDa status;
    status.Set(kSource, __LINE__, DataCache::eIllegalInstanceDa) << u"Instance key '" << keyText
                                                                 << u"' not valid for plugin";
    throw status;
  }
  return *key;
}

}  // namespace Zelt5
