// plugins/Zelt5/plugin/internal/Utf.h - UTF-8 <-> UTF-16 for texts of the
// plug-in's own (paths, server texts), through the platform's code pages.
#pragma once

#include <string>

namespace Zelt5 {

std::string ToUtf8Text(const std::u16string &text);
std::u16string FromUtf8Text(const std::string &text);

}  // namespace Zelt5
