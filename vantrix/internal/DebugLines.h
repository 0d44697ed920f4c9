// vantrix/internal/DebugLines.h - level-0 lines of descriptor debug prints.
// Prefixes come from callers whose nesting follows outside input: they are
// bounded like the fixed buffer the print format was made for.
#pragma once

#include <cstdint>
#include <string>

#include "fundo/debug/DebugStream.h"

namespace vantrix_internal {

constexpr size_t kMaxDebugPrefix = 253;

inline std::string BoundedPrefix(unsigned char const *prefix) {
  std::string s = prefix ? reinterpret_cast<char const *>(prefix) : "";
  if (s.size() > kMaxDebugPrefix) s.resize(kMaxDebugPrefix);
  return s;
}

inline unsigned char const *AsPrefix(std::string const &s) { return reinterpret_cast<unsigned char const *>(s.c_str()); }

inline void DebugLine(std::string const &text, uint32_t id) {
  DebugReportAt("vantrix", 0, "", kDebugLevel0, id, text.c_str());
}

}  // namespace vantrix_internal
