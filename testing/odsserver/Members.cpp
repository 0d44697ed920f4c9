/*
 * Reads the members text line by line into element name, then id, then values in text order. Blank
 * lines and '#' lines are skipped, and the first malformed line stops parsing with its line
 * number.
 */
#include "testing/odsserver/Members.h"

#include <cstdlib>
#include <sstream>

namespace odsserver {

bool ParseMembers(const std::string &text, Members &members, std::string &error) {
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    for (size_t at = 0;;) {
      const size_t tab = line.find('\t', at);
      fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
      if (tab == std::string::npos) break;
      at = tab + 1;
    }
    char *end = nullptr;
    // end is only set when there are two or more fields; otherwise the size check fails first and
    // *end is never read.
    const long long id = fields.size() >= 2 ? std::strtoll(fields[1].c_str(), &end, 10) : 0;
    if ((fields.size() != 2 && fields.size() != 5) || fields[0].empty() || fields[1].empty() || *end) {
      error = "line " + std::to_string(number) + ": expected <element> <id> [<attribute> <type> <text>]";
      return false;
    }
    // A repeated element and id adds its values to the same list, and a two-field line only makes
    // sure the instance exists.
    auto &values = members[fields[0]][id];
    if (fields.size() == 5) values.push_back({fields[2], fields[3], fields[4]});
  }
  return true;
}

}  // namespace odsserver
