// testing/kdshost/HostText.h - texts the test host prints and parses.
//
// Script files and printed answers are UTF-8, the storage interface speaks
// UTF-16: one coder for every command, and one name per host value type.
#pragma once

#include <string>
#include <string_view>

#include "plugins/Zelt5/plugin/sdk/ValueContainerDa.h"
#include "qor/kelp/StringBase.h"

namespace suite_testing::kdshost {

// Surrogate pairs become four-byte sequences; a lone surrogate is encoded
// as its own three bytes, so nothing the plug-in answers is dropped.
std::string Utf8(std::u16string_view text);
std::string Utf8(const qor::kelp::StringBase &text);
// Stops at a sequence cut by the end of the text.
std::u16string Utf16(const std::string &text);
const char *TypeName(DataCache::cValTypDa type);

}  // namespace suite_testing::kdshost
