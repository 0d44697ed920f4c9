// rampart/Ini.cpp - reading and parsing the INI document.
#include "rampart/Ini.h"

#include <fstream>

#include "oslayer/file.h"
#include "oslayer/inifile.h"

namespace rampart {

// Linear search with exact comparison, so the first of two same-named sections is found.
const IniSection *IniDocument::Find(TextView section) const {
  for (const IniSection &s : sections_) {
    if (s.name == section) return &s;
  }
  return nullptr;
}

// Only the first section of the name is searched, and within it the first equal key wins.
bool IniDocument::GetValue(TextView section, TextView key, Text &value) const {
  const IniSection *s = Find(section);
  if (s == nullptr) return false;
  for (const auto &[k, v] : s->values) {
    if (k == key) {
      value = v;
      return true;
    }
  }
  return false;
}

// Appends to `names` without clearing it.
void IniDocument::GetSectionNames(std::vector<Text> &names) const {
  for (const IniSection &s : sections_) names.push_back(s.name);
}

// Appends even a key already present, and such a later duplicate is never found by GetValue.
void IniDocument::AddValue(TextView section, TextView key, TextView value) {
  for (IniSection &s : sections_) {
    if (s.name == section) {
      s.values.emplace_back(Text(key), Text(value));
      return;
    }
  }
  sections_.push_back(IniSection{Text(section), {{Text(key), Text(value)}}});
}

int IniDocument::Parse(TextView text) {
  // No comment lines: a ';' line with an '=' is an entry like any other.
  constexpr oslayer::ini::Grammar kGrammar{.comments = false,
                                           .colonSeparates = false,
                                           .sections = oslayer::ini::SectionHeader::WholeLine,
                                           .controlsAreBlank = true};
  // Parsing replaces the whole document, not adds to it.
  sections_.clear();
  std::vector<Text> lines = split(text, u"\r\n");
  // Strips a leading U+FEFF for text handed to Parse directly; ReadIniFile has already skipped the
  // mark's two bytes.
  if (!lines.empty() && !lines[0].empty() && lines[0][0] == u'\uFEFF') lines[0].erase(0, 1);
  IniSection *current = nullptr;
  for (const Text &raw : lines) {
    const oslayer::ini::Line<char16_t> line = oslayer::ini::parseLine(TextView(raw), kGrammar);
    if (line.kind == oslayer::ini::LineKind::Section) {
      // current is reset after each push_back, so a reallocation of sections_ never leaves it
      // pointing at a moved section.
      sections_.push_back(IniSection{Text(line.name), {}});
      current = &sections_.back();
    } else if (line.kind == oslayer::ini::LineKind::Entry && current != nullptr) {
      current->values.emplace_back(Text(line.key), Text(line.value));
    }
  }
  return 0;
}

int ReadIniFile(TextView path, IniDocument &document, uint32_t fileSize) {
  if (path.empty()) return 0;
  std::string native;
  if (!oslayer::file::nativePath(narrow(path), native)) return 2;
  std::ifstream in(native, std::ios::binary);
  if (!in) return 2;
  // A file shorter than its byte-order mark holds no text at all.
  if (fileSize < 2) return document.Parse(TextView());
  // The first two bytes are skipped as the byte-order mark without being checked.
  in.seekg(2);
  if (!in) return 2;
  const uint32_t byteCount = fileSize - 2;
  std::string bytes(byteCount, '\0');
  in.read(bytes.data(), byteCount);
  // The read may yield fewer bytes than the size the directory search gave; only what arrived is
  // used.
  const auto got = static_cast<size_t>(in.gcount());
  if (got == 0 && byteCount != 0) return 2;
  // Two bytes per character; an odd last byte is dropped: 7 bytes give 3 characters.
  Text text(got / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    // Little-endian: the bytes 0x41 0x00 give u'A'.
    text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                    (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return document.Parse(text);
}

}  // namespace rampart
