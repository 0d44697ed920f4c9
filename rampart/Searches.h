// rampart/Searches.h - detection searches and version texts.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "rampart/Config.h"
#include "rampart/Text.h"

namespace rampart {

struct Version {
  int32_t parts[4] = {0, 0, 0, 0};
  int count = 0;
  bool empty() const { return parts[0] == 0 && parts[1] == 0 && parts[2] == 0 && parts[3] == 0; }
  // A range bound given as all 0 or all 0xFFFF means "no bound".
  bool unspecified() const;
};

// Up to four groups of digits; false (and an empty version) for a text
// without digits or with a group beyond the 32-bit range.
bool ParseVersion(TextView text, Version &version);
int CompareVersions(const Version &a, const Version &b);
Text FormatVersion(const Version &v);
bool VersionInRange(const Version &min, const Version &max, const Version &v);
bool MatchFoundVersions(const PrerequisiteSearch &search, const SearchResult &result);
bool CompareRefContent(TextView value, TextView reference, char16_t code);

// The path of a search's program inside the package (empty: no package).
using SearchFileResolver = std::function<Text(const PrerequisiteSearch &)>;

bool RunSearches(std::vector<SearchResult> &results, const std::vector<PrerequisiteSearch> &searches,
                 int32_t op, bool view64, const SearchFileResolver &resolver);

}  // namespace rampart
