// testing/fakeengine/FakeJournal.h - what the stand-ins of the run-time engine
// and its manager share: their settings file and their journal.
//
// Each stand-in reads "<its own file>.script" ("key=value" lines) when it is
// loaded, so every copy a test places can behave differently, and appends one
// line per call to the file FAKEENGINE_JOURNAL names, each line beginning
// with the copy's "tag" (default: the stand-in's kind).
#pragma once

#include <map>
#include <string>

namespace fakeengine {

class Settings {
 public:
  // Reads "<file of the module holding `anchor`>.script".
  explicit Settings(const void *anchor);
  std::string text(const std::string &key, const std::string &fallback) const;
  long number(const std::string &key, long fallback) const;
  bool has(const std::string &key) const { return values_.count(key) != 0; }
  const std::string &file() const { return file_; }

 private:
  std::string file_;
  std::map<std::string, std::string> values_;
};

// Appends "<tag> <line>\n" to the journal.
void journal(const std::string &tag, const std::string &line);

}  // namespace fakeengine
