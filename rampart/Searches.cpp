// rampart/Searches.cpp - the search kinds and version matching.
#include "rampart/Searches.h"

#include <climits>

#include "oslayer/file.h"
#include "oslayer/msi.h"
#include "oslayer/registry.h"
#include "rampart/OsInfo.h"
#include "rampart/Properties.h"

namespace rampart {
namespace {

namespace reg = oslayer::reg;

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool allDigits(TextView t) {
  if (t.empty()) return false;
  for (char16_t c : t) {
    if (!isDigit(c)) return false;
  }
  return true;
}

// Compares two digit strings as numbers of any length.
int compareDigits(TextView a, TextView b) {
  while (a.size() > 1 && a[0] == u'0') a.remove_prefix(1);
  while (b.size() > 1 && b[0] == u'0') b.remove_prefix(1);
  // After leading zeros go (one digit always stays, so "000" becomes "0"), the longer digit string
  // is the larger number, and equal lengths compare digit by digit: "0100" against "99" becomes
  // "100" against "99" and gives 1.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

uint32_t registryAccess(bool view64) {
  // Reading access always; the 64-bit view flag is added only when view64 is asked and
  // GetPlatformKind returns 2.
  return reg::Access::kRead | (view64 && GetPlatformKind() == 2 ? reg::Access::kWow64_64Key : 0);
}

// Kind 0: one folder, then its subfolders down to `depth`.
bool searchFolder(const Text &folder, const Text &fileName, int32_t depth, const Version &min,
                  const Version &max, SearchResult &result) {
  // With an empty folder the probe is "\" plus the file name, at the file-system root.
  const Text path = folder + u"\\" + fileName;
  if (oslayer::file::attributes(narrow(path)) != oslayer::file::Attr::kInvalid) {
    uint32_t ms = 0, ls = 0;
    // Every version found is recorded, in range or not, and MatchFoundVersions judges them all
    // again later; only an in-range one ends the walk here.
    if (GetFileVersion(path, ms, ls) == 0) {
      char text[48];
      std::snprintf(text, sizeof text, "%d.%d.%d.%d", static_cast<int>(ms >> 16), static_cast<int>(ms & 0xFFFF),
                    static_cast<int>(ls >> 16), static_cast<int>(ls & 0xFFFF));
      Version v;
      ParseVersion(ascii(text), v);
      result.found.push_back(FormatVersion(v));
      if (VersionInRange(min, max, v)) return true;
    }
  }
  // Subfolders are searched only while depth is positive, one level less each time; a folder that
  // cannot be listed ends this branch with false.
  if (depth <= 0) return false;
  std::vector<oslayer::file::FindEntry> entries;
  if (oslayer::file::find(narrow(folder) + "\\*", entries) != 0) return false;
  for (const auto &e : entries) {
    if ((e.attributes & oslayer::file::Attr::kDirectory) == 0 || e.name == "." || e.name == "..") continue;
    // The first in-range hit in any subtree stops the whole walk.
    if (searchFolder(folder + u"\\" + widen(e.name), fileName, depth - 1, min, max, result)) return true;
  }
  return false;
}

void fileSearch(const PrerequisiteSearch &s, const Version &min, const Version &max, SearchResult &result) {
  Text path = s.searchString, suffix;
  // The search starts at index 1, so a '?' as the first character is no depth mark; the text from
  // the mark on is kept as suffix.
  size_t q = s.searchString.find(u'?', 1);
  if (!s.searchString.empty() && q != Text::npos) {
    path = s.searchString.substr(0, q);
    suffix = s.searchString.substr(q);
  }
  std::vector<Text> candidates;
  // A bare name without a backslash and without property markers is tried under every fixed-drive
  // root. Any other text is one candidate, taken whole.
  if (path.find(u'\\') == Text::npos) {
    if (path.find_first_of(u"]%!") != Text::npos) {
      candidates.push_back(s.searchString);
    } else {
      for (const Text &root : FixedDrives()) candidates.push_back(root + path + suffix);
    }
  } else {
    candidates.push_back(s.searchString);
  }
  // File-system redirection has no meaning here: one view of the files.
  for (const Text &candidate : candidates) {
    Text rest = candidate;
    int32_t depth = 0;
    size_t mark = candidate.find(u'?', 1);
    if (mark != Text::npos) {
      // The number after '?' is the depth: "x.dll?2" searches the folder and two levels below it.
      // Without a mark, only the folder itself is searched.
      depth = toInt32(TextView(candidate).substr(mark + 1));
      rest = candidate.substr(0, mark);
    }
    // Properties are resolved only after the depth mark is cut off, so a '?' inside a resolved
    // value is never read as a mark.
    rest = ResolveFolderProperty(rest, false);
    size_t slash = rest.rfind(u'\\');
    // The last backslash divides folder from file name; with none, the folder is empty.
    const Text folder = slash == Text::npos ? Text() : rest.substr(0, slash);
    const Text file = slash == Text::npos ? rest : rest.substr(slash + 1);
    // The first candidate with an in-range version ends the search; otherwise the versions found
    // under every candidate stay in result.
    if (searchFolder(folder, file, depth, min, max, result)) return;
  }
}

// The key part ("ROOT\key") and the value name of "ROOT\key\value".
void splitValuePath(TextView text, TextView &key, TextView &value) {
  size_t last = text.rfind(u'\\');
  key = last == TextView::npos ? text : text.substr(0, last);
  value = last == TextView::npos ? TextView() : text.substr(last + 1);
}

void registrySearch(const PrerequisiteSearch &s, bool view64, SearchResult &result) {
  const uint32_t access = registryAccess(view64);
  TextView keyPath = s.searchString, valueName;
  // Types 1, 5 and 6 name a key only. The other types end in a value name, which is split off at
  // the last backslash.
  if (s.type != 1 && s.type != 5 && s.type != 6) splitValuePath(s.searchString, keyPath, valueName);
  reg::Key key = OpenRegistryPath(keyPath, access);
  switch (s.type) {
    case 1:
      if (key != nullptr) {
        // Subkey names are gathered by index until enumeration fails. len is reset each round
        // because the call writes the name length back into it.
        for (uint32_t i = 0;; ++i) {
          char name[1024];
          uint32_t len = sizeof name;
          if (reg::enumKey(key, i, name, &len) != reg::Error::kSuccess) break;
          result.found.push_back(widen(std::string_view(name, len)));
        }
      }
      break;
    case 2:
      if (key != nullptr) {
        const std::string name = narrow(valueName);
        uint32_t type = 0, size = 0;
        // The first query asks only for the size. The buffer gets two extra zero bytes so both
        // readings below stop inside it, even when the data has no NUL.
        if (reg::queryValue(key, name.c_str(), &type, nullptr, &size) == reg::Error::kSuccess) {
          std::vector<uint8_t> data(size + 2, 0);
          if (reg::queryValue(key, name.c_str(), &type, data.data(), &size) == reg::Error::kSuccess) {
            Text text;
            if (type == reg::Type::kSz || type == reg::Type::kExpandSz || type == reg::Type::kMultiSz) {
              size_t n = 0;
              while (n < size && data[n] != 0) ++n;
              text = widen(std::string_view(reinterpret_cast<const char *>(data.data()), n));
            } else {
              // Other types: the raw data read as UTF-16 text up to its first NUL.
              for (size_t i = 0; i + 1 < size + 2; i += 2) {
                // Byte pairs are read little-endian: bytes 0x41 0x00 give u'A'.
                char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
                if (c == 0) break;
                text += c;
              }
            }
            result.found.push_back(text);
          }
        }
      }
      break;
    // Types 5 and 6 test only whether the key opens (5) or fails to open (6).
    case 5: result.matched = key != nullptr; break;
    case 6: result.matched = key == nullptr; break;
    case 7:
    case 8: {
      bool present = false;
      if (key != nullptr) {
        present = reg::queryValue(key, narrow(valueName).c_str(), nullptr, nullptr, nullptr) ==
                  reg::Error::kSuccess;
      }
      // Type 7 wants the value present and type 8 wants it absent; a key that does not open counts
      // as absent.
      result.matched = s.type == 7 ? present : !present;
      break;
    }
    case 9: {
      Text text;
      if (key != nullptr && ReadRegistryValueText(key, valueName, text)) {
        result.textValue = text;
        // refContent holds the comparison code in its first unit and the reference after it:
        // "S4.0" asks whether the value starts with "4.0". An empty refContent never matches,
        // though textValue is still set.
        result.matched = !s.refContent.empty() &&
                         CompareRefContent(text, TextView(s.refContent).substr(1), s.refContent[0]);
      }
      break;
    }
    default: break;
  }
  // The key is closed here, once, for every type.
  if (key != nullptr) (void)reg::closeKey(key);
}

void productVersion(const std::string &product, SearchResult &result) {
  std::string version;
  // Only a product that answers adds a version text. Otherwise found stays unchanged, and
  // MatchFoundVersions treats an empty found as no match.
  if (oslayer::msi::getProductInfo(product, "VersionString", version) == oslayer::msi::Error::kSuccess) {
    result.found.push_back(widen(version));
  }
}

}  // namespace

bool Version::unspecified() const {
  // Only the four parts count, not count: "0.0", an unparsed text and 65535.65535.65535.65535 are
  // all unspecified.
  bool zero = true, ones = true;
  for (int32_t p : parts) {
    zero = zero && p == 0;
    ones = ones && p == 0xFFFF;
  }
  return zero || ones;
}

bool ParseVersion(TextView text, Version &version) {
  // Reset first, so a false return always leaves an all-zero version.
  version = Version{};
  size_t i = 0;
  while (i < text.size() && !isDigit(text[i])) ++i;
  if (i == text.size()) return false;
  int count = 0;
  while (count < 4 && i < text.size()) {
    int32_t v = 0;
    while (i < text.size() && isDigit(text[i])) {
      const int d = text[i] - u'0';
      // The overflow check comes before multiplying; a group beyond INT32_MAX resets the version
      // and fails.
      if (v > (INT32_MAX - d) / 10) {
        version = Version{};
        return false;
      }
      v = v * 10 + d;
      ++i;
    }
    version.parts[count++] = v;
    while (i < text.size() && !isDigit(text[i])) ++i;
  }
  version.count = count;
  return true;
}

int CompareVersions(const Version &a, const Version &b) {
  for (int i = 0; i < 4; ++i) {
    if (a.parts[i] != b.parts[i]) return a.parts[i] < b.parts[i] ? -1 : 1;
  }
  return 0;
}

Text FormatVersion(const Version &v) {
  int last = -1;
  for (int i = 0; i < 4; ++i) {
    if (v.parts[i] != 0 && v.parts[i] != 0xFFFF) last = i;
  }
  if (last < 0) return u"0.0.0.0";
  if (last < 1) last = 1;
  Text out;
  for (int i = 0; i <= last; ++i) {
    if (i > 0) out += u'.';
    out += fromInt(v.parts[i]);
  }
  return out;
}

bool VersionInRange(const Version &min, const Version &max, const Version &v) {
  // Bounds are inclusive, and an unspecified bound is not checked.
  if (min.unspecified() && max.unspecified()) return true;
  return (min.unspecified() || CompareVersions(min, v) <= 0) &&
         (max.unspecified() || CompareVersions(v, max) <= 0);
}

bool MatchFoundVersions(const PrerequisiteSearch &search, const SearchResult &result) {
  // Nothing found never matches, even without bounds.
  if (result.found.empty()) return false;
  Version min, max;
  ParseVersion(search.verMin, min);
  ParseVersion(search.verMax, max);
  // Here only an all-zero bound counts as missing (empty, not unspecified). With no bounds, any
  // found text matches, whether or not it is a version, such as a subkey name.
  if (min.empty() && max.empty()) return true;
  for (const Text &found : result.found) {
    Version v;
    ParseVersion(found, v);
    // A found text whose version is all zero is skipped rather than failing the search.
    if (v.empty()) continue;
    if (!min.empty() && CompareVersions(v, min) < 0) continue;
    if (!max.empty() && CompareVersions(v, max) > 0) continue;
    return true;
  }
  return false;
}

bool CompareRefContent(TextView value, TextView reference, char16_t code) {
  // The code picks the test, and an unknown code gives false. G and L compare whole digit strings
  // as numbers, so "10" is greater than "9"; both are false unless each side is all digits.
  switch (code) {
    case u'C': return contains(value, reference);
    case u'D': return value != reference;
    case u'E': return endsWith(value, reference);
    case u'G': return allDigits(value) && allDigits(reference) && compareDigits(value, reference) > 0;
    case u'L': return allDigits(value) && allDigits(reference) && compareDigits(value, reference) < 0;
    case u'M': return value == reference;
    case u'S': return startsWith(value, reference);
    case u'X': return !contains(value, reference);
    default: return false;
  }
}

bool RunSearches(std::vector<SearchResult> &results, const std::vector<PrerequisiteSearch> &searches,
                 int32_t op, bool view64, const SearchFileResolver &resolver) {
  results.clear();
  // op 0 needs every search to match and starts true; op 1 needs any and starts false. Any other
  // op stays false and runs every search. With no searches, only op 0 gives true.
  bool found = op == 0;
  for (const PrerequisiteSearch &s : searches) {
    Version min, max;
    ParseVersion(s.verMin, min);
    ParseVersion(s.verMax, max);
    SearchResult r;
    switch (s.type) {
      case 0: fileSearch(s, min, max, r); break;
      case 1: case 2: case 5: case 6: case 7: case 8: case 9: registrySearch(s, view64, r); break;
      case 3: productVersion(narrow(s.searchString), r); break;
      case 4: {
        const std::string upgrade = narrow(s.searchString);
        std::string product;
        for (uint32_t i = 0; oslayer::msi::enumRelatedProducts(upgrade, i, product) == 0; ++i) {
          productVersion(product, r);
        }
        break;
      }
      case 10: {
        // The probe program is a file of the package; without one nothing starts.
        const Text program = resolver ? resolver(s) : Text();
        // A match needs the program to start and report exit code 0. The window is hidden when
        // refContent is "WND_HIDE".
        uint32_t exitCode = 1;
        r.matched = ShellExecuteAndWait(program, ResolveFolderProperty(s.cmdLine, false), &exitCode,
                                        s.refContent == u"WND_HIDE") &&
                    exitCode == 0;
        break;
      }
      case 11: {
        std::string path;
        const int32_t state = oslayer::msi::locateComponent(narrow(s.searchString), path);
        // Installed locally or set to run from source both count as present.
        r.matched = state == oslayer::msi::InstallState::kLocal || state == oslayer::msi::InstallState::kSource;
        break;
      }
      default: break;
    }
    bool match;
    // Types 0 to 4 are judged by the versions they found and 5 to 11 by their own flag; an unknown
    // type counts as a match.
    if (s.type >= 0 && s.type <= 4) {
      match = MatchFoundVersions(s, r);
    } else if (s.type >= 5 && s.type <= 11) {
      match = r.matched;
    } else {
      match = true;
    }
    r.matched = match;
    results.push_back(std::move(r));
    // Results are kept up to and including the search that decides the outcome, so results can be
    // shorter than searches.
    if (op == 0) {
      found = found && match;
      if (!found) break;
    } else if (op == 1) {
      found = found || match;
      if (found) break;
    }
  }
  return found;
}

}  // namespace rampart
