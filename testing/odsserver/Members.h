// testing/odsserver/Members.h - instances of the model's elements with
// values, from a text of their own (the server's --members file).
//
// UTF-8, tab-separated, '#' starts a comment line:
//
//   <element>	<id>                                   an instance without values
//   <element>	<id>	<attribute>	<type>	<text>         one of its values (Values.h)
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace odsserver {

struct MemberValue {
  std::string attribute, type, text;
};
// element name -> id -> values in text order
using Members = std::map<std::string, std::map<int64_t, std::vector<MemberValue>>>;

// False with `error` ("line N: ...") on the first bad line.
bool ParseMembers(const std::string &text, Members &members, std::string &error);

}  // namespace odsserver
