// plugins/Zelt5/tools/InstanceKey.h - the "/instkey" option of the modes
// that work on one instance: an ASAM path ("/[Test]Run1") or an element
// (name or id) and an instance id ("MeaResult 1234", "15 0 1234").
#pragma once

#include <cstdint>
#include <string>

namespace Zelt5utils {

// The element-and-id form as read from the text.
struct InstanceKeyParts {
  std::string entity;       // token 1, trimmed, UTF-8
  bool entityIsId = false;  // token 1 begins with a decimal integer
  int64_t entityId = 0;
  int32_t instanceHigh = 0;
  int32_t instanceLow = 0;
};

// -21 without any token, -22 without a second one, else 0.
int ParseInstanceKey(const std::u16string &value, InstanceKeyParts &parts);

// _wtoi64: white space, sign, digits up to the first other character;
// nothing read gives 0.
int64_t ParseInt64(const char16_t *text);

}  // namespace Zelt5utils
