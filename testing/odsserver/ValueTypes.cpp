// testing/odsserver/ValueTypes.cpp - the type names of fixture values.
#include "testing/odsserver/ValueTypes.h"

#include <set>

namespace odsserver {

bool IsValueType(const std::string &type) {
  static const std::set<std::string> singles = {"string", "short", "long",     "byte",    "boolean",
                                                "float",  "double", "longlong", "date",   "enum",
                                                "id",     "complex", "dcomplex", "extref"};
  // A "ds_" name takes any single type but id; "ds_ds_long" is refused since "ds_long" is not
  // itself a single type.
  if (type.rfind("ds_", 0) == 0) return type != "ds_id" && singles.count(type.substr(3)) != 0;
  return singles.count(type) != 0;
}

}  // namespace odsserver
