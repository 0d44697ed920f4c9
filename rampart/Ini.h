// rampart/Ini.h - the INI document the bootstrapper is driven by.
//
// The file is UTF-16LE with a byte-order mark and CR LF line ends. Names are
// compared exactly; with two sections of one name, or two equal keys in one
// section, the first is found.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "rampart/Text.h"

namespace rampart {

struct IniSection {
  Text name;
  std::vector<std::pair<Text, Text>> values;
};

class IniDocument {
 public:
  virtual ~IniDocument() = default;
  // Copies the value when section and key exist; else leaves `value` as it is.
  virtual bool GetValue(TextView section, TextView key, Text &value) const;
  virtual void GetSectionNames(std::vector<Text> &names) const;
  virtual void AddValue(TextView section, TextView key, TextView value);

  bool HasSection(TextView section) const { return Find(section) != nullptr; }
  const IniSection *Find(TextView section) const;
  // Always 0.
  int Parse(TextView text);
  const std::vector<IniSection> &sections() const { return sections_; }

 private:
  std::vector<IniSection> sections_;
};

// Reads the file of `path` (a path text) whose size the directory search
// reported: 0 when parsed (a file shorter than its byte-order mark is an
// empty document), 2 when it cannot be opened or read; an empty path gives 0
// and leaves the document alone.
int ReadIniFile(TextView path, IniDocument &document, uint32_t fileSize);

}  // namespace rampart
