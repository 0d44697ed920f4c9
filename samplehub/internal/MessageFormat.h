// samplehub/internal/MessageFormat.h - inserts of the message tables.
//
// The tables use the system's message-format inserts: %1 to %99 take the
// argument of that number, %n!d! the same argument as a decimal integer, %%
// is a percent sign. Every other text, line breaks included, is copied as it
// stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace samplehub {

using MessageArgument = std::variant<std::string, int64_t>;

// formatMessage() fills `pattern` with `arguments` (%1 is arguments[0]).
// An insert without an argument stays as written. The result holds at most
// maxBytes bytes and never ends in a cut UTF-8 sequence.
std::string formatMessage(std::string_view pattern, const std::vector<MessageArgument> &arguments,
                          size_t maxBytes);

// cutUtf8() shortens text to at most maxBytes without splitting a character.
std::string cutUtf8(std::string text, size_t maxBytes);

}  // namespace samplehub
