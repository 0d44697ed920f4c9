// oslayer/version.cpp - sidecar version resources.
#include "oslayer/version.h"

#include "oslayer/file.h"

namespace oslayer::version {
namespace {

// Strips spaces, tabs and CRs from both ends; because parse splits only on '\n', dropping the '\r'
// lets CR LF files parse like LF ones.
std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Returns 0 to 15 for a hex digit in either case and -1 otherwise, so parsePair and queryString
// accept "040904B0" as well as "040904b0".
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Eight hex digits -> language (high four) and code page (low four).
bool parsePair(std::string_view text, Translation &pair) {
  if (text.size() != 8) return false;
  uint32_t v = 0;
  for (char c : text) {
    int d = hexDigit(c);
    if (d < 0) return false;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  // For "040904b0", v is 0x040904B0, giving language 0x0409 and code page 0x04B0.
  pair.language = static_cast<uint16_t>(v >> 16);
  pair.codePage = static_cast<uint16_t>(v & 0xFFFF);
  return true;
}

// "a.b.c.d" with each part 0..65535 (missing parts 0); false otherwise.
bool parseFixed(std::string_view text, uint32_t &ms, uint32_t &ls) {
  uint32_t parts[4] = {0, 0, 0, 0};
  int count = 0;
  size_t i = 0;
  while (count < 4) {
    // Each part must start with a digit, so "", ".1", "1..2" and "a.b" are refused.
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    uint32_t v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      v = v * 10 + static_cast<uint32_t>(text[i] - '0');
      // Checked after every digit, so v never exceeds 0xFFFF*10+9 and cannot wrap.
      if (v > 0xFFFF) return false;
      ++i;
    }
    parts[count++] = v;
    if (i == text.size()) break;
    if (text[i] != '.') return false;
    ++i;
  }
  if (i != text.size()) return false;
  ms = (parts[0] << 16) | parts[1];
  ls = (parts[2] << 16) | parts[3];
  return true;
}

}  // namespace

std::string sidecarPath(const std::string &path) { return path + ".version"; }

Resource parse(std::string_view text) {
  Resource r;
  // Skips a UTF-8 byte order mark, so the first line's name still compares equal to "FileVersion".
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // Lines before any header feed the fixed fields, a good header switches to its table, and a bad
  // header ignores everything up to the next header.
  enum class Where { kFixed, kTable, kSkip } where = Where::kFixed;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = trimBlanks(text.substr(pos, end - pos));
    // When the last line has no '\n', pos becomes size+1, which ends the loop.
    pos = end + 1;
    if (line.empty()) continue;
    if (line.front() == '[') {
      Translation pair;
      if (line.back() == ']' && parsePair(line.substr(1, line.size() - 2), pair)) {
        r.translations.push_back(pair);
        // A translation and a table are pushed together, so their indices match; a repeated header
        // adds a second table, and queryString finds the first.
        r.tables.push_back(StringTable{pair, {}});
        where = Where::kTable;
      } else {
        where = Where::kSkip;
      }
      continue;
    }
    size_t eq = line.find('=');
    // Lines without '=' are dropped; in the fixed part, names other than the two version names are
    // also ignored.
    if (eq == std::string_view::npos || where == Where::kSkip) continue;
    std::string_view name = trimBlanks(line.substr(0, eq));
    std::string_view value = trimBlanks(line.substr(eq + 1));
    if (where == Where::kTable) {
      // Splitting at the first '=' lets a value contain '='; duplicate names are kept in file
      // order.
      r.tables.back().values.emplace_back(std::string(name), std::string(value));
    } else if (name == "FileVersion") {
      // parseFixed writes its outputs only on success, so this zeroing also clears a value set by
      // an earlier good line.
      if (!parseFixed(value, r.fileVersionMS, r.fileVersionLS)) r.fileVersionMS = r.fileVersionLS = 0;
    } else if (name == "ProductVersion") {
      if (!parseFixed(value, r.productVersionMS, r.productVersionLS)) {
        r.productVersionMS = r.productVersionLS = 0;
      }
    }
  }
  return r;
}

bool read(const std::string &path, Resource &out) {
  std::string bytes;
  // Without a sidecar the call fails and out is left as it was.
  if (!file::readAll(sidecarPath(path), bytes)) return false;
  out = parse(bytes);
  return true;
}

bool queryString(const Resource &resource, std::string_view subBlock, std::string &value) {
  constexpr std::string_view kPrefix = "\\StringFileInfo\\";
  // The prefix must match exactly, including case and the backslashes.
  if (subBlock.substr(0, kPrefix.size()) != kPrefix) return false;
  subBlock.remove_prefix(kPrefix.size());
  size_t sep = subBlock.find('\\');
  if (sep == std::string_view::npos) return false;
  Translation pair;
  if (!parsePair(subBlock.substr(0, sep), pair)) return false;
  std::string_view name = subBlock.substr(sep + 1);
  // The first table with the pair wins, and within it the first entry whose name matches exactly.
  for (const StringTable &t : resource.tables) {
    if (t.pair.language != pair.language || t.pair.codePage != pair.codePage) continue;
    for (const auto &[n, v] : t.values) {
      if (n == name) {
        value = v;
        return true;
      }
    }
  }
  return false;
}

}  // namespace oslayer::version
