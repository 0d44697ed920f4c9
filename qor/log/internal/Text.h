// qor/log/internal/Text.h - UTF-8 <-> UTF-16 for the log's lines and outputs.
#pragma once

#include <cstddef>
#include <string>

namespace qor_log_internal {

// Appends NUL-terminated UTF-8 text; invalid bytes become U+FFFD.
void AppendUtf8(std::u16string &out, const char *utf8);
// Appends UTF-16 units as UTF-8; a lone surrogate becomes U+FFFD.
void AppendWideAsUtf8(std::string &out, const char16_t *text, size_t units);

}  // namespace qor_log_internal
