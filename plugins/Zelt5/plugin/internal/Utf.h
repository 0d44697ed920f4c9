// plugins/Zelt5/plugin/internal/Utf.h - UTF-8 <-> UTF-16 of standard
// strings (paths, server texts), through the plug-in's text conversions.
#pragma once

#include <string>

namespace Zelt5 {

std::string ToUtf8Text(const std::u16string &text);
std::u16string FromUtf8Text(const std::string &text);

}  // namespace Zelt5
