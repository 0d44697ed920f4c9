// samplehub/internal/MessageFormat.cpp - inserts of the message tables.
#include "samplehub/internal/MessageFormat.h"

namespace samplehub {

std::string cutUtf8(std::string text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  size_t end = maxBytes;
  // Step back over continuation bytes to the start of the cut character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  return text;
}

std::string formatMessage(std::string_view pattern, const std::vector<MessageArgument> &arguments,
                          size_t maxBytes) {
  std::string out;
  size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c != '%' || i + 1 >= pattern.size()) {
      out += c;
      ++i;
      continue;
    }
    const char next = pattern[i + 1];
    if (next == '%') {
      out += '%';
      i += 2;
      continue;
    }
    if (next < '1' || next > '9') {
      out += c;
      ++i;
      continue;
    }
    size_t j = i + 1;
    size_t number = 0;
    while (j < pattern.size() && j < i + 3 && pattern[j] >= '0' && pattern[j] <= '9') {
      number = number * 10 + static_cast<size_t>(pattern[j] - '0');
      ++j;
    }
    if (j < pattern.size() && pattern[j] == '!') {
      const size_t close = pattern.find('!', j + 1);
      if (close != std::string_view::npos) j = close + 1;
    }
    if (number == 0 || number > arguments.size()) {
      out.append(pattern.substr(i, j - i));
      i = j;
      continue;
    }
    const MessageArgument &argument = arguments[number - 1];
    // The tables ask only for plain texts and "d": each argument already has its form.
    if (const auto *value = std::get_if<int64_t>(&argument)) {
      out += std::to_string(*value);
    } else {
      out += std::get<std::string>(argument);
    }
    i = j;
  }
  return cutUtf8(std::move(out), maxBytes);
}

}  // namespace samplehub
