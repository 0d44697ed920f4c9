// plugins/Zelt5/plugin/sdk/StatusDa.cpp - the status object's message building.
#include "plugins/Zelt5/plugin/sdk/StatusDa.h"

#include <cstdio>

namespace DataCache {

ToIntMsgDa &ToIntMsgDa::operator=(const ToIntMsgDa &other) {
  if (this != &other) {
    code_ = other.code_;
    message_ = other.message_;
  }
  return *this;
}

void ToIntMsgDa::Clear() {
  code_ = eOkDa;
  message_ = qor::kelp::StringBase();
}

ToIntMsgDa &ToIntMsgDa::Set(const char *sourceFile, int line, const cErrCodeDa &code) {
  Clear();
  code_ = code;
  if (sourceFile) {
    // One scan: the base name runs from behind the last separator to the
    // last '.' that follows it (a dot in a folder name does not count).
    const char *start = sourceFile;
    const char *dot = nullptr;
    const char *p = sourceFile;
    for (; *p; ++p) {
      if (*p == '/' || *p == '\\') {
        start = p + 1;
        dot = nullptr;
      } else if (*p == '.') {
        dot = p;
      }
    }
    const char *end = dot ? dot : p;
    if (end > start) message_ += qor::kelp::StringBase(start, end);
  }
  char text[64];
  std::snprintf(text, sizeof text, "(%d): ERROR(%d): ", line, int(code));
  message_ += text;
  return *this;
}

ToIntMsgDa &ToIntMsgDa::AppendSigned(long long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld", value);
  message_ += text;
  return *this;
}

ToIntMsgDa &ToIntMsgDa::AppendUnsigned(unsigned long long value) {
  char text[32];
  std::snprintf(text, sizeof text, "%llu", value);
  message_ += text;
  return *this;
}

ToIntMsgDa &ToIntMsgDa::AppendDouble(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", value);
  message_ += text;
  return *this;
}

}  // namespace DataCache
