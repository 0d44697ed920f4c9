// testing/odsserver/ValueTypes.h - the type names fixture values may carry (see Values.h).
#pragma once

#include <string>

namespace odsserver {

bool IsValueType(const std::string &type);

}  // namespace odsserver
